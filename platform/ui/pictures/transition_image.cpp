#include "platform/ui/pictures/transition_image.h"

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

constexpr int kDefaultDuration = 300;  // ms
constexpr int kStrips = 8;

enum class TFamily { Cut, Fade, ThroughBlack, Wipe, Grow, Strips, Push, Cover, Uncover };

// Where an effect moves to: dx, dy in -1..1 (0, 0 is the centre).
struct TDirection {
    int Dx = 0;
    int Dy = 0;
};

struct TEffectForm {
    TFamily Family = TFamily::Cut;
    TDirection Direction;
    bool Vertical = false;  // strips run down rather than across
};

bool Has(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

TDirection DirectionOf(std::string_view name) {
    TDirection direction;
    if (Has(name, "Left")) direction.Dx = -1;
    if (Has(name, "Right")) direction.Dx = 1;
    if (Has(name, "Up")) direction.Dy = -1;
    if (Has(name, "Down")) direction.Dy = 1;
    return direction;
}

TEffectForm FormOf(std::string_view name) {
    TEffectForm form;
    form.Direction = DirectionOf(name);
    form.Vertical = Has(name, "Vert");
    auto starts = [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; };
    if (name == "atfNone" || name == "atfCut")
        form.Family = TFamily::Cut;
    else if (starts("atfCutThroughBlack") || starts("atfFadeThroughBlack"))
        form.Family = TFamily::ThroughBlack;
    else if (starts("atfDissolve"))
        form.Family = (Has(name, "Horz") || Has(name, "Vert")) ? TFamily::Strips : TFamily::Fade;
    else if (starts("atfBlinds") || starts("atfSkip"))
        form.Family = TFamily::Strips;
    else if (starts("atfPush"))
        form.Family = TFamily::Push;
    else if (starts("atfCover"))
        form.Family = TFamily::Cover;
    else if (starts("atfUncover"))
        form.Family = TFamily::Uncover;
    else if (form.Direction.Dx != 0 || form.Direction.Dy != 0)
        form.Family = (starts("atfExpand") || starts("atfZoom") || starts("atfShrink") || starts("atfCrop"))
                          ? TFamily::Grow
                          : TFamily::Wipe;
    else
        form.Family = TFamily::Grow;  // boxes, shapes, zooms and folds about the centre
    const bool sliding = form.Family == TFamily::Push || form.Family == TFamily::Cover ||
                         form.Family == TFamily::Uncover;
    if (sliding && form.Direction.Dx == 0 && form.Direction.Dy == 0) form.Family = TFamily::Grow;
    return form;
}

// The part of `area` that the new picture covers at `progress` when it
// grows towards `direction` (from the opposite side; from the centre for
// 0, 0 on an axis).
QRect Revealed(const QRect& area, TDirection direction, double progress) {
    const int w = static_cast<int>(std::lround(area.width() * progress));
    const int h = static_cast<int>(std::lround(area.height() * progress));
    int x = area.left() + (area.width() - w) / 2;
    int y = area.top() + (area.height() - h) / 2;
    int width = direction.Dx == 0 && direction.Dy != 0 ? area.width() : w;
    int height = direction.Dy == 0 && direction.Dx != 0 ? area.height() : h;
    if (direction.Dx == 0 && direction.Dy != 0) x = area.left();
    if (direction.Dy == 0 && direction.Dx != 0) y = area.top();
    if (direction.Dx > 0) x = area.left();
    if (direction.Dx < 0) x = area.right() + 1 - width;
    if (direction.Dy > 0) y = area.top();
    if (direction.Dy < 0) y = area.bottom() + 1 - height;
    return QRect(x, y, width, height);
}

QPoint Shift(const QRect& area, TDirection direction, double amount) {
    return QPoint(static_cast<int>(std::lround(direction.Dx * area.width() * amount)),
                  static_cast<int>(std::lround(direction.Dy * area.height() * amount)));
}

}  // namespace

