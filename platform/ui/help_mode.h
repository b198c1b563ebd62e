#pragma once
// The context-help mode of the windows' help toggle: while it is on, the
// screen cursor is the help cursor and controls show their hints (tool
// tips) as soon as the mouse enters them, for the long hide pause; while it
// is off, no hint is shown at all. Leaving puts back the cursor the window saved when it was
// created. Needs a QApplication.
#include "platform/ui/screen_cursor.h"

namespace ui {

// The application's hint timing, in milliseconds.
struct THintPauses {
    int HintPause;
    int HideTimeout;
    int ShortPause;
    bool operator==(const THintPauses&) const = default;
};
inline constexpr THintPauses kHelpModePauses{1, 15000, 1};
inline constexpr THintPauses kNormalPauses{500, 2000, 50};

void EnterHelpMode();
void LeaveHelpMode(TCursor restore);
bool HelpModeActive();
bool HintsShown();
THintPauses HintPauses();

}  // namespace ui
