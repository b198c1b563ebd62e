#pragma once
// TDBEdit: a one-line edit of a field. It shows the field's display text,
// and its editing text while it has the focus in edit state; the input is
// limited to the string field's size and to characters the engine's
// Windows-1252 text can hold. Escape drops the user's change.
#include <QLineEdit>

#include "platform/ui/data_controls/data_control.h"

namespace ui {

class TDBEdit : public QLineEdit, public TDataControl {
public:
    explicit TDBEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();
};

}  // namespace ui
