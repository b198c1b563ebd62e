#include "platform/ui/data_controls/db_date_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <cmath>

#include "platform/dataset/fields/field.h"
#include "platform/rtl/date_time.h"

namespace ui {
namespace {

// The day before the first date a field can hold stands for null.
const QDate kNullDate(1, 1, 1);

}  // namespace

TDBDateEdit::TDBDateEdit(QWidget* parent) : QDateEdit(parent), TDataControl(static_cast<QWidget&>(*this)) {
    setDateRange(kNullDate, QDate(9999, 12, 31));
    setSpecialValueText(" ");
    setReadOnly(true);
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnEditingChange = [this] { setReadOnly(!Link().Editing()); };
    Link().OnUpdateData = [this] { UpdateData(); };
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (!showing_) UserChanged();
    });
}

QDate TDBDateEdit::Date() const { return date() == kNullDate ? QDate() : date(); }

void TDBDateEdit::DataChange() {
    QDate value = kNullDate;
    if (Field() != nullptr && !Field()->IsNull()) {
        int year = 0, month = 0, day = 0;
        rtl::DecodeDate(Field()->AsDateTime(), year, month, day);
        value = QDate(year, month, day);
    }
    showing_ = true;
    setDate(value);
    showing_ = false;
}

void TDBDateEdit::UpdateData() {
    const QDate value = Date();
    if (!value.isValid()) {
        Field()->Clear();
        return;
    }
    rtl::TDateTime dateTime = rtl::EncodeDate(value.year(), value.month(), value.day());
    if (!Field()->IsNull()) {
        // Keep the time of day a date-and-time field had.
        const rtl::TDateTime old = Field()->AsDateTime();
        const double time = std::fabs(old - std::trunc(old));
        dateTime += dateTime < 0 ? -time : time;
    }
    Field()->SetAsDateTime(dateTime);
}

void TDBDateEdit::keyPressEvent(QKeyEvent* event) {
    const bool steps = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_PageUp ||
                       event->key() == Qt::Key_PageDown;
    if (!KeyPress(*event)) return;
    if ((steps || IsEditingKey(*event, false)) && !BeginUserEdit()) return;
    QDateEdit::keyPressEvent(event);
}

void TDBDateEdit::focusInEvent(QFocusEvent* event) {
    QDateEdit::focusInEvent(event);
    Entered(event->reason());
}

void TDBDateEdit::focusOutEvent(QFocusEvent* event) {
    QDateEdit::focusOutEvent(event);
    Exited(event->reason());
}

}  // namespace ui
