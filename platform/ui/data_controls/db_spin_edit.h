#pragma once
// TDBSpinEdit: an integer field as a spin box within [Minimum, Maximum]
// (by default the whole 32-bit range but its lowest value); a null value
// shows empty, as the value below the range, and clearing stores null.
#include <QSpinBox>

#include "platform/ui/data_controls/data_control.h"

namespace ui {

class TDBSpinEdit : public QSpinBox, public TDataControl {
public:
    explicit TDBSpinEdit(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    bool IsNull() const { return value() == minimum(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();

    bool showing_ = false;
};

}  // namespace ui
