#pragma once
// TMainForm: the collection program's main window. The titles (a tree of
// titles and their issues, or a grid) with the publisher filter on the
// left; the issue editor on the right, a notebook of five pages over the
// current issue with its cover picture; menus and a toolbar.
//
// The editor has two modes: browse (LockFields: every data control
// read-only, the navigator shown, titles and commands usable) and edit
// (UnlockFields: writable, navigator hidden, the title list and most
// commands disabled so the current title cannot change under the issue).
//
// The window owns its data components; start-up (TStartupHost) opens them.
// Commands of windows not built yet stay disabled.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <string>
#include <vector>

#include "app/startup/help_hook.h"
#include "app/title_dialog_host.h"
#include "app/startup/startup_host.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"

namespace ui {
class TDBCheckBox;
class TDBComboBox;
class TDBEdit;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
class TDBRichEdit;
class TDBStatusBar;
class TDBTreeView;
struct TTreeNodeAttributes;
}  // namespace ui

namespace panelvault {

class TValuesPage;

inline constexpr const char* kMainCaption = "Panelvault 4.0";

class TMainForm : public QMainWindow, public TStartupHost {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    vantrel::TVantrelDatabase& ComicData() override { return *ComicData_; }
    vantrel::TVantrelTable& TableBooks() override { return *TableBooks_; }
    vantrel::TVantrelTable& TableComics() override { return *TableComics_; }
    vantrel::TVantrelTable& TableTrades() override { return *TableTrades_; }
    vantrel::TVantrelQuery& QueryLookup() override { return *QueryLookup_; }

    // --- what start-up asks of the window
    // Display settings come with their own code; nothing to apply yet.
    void ApplyOptions() override {}
    void QuickListRead(const TQuickList& list, const QStringList& entries) override;
    void ForgetQuickFillNames() override {}
    void SetHelpSystem(std::unique_ptr<THookHelpSystem> hook) override { help_ = std::move(hook); }
    void SetReportFolder(const QString& folder) override { reportFolder_ = folder; }
    void ShowMainWindow() override;
    THookHelpSystem* HelpSystem() const { return help_.get(); }
    const QString& ReportFolder() const { return reportFolder_; }
    dataset::TDataSource& DataBooks() { return *DataBooks_; }
    dataset::TDataSource& DataComics() { return *DataComics_; }

    // Opens the titles and the issues (following the current title) on the
    // database's directory and shows the first title in browse mode.
    void OpenTables();
    // The publishers offered by the filter, after "All Publishers...".
    void SetPublishers(const std::vector<std::string>& publishers);
    // The user's settings, which the title dialogs read and write; set by
    // the program before the window is used. Not owned.
    void SetSettings(settings::TRegIniFile& ini) { settings_ = &ini; }

    void LockFields() override;
    void UnlockFields();
    bool Thumbnails() const { return thumbnails_; }
    void SetThumbnails(bool value) { thumbnails_ = value; }

    // --- handlers, bound to the controls and menus; tests call them too
    void CmdIssueAddClick();
    void CmdIssueEditClick();
    void CmdIssueDeleteClick();
    void CmdPostClick();
    void CmdCancelClick();
    void EditTypeKeyPress(QChar& key);
    void TreeViewCalcNodeAttributes(int level, ui::TTreeNodeAttributes& attributes);
    void TreeViewChange(int level);
    void GridBooksCellClick();
    void CmdCoverImageClick();
    void CmdAddBooksClick();
    void CmdEditBooksClick();
    void CmdDeleteBooksClick();
    void BtnRollbackClick();
    void PubComboChange();
    void CheckAutoClick();
    void FormActivate();
    void FormDeactivate();
    void RefreshChart();
    void CaptionChange();

    // --- the title list
    ui::TDBTreeView* TreeView;
    ui::TDBGrid* GridBooks;
    QComboBox* PubCombo;
    QPushButton* CmdAddBooks;
    QPushButton* CmdEditBooks;
    QPushButton* CmdDeleteBooks;
    // --- the issue editor
    QWidget* PanelBrowse;
    QPushButton* CmdIssueAdd;
    QPushButton* CmdIssueEdit;
    QPushButton* CmdIssueDelete;
    QWidget* PanelEdit;
    QPushButton* CmdPost;
    QPushButton* CmdCancel;
    ui::TDBNavigator* PanelNav;
    QTabWidget* OvcNotebook1;
    ui::TDBComboBox* EditType;
    ui::TDBEdit* EditIssue;
    ui::TDBMemo* EditTitle;
    ui::TDBEdit* EditCrossover;
    ui::TDBEdit* EditPart;
    ui::TDBEdit* EditTotal;
    QPushButton* BtnRollback;
    ui::TDBEdit* EditBooks;
    ui::TDBEdit* EditCoverImage;
    QPushButton* CmdCoverImage;
    QWidget* PanelImage;
    QLabel* ImageCover;
    QWidget* PanelStars;
    ui::TDBCheckBox* CheckAuto;
    QLabel* LabelAuto;
    ui::TDBEdit* EditAuto;
    TValuesPage* PageValues;
    ui::TDBStatusBar* DBStatusBar1;
    // --- menus and toolbar
    QMenu* MenuFile;
    QMenu* MenuDatabase;
    QMenu* MenuInternet;
    QMenu* MenuReports;
    QMenu* MenuView;
    QMenu* MenuHelp;
    // Toolbar buttons that edit mode disables: trades, search, browser,
    // want list, statistics, gallery and close.
    std::vector<QAction*> LockedTools;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildEditor(QWidget* parent);
    void BuildMenus();
    void ShowEditPanels(bool editing);
    void SetDataControlsReadOnly(bool readOnly);
    void ShowCover(const std::string& path);
    void HideCover();
    void LoadCoverAfterScroll();
    void TableComicsAfterInsert();
    void TableComicsBeforeEdit();
    void TableComicsAfterEdit();
    void TableComicsBeforePost();
    void TableComicsAfterPost();
    void TableComicsAfterScroll();
    void StatusFont();
    std::string CurrentTitle() const;
    TTitleDialogHost TitleDialogHost();

    // Declaration order is destruction order reversed: the data sets close
    // before their database goes.
    dataset::TComponentPtr<vantrel::TVantrelDatabase> ComicData_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableBooks_;
    dataset::TComponentPtr<dataset::TDataSource> DataBooks_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableComics_;
    dataset::TComponentPtr<dataset::TDataSource> DataComics_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableTrades_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> QueryLookup_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> DeleteQuery_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> QueryRollback_;

    std::unique_ptr<THookHelpSystem> help_;
    settings::TRegIniFile* settings_ = nullptr;
    QString reportFolder_;
    std::string lastCover_;  // the cover picture path last shown
    bool thumbnails_ = true;
};

}  // namespace panelvault
