/*
 * Carries out the shared rules of data-aware controls against their field link. A control's Qt
 * handlers call BeginUserEdit before a change, UserChanged after it, and KeyPress, Entered and
 * Exited for keys and focus. The user's events run inside Guarded, so an exception from them
 * reaches rtl::HandleException instead of Qt.
 */
#include "platform/ui/data_controls/data_control.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include "platform/rtl/ansi_text.h"
#include "platform/rtl/exception_handler.h"

namespace ui {
namespace {

// Focus that moves to a popup or another window is not leaving the control.
bool LeavesControl(int reason) { return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason; }

}  // namespace

void TDataControl::Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        rtl::HandleException(nullptr);
    }
}

void TDataControl::Fire(const TNotifyEvent& event) {
    if (event) Guarded([&] { event(widget_); });
}

bool TDataControl::BeginUserEdit() {
    bool editing = false;
    // A link that throws while starting the edit counts as a refusal: editing stays false.
    Guarded([&] { editing = link_.Edit(); });
    return editing;
}

void TDataControl::UserChanged() {
    // The link is only marked modified; the value reaches the field later, through UpdateRecord in
    // Exited or when the data set posts.
    link_.Modified();
    Fire(OnChange);
}

bool TDataControl::KeyPress(QKeyEvent& event) {
    // With no handler, or a key without text (arrows, function keys), the key passes on unchanged.
    if (!OnKeyPress || event.text().isEmpty()) return true;
    QChar key = event.text().front();
    if (!key.isPrint()) return true;
    Guarded([&] { OnKeyPress(widget_, key); });
    // The handler discards the key by setting it to the null character.
    return !key.isNull();
}

void TDataControl::Entered(int focusReason) {
    if (LeavesControl(focusReason)) Fire(OnEnter);
}

bool TDataControl::Exited(int focusReason) {
    // While a refused value is being reported, a further exit is let through instead of writing
    // and reporting again.
    if (!LeavesControl(focusReason) || reporting_) return true;
    try {
        link_.UpdateRecord();
    } catch (...) {
        reporting_ = true;
        rtl::HandleException(nullptr);
        reporting_ = false;
        // The focus goes back so the refused input stays in front of the user; false tells the
        // caller the exit did not go through.
        widget_.setFocus(Qt::OtherFocusReason);
        return false;
    }
    Fire(OnExit);
    return true;
}

bool IsEditingKey(const QKeyEvent& event, bool multiLine) {
    if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) return true;
    if (multiLine && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)) return true;
    for (QKeySequence::StandardKey key : {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
                                          QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
                                          QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine})
        if (event.matches(key)) return true;
    const QString text = event.text();
    // A printable character counts unless Ctrl is held, so shortcuts such as Ctrl+A do not start
    // an edit.
    return !text.isEmpty() && text.front().isPrint() && !(event.modifiers() & Qt::ControlModifier);
}

bool IsEngineText(const QString& text) {
    std::string ansi;
    char32_t bad = 0;
    return rtl::TryUtf8ToAnsi(text.toStdString(), ansi, bad);
}

}  // namespace ui
