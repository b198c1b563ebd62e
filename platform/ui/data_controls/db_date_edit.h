#pragma once
// TDBDateEdit: a date field as a line of text. The date shows in the short
// date format of the format settings; the user may type it in that format
// or in ISO form (2024-05-01), pick it from a calendar (the button at the
// edit's end, Alt+Down or F4), or step it by a day (Up, Down) or a month
// (Page Up, Page Down), starting at today when the edit is empty. An empty
// text stores null. A text that is no date is refused when the value is
// written (leaving the edit, posting): the message names the field and the
// typed text stays in the edit, which keeps the focus.
// A date-and-time field keeps its time of day.
#include <QDate>
#include <QLineEdit>

#include "platform/ui/data_controls/data_control.h"

class QAction;
class QCalendarWidget;

namespace ui {

// The date of a typed text: the short date format of the current format
// settings or ISO form, blanks around it ignored. Null for an empty text;
// false when the text is no date.
bool ReadDateText(const QString& text, QDate& date);
// A date in the short date format; empty for a null date.
QString DateText(const QDate& date);

class TDBDateEdit : public QLineEdit, public TDataControl {
public:
    explicit TDBDateEdit(QWidget* parent = nullptr);

    // The date the text holds; null when it is empty or no date.
    QDate Date() const;
    // Opens the calendar on the shown date (today when none), when the
    // field can be edited. The calendar is the edit's child.
    void ShowCalendar();
    QCalendarWidget* Calendar() const { return calendar_; }
    QAction* CalendarAction() const { return calendarAction_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();
    void UpdateData();
    // The user's new date, as if typed.
    void Enter(const QDate& date);
    void Step(int days, int months);
    // How the messages name the field: the label the form gives the edit,
    // else the field's display name.
    QString FieldCaption() const;

    QAction* calendarAction_;
    QCalendarWidget* calendar_ = nullptr;  // made on first use
};

}  // namespace ui
