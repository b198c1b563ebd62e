#pragma once
// The keyboard's answers of a window's buttons: Enter (either key) presses
// the button that accepts, Escape the one that cancels; a tool window
// without a cancelling button closes on Escape. They are the keys no
// control of the window took for itself: a memo keeps its Enter, an edit
// whose typing is not stored yet takes the first Escape to drop it. A
// hidden or disabled button hears neither key.
class QPushButton;
class QWidget;

namespace ui {

// For the keys that reach `window`; either button may be null. Set twice
// on one window, the later buttons are asked first: a button that hears a
// key keeps it from the earlier ones.
void SetDialogKeys(QWidget& window, QPushButton* accept, QPushButton* cancel);

// Escape closes `window`.
void SetEscapeCloses(QWidget& window);

}  // namespace ui
