#pragma once
// Where a secondary window opens: centred on the window that opens it (the
// active window when it is made), kept on that window's screen; centred on
// the screen when no window of the program is active.
class QWidget;

namespace ui {

// Moves `window` (not shown yet) into place; a window not resized by its
// maker is first given its layout's size.
void CentreOnOpener(QWidget& window);

}  // namespace ui
