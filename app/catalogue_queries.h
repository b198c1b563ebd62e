#pragma once
// The catalogue's changes that run through SQL or a filter: deleting a
// title's issues, carrying a title's rename into its issues, the story-arc
// total and the publisher filter. Names from
// the user or the data are always bound parameters or doubled-quote
// literals, never part of the statement's text.
#include <optional>
#include <string>

namespace dataset {
class TDataSet;
}
namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

// The first item of the publisher filter, which shows every title.
inline constexpr const char* kAllPublishers = "All Publishers...";

// Deletes the issues of the title `books` (of `volume`, null for a title
// without one) from comic.dat through `query`. Issues are tied to their
// title by name only, so the volume narrows the delete only when another
// title of the same name exists: deleting one of two same-named titles
// never deletes the other's issues. Returns the number of issues deleted.
int DeleteTitleIssues(vantrel::TVantrelQuery& query, const std::string& books, std::optional<int> volume);

// A title's rename as its issues take it: the names and the volume the
// title had, and what changed besides the name (unset: unchanged).
struct TTitleRename {
    std::string OldBooks;
    std::string NewBooks;
    std::optional<int> OldVolume;  // null for a title without one
    std::optional<std::string> NewPublisher;
    std::optional<int> NewVolume;
};

// Carries a rename into comic.dat through `query`, after the title's own
// record holds the new name: the issues of the old name take the new one,
// then the changed publisher and volume. When another title has the old or
// the new name, only the issues of the renamed title's old volume are
// touched, so a same-named title keeps its issues as they are. Returns the
// number of issues renamed.
int RenameTitleIssues(vantrel::TVantrelQuery& query, const TTitleRename& rename);

// The number of titles in books.dat named `books` (exactly).
int CountTitles(vantrel::TVantrelQuery& query, const std::string& books);

// Sets CrossTot to `total` in every issue (of any title) whose Crossover
// is `crossover`. Returns the number of issues changed.
int UpdateArcTotal(vantrel::TVantrelQuery& query, const std::string& crossover, int total);

// Filters `titles` to one publisher, or shows all for kAllPublishers.
void FilterByPublisher(dataset::TDataSet& titles, const std::string& publisher);

}  // namespace panelvault
