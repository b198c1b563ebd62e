#include "platform/ui/data_controls/db_spin_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>
#include <limits>

#include "platform/dataset/fields/field.h"

namespace ui {

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : QSpinBox(parent), TDataControl(static_cast<QWidget&>(*this)) {
    setSpecialValueText(" ");
    SetRange(std::numeric_limits<int>::min() + 1, std::numeric_limits<int>::max());
    setReadOnly(true);
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnEditingChange = [this] { setReadOnly(!Link().Editing()); };
    Link().OnUpdateData = [this] {
        if (IsNull()) Field()->Clear();
        else Field()->SetAsInteger(value());
    };
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (!showing_) UserChanged();
    });
}

void TDBSpinEdit::SetRange(int minimum, int maximum) {
    // The value below the range stands for null.
    minimum = std::max(minimum, std::numeric_limits<int>::min() + 1);
    showing_ = true;
    setRange(minimum - 1, maximum);
    showing_ = false;
}

void TDBSpinEdit::DataChange() {
    showing_ = true;
    setValue(Field() != nullptr && !Field()->IsNull() ? Field()->AsInteger() : minimum());
    showing_ = false;
}

void TDBSpinEdit::keyPressEvent(QKeyEvent* event) {
    const bool steps = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_PageUp ||
                       event->key() == Qt::Key_PageDown;
    if (!KeyPress(*event)) return;
    if ((steps || IsEditingKey(*event, false)) && !BeginUserEdit()) return;
    QSpinBox::keyPressEvent(event);
}

void TDBSpinEdit::focusInEvent(QFocusEvent* event) {
    QSpinBox::focusInEvent(event);
    Entered(event->reason());
}

void TDBSpinEdit::focusOutEvent(QFocusEvent* event) {
    QSpinBox::focusOutEvent(event);
    Exited(event->reason());
}

}  // namespace ui
