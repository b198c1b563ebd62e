/*
 * Builds and runs the search window's query and its printed report. BuildSearch reads the criteria
 * rows in order and writes a SELECT with one named LIKE marker per counted row. The same pass
 * collects the markers' patterns and writes the description. TSearch::Values turns those patterns
 * into bound values. OpenSearch and MakeSearchReport both run the statement through OpenStatement
 * under a progress scope and show the price columns as money. MakeSearchReport then closes the
 * query itself before laying out the rows it read. ReplaceString is a separate text helper built
 * on QString.
 */
#include "app/catalogue/search.h"

#include <QString>

#include "engine/components/query/vantrel_query.h"
#include "platform/ui/reports/report_rows.h"

namespace panelvault {
namespace {

// The join adds each issue's title thumbnail; BuildSearch appends the WHERE clause and an ORDER BY
// after the final newline.
constexpr const char* kSearchSelect =
    "SELECT Comic.*, Books.DefaultThumb\n"
    "FROM Comic\n"
    "INNER JOIN Books ON Comic.Books = Books.Books\n";
// Only used when row 1 searches Story Arc, so issues sort by arc and position in it before title.
constexpr const char* kArcOrder =
    "ORDER BY Comic.Crossover ASC, Comic.CrossNo ASC, Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC";
constexpr const char* kTitleOrder = "ORDER BY Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC";
// ShowAsMoney marks these columns once the query is open; a name the result lacks is passed over.
constexpr std::initializer_list<const char*> kMoneyColumns = {"CoverPrice", "Worth"};

// The field a row searches; empty when its category is not chosen.
std::string_view FieldOf(const TSearchRow& row) {
    // -1 (none chosen) or any out-of-range index gives an empty view, which BuildSearch treats as
    // a missing category.
    if (row.Category < 0 || row.Category >= static_cast<int>(kSearchCategories.size())) return {};
    return kSearchCategories[static_cast<std::size_t>(row.Category)].Field;
}

std::string_view WordsOf(const TSearchRow& row) {
    if (row.Category < 0 || row.Category >= static_cast<int>(kSearchCategories.size())) return {};
    return kSearchCategories[static_cast<std::size_t>(row.Category)].Words;
}

}  // namespace

std::string NoCategoryFor(std::size_t row) {
    return "Choose a category for row " + std::to_string(row) + ": its search term needs a field to search in.";
}

// One text value per counted row, in marker order, e.g. ("Term1", "%Bat%").
TStatementValues TSearch::Values() const {
    TStatementValues values;
    for (const auto& [name, pattern] : Terms) values.Text(name, pattern);
    return values;
}

TSearch BuildSearch(const TSearchCriteria& criteria) {
    TSearch search;
    const auto& rows = criteria.Rows;
    // Only row 1's emptiness refuses the search, even when later rows have terms; rows 2 to 4 with
    // empty terms are skipped below.
    if (rows[0].Term.empty()) {
        search.Refusal = kNoSearchTerm;
        return search;
    }
    std::string where;
    std::string description = "You searched for... ";
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const TSearchRow& row = rows[n];
        // A skipped row adds no marker and its join is never read, so markers keep row positions:
        // rows 1 and 3 give Term1 and Term3, and row 3's join comes from Joins[1].
        if (n > 0 && row.Term.empty()) continue;
        const std::string_view field = FieldOf(row);
        // A term without a category refuses, naming the 1-based row.
        if (field.empty()) {
            search.Refusal = NoCategoryFor(n + 1);
            return search;
        }
        if (n > 0) {
            // Any earlier row counts, with or without its term.
            for (std::size_t earlier = 0; earlier < n; ++earlier)
                if (FieldOf(rows[earlier]) == field) {
                    search.Refusal = kSameFieldTwice;
                    return search;
                }
            // Joins[n - 1] is the box before row n + 1; None and And both give AND. No parentheses
            // group the conditions, so a mix of AND and OR combines by the engine's precedence.
            const bool orJoin = criteria.Joins[n - 1] == TSearchJoin::Or;
            where += orJoin ? " OR " : " AND ";
            description += orJoin ? " or " : " and ";
        } else {
            where = "WHERE ";
        }
        const std::string marker = "Term" + std::to_string(n + 1);
        where += "(Comic." + std::string(field) + " LIKE :" + marker + ")";
        // "Bat" is bound as "%Bat%", matching it anywhere in the field.
        search.Terms.emplace_back(marker, "%" + row.Term + "%");
        // Only the opening quote is written here; the closing one starts Words, giving "'Bat' in
        // Writers".
        description += "'" + row.Term + std::string(WordsOf(row));
    }
    // The order depends on row 1's category only, even when a later row searches Story Arc.
    search.Sql = std::string(kSearchSelect) + where + "\n" +
                 (rows[0].Category == kStoryArcCategory ? kArcOrder : kTitleOrder);
    search.Description = std::move(description);
    return search;
}

