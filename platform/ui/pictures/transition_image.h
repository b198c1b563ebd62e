#pragma once
// TTransitionImage: a picture control that shows its picture scaled to fit
// (keeping the aspect ratio) and, when the picture changes while it is
// shown, moves from the old picture to the new one with a transition
// effect. The effects are known by the platform's names (atfWipeDown,
// atfPushUp, ...); the control draws each as one of a few families
// (instant, fade, through black, wipe, growing box, strips, push, cover,
// uncover). atfRandom picks one of the others for every change.
//
// The new picture is the control's picture at once; only the painting
// lags behind for the effect's duration.
#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <string_view>

class QPainter;

namespace ui {

inline constexpr int kTransitionEffectCount = 135;
// Every effect name, sorted ignoring case.
const std::array<std::string_view, kTransitionEffectCount>& TransitionEffectNames();
// True for a name of that list.
bool IsTransitionEffect(std::string_view name);

// One frame of `effect` (not atfRandom) from `from` to `to`, both already
// the size of `area`, at `progress` in [0, 1]: 0 paints `from`, 1 `to`.
void PaintTransition(QPainter& painter, const QRect& area, const QImage& from, const QImage& to,
                     std::string_view effect, double progress);

class TTransitionImage : public QWidget {
public:
    explicit TTransitionImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return picture_; }
    // Shows `picture`, with the effect when the control is visible and
    // had a picture before.
    void SetPicture(const QImage& picture);
    void Clear();

    std::string_view TransitionEffect() const { return effect_; }
    // An unknown name leaves the effect as it is.
    void SetTransitionEffect(std::string_view name);
    // Milliseconds one transition takes.
    void SetDuration(int milliseconds) { animation_.setDuration(milliseconds); }
    bool Transitioning() const { return animation_.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage Fitted(const QImage& picture) const;

    QImage picture_;
    QImage fitted_;    // picture_ at the control's size, made once per change
    QImage previous_;  // what was shown when the transition began
    std::string_view effect_ = "atfNone";
    std::string_view running_ = "atfNone";  // the effect of this transition
    QVariantAnimation animation_;
};

}  // namespace ui
