#include "app/main_layout.h"

#include <algorithm>

namespace panelvault {
namespace {

constexpr int kMargin = 6;
constexpr int kPanelHeight = 32;  // the browse and edit panels
constexpr int kNavHeight = 28;
constexpr int kFilterHeight = 21;  // at most
constexpr int kButtonsHeight = 25;

}  // namespace

TMainLayout MainLayout(QSize mainPanel) {
    const int width = std::max(mainPanel.width(), kMinimumMainPanel.width());
    const int height = std::max(mainPanel.height(), kMinimumMainPanel.height());
    TMainLayout layout;
    const int notebookLeft = width - kEditorWidth;
    const int editorWidth = kEditorWidth - kMargin;
    layout.Browse = QRect(notebookLeft, kMargin, editorWidth, kPanelHeight);
    layout.Edit = layout.Browse;
    layout.Nav = QRect(notebookLeft, layout.Browse.bottom() + 3, editorWidth, kNavHeight);
    const int notebookTop = layout.Nav.bottom() + 5;
    layout.Notebook = QRect(notebookLeft, notebookTop, editorWidth, height - kMargin - notebookTop);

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
