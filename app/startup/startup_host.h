#pragma once
// What the program's start needs of the main window: its data components
// (the database ComicData on the data directory, the three tables and the
// lookup query) and the few things only the window can do with its own
// controls. The main window implements it; tests give a small stand-in.
#include <QString>
#include <QStringList>

#include <memory>

#include "app/startup/startup_splash.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/app_paths.h"

namespace vantrel {
class TVantrelDatabase;
class TVantrelQuery;
class TVantrelTable;
}  // namespace vantrel

namespace panelvault {

struct TQuickList;
class THookHelpSystem;

class TStartupHost {
public:
    virtual ~TStartupHost() = default;

    virtual vantrel::TVantrelDatabase& ComicData() = 0;
    virtual vantrel::TVantrelTable& TableBooks() = 0;   // books.dat, index Stats
    virtual vantrel::TVantrelTable& TableComics() = 0;  // comic.dat, index BookIndex
    virtual vantrel::TVantrelTable& TableTrades() = 0;  // trades.dat, structure check only
    virtual vantrel::TVantrelQuery& QueryLookup() = 0;

    // The user's display settings and the issue editor's locked state.
    virtual void ApplyOptions() = 0;
    virtual void LockFields() = 0;
    // A quick-pick list was read: the window fills its controls of it.
    virtual void QuickListRead(const TQuickList& list, const QStringList& entries) = 0;
    // The creator quick-fill buttons forget the names they remembered.
    virtual void ForgetQuickFillNames() = 0;
    // The window keeps the help hook until it is destroyed.
    virtual void SetHelpSystem(std::unique_ptr<THookHelpSystem> hook) = 0;
    // The report model's default folder and the report-opening dialog's
    // initial directory.
    virtual void SetReportFolder(const QString& folder) = 0;
    virtual void ShowMainWindow() = 0;
};

// Everything one start works with; nothing here is owned.
struct TStartupContext {
    TStartupHost& Host;
    const ui::AppPaths& Paths;
    settings::TRegIniFile& Settings;  // rooted at the program's key
    TStartupSplash& Splash;
};

}  // namespace panelvault
