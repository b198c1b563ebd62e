#pragma once
// The busy indicator every window shows around long work that runs outside
// the event loop (a report's query and layout): a small window with the
// work's caption, a copy-files animation, "Busy, please wait..." and a
// progress bar. A TBusyScope shows it for its lifetime, so a failure that
// leaves the scope hides it too; once shown it stays at least
// kLeastShownMs, so that quick work shows a window rather than a flicker.
// The scope waits for the window system to show the indicator and paints
// it whole before the work starts. A change is painted at once, as no
// event loop runs meanwhile, but not more often than a screen shows frames:
// painting the bar a hundred times in a quarter of a second cost the work
// it follows a fifth of its time. Between changes, the work's heartbeats
// (platform/rtl/heartbeat.h) move the animation on and let the windows
// repaint, so that work which reports no progress for seconds (a sort, a
// report's layout) is not taken for a hang. While the scope lives, the
// events it lets through are the windows' painting only: no user input,
// timer, socket or close request reaches the program's windows, which are
// not to be used until the work is done.
//
// All of its timing reads the program's one clock (platform/rtl/clock.h).
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/rtl/heartbeat.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace ui {

// The copy-files animation: a sheet flies from one folder to the other.
// Its frames are drawn here; the frame shown follows the program's clock,
// so it moves on with every paint of the indicator, and a timer repaints
// it while an event loop runs.
class TBusyAnimation : public QWidget {
public:
    static constexpr int kFrameCount = 12;
    static constexpr std::uint32_t kFrameMs = 80;

    explicit TBusyAnimation(QWidget* parent);

    // The frame the clock stands on now.
    int Frame() const;
    // One frame's picture, at the animation's size.
    static QImage FramePicture(int frame);
    static QSize FrameSize() { return {272, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t started_;  // tick of the first frame
    QTimer* timer_;
};

class TBusyIndicator : public QWidget {
public:
    explicit TBusyIndicator(const std::string& caption);

    TBusyAnimation* Animation = nullptr;
    QLabel* Label = nullptr;
    QProgressBar* Bar = nullptr;

    // 0 to 100. The bar takes the value at once; it is painted now unless
    // it was painted less than a frame ago (100 always is).
    void SetProgress(int percent);
    // The animation painted at the clock's frame, and the windows' pending
    // paints done.
    void Beat();

private:
    std::optional<std::uint32_t> painted_;  // tick of the last paint of a change
};

class TBusyScope {
public:
    // The least time an indicator is shown.
    static constexpr std::uint32_t kLeastShownMs = 10;
    // How often the work's heartbeats paint the indicator: twice a frame.
    static constexpr std::uint32_t kBeatMs = TBusyAnimation::kFrameMs / 2;

    explicit TBusyScope(const std::string& caption);
    // Waits for the rest of kLeastShownMs first.
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

    void SetProgress(int percent);
    TBusyIndicator& Indicator() { return *indicator_; }

private:
    class TCloseGuard;
    std::unique_ptr<TCloseGuard> closeGuard_;
    TBusyIndicator* indicator_;  // freed by the scope
    TBusyIndicator* outer_;      // shown before this one, shown again after it
    std::uint32_t shownAt_ = 0;  // tick of the show
    std::optional<rtl::THeartbeatScope> heartbeat_;
};

// The indicator shown now, or null.
TBusyIndicator* ShownBusyIndicator();

}  // namespace ui
