#pragma once
// TDBDateEdit: a date field as a date edit. A null date shows empty (the
// edit's lowest date stands for it, and clearing the date stores null).
// A date-and-time field keeps its time of day.
#include <QDateEdit>

#include "platform/ui/data_controls/data_control.h"

namespace ui {

class TDBDateEdit : public QDateEdit, public TDataControl {
public:
    explicit TDBDateEdit(QWidget* parent = nullptr);

    // The date shown; null for an empty field.
    QDate Date() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();
    void UpdateData();

    bool showing_ = false;
};

}  // namespace ui
