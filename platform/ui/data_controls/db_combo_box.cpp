/*
 * Binds a combo box to a field's text, either editable (DropDown) or as a fixed list. The link
 * pushes values in through DataChange, sets read-only through EditingChange and takes the shown
 * text through OnUpdateData. Keys, the wheel and the popup each call BeginUserEdit before they may
 * change anything. Typed letters search the list of a DropDownList and may complete against the
 * items in an editable box.
 */
#include "platform/ui/data_controls/db_combo_box.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <QWheelEvent>

#include "platform/dataset/fields/field.h"
#include "platform/dataset/fields/string_field.h"

namespace ui {
namespace {

class TEngineTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Text holding any character outside the engine's character set is refused outright, so such
    // characters never enter the edit.
    State validate(QString& input, int&) const override { return IsEngineText(input) ? Acceptable : Invalid; }
};

// Keys with which a combo box steps through its items.
bool IsSteppingKey(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
           key == Qt::Key_Home || key == Qt::Key_End;
}

}  // namespace

TDBComboBox::TDBComboBox(TComboStyle style, QWidget* parent)
    : QComboBox(parent), TDataControl(static_cast<QWidget&>(*this)), style_(style) {
    setEditable(style == TComboStyle::DropDown);
    setInsertPolicy(QComboBox::NoInsert);
    if (lineEdit() != nullptr) {
        lineEdit()->setValidator(new TEngineTextValidator(this));
        // The item list offers texts; it does not complete them silently.
        setCompleter(nullptr);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { UserChanged(); });
    }
    connect(this, &QComboBox::activated, this, [this] { Activated(); });
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnEditingChange = [this] { EditingChange(); };
    Link().OnUpdateData = [this] {
        // Written only while editing, so an update in browse mode never puts the shown text into
        // the field.
        if (Link().Editing()) Field()->SetText(Text().toStdString());
    };
    EditingChange();
}

QString TDBComboBox::Text() const {
    // A list with no current item reads as empty text.
    return lineEdit() != nullptr ? lineEdit()->text() : currentIndex() >= 0 ? currentText() : QString();
}

int TDBComboBox::SearchTyped(QChar typed) {
    QStringList items;
    for (int i = 0; i < count(); ++i) items << itemText(i);
    return typeAhead_.Find(typed, items, currentIndex());
}

bool TDBComboBox::CompleteTyped(const QString& typed) {
    QLineEdit& edit = *lineEdit();
    // With a selection, which may be the completed tail of an earlier match, the typed letter
    // replaces it.
    const int start = edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition();
    const int end = edit.hasSelectedText() ? edit.selectionEnd() : start;
    // A letter typed inside the text edits it there.
    if (end != edit.text().size()) return false;
    // Example: text "Bat" with "man" selected after it; typing 'm' gives the prefix "Batm". The
    // first item starting with it case-insensitively, say "Batman", is shown with length -2 from
    // position 6, selecting "an" with the cursor at 4.
    const QString prefix = edit.text().left(start) + typed;
    for (int i = 0; i < count(); ++i) {
        const QString item = itemText(i);
        if (!item.startsWith(prefix, Qt::CaseInsensitive)) continue;
        edit.setText(item);
        edit.setSelection(item.size(), prefix.size() - item.size());
        UserChanged();
        return true;
    }
    return false;
}

void TDBComboBox::Activated() {
    // Qt activates the item matching the shown text when an editable combo
    // loses the focus; in browse mode that is no choice of the user's and
    // must not reach the field.
    if (Link().Editing())
        UserChanged();
    else
        DataChange();
}

void TDBComboBox::EditingChange() {
    // The text is read-only outside edit state, following the link.
    if (lineEdit() != nullptr) lineEdit()->setReadOnly(!Link().Editing());
}

void TDBComboBox::DataChange() {
    dataset::TField* field = Field();
    const QString value = field != nullptr ? QString::fromStdString(field->Text()) : QString();
    if (lineEdit() != nullptr) {
        // Only string fields bound the length; for other fields the edit keeps its current limit.
        if (field != nullptr && dynamic_cast<dataset::TStringField*>(field) != nullptr &&
            lineEdit()->maxLength() != field->Size())
            lineEdit()->setMaxLength(field->Size());
        if (lineEdit()->text() != value) lineEdit()->setText(value);
    } else {
        // A value missing from the list gives index -1, which shows no item.
        setCurrentIndex(findText(value, Qt::MatchExactly));
    }
}

void TDBComboBox::showPopup() {
    if (BeginUserEdit()) QComboBox::showPopup();
}

void TDBComboBox::keyPressEvent(QKeyEvent* event) {
    // With a change pending, Escape goes to Link().Reset() and selects the text, and Qt never sees
    // it; with none, Qt handles the key.
    if (event->key() == Qt::Key_Escape && Link().IsModified()) {
        Link().Reset();
        if (lineEdit() != nullptr) lineEdit()->selectAll();
        return;
    }
    if (!KeyPress(*event)) return;
    const bool changes = IsSteppingKey(event->key()) || IsEditingKey(*event, false);
    // Stepping and editing keys need edit state; a refused edit drops the key.
    if (changes && !BeginUserEdit()) return;
    // Qt's own search of a list times its pause on the wall clock.
    const QString text = event->text();
    // Typed letters in a fixed list are searched by typeAhead_ instead of Qt's own search.
    if (style_ == TComboStyle::DropDownList && IsEditingKey(*event, false) && !text.isEmpty() && text.front().isPrint()) {
        const int found = SearchTyped(text.front());
        if (found >= 0 && found != currentIndex()) {
            setCurrentIndex(found);
            UserChanged();
        }
        // Returns even when nothing matched, so Qt's search never runs on the letter.
        return;
    }
    // Completion runs only when completesTyped_ is set; a letter that completes nothing goes on to
    // Qt.
    if (completesTyped_ && lineEdit() != nullptr && IsEditingKey(*event, false) && !text.isEmpty() &&
        text.front().isPrint() && CompleteTyped(text))
        return;
    QComboBox::keyPressEvent(event);
}

void TDBComboBox::wheelEvent(QWheelEvent* event) {
    // The wheel steps through the items, so it must start editing first; a refusal drops the wheel
    // event.
    if (BeginUserEdit()) QComboBox::wheelEvent(event);
}

void TDBComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    Entered(event->reason());
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    Exited(event->reason());
}

}  // namespace ui
