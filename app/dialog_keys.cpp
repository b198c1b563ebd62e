#include "app/dialog_keys.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace panelvault {
namespace {

// Watches the key presses that come up to the window unhandled.
class TDialogKeys : public QObject {
public:
    TDialogKeys(QWidget& window, QPushButton* accept, QPushButton* cancel)
        : QObject(&window), window_(window), accept_(accept), cancel_(cancel) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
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
};

}  // namespace

void SetDialogKeys(QWidget& window, QPushButton* accept, QPushButton* cancel) {
    window.installEventFilter(new TDialogKeys(window, accept, cancel));
}

}  // namespace panelvault
