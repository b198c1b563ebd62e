#pragma once
// The keyboard's answers of a window's buttons: Enter (either key) presses
// the button that accepts, Escape the one that cancels. They are the keys
// no control of the window took for itself: a memo keeps its Enter, an
// edit whose typing is not stored yet takes the first Escape to drop it.
// A hidden or disabled button hears neither key.
class QPushButton;
class QWidget;

namespace panelvault {

// For the keys that reach `window`; either button may be null.
void SetDialogKeys(QWidget& window, QPushButton* accept, QPushButton* cancel);

}  // namespace panelvault
