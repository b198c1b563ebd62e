#include "app/main_layout.h"

#include <algorithm>

namespace panelvault {
namespace {

constexpr int kMargin = 6;
constexpr int kPanelHeight = 32;  // the browse and edit panels
constexpr int kNavHeight = 28;
constexpr int kFilterHeight = 21;  // at most
constexpr int kButtonsHeight = 25;
// What a window manager adds around a window: its borders and title bar.
constexpr QSize kFrameRoom{24, 56};

}  // namespace

int EditorWidth(int notebookWidth) { return std::max(kEditorWidth, notebookWidth + kMargin); }

QSize MinimumMainPanel(int editorWidth) {
    return {std::max(editorWidth, kEditorWidth) + kMinimumMainPanel.width() - kEditorWidth,
            kMinimumMainPanel.height()};
}

QSize FirstMainWindowSize(QSize available) { return kFirstMainWindowSize.boundedTo(available - kFrameRoom); }

TMainLayout MainLayout(QSize mainPanel, int editorWidth) {
    editorWidth = std::max(editorWidth, kEditorWidth);
    const QSize minimum = MinimumMainPanel(editorWidth);
    const int width = std::max(mainPanel.width(), minimum.width());
    const int height = std::max(mainPanel.height(), minimum.height());
    TMainLayout layout;
    const int notebookLeft = width - editorWidth;
    const int notebookWidth = editorWidth - kMargin;
    layout.Browse = QRect(notebookLeft, kMargin, notebookWidth, kPanelHeight);
    layout.Edit = layout.Browse;
    layout.Nav = QRect(notebookLeft, layout.Browse.bottom() + 3, notebookWidth, kNavHeight);
    const int notebookTop = layout.Nav.bottom() + 5;
    layout.Notebook = QRect(notebookLeft, notebookTop, notebookWidth, height - kMargin - notebookTop);

    const int panelHeight = height - 12;
    const int panelWidth = notebookLeft - 12;
    layout.TitlePanel = QRect(kMargin, kMargin, panelWidth, panelHeight);
    const int treeHeight = panelHeight - 84;
    const int treeWidth = panelWidth - 20;
    layout.Tree = QRect(10, 8, treeWidth, treeHeight);
    layout.Grid = layout.Tree;
    const int filterTop = treeHeight + 18;
    layout.Filter = QRect(10, filterTop, treeWidth, kFilterHeight);
    layout.TitleButtons = QRect(10, filterTop + 33, treeWidth, kButtonsHeight);
    return layout;
}

}  // namespace panelvault
