/*
 * Edits one quick-pick list at a time, picked in the combo box and keyed by EditorKeys. ReadList
 * loads the stored entries into a sorted list whose rows can be edited in place. changed_ is set
 * by adding, deleting or starting an in-place edit, and cleared by saving. Switching lists or
 * closing offers to save first. Each time the window is activated it reloads the stored list,
 * unless there are unsaved edits.
 */
#include "app/form_lists.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "app/event_guard.h"
#include "app/quick_lists.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_placement.h"

namespace panelvault {
namespace {

// Shared by ShowFormLists and FormLists, and created on first use.
ui::TSingleWindow<TFormLists>& Instance() {
    static ui::TSingleWindow<TFormLists> instance;
    return instance;
}

// The list shown first. The same index selects the combo item and the key in EditorKeys, so both
// must list the lists in the same order.
constexpr int kWritersItem = 10;
const char* const kSaveChanges = "Do you wish to save changes?";

// Entries sort ignoring case, as the lists' names compare.
class TEntryItem : public QListWidgetItem {
public:
    // Every entry can be edited in place.
    explicit TEntryItem(const QString& text) : QListWidgetItem(text) {
        setFlags(flags() | Qt::ItemIsEditable);
    }
    // Compares ignoring case, and breaks ties case-sensitively so the order stays fixed. "abc" and
    // "ABC" tie at first, then "ABC" sorts first because capitals have lower codes.
    bool operator<(const QListWidgetItem& other) const override {
        const int order = text().compare(other.text(), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : text() < other.text();
    }
};

// Tells the window when an in-place edit of an entry starts.
class TEntryDelegate : public QStyledItemDelegate {
public:
    TEntryDelegate(TFormLists& form) : QStyledItemDelegate(&form), form_(form) {}
    // The list is marked changed as soon as an editor opens, whether or not the text is then
    // altered.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        form_.RegListShowingEditor();
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    TFormLists& form_;
};

}  // namespace

TFormLists& ShowFormLists(TOptionsHost& host) {
    return Instance().Show([&host] { return new TFormLists(host); });
}

TFormLists* FormLists() { return Instance().Get(); }

// The fixed-size layout makes the window follow its contents' size, so it can't be resized by
// hand.
TFormLists::TFormLists(TOptionsHost& host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      host_(host) {
    setWindowTitle("ZolvOptions: Edit Quicklists...");
    setProperty("helpContext", 261);
    auto* select = new QGroupBox("Select Quicklist to edit...");
    auto* selectLayout = new QVBoxLayout(select);
    ComboLists = new QComboBox;
    ComboLists->addItems(EditorItems());
    selectLayout->addWidget(ComboLists);

    RegList = new QListWidget;
    RegList->setSortingEnabled(true);
    RegList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    RegList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    RegList->setItemDelegate(new TEntryDelegate(*this));
    lblCount = new QLabel;

    CmdAdd = new QPushButton("&Add...");
    CmdDelete = new QPushButton("&Delete...");
    CmdSave = new QPushButton("&Save...");
    CmdClose = new QPushButton("D&one");
    CmdHelp = new QPushButton("&Help");
    CmdHelp->setCheckable(true);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {CmdAdd, CmdDelete, CmdSave, CmdClose, CmdHelp}) buttons->addWidget(button);
    buttons->addStretch();
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(select);
    listColumn->addWidget(RegList);
    listColumn->addWidget(lblCount);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(listColumn);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The default input box returns nothing on Cancel. If OK is pressed with no text, it returns
    // an empty string, and that is added as an entry.
    AddDlg = [this](const QString& title, const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, QString(), &ok);
        if (!ok) return std::nullopt;
        return text;
    };

    // activated is emitted only for the user's choices, so the setCurrentIndex in FormCreate
    // doesn't trigger a switch.
    connect(ComboLists, &QComboBox::activated, this, [this](int index) { RunHandler([&] { ComboListsChange(index); }); });
    connect(CmdAdd, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdAddClick(); }); });
    connect(CmdDelete, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdDeleteClick(); }); });
    connect(CmdSave, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdSaveClick(); }); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdCloseClick(); }); });
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });

    ui::CentreOnOpener(*this);
    FormCreate();
}

