#include "platform/ui/data_controls/db_date_edit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

#include <cmath>

#include "platform/dataset/fields/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_settings.h"

namespace ui {
namespace {

// A small calendar sheet for the button that opens the calendar.
QIcon CalendarIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(60, 60, 60));
    painter.setBrush(Qt::white);
    painter.drawRect(1, 2, 13, 12);
    painter.fillRect(2, 3, 12, 3, QColor(190, 40, 40));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) painter.fillRect(3 + column * 3, 7 + row * 2, 2, 1, QColor(60, 60, 60));
    return QIcon(pixmap);
}

QDate ToQDate(rtl::TDateTime value) {
    int year = 0, month = 0, day = 0;
    rtl::DecodeDate(value, year, month, day);
    return QDate(year, month, day);
}

// Today by the program's clock, which tests can hold still.
QDate Today() { return ToQDate(rtl::CurrentDate()); }

bool InFieldRange(const QDate& date) { return date.isValid() && date.year() >= 1 && date.year() <= 9999; }

}  // namespace

bool ReadDateText(const QString& text, QDate& date) {
    const QString trimmed = text.trimmed();
    date = QDate();
    if (trimmed.isEmpty()) return true;
    static const QRegularExpression iso(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)");
    if (const QRegularExpressionMatch match = iso.match(trimmed); match.hasMatch()) {
        date = QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        return InFieldRange(date);
    }
    rtl::TDateTime value = 0;
    if (!rtl::TryStrToDate(trimmed.toStdString(), value)) return false;
    date = ToQDate(value);
    return InFieldRange(date);
}

QString DateText(const QDate& date) {
    if (!date.isValid()) return {};
    return QString::fromStdString(rtl::DateToStr(rtl::EncodeDate(date.year(), date.month(), date.day())));
}

TDBDateEdit::TDBDateEdit(QWidget* parent) : QLineEdit(parent), TDataControl(static_cast<QWidget&>(*this)) {
    setReadOnly(true);
    calendarAction_ = addAction(CalendarIcon(), QLineEdit::TrailingPosition);
    calendarAction_->setToolTip("Calendar");
    connect(calendarAction_, &QAction::triggered, this, [this] { ShowCalendar(); });
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnEditingChange = [this] { setReadOnly(!Link().Editing()); };
    Link().OnUpdateData = [this] { UpdateData(); };
    connect(this, &QLineEdit::textEdited, this, [this] { UserChanged(); });
}

QDate TDBDateEdit::Date() const {
    QDate date;
    return ReadDateText(text(), date) ? date : QDate();
}

void TDBDateEdit::DataChange() {
    QDate value;
    if (Field() != nullptr && !Field()->IsNull()) value = ToQDate(Field()->AsDateTime());
    const QString shown = DateText(value);
    if (shown != text()) setText(shown);
}

QString TDBDateEdit::FieldCaption() const {
    for (const QLabel* label : window()->findChildren<QLabel*>())
        if (label->buddy() == this) {
            QString caption = label->text();
            caption.remove('&');
            while (caption.endsWith(':')) caption.chop(1);
            if (!caption.isEmpty()) return caption;
        }
    return Field() != nullptr ? QString::fromStdString(Field()->DisplayName()) : QString();
}

void TDBDateEdit::UpdateData() {
    QDate value;
    if (!ReadDateText(text(), value)) {
        throw rtl::EConvertError((FieldCaption() + ": '" + text().trimmed() + "' is not a valid date. Type a date as " +
                                  QString::fromStdString(rtl::FormatSettings().ShortDateFormat) + " or yyyy-mm-dd.")
                                     .toStdString());
    }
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

void TDBDateEdit::Enter(const QDate& date) {
    if (!BeginUserEdit()) return;
    setText(DateText(date));
    UserChanged();
}

void TDBDateEdit::Step(int days, int months) {
    const QDate shown = Date();
    if (!shown.isValid()) {
        Enter(Today());
        return;
    }
    const QDate next = shown.addMonths(months).addDays(days);
    if (InFieldRange(next)) Enter(next);
}

void TDBDateEdit::ShowCalendar() {
    if (!BeginUserEdit()) return;
    if (calendar_ == nullptr) {
        calendar_ = new QCalendarWidget(this);
        calendar_->setWindowFlags(Qt::Popup);
        calendar_->setGridVisible(true);
        // A click picks the day; Return picks the one the keys moved to.
        const auto pick = [this](QDate date) {
            calendar_->hide();
            Enter(date);
            setFocus(Qt::PopupFocusReason);
        };
        connect(calendar_, &QCalendarWidget::clicked, this, pick);
        connect(calendar_, &QCalendarWidget::activated, this, pick);
    }
    const QDate shown = Date();
    calendar_->setSelectedDate(shown.isValid() ? shown : Today());
    calendar_->adjustSize();
    calendar_->move(mapToGlobal(rect().bottomLeft()));
    calendar_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
}

void TDBDateEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && Link().IsModified()) {
        Link().Reset();
        selectAll();
        return;
    }
    if ((event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) || event->key() == Qt::Key_F4) {
        ShowCalendar();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Up: Step(1, 0); return;
        case Qt::Key_Down: Step(-1, 0); return;
        case Qt::Key_PageUp: Step(0, 1); return;
        case Qt::Key_PageDown: Step(0, -1); return;
        default: break;
    }
    if (!KeyPress(*event)) return;
    if (IsEditingKey(*event, false) && !BeginUserEdit()) return;
    QLineEdit::keyPressEvent(event);
}

void TDBDateEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !BeginUserEdit()) return;
    QLineEdit::inputMethodEvent(event);
}

void TDBDateEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    Entered(event->reason());
}

void TDBDateEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A date taken shows again in the short date format.
    if (Exited(event->reason()) && !Link().IsModified() && !hasFocus()) DataChange();
}

}  // namespace ui
