#include "app/catalogue_queries.h"

#include "engine/components/data_set/vantrel_data_set.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/dataset/fields/field.h"

namespace panelvault {
namespace {

// Runs `sql` with its parameters set by `bind`; the query is left closed
// with its text cleared, ready for the next use.
template <class Bind>
int Run(vantrel::TVantrelQuery& query, const std::string& sql, Bind bind) {
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(sql);
    struct Clear {
        vantrel::TVantrelQuery& Query;
        ~Clear() { Query.SQL().Clear(); }
    } clear{query};
    bind(query);
    query.ExecSQL();
    return query.RowsAffected();
}

}  // namespace

int CountTitles(vantrel::TVantrelQuery& query, const std::string& books) {
    query.Close();
    query.SQL().Clear();
    query.SQL().Add("SELECT COUNT(*) FROM books WHERE Books = :Books");
    query.ParamByName("Books").SetAsString(books);
    query.Open();
    const int count = query.Fields(0)->AsInteger();
    query.Close();
    query.SQL().Clear();
    return count;
}

int DeleteTitleIssues(vantrel::TVantrelQuery& query, const std::string& books, std::optional<int> volume) {
    if (CountTitles(query, books) <= 1)
        return Run(query, "DELETE FROM comic WHERE Books = :Books",
                   [&](vantrel::TVantrelQuery& q) { q.ParamByName("Books").SetAsString(books); });
    if (!volume)
        return Run(query, "DELETE FROM comic WHERE Books = :Books AND Volume IS NULL",
                   [&](vantrel::TVantrelQuery& q) { q.ParamByName("Books").SetAsString(books); });
    return Run(query, "DELETE FROM comic WHERE Books = :Books AND Volume = :Volume", [&](vantrel::TVantrelQuery& q) {
        q.ParamByName("Books").SetAsString(books);
        q.ParamByName("Volume").SetAsInteger(*volume);
    });
}

int RenameTitleIssues(vantrel::TVantrelQuery& query, const TTitleRename& rename) {
    // The renamed title's record no longer counts under its old name but
    // does under its new one.
    const bool shared = CountTitles(query, rename.OldBooks) > 0 || CountTitles(query, rename.NewBooks) > 1;
    const char* narrow = !shared ? "" : rename.OldVolume ? " AND Volume = :OldVolume" : " AND Volume IS NULL";
    auto bindVolume = [&](vantrel::TVantrelQuery& q) {
        if (shared && rename.OldVolume) q.ParamByName("OldVolume").SetAsInteger(*rename.OldVolume);
    };
    const int renamed = Run(query, std::string("UPDATE comic SET Books = :NewBooks WHERE Books = :OldBooks") + narrow,
                            [&](vantrel::TVantrelQuery& q) {
                                q.ParamByName("NewBooks").SetAsString(rename.NewBooks);
                                q.ParamByName("OldBooks").SetAsString(rename.OldBooks);
                                bindVolume(q);
                            });
    if (rename.NewPublisher)
        Run(query, std::string("UPDATE comic SET Publisher = :Publisher WHERE Books = :NewBooks") + narrow,
            [&](vantrel::TVantrelQuery& q) {
                q.ParamByName("Publisher").SetAsString(*rename.NewPublisher);
                q.ParamByName("NewBooks").SetAsString(rename.NewBooks);
                bindVolume(q);
            });
    // The volume goes last: the two statements before find the issues by it.
    if (rename.NewVolume)
        Run(query, std::string("UPDATE comic SET Volume = :NewVolume WHERE Books = :NewBooks") + narrow,
            [&](vantrel::TVantrelQuery& q) {
                q.ParamByName("NewVolume").SetAsInteger(*rename.NewVolume);
                q.ParamByName("NewBooks").SetAsString(rename.NewBooks);
                bindVolume(q);
            });
    return renamed;
}

int UpdateArcTotal(vantrel::TVantrelQuery& query, const std::string& crossover, int total) {
    return Run(query, "UPDATE comic SET CrossTot = :CrossTot WHERE Crossover = :Crossover",
               [&](vantrel::TVantrelQuery& q) {
                   q.ParamByName("CrossTot").SetAsInteger(total);
                   q.ParamByName("Crossover").SetAsString(crossover);
               });
}

void FilterByPublisher(dataset::TDataSet& titles, const std::string& publisher) {
    if (publisher == kAllPublishers) {
        titles.SetFilter("");
        titles.SetFiltered(false);
        return;
    }
    titles.SetFilter("Publisher = " + vantrel::QuoteFilterLiteral(publisher));
    titles.SetFiltered(true);
}

}  // namespace panelvault
