#pragma once
// The busy indicator every window shows around long work that runs outside
// the event loop (a report's query and layout): a small window with the
// work's caption, "Busy, please wait..." and a progress bar. A TBusyScope
// shows it for its lifetime, so a failure that leaves the scope hides it
// too. A change is painted at once, as no event loop runs meanwhile, but
// not more often than a screen shows frames: painting the bar a hundred
// times in a quarter of a second cost the work it follows a fifth of its time.
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;

namespace ui {

class TBusyIndicator : public QWidget {
public:
    explicit TBusyIndicator(const std::string& caption);

    QLabel* Label = nullptr;
    QProgressBar* Bar = nullptr;

    // 0 to 100. The bar takes the value at once; it is painted now unless
    // it was painted less than a frame ago (100 always is).
    void SetProgress(int percent);

private:
    std::optional<std::uint32_t> painted_;  // tick of the last paint of a change
};

class TBusyScope {
public:
    explicit TBusyScope(const std::string& caption);
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

    void SetProgress(int percent);
    TBusyIndicator& Indicator() { return *indicator_; }

private:
    TBusyIndicator* indicator_;  // freed by the scope
    TBusyIndicator* outer_;      // shown before this one, shown again after it
};

// The indicator shown now, or null.
TBusyIndicator* ShownBusyIndicator();

}  // namespace ui
