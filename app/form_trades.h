#pragma once
// TFormTrades: the trade paperbacks and graphic novels, one book at a time,
// with its cover picture, over trades.dat. Browsing shows the navigator and
// Add/Edit/Delete; editing shows Update/Cancel and the cover-file controls.
// "&Report" lists every book in the preview window. A single instance, not
// modal; it repairs the table when it opens it.
#include <QWidget>

#include <filesystem>
#include <string>

#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/pictures/picture_reports.h"
#include "platform/ui/screen_cursor.h"

class QPushButton;

namespace ui {
class TDBEdit;
class TDBMemo;
class TDBNavigator;
class TDBStatusBar;
class TTransitionImage;
}  // namespace ui

namespace panelvault {

// What the window needs of the program: the settings and the collection's
// database "ComicData" (connected by the window when it is not), and the
// program directory its gallery writes its page into. Neither is owned;
// both outlive the window.
struct TTradesHost {
    settings::TRegIniFile& Settings;
    vantrel::TVantrelDatabase& ComicData;
    std::filesystem::path ProgramDir{};
};

class TFormTrades : public QWidget {
public:
    explicit TFormTrades(const TTradesHost& host);
    ~TFormTrades() override;

    vantrel::TVantrelTable& TableTrades() { return *TableTrades_; }
    bool Thumbnails() const { return thumbnails_; }
    // How often a cover picture was read from its file.
    int PictureLoads() const { return pictureLoads_; }

    ui::TDBMemo* EditTitle = nullptr;
    ui::TDBEdit* EditPublisher = nullptr;
    ui::TDBEdit* EditDate = nullptr;
    ui::TDBEdit* EditWriter = nullptr;
    ui::TDBEdit* EditPencils = nullptr;
    ui::TDBEdit* EditInks = nullptr;
    ui::TDBEdit* EditForeword = nullptr;
    ui::TDBEdit* EditISBN = nullptr;
    ui::TDBEdit* EditCoverPrice = nullptr;
    ui::TDBEdit* EditWorth = nullptr;
    ui::TDBEdit* DBEdit1 = nullptr;
    ui::TDBMemo* EditReprint = nullptr;
    ui::TDBEdit* EditCoverImage = nullptr;
    QWidget* PanelImage = nullptr;
    ui::TTransitionImage* ImageCover = nullptr;
    QWidget* PanelStars = nullptr;
    ui::TDBNavigator* PanelNav = nullptr;
    QWidget* PanelBrowse = nullptr;
    QPushButton* CmdIssueAdd = nullptr;
    QPushButton* CmdIssueEdit = nullptr;
    QPushButton* CmdIssueDelete = nullptr;
    QWidget* PanelEdit = nullptr;
    QPushButton* CmdPost = nullptr;
    QPushButton* CmdCancel = nullptr;
    QPushButton* CmdCoverImage = nullptr;
    QPushButton* CmdGallery = nullptr;
    QPushButton* CmdReport = nullptr;
    QPushButton* CmdClose = nullptr;
    QPushButton* CmdHelp = nullptr;
    ui::TDBStatusBar* StatusBar = nullptr;

    void ApplyOptions();
    void CmdIssueAddClick();
    void CmdIssueEditClick();
    void CmdIssueDeleteClick();
    void CmdPostClick();
    void CmdCancelClick();
    void CmdCoverImageClick();
    void CmdGalleryClick();
    void CmdReportClick();
    void CmdHelpClick(bool down);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void TableTradesBeforeScroll();
    void TableTradesAfterScroll();
    void TableTradesAfterInsertOrEdit();
    void TableTradesBeforeEdit();
    void TableTradesBeforePost();
    void TableTradesAfterPost();
    void ShowCoverControls(bool shown);
    void SetEditorsReadOnly(bool readOnly);
    void SetAllReadOnly(bool readOnly);
    void ShowEditPanels(bool editing);
    // Shows the picture of `path`, read from its file unless it is the one
    // shown already; a file that cannot be read hides the picture and is
    // reported the first time.
    void ShowCover(const std::string& path);
    // The picture of the current book after a walk that left it behind.
    void CatchUpCover();
    void HideCover();
    std::string CoverPath();

    TTradesHost host_;
    // Declaration order is destruction order reversed: the source and the
    // query go before their table.
    dataset::TComponentPtr<vantrel::TVantrelTable> TableTrades_;
    dataset::TComponentPtr<dataset::TDataSource> DataTrades_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> ReportQuery_;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
    bool thumbnails_ = false;  // until ApplyOptions reads the setting
    std::string lastCover_;    // the cover path of the book shown before the last scroll
    std::string shownCover_;   // the file of the picture shown, empty when none
    std::string postedCover_;  // the cover path of the book being posted
    std::string coverBeforeEdit_;  // the book's cover path when its edit began
    ui::TPictureReports coverReports_;
    // A walk with the controls disabled (a gallery's) passed books without
    // their pictures: the one shown may not be the current book's.
    bool coverBehind_ = false;
    int pictureLoads_ = 0;
};

TFormTrades& ShowFormTrades(const TTradesHost& host);
TFormTrades* FormTrades();

}  // namespace panelvault
