// The picture control's transitions: frames of each family at their start,
// middle and end, checked by the colours of the picture's halves; the
// effect list; a change of picture takes effect at once.
#include "platform/ui/pictures/transition_image.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cctype>
#include <string>

namespace ui {
namespace {

constexpr int kSize = 20;

QImage Filled(QColor colour) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QImage Frame(std::string_view effect, double progress) {
    QImage frame = Filled(Qt::white);
    QPainter painter(&frame);
    PaintTransition(painter, frame.rect(), Filled(Qt::red), Filled(Qt::blue), effect, progress);
    return frame;
}

// "R" red, "B" blue, "K" black, "-" anything else, for the four quarters'
// centres: top left, top right, bottom left, bottom right.
std::string Quarters(const QImage& frame) {
    std::string out;
    for (QPoint at : {QPoint(5, 5), QPoint(15, 5), QPoint(5, 15), QPoint(15, 15)}) {
        const QColor c = frame.pixelColor(at);
        out += c == QColor(Qt::red) ? 'R' : c == QColor(Qt::blue) ? 'B' : c == QColor(Qt::black) ? 'K' : '-';
    }
    return out;
}

TEST(TransitionImage, FramesMoveFromTheOldPictureToTheNew) {
    struct Case {
        const char* effect;
        const char* middle;  // the quarters at half way
    };
    const Case cases[] = {
        {"atfCut", "RRRR"},           {"atfNone", "RRRR"},
        {"atfWipeDown", "BBRR"},      {"atfWipeUp", "RRBB"},
        {"atfWipeRight", "BRBR"},     {"atfPushLeft", "RBRB"},
        {"atfPushDown", "BBRR"},      {"atfCoverRight", "BRBR"},
        {"atfUncoverDown", "BBRR"},   {"atfFadeThroughBlack", "KKKK"},
        {"atfDissolve", "----"},      {"atfExpandRightDown", "BRRR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quarters(Frame(c.effect, 0)), "RRRR") << c.effect;
        EXPECT_EQ(Quarters(Frame(c.effect, 0.5)), c.middle) << c.effect;
        EXPECT_EQ(Quarters(Frame(c.effect, 1)), "BBBB") << c.effect;
    }
    // Every effect but Random starts on the old picture and ends on the new.
    for (std::string_view effect : TransitionEffectNames()) {
        if (effect == "atfRandom") continue;
        EXPECT_EQ(Frame(effect, 0).pixelColor(0, 0), QColor(Qt::red)) << effect;
        EXPECT_EQ(Frame(effect, 1).pixelColor(kSize - 1, kSize - 1), QColor(Qt::blue)) << effect;
    }
}

TEST(TransitionImage, EffectListAndPictureChanges) {
    const auto& names = TransitionEffectNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    }));
    EXPECT_EQ(names[56], "atfRandom");
    EXPECT_EQ(names[45], "atfPushUp");

    TTransitionImage image;
    image.resize(kSize, kSize);
    image.SetTransitionEffect("atfWipeUp");
    image.SetTransitionEffect("atfNoSuchEffect");
    EXPECT_EQ(image.TransitionEffect(), "atfWipeUp");
    image.show();
    image.SetPicture(Filled(Qt::red));
    EXPECT_FALSE(image.Transitioning()) << "nothing to move from";
    image.SetPicture(Filled(Qt::blue));
    EXPECT_TRUE(image.Transitioning());
    EXPECT_EQ(image.Picture().pixelColor(0, 0), QColor(Qt::blue)) << "the new picture at once";
    image.Clear();
    EXPECT_FALSE(image.Transitioning());
    EXPECT_TRUE(image.Picture().isNull());
}

}  // namespace
}  // namespace ui