TFormLists::~TFormLists() = default;

// The combo item and currentList_ are set together before the first ReadList, so the list shown
// matches the combo.
void TFormLists::FormCreate() {
    ApplyOptions();
    savedCursor_ = ui::ScreenCursor();
    ComboLists->setCurrentIndex(kWritersItem);
    currentList_ = EditorKeys()[kWritersItem];
    changed_ = false;
    ui::LeaveHelpMode(savedCursor_);
    ReadList();
}

void TFormLists::ApplyOptions() {
    ApplyFontOptions(*this, host_.Settings, ui::ControlClasses<QComboBox, QListWidget>());
}

// Activation is passed to FormActivate, and then the event goes on to the base class as usual.
bool TFormLists::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) RunHandler([this] { FormActivate(); });
    return QWidget::event(event);
}

void TFormLists::FormActivate() {
    // Shows what the store holds now (a data-entry window may have added
    // names), but never over edits not yet saved: the window becomes active
    // again each time one of its own questions closes.
    if (!changed_) ReadList();
}

// Sorting is on, so entries appear in TEntryItem order, not in stored order.
void TFormLists::ReadList() {
    RegList->clear();
    for (const QString& entry : ReadQuickList(host_.Settings, currentList_)) RegList->addItem(new TEntryItem(entry));
    UpdateCount();
}

void TFormLists::UpdateCount() { lblCount->setText(QStringLiteral("Number of entries: %1").arg(RegList->count())); }

QStringList TFormLists::Entries() const {
    QStringList entries;
    for (int row = 0; row < RegList->count(); ++row) entries.append(RegList->item(row)->text());
    return entries;
}

// The save is offered before currentList_ changes, so edits are written under the list they belong
// to. An out-of-range index keeps the current key and just rereads it.
void TFormLists::ComboListsChange(int index) {
    if (changed_ && ui::Prompts().Confirm(kSaveChanges)) CmdSaveClick();
    if (index >= 0 && index < EditorKeys().size()) currentList_ = EditorKeys()[index];
    ReadList();
}

// Sorting places the new entry by itself. The stored list is not touched until Save.
void TFormLists::CmdAddClick() {
    const std::optional<QString> text = AddDlg("Add item...", "Enter the new item:");
    if (!text) return;
    RegList->addItem(new TEntryItem(*text));
    changed_ = true;
    UpdateCount();
}

void TFormLists::CmdDeleteClick() {
    if (!ui::Prompts().Confirm("Are you sure?")) return;
    // Rows are checked from last to first, because takeItem shifts the rows after the one it
    // removes.
    for (int row = RegList->count() - 1; row >= 0; --row) {
        if (RegList->item(row)->isSelected()) delete RegList->takeItem(row);
    }
    changed_ = true;
    UpdateCount();
}

// The list shown replaces the whole stored list under currentList_.
void TFormLists::CmdSaveClick() {
    ReplaceQuickList(host_.Settings, currentList_, Entries());
    // What is stored now: entries differing only in case are one.
    ReadList();
    changed_ = false;
}

// Any save happens before the host's refresh callback, which is called only when one is set, so
// the refresh sees the saved list.
void TFormLists::CmdCloseClick() {
    if (changed_ && ui::Prompts().Confirm(kSaveChanges)) CmdSaveClick();
    if (host_.MainQuickRefresh) host_.MainQuickRefresh();
    close();
}

void TFormLists::CmdHelpClick(bool down) {
    if (down) {
        ui::EnterHelpMode();
    } else {
        ui::LeaveHelpMode(savedCursor_);
    }
}

// Leaves help mode with the cursor saved at creation, even if Help is still down.
void TFormLists::closeEvent(QCloseEvent* event) {
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
