#pragma once
// The lists titles are chosen from: the publisher filter over the titles
// and the quick-pick lists `Series` (title names) and `Publishers` that the
// title dialogs keep in step with books.dat.
//
// The filter's literal is a value compared whole, with partial compare off
// (a publisher ending in '*' is no prefix), in the stored form of the name.
#include <string>
#include <vector>

#include "app/catalogue/title_issues.h"

namespace dataset {
class TDataSet;
}
namespace settings {
class TRegIniFile;
}
namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

// The first item of the publisher filter, which shows every title.
inline constexpr const char* kAllPublishers = "All Publishers...";

// The publishers the filter offers after kAllPublishers: the Publishers
// list, in its order.
std::vector<std::string> PublisherList(const settings::TRegIniFile& settings);

// Filters `titles` to one publisher, or shows all for kAllPublishers.
void FilterByPublisher(dataset::TDataSet& titles, const std::string& publisher);

// After a title was added: its name joins Series and its publisher
// Publishers (each kept once).
void RememberAddedTitle(settings::TRegIniFile& settings, const TTitleValues& title);
// After a title named `oldBooks` was saved as `title`: the old name leaves
// Series unless another title still has it (counted through `query`), the
// new name and the publisher join their lists.
void RememberEditedTitle(settings::TRegIniFile& settings, vantrel::TVantrelQuery& query, const std::string& oldBooks,
                         const TTitleValues& title);

}  // namespace panelvault
