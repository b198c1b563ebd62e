#pragma once
// The busy indicator every window shows around long work that runs outside
// the event loop (a report's query and layout): a small window with the
// work's caption, "Busy, please wait..." and a progress bar. A TBusyScope
// shows it for its lifetime, so a failure that leaves the scope hides it
// too. Each change is painted at once, as no event loop runs meanwhile.
#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;

namespace ui {

class TBusyIndicator : public QWidget {
public:
    explicit TBusyIndicator(const std::string& caption);

    QLabel* Label = nullptr;
    QProgressBar* Bar = nullptr;

    // 0 to 100.
    void SetProgress(int percent);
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
