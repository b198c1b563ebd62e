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
    // For a DropDown whose items set other values: a letter typed at the end
    // of its text completes the text to the first item that starts with it
    // (any case), the rest selected so that the next letter replaces it, as
    // a desktop combo box with auto-completion does. A text that starts no
    // item stays as typed.
    void SetCompletesTyped(bool on) { completesTyped_ = on; }

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Activated();
    bool CompleteTyped(const QString& typed);
    void DataChange();
    void EditingChange();

    TComboStyle style_;
    TTypeAhead typeAhead_;
    bool completesTyped_ = false;
};

}  // namespace ui
