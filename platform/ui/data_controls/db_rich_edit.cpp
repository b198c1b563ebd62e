#include "platform/ui/data_controls/db_rich_edit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "platform/dataset/fields/field.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_controls/rtf_text.h"

namespace ui {

TDBRichEdit::TDBRichEdit(QWidget* parent) : QTextEdit(parent), TDataControl(static_cast<QWidget&>(*this)) {
    setAcceptRichText(false);
    setReadOnly(true);
    // Tab moves on to the next control, as everywhere else on a form.
    setTabChangesFocus(true);
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnEditingChange = [this] { setReadOnly(!Link().Editing()); };
    Link().OnUpdateData = [this] { UpdateData(); };
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!showing_) UserChanged();
    });
}

void TDBRichEdit::DataChange() {
    QString value;
    fieldIsRtf_ = true;
    if (Field() != nullptr && !Field()->IsNull()) {
        const std::string stored = Field()->AsString();
        fieldIsRtf_ = IsRtf(stored);
        value = fieldIsRtf_ ? QString::fromStdString(RtfToText(stored)) : MemoTextFromField(stored);
    }
    if (value == toPlainText()) return;
    showing_ = true;
    setPlainText(value);
    showing_ = false;
}

void TDBRichEdit::UpdateData() {
    const QString text = toPlainText();
    if (text.isEmpty()) Field()->Clear();
    else Field()->SetAsString(fieldIsRtf_ ? TextToRtf(text.toStdString()) : MemoTextToField(text));
}

void TDBRichEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && Link().IsModified()) {
        Link().Reset();
        return;
    }
    if (!KeyPress(*event)) return;
    if (IsEditingKey(*event, true) && !BeginUserEdit()) return;
    QTextEdit::keyPressEvent(event);
}

void TDBRichEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !BeginUserEdit()) return;
    QTextEdit::inputMethodEvent(event);
}

void TDBRichEdit::insertFromMimeData(const QMimeData* source) {
    if (BeginUserEdit()) QTextEdit::insertFromMimeData(source);
}

void TDBRichEdit::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    Entered(event->reason());
}

void TDBRichEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    Exited(event->reason());
}

}  // namespace ui
