#pragma once
// What the add-title and title-editing dialogs need of the main window: the
// settings (fonts, quick-pick lists), its titles and issues tables, which a
// dialog refreshes and positions on the title it wrote, and the redraw of
// its title list and its publisher filter. Nothing here is owned; the main
// window outlives the dialogs it opens.
#include <functional>
#include <optional>
#include <string>

#include "platform/settings/reg_ini_file.h"

namespace vantrel {
class TVantrelTable;
}

namespace panelvault {

struct TTitleDialogHost {
    settings::TRegIniFile& Settings;
    vantrel::TVantrelTable& TableBooks;   // books.dat; its database is the dialogs' too
    vantrel::TVantrelTable& TableComics;  // comic.dat, following TableBooks
    std::function<void()> RedrawTitles;
    // The publisher filter reads its list again: a dialog may have added one.
    std::function<void()> RefreshPublishers;
};

// Refuses a title name longer than an issue's copy of it can be (comic.dat
// holds fewer characters than books.dat): its issues would keep a cut name
// and no longer show under the title.
void CheckTitleLength(const TTitleDialogHost& host, const std::string& books);
// Refuses a title name under which another title's issues are stored
// already (CheckIssueNameFree); `self` is the ID of the title edited.
void CheckTitleNameFree(const TTitleDialogHost& host, const std::string& books, std::optional<int> self);

// The main window after a dialog wrote the title of `id` and its names to
// the quick-pick lists: both tables read again, the title list and the
// publisher filter redrawn and the titles table on that title (where its
// filter shows it).
void ShowWrittenTitle(const TTitleDialogHost& host, int id);

}  // namespace panelvault
