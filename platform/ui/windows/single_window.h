#pragma once
// TSingleWindow<W>: the program-wide reference of one secondary window
// class. Show creates the window on first use (no parent: the application
// owns it), marks it to be freed when it closes and shows it without making
// it modal; later calls show and raise the same window. Once the window is
// closed the reference is empty (Get gives null) and the next Show makes a
// new one.
#include <QPointer>
#include <QWidget>

#include <utility>

namespace ui {

template <class W>
class TSingleWindow {
public:
    // The open window, or null.
    W* Get() const {
        // A closed window waits for its deferred delete; it is gone already.
        return window_ != nullptr && window_->isVisible() ? window_.data() : nullptr;
    }

    // `make` returns a new window (W*); it runs only when none is open.
    template <class Make>
    W& Show(Make&& make) {
        if (window_ != nullptr && !window_->isVisible()) {
            window_->deleteLater();
            window_.clear();
        }
        if (window_ == nullptr) {
            window_ = std::forward<Make>(make)();
            window_->setAttribute(Qt::WA_DeleteOnClose);
        }
        window_->show();
        window_->raise();
        window_->activateWindow();
        return *window_;
    }

private:
    QPointer<W> window_;
};

}  // namespace ui
