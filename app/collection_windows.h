#pragma once
// The program's windows that work on the collection's tables besides the
// main window (the title dialogs, trades, search, statistics and the
// others that open tables): each marks itself, so that backup and restore can refuse while one is
// open, and so that the end of the program frees them before the main
// window's tables go.
class QWidget;

namespace panelvault {

// Marks `window` as one that has tables of the collection open.
void MarkUsesCollection(QWidget& window);
// True when a marked window other than `except` is open.
bool CollectionWindowsOpen(const QWidget* except = nullptr);
// Frees the marked windows but `mainWindow` while the main window's tables
// are still there: the program ends with the main window, also while
// others are open.
void FreeCollectionWindows(const QWidget& mainWindow);
// Ends the event loop: the main window has closed.
void EndProgram();

}  // namespace panelvault
