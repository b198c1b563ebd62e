#pragma once
// Where the main window's panels go for a size of its central widget (the
// main panel under the menus and the tool bar). The issue editor keeps a
// fixed width on the right; the title panel takes the rest of the width and
// the whole height, its list as tall as it can be over the publisher filter
// and the title buttons. Rectangles of the title panel's own controls are
// in the panel's coordinates; the others in the central widget's.
#include <QRect>
#include <QSize>

namespace panelvault {

struct TMainLayout {
    QRect TitlePanel;
    QRect Tree;
    QRect Grid;
    QRect Filter;
    QRect TitleButtons;
    QRect Notebook;
    QRect Browse;  // the browse and edit panels share their place
    QRect Edit;
    QRect Nav;
    bool operator==(const TMainLayout&) const = default;
};

// The width the issue editor takes from the right edge, with its margins,
// at the least.
inline constexpr int kEditorWidth = 445;
// The smallest central widget the layout is made for, with the narrowest
// editor: below it every size would stay above 0, but the editor's pages
// would no longer fit.
inline constexpr QSize kMinimumMainPanel{640, 450};
// The window's first size where the screen has room for it: the editor,
// its pages whole, beside a title list of useful width.
inline constexpr QSize kFirstMainWindowSize{1000, 700};

// The editor's width for a notebook whose pages need `notebookWidth`
// pixels: kEditorWidth, or more where this desktop's fonts make the pages
// wider than the width was made for.
int EditorWidth(int notebookWidth);
// The smallest central widget for an editor that wide: the title panel
// keeps the room it has beside the narrowest editor.
QSize MinimumMainPanel(int editorWidth);
// The window's first size on a screen whose free area is `available`:
// kFirstMainWindowSize, less where the screen has less room for it and its
// frame.
QSize FirstMainWindowSize(QSize available);

// A size below the minimum is laid out as the minimum.
TMainLayout MainLayout(QSize mainPanel, int editorWidth = kEditorWidth);

}  // namespace panelvault