// The scope is declared first so the handler is detached when the function returns or throws.
void OpenSearch(vantrel::TVantrelQuery& query, const TSearch& search, const std::function<void(int percent)>& progress) {
    TQueryProgressScope progressScope(query, progress);
    OpenStatement(query, search.Sql, search.Values());
    ShowAsMoney(query, kMoneyColumns);
}

ui::reports::TReportLayout SearchReportLayout(const std::string& description) {
    ui::reports::TReportLayout layout;
    layout.Title = "Panelvault Report";
    layout.Heading = "Search Results";
    layout.Memo = description;
    layout.Columns = {{"Series", "[Books]", 3},
                      {"Issue No", "[IssueNoV]", 1.5},
                      {"Story Title", "[Title]", 3},
                      {"Creative Team", "[WrittenBy], [PencilsBy] & [InksBy]", 4},
                      {"Cover Price ($)", "[CoverPrice]", 2.5}};
    layout.Footer = {"@PageNo of @PageCount", "Printed by Panelvault", "at @Time on @Date"};
    return layout;
}

ui::reports::TLaidOutReport MakeSearchReport(vantrel::TVantrelQuery& query, const TSearch& search,
                                             const ui::reports::TReportContext& context,
                                             const std::function<void(int percent)>& progress) {
    // Declared outside the block so the rows outlive the query's closing.
    ui::reports::TReportRows rows;
    {
        TQueryProgressScope progressScope(query, progress);
        OpenStatement(query, search.Sql, search.Values());
        ShowAsMoney(query, kMoneyColumns);
        // OpenStatement leaves the query open; this guard closes it and clears its text when the
        // block ends, also when ReadReportRows throws. If OpenStatement itself throws, its own
        // cleanup has already done this.
        struct TClosing {
            vantrel::TVantrelQuery& Query;
            ~TClosing() {
                Query.Close();
                Query.SQL().Clear();
            }
        } closing{query};
        rows = ui::reports::ReadReportRows(query);
    }
    return ui::reports::LayOutReport(SearchReportLayout(search.Description), rows, context);
}

std::string ReplaceString(const std::string& text, const std::string& oldText, const std::string& newText,
                          bool caseSensitive) {
    // An empty needle would match at `from` without advancing, so the loop below would never end.
    if (oldText.empty()) return text;
    // Lower-casing one character at a time keeps each character's place,
    // so an occurrence found in the copies is cut from the original.
    const auto fold = [caseSensitive](const QString& s) {
        if (caseSensitive) return s;
        QString folded = s;
        for (QChar& c : folded) c = c.toLower();
        return folded;
    };
    const QString original = QString::fromStdString(text);
    const QString searched = fold(original);
    const QString old = fold(QString::fromStdString(oldText));
    const QString replacement = QString::fromStdString(newText);
    QString result;
    qsizetype from = 0;
    // Each search resumes after the previous match, so matches never overlap and replacements are
    // not searched again: "aaa" with "aa" replaced by "b" gives "ba".
    for (qsizetype at = searched.indexOf(old, from); at >= 0; at = searched.indexOf(old, from)) {
        // Text is copied from `original`, not `searched`, so characters outside matches keep their
        // case.
        result += original.mid(from, at - from);
        result += replacement;
        from = at + old.size();
    }
    result += original.mid(from);
    return result.toStdString();
}

}  // namespace panelvault
