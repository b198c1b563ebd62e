#pragma once
// TFormMissingCovers: the issues that have no cover picture file recorded,
// by title, type and number, so that the user knows which covers are still
// to be scanned. The list is built at the window's first activation, once
// per opening. A single instance, not modal.
#include <QWidget>

#include "engine/components/query/vantrel_query.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/screen_cursor.h"

class QPushButton;

namespace ui {
class TDBGrid;
class TDBStatusBar;
}  // namespace ui

namespace panelvault {

// What the window needs of the program: the settings and the collection's
// database "ComicData" (connected by the window when it is not). Neither
// is owned; both outlive the window.
struct TMissingCoversHost {
    settings::TRegIniFile& Settings;
    vantrel::TVantrelDatabase& ComicData;
};

class TFormMissingCovers : public QWidget {
public:
    explicit TFormMissingCovers(const TMissingCoversHost& host);
    ~TFormMissingCovers() override;

    vantrel::TVantrelQuery& QueryCovers() { return *QueryCovers_; }

    ui::TDBGrid* ExDBGrid1 = nullptr;
    ui::TDBStatusBar* StatusBar = nullptr;
    QPushButton* CmdClose = nullptr;
    QPushButton* CmdHelp = nullptr;

    void ApplyOptions();
    void FormActivate();
    void CmdHelpClick(bool down);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void QueryCoversBeforeOpenOrScroll();

    TMissingCoversHost host_;
    // Declaration order is destruction order reversed: the source goes
    // before its query.
    dataset::TComponentPtr<vantrel::TVantrelQuery> QueryCovers_;
    dataset::TComponentPtr<dataset::TDataSource> DataCovers_;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
    bool tried_ = false;  // the list was built, or its query failed
};

TFormMissingCovers& ShowFormMissingCovers(const TMissingCoversHost& host);
TFormMissingCovers* FormMissingCovers();

}  // namespace panelvault
