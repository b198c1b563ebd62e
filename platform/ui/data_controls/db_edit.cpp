#include "platform/ui/data_controls/db_edit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>

#include "platform/dataset/fields/field.h"
#include "platform/dataset/fields/string_field.h"

namespace ui {
namespace {

class TEngineTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override { return IsEngineText(input) ? Acceptable : Invalid; }
};

}  // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), TDataControl(static_cast<QWidget&>(*this)) {
    setValidator(new TEngineTextValidator(this));
    setReadOnly(true);
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnEditingChange = [this] { setReadOnly(!Link().Editing()); };
    Link().OnUpdateData = [this] { Field()->SetText(text().toStdString()); };
    connect(this, &QLineEdit::textEdited, this, [this] { UserChanged(); });
}

void TDBEdit::DataChange() {
    dataset::TField* field = Field();
    if (field == nullptr) {
        setMaxLength(32767);
        if (!text().isEmpty()) setText({});
        return;
    }
    // Setting the length again would drop the user's selection.
    if (dynamic_cast<dataset::TStringField*>(field) != nullptr && maxLength() != field->Size()) setMaxLength(field->Size());
    const bool editText = hasFocus() && Link().Editing();
    const QString shown = QString::fromStdString(editText ? field->Text() : field->DisplayText());
    // Setting the same text again would move the cursor the user placed.
    if (shown != text()) setText(shown);
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && Link().IsModified()) {
        Link().Reset();
        selectAll();
        return;
    }
    if (!KeyPress(*event)) return;
    if (IsEditingKey(*event, false) && !BeginUserEdit()) return;
    QLineEdit::keyPressEvent(event);
}

void TDBEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !BeginUserEdit()) return;
    QLineEdit::inputMethodEvent(event);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The editing text, where it differs from the display text.
    if (Link().Editing() && !Link().IsModified()) DataChange();
    Entered(event->reason());
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (Exited(event->reason()) && !Link().IsModified() && !hasFocus()) DataChange();
}

}  // namespace ui
