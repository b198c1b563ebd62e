#pragma once
// TDBTextEdit: what the multi-line data-aware edits share over either Qt
// text edit: read-only outside editing, Tab moving on, the user's keys,
// typed and pasted text starting an edit, Escape restoring the field, and
// focus reaching the data link. The controls say how a field's value is
// shown and written back.
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "platform/ui/data_controls/data_control.h"

namespace ui {

template <class Editor>
class TDBTextEdit : public Editor, public TDataControl {
public:
    explicit TDBTextEdit(QWidget* parent) : Editor(parent), TDataControl(static_cast<QWidget&>(*this)) {
        this->setReadOnly(true);
        // Tab moves on to the next control, as everywhere else on a form.
        this->setTabChangesFocus(true);
        Link().OnEditingChange = [this] { this->setReadOnly(!Link().Editing()); };
        QObject::connect(this, &Editor::textChanged, this, [this] {
            if (!showing_) UserChanged();
        });
    }

protected:
    // Shows the field's value; setting it is not the user's change.
    void ShowText(const QString& value) {
        if (value == this->toPlainText()) return;
        showing_ = true;
        this->setPlainText(value);
        showing_ = false;
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && Link().IsModified()) {
            Link().Reset();
            return;
        }
        if (!KeyPress(*event)) return;
        if (IsEditingKey(*event, true) && !BeginUserEdit()) return;
        Editor::keyPressEvent(event);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        if (!event->commitString().isEmpty() && !BeginUserEdit()) return;
        Editor::inputMethodEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (BeginUserEdit()) Editor::insertFromMimeData(source);
    }
    void focusInEvent(QFocusEvent* event) override {
        Editor::focusInEvent(event);
        Entered(event->reason());
    }
    void focusOutEvent(QFocusEvent* event) override {
        Editor::focusOutEvent(event);
        Exited(event->reason());
    }

private:
    bool showing_ = false;  // the text is being set from the field
};

}  // namespace ui
