#pragma once
// TBusyAnimation: the windows' "working" animation, an indeterminate strip
// of moving blocks drawn here (no animation file). Play shows it and starts
// from the first frame; Stop halts it where it is; hiding is the caller's.
#include <QWidget>

class QTimer;

namespace panelvault {

class TBusyAnimation : public QWidget {
public:
    explicit TBusyAnimation(QWidget* parent = nullptr);

    void Play();
    void Stop();
    bool Playing() const;
    int Frame() const { return frame_; }

    QSize sizeHint() const override { return {250, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_;
    int frame_ = 0;
};

}  // namespace panelvault
