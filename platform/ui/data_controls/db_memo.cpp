#include "platform/ui/data_controls/db_memo.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "platform/dataset/fields/field.h"

namespace ui {

QString MemoTextFromField(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace("\r\n", "\n");
    return text;
}

std::string MemoTextToField(const QString& shown) {
    QString text = shown;
    text.replace("\r\n", "\n");
    text.replace('\n', "\r\n");
    return text.toStdString();
}

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TDataControl(static_cast<QWidget&>(*this)) {
    setReadOnly(true);
    // Tab moves on to the next control, as everywhere else on a form.
    setTabChangesFocus(true);
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnEditingChange = [this] { setReadOnly(!Link().Editing()); };
    Link().OnUpdateData = [this] { Field()->SetAsString(MemoTextToField(toPlainText())); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_) UserChanged();
    });
}

void TDBMemo::DataChange() {
    const QString value = Field() != nullptr ? MemoTextFromField(Field()->AsString()) : QString();
    if (value == toPlainText()) return;
    showing_ = true;
    setPlainText(value);
    showing_ = false;
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && Link().IsModified()) {
        Link().Reset();
        return;
    }
    if (!KeyPress(*event)) return;
    if (IsEditingKey(*event, true) && !BeginUserEdit()) return;
    QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !BeginUserEdit()) return;
    QPlainTextEdit::inputMethodEvent(event);
}

void TDBMemo::insertFromMimeData(const QMimeData* source) {
    if (BeginUserEdit()) QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    Entered(event->reason());
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    Exited(event->reason());
}

}  // namespace ui
