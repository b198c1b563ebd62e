#pragma once
// TDataControl: what every data-aware control shares, held by the control:
// its field link, its events, and the rules of a user's change.
// - A user's change first puts the data set in edit state (auto-edit);
//   when that is not possible (the control or the data set is read-only,
//   the source has no AutoEdit, no field) the change is refused.
// - The value goes to the field when the user leaves the control and when
//   the data set posts; a value the field refuses is reported, the user's
//   input stays in the control and the focus goes back to it.
// - The events fire for the user's actions only: showing another record, or
//   a program setting the field, never looks like a user's change. A window
//   that must follow the value shown (a label visible while a box is ticked)
//   listens to its data source's OnDataChange as well.
// Errors inside Qt's event handlers go to the application's exception
// handler (rtl::HandleException), never through Qt.
#include <QString>

#include <functional>
#include <string>

#include "platform/ui/data_controls/field_data_link.h"

class QKeyEvent;
class QWidget;

namespace dataset {
class TDataSource;
class TField;
}  // namespace dataset

namespace ui {

using TNotifyEvent = std::function<void(QWidget& sender)>;
// A typed character; setting it to 0 discards the key.
using TKeyPressEvent = std::function<void(QWidget& sender, QChar& key)>;

class TDataControl {
public:
    explicit TDataControl(QWidget& widget) : widget_(widget) {}
    TDataControl(const TDataControl&) = delete;
    TDataControl& operator=(const TDataControl&) = delete;

    dataset::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(dataset::TDataSource* source) { link_.SetDataSource(source); }
    const std::string& DataField() const { return link_.FieldName(); }
    void SetDataField(const std::string& name) { link_.SetFieldName(name); }
    dataset::TField* Field() const { return link_.Field(); }
    bool ReadOnly() const { return link_.ReadOnly(); }
    void SetReadOnly(bool value) { link_.SetReadOnly(value); }
    TFieldDataLink& Link() { return link_; }

    TNotifyEvent OnChange, OnClick, OnEnter, OnExit;
    TKeyPressEvent OnKeyPress;

    // --- for the control's event handlers
    // Starts editing for a user's change; false refuses the change.
    bool BeginUserEdit();
    // The user changed the value (the field gets it later).
    void UserChanged();
    // OnKeyPress for a typed character; false when the handler discarded it.
    bool KeyPress(QKeyEvent& event);
    void Entered(int focusReason);
    // Writes a pending value; false (reported, focus kept) when refused.
    bool Exited(int focusReason);
    void Clicked() { Fire(OnClick); }
    // Runs `action`, handing an exception to the application's handler.
    static void Guarded(const std::function<void()>& action);

private:
    void Fire(const TNotifyEvent& event);

    QWidget& widget_;
    TFieldDataLink link_;
    bool reporting_ = false;
};

// True for a key that changes an edit's text (characters, deleting, paste,
// cut, undo); `multiLine` counts Return as one.
bool IsEditingKey(const QKeyEvent& event, bool multiLine);
// True when every character has a byte in Windows-1252, the engine's text.
bool IsEngineText(const QString& text);

}  // namespace ui
