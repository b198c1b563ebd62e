/*
 * Builds a row of tool buttons, one per TNavigateBtn, each running the matching data-set action
 * through BtnClick. Their enabled states come from UpdateButtons, which runs after construction,
 * after each click, and whenever the data link reports activation, data or editing changes.
 * SetVisibleButtons only hides or shows buttons; enabling stays with UpdateButtons.
 */
#include "platform/ui/data_views/db_navigator.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/prompts/prompts.h"

namespace ui {
namespace {

struct TButtonLook {
    const char* name;
    const char* hint;
    QStyle::StandardPixmap icon;
};

// Indexed by TNavigateBtn: entry i gives the look of the button whose click runs BtnClick(i), so
// the order has to match the enum.
constexpr TButtonLook kLooks[kNavigateButtonCount] = {
    {"First", "First record", QStyle::SP_MediaSkipBackward},
    {"Prior", "Prior record", QStyle::SP_MediaSeekBackward},
    {"Next", "Next record", QStyle::SP_MediaSeekForward},
    {"Last", "Last record", QStyle::SP_MediaSkipForward},
    {"Insert", "Insert record", QStyle::SP_FileDialogNewFolder},
    {"Delete", "Delete record", QStyle::SP_TrashIcon},
    {"Edit", "Edit record", QStyle::SP_FileDialogDetailedView},
    {"Post", "Post edit", QStyle::SP_DialogApplyButton},
    {"Cancel", "Cancel edit", QStyle::SP_DialogCancelButton},
    {"Refresh", "Refresh data", QStyle::SP_BrowserReload},
};

}  // namespace

void TNavigatorDataLink::ActiveChanged() { navigator_.UpdateButtons(); }
void TNavigatorDataLink::DataSetChanged() { navigator_.UpdateButtons(); }
void TNavigatorDataLink::EditingChanged() { navigator_.UpdateButtons(); }

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(kLooks[i].name);
        button->setToolTip(kLooks[i].hint);
        button->setIcon(style()->standardIcon(kLooks[i].icon));
        // i is captured by value, so each button keeps its own index.
        connect(button, &QToolButton::clicked, this, [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
        layout->addWidget(button);
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    // With no active data source yet, this disables every button.
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() { link_.SetDataSource(nullptr); }

// Buttons not listed are hidden; an empty list hides all ten.
void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> visible) {
    for (int i = 0; i < kNavigateButtonCount; ++i)
        buttons_[static_cast<std::size_t>(i)]->setVisible(std::find(visible.begin(), visible.end(), i) != visible.end());
}

void TDBNavigator::UpdateButtons() {
    dataset::TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
    bool canModify = false;
    // Any state other than browsing counts as editing, so Post and Cancel are also enabled while
    // inserting.
    const bool editing = dataSet != nullptr && dataSet->State() != dataset::dsBrowse;
    if (dataSet != nullptr) {
        try {
            canModify = dataSet->CanModify();
        } catch (...) {
            canModify = false;
        }
    }
    const bool up = dataSet != nullptr && !dataSet->Bof();
    const bool down = dataSet != nullptr && !dataSet->Eof();
    buttons_[nbFirst]->setEnabled(up);
    buttons_[nbPrior]->setEnabled(up);
    buttons_[nbNext]->setEnabled(down);
    buttons_[nbLast]->setEnabled(down);
    buttons_[nbInsert]->setEnabled(canModify);
    // canModify is true only with a data set, so dataSet is dereferenced only then; Bof and Eof
    // both true means there is no record to delete.
    buttons_[nbDelete]->setEnabled(canModify && !(dataSet->Bof() && dataSet->Eof()));
    buttons_[nbEdit]->setEnabled(canModify && !editing);
    buttons_[nbPost]->setEnabled(canModify && editing);
    buttons_[nbCancel]->setEnabled(canModify && editing);
    buttons_[nbRefresh]->setEnabled(dataSet != nullptr && !editing);
}

// Failures are reported, and the buttons are refreshed afterwards either way.
void TDBNavigator::BtnClick(TNavigateBtn button) {
    dataset::TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
    if (dataSet == nullptr) return;
    try {
        switch (button) {
            case nbFirst: dataSet->First(); break;
            case nbPrior: dataSet->Prior(); break;
            case nbNext: dataSet->Next(); break;
            case nbLast: dataSet->Last(); break;
            case nbInsert: dataSet->Insert(); break;
            case nbDelete:
                // With ConfirmDelete false the record is deleted without asking.
                if (!ConfirmDelete || Prompts().Confirm("Delete record?")) dataSet->Delete();
                break;
            case nbEdit: dataSet->Edit(); break;
            case nbPost: dataSet->Post(); break;
            case nbCancel: dataSet->Cancel(); break;
            case nbRefresh: dataSet->Refresh(); break;
        }
    } catch (...) {
        rtl::HandleException(nullptr);
    }
    UpdateButtons();
}

}  // namespace ui