const std::array<std::string_view, kTransitionEffectCount>& TransitionEffectNames() {
    static constexpr std::array<std::string_view, kTransitionEffectCount> kNames = {
        "atfBlindsHorz", "atfBlindsVert", "atfBoxIn", "atfBoxOut", "atfCoverCenterHorzIn",
        "atfCoverCenterHorzOut", "atfCoverCenterVertIn", "atfCoverCenterVertOut", "atfCoverDown", "atfCoverLeft",
        "atfCoverLeftDown", "atfCoverLeftUp", "atfCoverRight", "atfCoverRightDown", "atfCoverRightUp",
        "atfCoverUp", "atfCropLeftDown", "atfCropLeftUp", "atfCropRightDown", "atfCropRightUp", "atfCut",
        "atfCutThroughBlack", "atfDissolve", "atfDissolveHorz", "atfDissolveVert", "atfExpandCenter",
        "atfExpandLeftDown", "atfExpandLeftUp", "atfExpandRightDown", "atfExpandRightUp", "atfFadeThroughBlack",
        "atfFoldCenterHorz", "atfFoldCenterVert", "atfFoldDown", "atfFoldLeft", "atfFoldRight", "atfFoldUp",
        "atfNone", "atfPourDown", "atfPourLeft", "atfPourRight", "atfPourUp", "atfPushDown", "atfPushLeft",
        "atfPushRight", "atfPushUp", "atfQuadCover", "atfQuadExpand", "atfQuadFold", "atfQuadFoldCopy",
        "atfQuadShrink", "atfQuadShrinkCopy", "atfQuadUncover", "atfQuadUnfold", "atfQuadWipeIn",
        "atfQuadWipeOut", "atfRandom", "atfShapeBroadStar", "atfShapeLens1", "atfShapeLens2",
        "atfShapeParallelogram", "atfShapeSawtooth", "atfShapeSpiralAntiClockWise", "atfShapeSpiralClockwise",
        "atfShapeStarBurst", "atfShrinkCenter", "atfShrinkLeftDown", "atfShrinkLeftUp", "atfShrinkRightDown",
        "atfShrinkRightUp", "atfSkipDiagonals", "atfSkipDiagonalSquares", "atfSkipHorizontal",
        "atfSkipRectangles", "atfSkipVertical", "atfSquashCenterHorz", "atfSquashCenterVert", "atfSquashDown",
        "atfSquashLeft", "atfSquashRight", "atfSquashUp", "atfUncoverCenterHorzIn", "atfUncoverCenterHorzOut",
        "atfUncoverCenterVertIn", "atfUncoverCenterVertOut", "atfUncoverDown", "atfUncoverLeft",
        "atfUncoverLeftDown", "atfUncoverLeftUp", "atfUncoverRight", "atfUncoverRightDown", "atfUncoverRightUp",
        "atfUncoverUp", "atfUnfoldCenterHorz", "atfUnfoldCenterVert", "atfUnfoldDown", "atfUnfoldLeft",
        "atfUnfoldRight", "atfUnfoldUp", "atfUnSquashCenterHorz", "atfUnSquashCenterVert", "atfUnSquashDown",
        "atfUnSquashLeft", "atfUnSquashRight", "atfUnSquashUp", "atfWindIn", "atfWindOut",
        "atfWipeAntiClockwise", "atfWipeCenterHorzIn", "atfWipeCenterHorzOut", "atfWipeCenterVertIn",
        "atfWipeCenterVertOut", "atfWipeClockwise", "atfWipeDown", "atfWipeLeft", "atfWipeLeftDown",
        "atfWipeLeftUp", "atfWipeRectLeftDown", "atfWipeRectLeftUp", "atfWipeRectRightDown",
        "atfWipeRectRightUp", "atfWipeRight", "atfWipeRightDown", "atfWipeRightUp", "atfWipeUp", "atfZoomDown",
        "atfZoomIn", "atfZoomLeft", "atfZoomLeftDown", "atfZoomLeftUp", "atfZoomOut", "atfZoomRight",
        "atfZoomRightDown", "atfZoomRightUp", "atfZoomUp",
    };
    return kNames;
}

