#pragma once
// The conventions the secondary windows share besides single instances
// (single_window.h) and help mode (help_mode.h):
// - the font settings of the options, applied to the window's listed
//   control classes (labels, buttons and the like keep the form's font);
// - editor controls take the tooltip background colour while they have
//   the focus and give it back when they lose it;
// - a window that reads its edits when a button is pressed and refuses a
//   value keeps everything typed and gives the keyboard to that edit.
#include <string>

#include "platform/ui/windows/control_classes.h"

class QFont;

namespace ui {

struct TFontSettings {
    std::string Name = "MS Sans Serif";
    int Size = 8;  // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikeout = false;

    // `base` with this face, size and style (its own style cleared).
    QFont Apply(const QFont& base) const;
};

// Every control of the window (in creation order) of one of the classes
// gets the font.
void ApplyFontSettings(QWidget& window, const TFontSettings& settings, const TControlClasses& classes);

// Every control of the window of one of the classes takes the tooltip
// background while focused. Controls made later are not covered.
void InstallFocusColour(QWidget& window, const TControlClasses& classes);
// The same for one control.
void InstallFocusColour(QWidget& control);

// Brings a refused control into view (the tab pages holding it made
// current) and gives it the keyboard; its text stays as typed.
void FocusRefusedControl(QWidget& control);

// What `read` returns from `control`'s text; when it raises (a value that
// is no number), the control is refused as above before the error goes on
// to be reported.
template <class Read>
auto ReadControl(QWidget& control, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (...) {
        FocusRefusedControl(control);
        throw;
    }
}

}  // namespace ui
