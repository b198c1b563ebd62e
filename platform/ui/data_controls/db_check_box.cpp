/*
 * Binds a check box to a boolean field: the link's data change sets the tick, its update writes
 * the tick back, and nextCheckState starts the edit before letting Qt flip the box.
 */
#include "platform/ui/data_controls/db_check_box.h"

#include <QFocusEvent>

#include "platform/dataset/fields/field.h"

namespace ui {

TDBCheckBox::TDBCheckBox(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent), TDataControl(static_cast<QWidget&>(*this)) {
    Link().OnDataChange = [this] { setChecked(Field() != nullptr && !Field()->IsNull() && Field()->AsBoolean()); };
    Link().OnUpdateData = [this] { Field()->SetAsBoolean(isChecked()); };
    // clicked comes after nextCheckState, for the user's clicks only.
    connect(this, &QCheckBox::clicked, this, [this] {
        if (!toggled_) return;
        toggled_ = false;
        Clicked();
    });
}

void TDBCheckBox::nextCheckState() {
    // Cleared first, so a refused click leaves the box unchanged and the clicked handler fires no
    // OnClick.
    toggled_ = false;
    if (!BeginUserEdit()) return;
    QCheckBox::nextCheckState();
    toggled_ = true;
    UserChanged();
}

void TDBCheckBox::focusInEvent(QFocusEvent* event) {
    QCheckBox::focusInEvent(event);
    Entered(event->reason());
}

void TDBCheckBox::focusOutEvent(QFocusEvent* event) {
    QCheckBox::focusOutEvent(event);
    Exited(event->reason());
}

}  // namespace ui
