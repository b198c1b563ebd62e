#pragma once
// The conventions the secondary windows share besides single instances
// (single_window.h) and help mode (help_mode.h):
// - the font settings of the options, applied to the window's listed
//   control classes (labels, buttons and the like keep the form's font);
// - editor controls take the tooltip background colour while they have
//   the focus and give it back when they lose it.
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

}  // namespace ui
