#pragma once
// The search for issues under the search window: up to four conditions
// "field LIKE term", each on one of eleven issue fields, joined by AND or
// OR, as one SELECT over comic.dat with each issue's title's default
// thumbnail. A term is bound as "%" + term + "%", so it cannot end its
// pattern or change the statement, while "%" and "_" in it keep their
// LIKE meaning; the engine's LIKE compares case-sensitively.
//
// BuildSearch only reads the criteria and gives either the statement with
// its values and the description the report prints, or the message that
// stops the search. The functions that run it take the query component and
// leave it as each says.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/catalogue/statement.h"
#include "platform/ui/reports/report_layout.h"
#include "platform/ui/reports/report_layout_engine.h"
#include "platform/ui/reports/report_pages.h"

namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

// One entry of the category combo boxes: its text, the field of comic.dat
// it searches and the words the description gives it.
struct TSearchCategory {
    std::string_view Item;
    std::string_view Field;
    std::string_view Words;
};
inline constexpr std::array<TSearchCategory, 11> kSearchCategories{{
    {"Series", "Books", "' in Books"},
    {"Story Title", "Title", "' in Titles"},
    {"Writer/s", "WrittenBy", "' in Writers"},
    {"Pencils", "PencilsBy", "' in Pencils"},
    {"Inks", "InksBy", "' in Inks"},
    {"Story Arc", "Crossover", "' in Story Arcs"},
    {"Cover Art", "CoverArtists", "' in Cover Artists"},
    {"Colors", "ColorsBy", "' in Colors"},
    {"Letters", "LettersBy", "' in Letters"},
    {"Asst Editor", "AsstEditor", "' in Assistant Editors"},
    {"Editor", "EditsBy", "' in Editors"},
}};
inline constexpr int kStoryArcCategory = 5;
inline constexpr int kSearchRows = 4;

// How a row joins what precedes it; None is an operator box without a
// choice, which joins as AND.
enum class TSearchJoin { None, And, Or };

struct TSearchRow {
    int Category = -1;  // an index into kSearchCategories; -1 none chosen
    std::string Term;   // as typed
};

struct TSearchCriteria {
    std::array<TSearchRow, kSearchRows> Rows;
    std::array<TSearchJoin, kSearchRows - 1> Joins{};  // Joins[0] joins row 2
};

inline constexpr const char* kNoSearchTerm = "You need to enter a search term!";
inline constexpr const char* kSameFieldTwice = "You can't search the same field twice!";
// Row `row` (1 to 4) has a term but no category to search it in.
std::string NoCategoryFor(std::size_t row);

struct TSearch {
    // The message that stops the search (kNoSearchTerm, kSameFieldTwice,
    // NoCategoryFor); empty when the statement below is to run.
    std::string Refusal;
    std::string Sql;
    // The statement's markers (Term1 .. Term4) and their patterns.
    std::vector<std::pair<std::string, std::string>> Terms;
    // "You searched for... 'x' in Writers and 'y' in Pencils".
    std::string Description;

    TStatementValues Values() const;
};

// The statement of `criteria`: rows 2 to 4 count only with a term, and a
// row with a term needs a category.
TSearch BuildSearch(const TSearchCriteria& criteria);

// Closes `query`, gives it the search's statement and values and opens it
// on its first row, for the results grid. `progress` (may be empty) follows
// the engine's percentage while it runs. On failure the query is left
// closed without text and the engine's error is raised.
void OpenSearch(vantrel::TVantrelQuery& query, const TSearch& search,
                const std::function<void(int percent)>& progress = {});

// The search report: page title "Panelvault Report", heading "Search
// Results", the description, the columns Series, Issue No, Story Title,
// Creative Team and Cover Price ($), the page footer.
ui::reports::TReportLayout SearchReportLayout(const std::string& description);

// Runs the search's statement through `query` (on the collection's
// database) with the same values, so that the report lists the rows the
// grid shows, and lays them out; the query is left closed, also on failure.
ui::reports::TLaidOutReport MakeSearchReport(vantrel::TVantrelQuery& query, const TSearch& search,
                                             const ui::reports::TReportContext& context,
                                             const std::function<void(int percent)>& progress = {});

// `text` with every occurrence of `oldText` replaced by `newText`, from the
// left, going on after each replacement (a replacement is not searched
// again). Not case-sensitive: occurrences are found ignoring case, and the
// characters outside them keep theirs. An empty `oldText` changes nothing.
std::string ReplaceString(const std::string& text, const std::string& oldText, const std::string& newText,
                          bool caseSensitive);

}  // namespace panelvault
