#pragma once
// The catalogue's changes that run through SQL or a filter: deleting a
// title's issues, the story-arc total and the publisher filter. Names from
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

// Sets CrossTot to `total` in every issue (of any title) whose Crossover
// is `crossover`. Returns the number of issues changed.
int UpdateArcTotal(vantrel::TVantrelQuery& query, const std::string& crossover, int total);

// Filters `titles` to one publisher, or shows all for kAllPublishers.
void FilterByPublisher(dataset::TDataSet& titles, const std::string& publisher);

}  // namespace panelvault
