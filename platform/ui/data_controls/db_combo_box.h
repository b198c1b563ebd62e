#pragma once
// TDBComboBox: a field edited through a combo box. DropDown lets the user
// type any text and offers the item list; DropDownList takes only an item
// (the field's value selects the item of that text, none when no item has
// it; typed letters search the items as desktop lists do, TTypeAhead).
// The input follows the rules of TDBEdit. Outside editing the combo only
// shows its field: it never writes it.
#include <QComboBox>

#include "platform/ui/data_controls/data_control.h"
#include "platform/ui/data_controls/type_ahead.h"

namespace ui {

enum class TComboStyle { DropDown, DropDownList };

class TDBComboBox : public QComboBox, public TDataControl {
public:
    explicit TDBComboBox(TComboStyle style = TComboStyle::DropDown, QWidget* parent = nullptr);

    TComboStyle Style() const { return style_; }
    // The text the control holds: the typed text, or the selected item.
    QString Text() const;
    // The item a letter typed into a DropDownList finds, the search of the
    // letters before it going on; -1 when none. Selects nothing: for a
    // key-press handler that chooses the item itself.
    int SearchTyped(QChar typed);

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Activated();
    void DataChange();
    void EditingChange();

    TComboStyle style_;
    TTypeAhead typeAhead_;
};

}  // namespace ui
