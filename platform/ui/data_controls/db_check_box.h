#pragma once
// TDBCheckBox: a boolean field as a check box; a null value shows
// unticked. A click that cannot start editing leaves the box as it was.
// OnClick fires for the user's clicks only.
#include <QCheckBox>

#include "platform/ui/data_controls/data_control.h"

namespace ui {

class TDBCheckBox : public QCheckBox, public TDataControl {
public:
    explicit TDBCheckBox(const QString& caption = {}, QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool toggled_ = false;  // the user's click went through
};

}  // namespace ui
