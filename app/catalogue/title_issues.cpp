#include "app/catalogue/title_issues.h"

#include "app/catalogue/statement.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/exception.h"

namespace panelvault {
namespace {

// The issues of one title: a WHERE clause and its values.
struct TIssueChoice {
    std::string Where;
    TStatementValues Values;
};

// The issues stored under `books`, narrowed to `volume` when `shared` (the
// name is another title's too). The marker :Books holds the stored name.
TIssueChoice IssuesOf(const std::string& books, std::optional<int> volume, bool shared) {
    TIssueChoice choice{" WHERE Books = :Books", {}};
    choice.Values.Text("Books", IssueTitleOf(books));
    if (!shared) return choice;
    if (!volume) {
        choice.Where += " AND Volume IS NULL";
        return choice;
    }
    choice.Where += " AND Volume = :Volume";
    choice.Values.Integer("Volume", *volume);
    return choice;
}

// Whether the issues of `books` may belong to another title as well.
bool SharedName(vantrel::TVantrelQuery& query, const std::string& books) {
    return TitlesStoredAs(query, books).size() > 1;
}

std::optional<int> VolumeOf(const dataset::TField& field) {
    return field.IsNull() ? std::nullopt : std::optional<int>(field.AsInteger());
}

}  // namespace

std::string StoredText(const std::string& text, int length) {
    std::size_t end = 0;
    for (int characters = 0; end < text.size(); ++characters) {
        if (characters == length) break;
        ++end;
        // The continuation bytes of a UTF-8 character belong to it.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}

std::string IssueTitleOf(const std::string& books) { return StoredText(books, kIssueTitleLength); }

int CountTitles(vantrel::TVantrelQuery& query, const std::string& books) {
    return QueryInteger(query, "SELECT COUNT(*) FROM books WHERE Books = :Books",
                        TStatementValues().Text("Books", StoredText(books, kTitleLength)));
}

std::vector<std::string> TitlesStoredAs(vantrel::TVantrelQuery& query, const std::string& books,
                                        std::optional<int> self) {
    // Every title is read: the cut to 50 characters is not one a statement
    // can make (a blank at the cut goes too).
    const std::string stored = IssueTitleOf(books);
    std::vector<std::string> titles;
    ForEachRow(query, "SELECT ID, Books FROM books", {}, [&](const dataset::TDataSet& row) {
        if (self && row.FieldByName("ID").AsInteger() == *self) return;
        std::string name = row.FieldByName("Books").AsString();
        if (IssueTitleOf(name) == stored) titles.push_back(std::move(name));
    });
    return titles;
}

void CheckIssueNameFree(vantrel::TVantrelQuery& query, const std::string& books, std::optional<int> self) {
    const std::vector<std::string> titles = TitlesStoredAs(query, books, self);
    if (titles.empty()) return;
    throw rtl::Exception("\"" + books + "\" is stored under the same name as the title \"" + titles.front() +
                         "\", whose issues it would share. Choose another name.");
}

int CountTitleIssues(vantrel::TVantrelQuery& query, const std::string& books, std::optional<int> volume) {
    const TIssueChoice issues = IssuesOf(books, volume, SharedName(query, books));
    return QueryInteger(query, "SELECT COUNT(*) FROM comic" + issues.Where, issues.Values);
}

int DeleteTitleIssues(vantrel::TVantrelQuery& query, const std::string& books, std::optional<int> volume) {
    const TIssueChoice issues = IssuesOf(books, volume, SharedName(query, books));
    return ExecuteStatement(query, "DELETE FROM comic" + issues.Where, issues.Values);
}

TTitleValues TitleValues(const dataset::TDataSet& titles) {
    return {titles.FieldByName("Books").AsString(), titles.FieldByName("Publisher").AsString(),
            VolumeOf(titles.FieldByName("Volume"))};
}

int DeleteTitle(vantrel::TVantrelQuery& query, dataset::TDataSet& titles) {
    const TTitleValues title = TitleValues(titles);
    const int deleted = DeleteTitleIssues(query, title.Books, title.Volume);
    titles.Delete();
    return deleted;
}

std::optional<TTitleRename> RenameBetween(const TTitleValues& before, const TTitleValues& after) {
    if (after.Books == before.Books) return std::nullopt;
    TTitleRename rename{before.Books, after.Books, before.Volume, std::nullopt, std::nullopt};
    if (after.Publisher != before.Publisher) rename.NewPublisher = after.Publisher;
    if (after.Volume.value_or(0) != before.Volume.value_or(0)) rename.NewVolume = after.Volume.value_or(1);
    return rename;
}

int RenameTitleIssues(vantrel::TVantrelQuery& query, const TTitleRename& rename) {
    // The renamed title's record no longer counts under its old name but
    // does under its new one.
    const bool shared =
        !TitlesStoredAs(query, rename.OldBooks).empty() || TitlesStoredAs(query, rename.NewBooks).size() > 1;
    const std::string newBooks = IssueTitleOf(rename.NewBooks);
    TIssueChoice issues = IssuesOf(rename.OldBooks, rename.OldVolume, shared);
    const int renamed = ExecuteStatement(query, "UPDATE comic SET Books = :NewBooks" + issues.Where,
                                         issues.Values.Text("NewBooks", newBooks));
    // From here on the issues are found under their new name.
    if (rename.NewPublisher) {
        issues = IssuesOf(rename.NewBooks, rename.OldVolume, shared);
        ExecuteStatement(query, "UPDATE comic SET Publisher = :Publisher" + issues.Where,
                         issues.Values.Text("Publisher", StoredText(*rename.NewPublisher, kPublisherLength)));
    }
    // The volume goes last: the statements before find the issues by it.
    if (rename.NewVolume) {
        issues = IssuesOf(rename.NewBooks, rename.OldVolume, shared);
        ExecuteStatement(query, "UPDATE comic SET Volume = :NewVolume" + issues.Where,
                         issues.Values.Integer("NewVolume", *rename.NewVolume));
    }
    return renamed;
}

int UpdateArcTotal(vantrel::TVantrelQuery& query, const std::string& crossover, int total) {
    return ExecuteStatement(query, "UPDATE comic SET CrossTot = :CrossTot WHERE Crossover = :Crossover",
                            TStatementValues()
                                .Integer("CrossTot", total)
                                .Text("Crossover", StoredText(crossover, kArcLength)));
}

}  // namespace panelvault
