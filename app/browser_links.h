#pragma once
// The built-in browser's links: the bookmark tree's groups of comics sites
// and the publisher buttons of its side bar. The program carries one set
// (DefaultBrowserLinks); tests give the window their own.
#include <QString>

#include <vector>

namespace panelvault {

struct TBrowserLink {
    QString Name;
    QString Address;
};

struct TBookmarkGroup {
    QString Name;
    std::vector<TBrowserLink> Entries;
};

struct TBrowserLinks {
    std::vector<TBookmarkGroup> Bookmarks;  // "Comic Publishers", "Creators", "Resources", "Conventions"
    std::vector<TBrowserLink> Publishers;   // the side bar's 15 buttons
};

const TBrowserLinks& DefaultBrowserLinks();

}  // namespace panelvault
