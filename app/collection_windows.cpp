#include "app/collection_windows.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace panelvault {
namespace {
constexpr const char* kUsesCollection = "usesCollection";
}

void MarkUsesCollection(QWidget& window) { window.setProperty(kUsesCollection, true); }

bool CollectionWindowsOpen(const QWidget* except) {
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window != except && window->isVisible() && window->property(kUsesCollection).toBool()) return true;
    return false;
}

void FreeCollectionWindows(const QWidget& mainWindow) {
    // Freeing one window may free others it owns: hold them weakly.
    std::vector<QPointer<QWidget>> marked;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != &mainWindow && window->property(kUsesCollection).toBool()) marked.emplace_back(window);
    for (const QPointer<QWidget>& window : marked) delete window.data();
}

void EndProgram() { QCoreApplication::quit(); }

}  // namespace panelvault
