#pragma once
// TFormAddRange: adds a numbered run of issues to the title selected in the
// main window, all with the same type, creators, arc, prices, condition and
// printing (the rules are in catalogue/issue_ranges.h). It writes through a
// table of its own and closes the main window's issues while it does, so
// they are read again with the new issues. A single instance, not modal.
#include <QStringList>
#include <QWidget>

#include <array>

#include "app/catalogue/issue_ranges.h"
#include "app/title_dialog_host.h"
#include "engine/components/table/vantrel_table.h"
#include "platform/dataset/component/component.h"
#include "platform/ui/screen_cursor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ui {
class TCurrencyEdit;
}

namespace panelvault {

// What the window needs of the main window: its settings and tables (the
// current title, the issues to close and reopen, the redraw of the title
// list) and the item lists of its nine creator and arc combos, in the order
// of kRangeTextFields.
struct TAddRangeHost {
    TTitleDialogHost Main;
    std::array<QStringList, 9> CreatorLists;
};

class TFormAddRange : public QWidget {
public:
    explicit TFormAddRange(const TAddRangeHost& host);
    ~TFormAddRange() override;

    vantrel::TVantrelTable& TableComics() { return *TableComics_; }

    QLabel* lblSeriesName = nullptr;
    QLabel* lblPublisher = nullptr;
    QLabel* lblYear = nullptr;
    QLineEdit* EditStart = nullptr;
    QLineEdit* EditEnd = nullptr;
    QComboBox* ComboType = nullptr;
    QComboBox* ComboWriters = nullptr;
    QComboBox* ComboPencils = nullptr;
    QComboBox* ComboInks = nullptr;
    QComboBox* ComboCrossover = nullptr;
    QComboBox* ComboCoverArt = nullptr;
    QComboBox* ComboColors = nullptr;
    QComboBox* ComboLetters = nullptr;
    QComboBox* ComboAsstEditor = nullptr;
    QComboBox* ComboEditor = nullptr;
    QLineEdit* EditStartPart = nullptr;
    QLineEdit* EditEndPart = nullptr;
    QLineEdit* EditTotalPart = nullptr;
    ui::TCurrencyEdit* EditCoverPrice = nullptr;
    ui::TCurrencyEdit* EditPurchasePrice = nullptr;
    ui::TCurrencyEdit* EditGuideValue = nullptr;
    QComboBox* ComboGuide = nullptr;
    QComboBox* ComboCond = nullptr;
    QLineEdit* DirectoryEdit = nullptr;
    QToolButton* DirectoryButton = nullptr;
    QLineEdit* EditFileMask = nullptr;
    QLineEdit* EditPrinting = nullptr;
    QLineEdit* EditPages = nullptr;
    QPushButton* CmdAdd = nullptr;
    QPushButton* CmdCancel = nullptr;
    QPushButton* CmdHelp = nullptr;

    // The nine creator and arc combos in the order of kRangeTextFields.
    std::array<QComboBox*, 9> CreatorCombos() const;

    void ApplyOptions();
    void CmdAddClick();
    void CmdCancelClick();
    void CmdHelpClick(bool down);
    void DirectoryButtonClick();
    // The three part edits take digits only; `key` becomes null otherwise.
    void EditStartPartKeyPress(QChar& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    // The range as typed; a number that is no number raises with its edit
    // given the keyboard.
    TIssueRange ReadRange() const;

    TAddRangeHost host_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableComics_;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

TFormAddRange& ShowFormAddRange(const TAddRangeHost& host);
TFormAddRange* FormAddRange();

}  // namespace panelvault
