#include "platform/ui/windows/dialog_keys.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace ui {
namespace {

// Watches the key presses that come up to the window unhandled.
class TDialogKeys : public QObject {
public:
    // With `closes`, Escape closes the window instead of pressing a button.
    TDialogKeys(QWidget& window, QPushButton* accept, QPushButton* cancel, bool closes)
        : QObject(&window), window_(window), accept_(accept), cancel_(cancel), closes_(closes) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        if (key->key() == Qt::Key_Escape && closes_) {
            window_.close();
            return true;
        }
        QPushButton* button = nullptr;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) button = accept_;
        if (key->key() == Qt::Key_Escape) button = cancel_;
        if (button == nullptr || !button->isVisible() || !button->isEnabled()) return false;
        button->click();
        return true;
    }

private:
    QWidget& window_;
    QPointer<QPushButton> accept_;
    QPointer<QPushButton> cancel_;
    bool closes_;
};

}  // namespace

void SetDialogKeys(QWidget& window, QPushButton* accept, QPushButton* cancel) {
    window.installEventFilter(new TDialogKeys(window, accept, cancel, false));
}

void SetEscapeCloses(QWidget& window) { window.installEventFilter(new TDialogKeys(window, nullptr, nullptr, true)); }

}  // namespace ui
