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
// It reads the display settings and the quick-pick lists from the settings
// store it is given (one of its own in memory when none is).
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup/help_hook.h"
#include "app/options.h"
#include "app/title_dialog_host.h"
#include "app/startup/startup_host.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/pictures/picture_reports.h"
#include "platform/ui/screen_cursor.h"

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
class TTransitionImage;
struct TTreeNodeAttributes;
}  // namespace ui

namespace panelvault {

class TValuesPage;
class TBackupFile;
class TCollectionHold;

inline constexpr const char* kMainCaption = "Panelvault 4.0";

class TMainForm : public QMainWindow, public TStartupHost {
public:
    // `settings` (rooted at the program's key) must outlive the window.
    explicit TMainForm(settings::TRegIniFile* settings = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    vantrel::TVantrelDatabase& ComicData() override { return *ComicData_; }
    vantrel::TVantrelTable& TableBooks() override { return *TableBooks_; }
    vantrel::TVantrelTable& TableComics() override { return *TableComics_; }
    vantrel::TVantrelTable& TableTrades() override { return *TableTrades_; }
    vantrel::TVantrelQuery& QueryLookup() override { return *QueryLookup_; }

    // --- what start-up asks of the window
    // The stored display settings: the cover's transition effect, the
    // data-entry font, thumbnails and the title list's form.
    void ApplyOptions() override;
    void QuickListRead(const TQuickList& list, const QStringList& entries) override;
    void ForgetQuickFillNames() override;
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
    // The filter's publishers read again from their quick-pick list, the
    // chosen one kept.
    void RefreshPublishers();

    void LockFields() override;
    void UnlockFields();
    bool Thumbnails() const { return thumbnails_; }
    void SetThumbnails(bool value) { thumbnails_ = value; }
    // Reads every quick-pick combo's items from the settings again.
    void QuickRefresh();
    settings::TRegIniFile& Settings() { return *settings_; }
    // The program directory the options dialog offers for pictures and
    // reports, ending in "/"; set by the program.
    void SetProgramDir(const QString& dir) { programDir_ = dir; }

    // --- handlers, bound to the controls and menus; tests call them too
    void CmdIssueAddClick();
    void CmdIssueEditClick();
    void CmdIssueDeleteClick();
    void CmdPostClick();
    void CmdCancelClick();
    void EditTypeKeyPress(QChar& key);
    // Key presses of the other editor controls: they keep every key.
    void EditKeyPress(QChar& key);
    void TreeViewCalcNodeAttributes(int level, ui::TTreeNodeAttributes& attributes);
    void TreeViewChange(int level);
    void GridBooksCellClick();
    void CmdCoverImageClick();
    void CmdAddBooksClick();
    void DatabaseAddRange1Click();
    void CmdTradesClick();
    void CmdSearchClick();
    void ReportsDetectMissingThumbnails1Click();
    // The toolbar's statistics button and "Statistics...".
    void CmdStatsClick();
    // The toolbar's want-list button and "Missing Issues in Current Title...":
    // the want list of the current title; "Global Missing Issues List...":
    // of every title listed.
    void CmdWantListClick();
    void ReportsGenerateGlobalWantList1Click();
    // The toolbar's gallery button and "Gallery...": the current title's covers.
    void CmdGalleryClick();
    void Options1Click();
    void InternetUpdatePriceData1Click();
    // The toolbar's browser button and "Internet Browser...".
    void CmdInternetClick();
    void CmdEditBooksClick();
    void CmdDeleteBooksClick();
    void BtnRollbackClick();
    void PubComboChange();
    void CheckAutoClick();
    void FormActivate();
    void FormDeactivate();
    void FormDestroy();
    // Database menu: back the data directory up into backup.bak, restore it
    // from there (the program then ends and the restart program starts it
    // again).
    void Backup1Click();
    void Restore1Click();
    // The archive component's events: the progress window's gauge (never
    // cancels) and "Error: " + the component's text.
    void BackupFileProgress(TBackupFile& sender, const std::string& filename, int percent, bool& continueFlag);
    void BackupFileError(TBackupFile& sender, std::int32_t error, const std::string& errString);
    TBackupFile& BackupFile() { return *BackupFile_; }
    void RefreshChart();
    void CaptionChange();
    // Help: the contents page ("Contents..." and the toolbar's help button),
    // the context-help mode's toggle ("Context Help..." and the "?" button,
    // pressed while the mode is on) and the about box.
    void Contents1Click();
    void HelpContextHelp1Click();
    void About1Click();
    // Places the panels for the central widget's size; runs on every resize
    // and when the fonts change.
    void FormResize();
    // The width the issue editor takes: room for its widest page.
    int EditorWidth() const;
    // Database > Export Data...: every issue appended to a CSV file.
    void Export1Click();
    void CSVExportExportProgress(int rowIndex, int rowCount);
    // Reports: the designer on a chosen layout (menu and toolbar), the
    // current title's report in the preview, the stored default layout.
    void ReportsDesign1Click();
    void CmdReportClick() { ReportsDesign1Click(); }
    void ReportsCurrentIssue1Click();
    void ReportsRestoreDefaultReport1Click();
    // Lays out a layout file's report and shows it in the preview window.
    void ShowReportFile(const std::string& path);
    vantrel::TVantrelQuery& ReportQuery() { return *ReportQuery_; }
    vantrel::TVantrelTable& TableCSV() { return *TableCSV_; }

    // --- the title list
    QFrame* PanelTitle;
    QWidget* PanelTitleButtons;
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
    ui::TDBEdit* EditCoverDate;
    ui::TDBMemo* EditTitle;
    ui::TDBComboBox* EditCrossover;
    ui::TDBEdit* EditPart;
    ui::TDBEdit* EditTotal;
    QPushButton* BtnRollback;
    ui::TDBEdit* EditBooks;
    ui::TDBEdit* EditCoverImage;
    QPushButton* CmdCoverImage;
    QWidget* PanelImage;
    ui::TTransitionImage* ImageCover;
    // Says, in place of the picture, that the cover file is missing or no
    // picture.
    QLabel* LabelCoverNote;
    QWidget* PanelStars;
    ui::TDBCheckBox* CheckAuto;
    QLabel* LabelAuto;
    ui::TDBEdit* EditAuto;
    TValuesPage* PageValues;
    // The quick-pick combos: names typed into them join their list.
    ui::TDBComboBox* EditWriter;
    ui::TDBComboBox* EditPencils;
    ui::TDBComboBox* EditInks;
    ui::TDBComboBox* EditCoverArt;
    ui::TDBComboBox* EditColors;
    ui::TDBComboBox* EditLetters;
    ui::TDBComboBox* EditAsstEditor;
    ui::TDBComboBox* EditEditor;
    ui::TDBComboBox* EditReviewer1;
    ui::TDBComboBox* EditReviewer2;
    // Quick-fill buttons of the writer, penciller, inker and arc combos:
    // they pick the name last entered there. Made hidden and disabled.
    QPushButton* SpdWriter;
    QPushButton* SpdPencils;
    QPushButton* SpdInks;
    QPushButton* SpdCrossover;
    // The tree's state images: 0 an issue, 1 a title.
    QList<QIcon> ImageList1;
    ui::TDBStatusBar* DBStatusBar1;
    // --- menus and toolbar
    QMenu* MenuFile;
    QMenu* MenuDatabase;
    QMenu* MenuInternet;
    QMenu* MenuReports;
    QMenu* MenuView;
    QMenu* MenuHelp;
    // The issue commands need a current title; Delete (its key) is the
    // editor's in edit mode.
    QAction* ActionAddIssue;
    QAction* ActionEditIssue;
    QAction* ActionAddRange;
    QAction* ActionDeleteIssue;
    // Toolbar buttons that edit mode disables: trades, search, browser,
    // want list, statistics, gallery, report and close. Those whose window is not
    // built yet stay disabled in both modes.
    std::vector<QAction*> LockedTools;
    QAction* CmdGallery;
    QAction* CmdHelpContext;
    QAction* ActionContextHelp;

    // One quick-pick combo, its list and (for four of them) its quick-fill
    // button with the name last entered.
    struct TQuickCombo {
        ui::TDBComboBox* Combo;
        QString Key;  // the list, Quicklists\<Key>
        QPushButton* QuickFill = nullptr;
        QString LastName{};
    };
    // Leaving a quick-pick combo: its text joins the list when new.
    void QuickComboExit(TQuickCombo& quick);
    void QuickFillClick(TQuickCombo& quick);
    std::vector<TQuickCombo>& QuickCombos() { return quickCombos_; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildEditor(QWidget* parent);
    void BuildMenus();
    void BuildQuickCombos();
    void ShowEditPanels(bool editing);
    // Ctrl+Tab, Ctrl+Shift+Tab: the next or previous page of the editor.
    void TurnPage(int step);
    // The keyboard goes to the first field of the page shown.
    void FocusPageFirstField();
    void SetDataControlsReadOnly(bool readOnly);
    // Shows the picture, or says on the cover panel why it cannot (and in
    // a box, the first time for that file).
    void ShowCoverOrNote(const std::string& path);
    void HideCover();
    void LoadCoverAfterScroll();
    void TableComicsAfterInsert();
    void TableComicsBeforeEdit();
    void TableComicsAfterEdit();
    void TableComicsBeforePost();
    void TableComicsAfterPost();
    void TableComicsAfterScroll();
    void StatusFont();
    // Enables the issue commands exactly while a title is current (the
    // menu's in browse mode).
    void UpdateIssueCommands();
    void EnableLockedTools(bool enabled);
    std::string CurrentTitle() const;
    // The current title as the title list names it.
    std::string CurrentTitleCaption() const;
    TTitleDialogHost TitleDialogHost();
    static std::unique_ptr<TBackupFile> MakeBackupFile(TMainForm& form);
    std::filesystem::path ProgramPath() const;
    // Connects the database again and opens the two tables of the window.
    void ReopenTables();
    // What both archive commands do after their question: no other window
    // on the tables, the archive and the data directory, the database
    // closed. False when the command ends there.
    bool BeginArchiveCommand(std::filesystem::path& archive, std::filesystem::path& dataDir);
    // Runs `work` with the three tables held exclusively, the hourglass and
    // the progress window shown. False, without running it, when another
    // program has a table open. The tables are reopened when `work` raises.
    bool RunOnHeldCollection(const char* caption, const std::filesystem::path& dataDir,
                             const std::function<void(TCollectionHold&)>& work);
    void RestartProgram();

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
    dataset::TComponentPtr<vantrel::TVantrelQuery> ReportQuery_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableCSV_;  // closed except during an export
    int exportPercent_ = -1;  // the gauge's last value
    std::unique_ptr<TBackupFile> BackupFile_;

    // Without a store given, the window keeps its settings in memory.
    std::unique_ptr<settings::TSettingsStore> ownStore_;
    std::unique_ptr<settings::TRegIniFile> ownSettings_;
    settings::TRegIniFile* settings_;
    std::vector<TQuickCombo> quickCombos_;

    std::unique_ptr<THookHelpSystem> help_;
    QString reportFolder_;
    QString programDir_;
    std::unique_ptr<TOptionsHost> optionsHost_;  // what the options dialog keeps of the window
    std::string lastCover_;  // the cover picture path last shown
    std::string coverBeforeEdit_;  // the issue's cover path when its edit began
    ui::TPictureReports coverReports_;
    ui::TCursor startCursor_ = ui::TCursor::Default;  // what leaving the context-help mode puts back
    bool thumbnails_ = true;
    bool editing_ = false;  // edit mode (UnlockFields) rather than browse mode
};

}  // namespace panelvault
