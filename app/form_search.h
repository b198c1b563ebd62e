#pragma once
// TFormSearch: finds issues by up to four terms, each in one issue field,
// joined by AND or OR (app/catalogue/search.h), and lists them in a grid
// with their title's default thumbnail; "&Report" prints the last search's
// rows in the preview window. A single instance, not modal; it grows from
// its first size, and the controls sit where FormResize puts them.
#include <QWidget>

#include <array>
#include <filesystem>
#include <string>

#include "app/catalogue/search.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/screen_cursor.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class TDBGrid;
}

namespace panelvault {

// What the window needs of the program: the settings and the collection's
// database "ComicData" (connected by the window when it is not). Neither
// is owned; both outlive the window.
struct TSearchHost {
    settings::TRegIniFile& Settings;
    vantrel::TVantrelDatabase& ComicData;
    // Where the gallery writes its page and placeholder picture.
    std::filesystem::path ProgramDir{};
};

class TFormSearch : public QWidget {
public:
    explicit TFormSearch(const TSearchHost& host);
    ~TFormSearch() override;

    // The results of the last search, open from it until "C&lear" or a
    // failed search; the search gallery walks it from its first record.
    vantrel::TVantrelQuery& QuerySearch() { return *QuerySearch_; }
    // The description of the search the grid shows.
    const std::string& Description() const { return shown_.Description; }

    QGroupBox* GroupCriteria = nullptr;
    QLabel* LabelCategory = nullptr;
    QLabel* LabelTerm = nullptr;
    QLabel* LabelOperator = nullptr;
    std::array<QComboBox*, kSearchRows> ComboCat{};      // ComboCat1 .. ComboCat4
    std::array<QLineEdit*, kSearchRows> EditSearch{};    // EditSearch1 .. EditSearch4
    std::array<QComboBox*, kSearchRows - 1> ComboOp{};   // ComboOp1 .. ComboOp3
    ui::TDBGrid* GridSearch = nullptr;
    QPlainTextEdit* MemoBlank = nullptr;
    QPushButton* CmdSubmit = nullptr;
    QPushButton* CmdGallery = nullptr;
    QPushButton* CmdReport = nullptr;
    QPushButton* CmdClear = nullptr;
    QPushButton* CmdClose = nullptr;
    QPushButton* CmdHelp = nullptr;

    void ApplyOptions();
    void FormActivate();
    void FormResize();
    void CmdSubmitClick();
    void CmdGalleryClick();
    void CmdReportClick();
    void CmdClearClick();
    void CmdHelpClick(bool down);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    TSearchCriteria Criteria() const;
    void ShowBlank(bool blank);

    TSearchHost host_;
    // Declaration order is destruction order reversed: the source goes
    // before its query.
    dataset::TComponentPtr<vantrel::TVantrelQuery> QuerySearch_;
    dataset::TComponentPtr<dataset::TDataSource> DataSearch_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> ReportQuery_;
    TSearch shown_;  // the search whose rows the grid shows
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

TFormSearch& ShowFormSearch(const TSearchHost& host);
TFormSearch* FormSearch();

}  // namespace panelvault