bool IsTransitionEffect(std::string_view name) {
    const auto& names = TransitionEffectNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void PaintTransition(QPainter& painter, const QRect& area, const QImage& from, const QImage& to,
                     std::string_view effect, double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    const TEffectForm form = FormOf(effect);
    painter.save();
    painter.setClipRect(area);
    switch (form.Family) {
        case TFamily::Cut:
            painter.drawImage(area.topLeft(), progress < 1 ? from : to);
            break;
        case TFamily::Fade:
            painter.drawImage(area.topLeft(), from);
            painter.setOpacity(progress);
            painter.drawImage(area.topLeft(), to);
            break;
        case TFamily::ThroughBlack:
            painter.fillRect(area, Qt::black);
            painter.setOpacity(progress < 0.5 ? 1 - 2 * progress : 2 * progress - 1);
            painter.drawImage(area.topLeft(), progress < 0.5 ? from : to);
            break;
        case TFamily::Wipe:
        case TFamily::Grow:
            painter.drawImage(area.topLeft(), from);
            painter.setClipRect(Revealed(area, form.Direction, progress));
            painter.drawImage(area.topLeft(), to);
            break;
        case TFamily::Strips: {
            painter.drawImage(area.topLeft(), from);
            const int length = form.Vertical ? area.width() : area.height();
            const int step = std::max(1, (length + kStrips - 1) / kStrips);
            const int grown = static_cast<int>(std::lround(step * progress));
            QRegion strips;
            for (int at = 0; at < length; at += step)
                strips += form.Vertical ? QRect(area.left() + at, area.top(), grown, area.height())
                                        : QRect(area.left(), area.top() + at, area.width(), grown);
            painter.setClipRegion(strips);
            painter.drawImage(area.topLeft(), to);
            break;
        }
        case TFamily::Push: {
            // Both move the way of the effect; the new one enters behind.
            const QPoint moved = Shift(area, form.Direction, progress);
            painter.drawImage(area.topLeft() + moved, from);
            painter.drawImage(area.topLeft() + moved - Shift(area, form.Direction, 1), to);
            break;
        }
        case TFamily::Cover:
            painter.drawImage(area.topLeft(), from);
            painter.drawImage(area.topLeft() - Shift(area, form.Direction, 1 - progress), to);
            break;
        case TFamily::Uncover:
            painter.drawImage(area.topLeft(), to);
            painter.drawImage(area.topLeft() + Shift(area, form.Direction, progress), from);
            break;
    }
    painter.restore();
}

TTransitionImage::TTransitionImage(QWidget* parent) : QWidget(parent) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(kDefaultDuration);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        previous_ = QImage();
        update();
    });
}

QSize TTransitionImage::sizeHint() const { return picture_.isNull() ? QSize(120, 160) : picture_.size(); }

QImage TTransitionImage::Fitted(const QImage& picture) const {
    QImage canvas(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    if (!picture.isNull()) {
        const QImage scaled = picture.scaled(canvas.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&canvas);
        painter.drawImage((canvas.width() - scaled.width()) / 2, (canvas.height() - scaled.height()) / 2, scaled);
    }
    return canvas;
}

void TTransitionImage::SetPicture(const QImage& picture) {
    const bool animate = isVisible() && !picture_.isNull() && effect_ != "atfNone" && effect_ != "atfCut";
    animation_.stop();
    previous_ = animate ? fitted_ : QImage();
    picture_ = picture;
    fitted_ = Fitted(picture_);
    if (animate) {
        running_ = effect_;
        if (running_ == "atfRandom") {
            // Any effect but the two that show nothing and Random itself.
            const auto& names = TransitionEffectNames();
            do
                running_ = names[QRandomGenerator::global()->bounded(kTransitionEffectCount)];
            while (running_ == "atfRandom" || running_ == "atfNone" || running_ == "atfCut");
        }
        animation_.start();
    }
    update();
}

void TTransitionImage::Clear() {
    animation_.stop();
    previous_ = QImage();
    picture_ = QImage();
    fitted_ = Fitted(picture_);
    update();
}

void TTransitionImage::SetTransitionEffect(std::string_view name) {
    const auto& names = TransitionEffectNames();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) effect_ = *found;  // the list's own storage outlives the caller's
}

void TTransitionImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitted_ = Fitted(picture_);
    if (!previous_.isNull()) previous_ = previous_.scaled(size());
}

void TTransitionImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull() && previous_.isNull()) return;
    QPainter painter(this);
    if (previous_.isNull() || !Transitioning()) {
        painter.drawImage(0, 0, fitted_);
        return;
    }
    PaintTransition(painter, rect(), previous_, fitted_, running_, animation_.currentValue().toDouble());
}

}  // namespace ui
