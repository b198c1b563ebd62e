// The banded-report layer on laid-out pages: header, detail and footer
// bands, templates over the rows' fields, page breaks with "Page n of m",
// wrapping of long texts, both papers, a row longer than a page, PDF output;
// and the busy indicator around work that fails.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/os/tests/temp_dir.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/heartbeat.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/reports/report_layout_engine.h"
#include "platform/ui/reports/report_painter.h"
#include "testing/stepped_clock.h"

namespace ui::reports {
namespace {

const TReportContext kContext{"01/02/2026", "10:30"};

TReportLayout BooksLayout(TPaper paper = TPaper::A4) {
    TReportLayout layout;
    layout.Paper = paper;
    layout.Title = "Book Report";
    layout.Heading = "Books";
    layout.Columns = {{"Title", "[Title]", 2}, {"Team", "[Writer], [Artist]", 1}};
    layout.Footer = {"Page @PageNo of @PageCount", "at @Time on @Date"};
    return layout;
}

TReportRows Books(std::size_t count, const std::string& writer = "W") {
    TReportRows rows{{"Title", "WRITER", "artist"}, {}};
    for (std::size_t i = 0; i < count; ++i) rows.Values.push_back({"Book " + std::to_string(i + 1), writer, "A"});
    return rows;
}

// Detail texts per page.
std::size_t DetailCount(const TLaidOutReport& report, std::size_t page) {
    return report.TextsOf(page, TTextStyle::Detail).size();
}

TEST(ReportLayout, BandsOfOnePageCarryTheHeaderTemplatesAndTheFilledFooter) {
    const TLaidOutReport report = LayOutReport(BooksLayout(), Books(2), kContext);
    ASSERT_EQ(report.Pages.size(), 1u);
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Title), std::vector<std::string>{"Book Report"});
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Heading), std::vector<std::string>{"Books"});
    EXPECT_EQ(report.TextsOf(0, TTextStyle::ColumnHead), (std::vector<std::string>{"Title", "Team"}));
    // Field names are matched ignoring case.
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Detail), (std::vector<std::string>{"Book 1", "W, A", "Book 2", "W, A"}));
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Footer),
              (std::vector<std::string>{"Page 1 of 1", "at 10:30 on 01/02/2026"}));
}

TEST(ReportLayout, EmptyRowsGiveOnePageWithHeaderAndFooter) {
    const TLaidOutReport report = LayOutReport(BooksLayout(), Books(0), kContext);
    ASSERT_EQ(report.Pages.size(), 1u);
    EXPECT_EQ(DetailCount(report, 0), 0u);
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Footer).front(), "Page 1 of 1");
}

TEST(ReportLayout, TemplatesKeepUnknownNamesAndUnclosedBrackets) {
    const TReportRows rows{{"Writer"}, {{"Moore"}}};
    EXPECT_EQ(ExpandTemplate("[writer] / [Nobody] [Writer", rows, 0), "Moore / [Nobody] [Writer");
}

TEST(ReportLayout, ThreePagesOfRowsNumberTheirPagesOfThree) {
    const TLaidOutReport probe = LayOutReport(BooksLayout(), Books(300), kContext);
    ASSERT_GT(probe.Pages.size(), 1u);
    const std::size_t perPage = DetailCount(probe, 0) / 2;  // two columns a row
    const TLaidOutReport report = LayOutReport(BooksLayout(), Books(2 * perPage + 1), kContext);
    ASSERT_EQ(report.Pages.size(), 3u);
    for (std::size_t page = 0; page < 3; ++page) {
        EXPECT_EQ(report.TextsOf(page, TTextStyle::Footer).front(),
                  "Page " + std::to_string(page + 1) + " of 3");
        EXPECT_EQ(report.TextsOf(page, TTextStyle::Heading), std::vector<std::string>{"Books"});
        EXPECT_EQ(report.TextsOf(page, TTextStyle::ColumnHead).size(), 2u);
    }
    EXPECT_EQ(report.TextsOf(2, TTextStyle::Detail), (std::vector<std::string>{
                                                         "Book " + std::to_string(2 * perPage + 1), "W, A"}));
    // Every detail text lies between the column heads and the footer.
    for (const TReportPage& page : report.Pages) {
        double headsBottom = 0, footerTop = 1e9;
        for (const TPlacedText& text : page.Texts) {
            if (text.Style == TTextStyle::ColumnHead) headsBottom = std::max(headsBottom, text.Box.Bottom());
            if (text.Style == TTextStyle::Footer) footerTop = std::min(footerTop, text.Box.Top);
        }
        for (const TPlacedText& text : page.Texts)
            if (text.Style == TTextStyle::Detail) {
                EXPECT_GE(text.Box.Top, headsBottom);
                EXPECT_LE(text.Box.Bottom(), footerTop);
            }
    }
}

TEST(ReportLayout, LongTextWrapsInItsColumnAndTheNextRowStartsBelowIt) {
    std::string longText;
    while (longText.size() < 600) longText += "Lorem ipsum dolor sit amet ";
    longText.resize(600);
    const TReportLayout layout = BooksLayout();
    const TLaidOutReport report = LayOutReport(layout, Books(2, longText), kContext);
    ASSERT_EQ(report.Pages.size(), 1u);
    const TReportPage& page = report.Pages[0];
    std::vector<const TPlacedText*> team;
    const TPlacedText* nextRow = nullptr;
    for (const TPlacedText& text : page.Texts) {
        if (text.Style != TTextStyle::Detail) continue;
        if (text.Text == "Book 2") nextRow = &text;
        else if (nextRow == nullptr && text.Text.rfind("Book", 0) != 0) team.push_back(&text);
    }
    ASSERT_GT(team.size(), 3u);
    ASSERT_NE(nextRow, nullptr);
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(72 / 0.0254));
    device.setDotsPerMeterY(qRound(72 / 0.0254));
    QFont font("Arial");
    font.setPointSizeF(layout.FontSize);
    const QFontMetricsF metrics(font, &device);
    std::string joined;
    for (const TPlacedText* line : team) {
        EXPECT_DOUBLE_EQ(line->Box.Left, team.front()->Box.Left);
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(line->Text)), line->Box.Width);
        joined += (joined.empty() ? "" : " ") + line->Text;
    }
    EXPECT_EQ(joined, QString::fromStdString(longText + ", A").simplified().toStdString());
    EXPECT_GE(nextRow->Box.Top, team.back()->Box.Bottom());
}

TEST(ReportLayout, AWordWiderThanItsColumnBreaksBetweenCharacters) {
    const std::vector<std::string> lines = WrapText(std::string(200, 'M'), BooksLayout(), TTextStyle::Detail, 50);
    ASSERT_GT(lines.size(), 3u);
    std::string joined;
    for (const std::string& line : lines) joined += line;
    EXPECT_EQ(joined, std::string(200, 'M'));
    EXPECT_EQ(WrapText("", BooksLayout(), TTextStyle::Detail, 50), std::vector<std::string>{""});
}

// Long texts wrap in time in proportion to their length: a word of 100,000
// characters, where measuring the rest of the word at each line would take
// hours, and 50,000 one-letter words in a wide column. Every line fits and
// the lines give the text back.
TEST(ReportLayout, LongTextsWrapInTimeInProportionToTheirLength) {
    const auto check = [](const std::vector<std::string>& lines, double width, const std::string& text,
                          const char* separator) {
        QImage device(1, 1, QImage::Format_RGB32);
        device.setDotsPerMeterX(qRound(72 / 0.0254));
        device.setDotsPerMeterY(qRound(72 / 0.0254));
        QFont font("Arial");
        font.setPointSizeF(BooksLayout().FontSize);
        const QFontMetricsF measure(font, &device);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(measure.horizontalAdvance(QString::fromStdString(line)), width) << line;
            joined += (joined.empty() ? "" : separator) + line;
        }
        EXPECT_EQ(joined, text);
    };
    const std::string word(100000, 'M');
    const std::vector<std::string> pieces = WrapText(word, BooksLayout(), TTextStyle::Detail, 50);
    EXPECT_GT(pieces.size(), 5000u);
    check(pieces, 50, word, "");

    std::string words;
    for (int i = 0; i < 50000; ++i) words += i == 0 ? "i" : (i % 7 == 0 ? " W" : " i");
    const std::vector<std::string> lines = WrapText(words, BooksLayout(), TTextStyle::Detail, 500);
    EXPECT_GT(lines.size(), 100u);
    check(lines, 500, words, " ");
}

// A caption of 10,000 characters is wrapped once for all pages.
TEST(ReportLayout, ALongCaptionHeadsEveryPage) {
    TReportLayout layout = BooksLayout();
    std::string caption = "C";
    while (caption.size() < 10000) caption += " C";
    layout.Columns[1].Caption = caption;
    const TLaidOutReport report = LayOutReport(layout, Books(3), kContext);
    ASSERT_EQ(report.Pages.size(), 3u) << "one row under the long heads on each page";
    for (std::size_t page = 0; page < report.Pages.size(); ++page) {
        std::string heads;
        for (const std::string& text : report.TextsOf(page, TTextStyle::ColumnHead))
            if (text != "Title") heads += (heads.empty() ? "" : " ") + text;
        EXPECT_EQ(heads, layout.Columns[1].Caption);
    }
}

// A column heading wraps only between its words, in a column too narrow
// for its words too: a word wider than the column stands whole on its own
// line rather than reading as two ("Estimat / ed Worth"). Detail texts
// still break such a word (above).
TEST(ReportLayout, AColumnHeadingNeverBreaksInsideAWord) {
    const std::vector<std::string> captions = {"Estimated Worth", "Cover Price", "Supercalifragilistic",
                                               "Story Title of the Issue", "Writer/s"};
    for (const int columns : {5, 12, 30}) {
        TReportLayout layout = BooksLayout();
        layout.Columns.clear();
        for (int i = 0; i < columns; ++i) {
            const std::string& caption = captions[static_cast<std::size_t>(i) % captions.size()];
            layout.Columns.push_back({caption, "[Title]", 1});
        }
        const TLaidOutReport report = LayOutReport(layout, Books(1), kContext);
        std::map<double, std::vector<std::string>> heads;  // by the column's left
        for (const TPlacedText& text : report.Pages.at(0).Texts)
            if (text.Style == TTextStyle::ColumnHead) heads[text.Box.Left].push_back(text.Text);
        ASSERT_EQ(heads.size(), static_cast<std::size_t>(columns));
        std::size_t i = 0;
        for (const auto& [left, lines] : heads) {
            const std::string& caption = captions[i++ % captions.size()];
            std::string joined;
            for (const std::string& line : lines) {
                EXPECT_FALSE(line.empty()) << caption;
                joined += (joined.empty() ? "" : " ") + line;
            }
            EXPECT_EQ(joined, caption) << columns << " columns: " << ::testing::PrintToString(lines);
        }
    }
}

TEST(ReportLayout, ARowLongerThanAPageContinuesOnTheNext) {
    std::string huge;
    for (int i = 0; i < 3000; ++i) huge += "word" + std::to_string(i) + " ";
    const TLaidOutReport report = LayOutReport(BooksLayout(), Books(1, huge), kContext);
    ASSERT_GT(report.Pages.size(), 1u);
    std::string last;
    for (std::size_t page = 0; page < report.Pages.size(); ++page)
        for (const std::string& text : report.TextsOf(page, TTextStyle::Detail)) last = text;
    EXPECT_NE(last.find("word2999"), std::string::npos);
}

TEST(ReportLayout, PaperSetsThePageAndTheFooterSitsOnTheBottomMargin) {
    struct Case {
        TPaper Paper;
        double Width, Height;
    };
    for (const Case& c : {Case{TPaper::A4, 595.2756, 841.8898}, Case{TPaper::Letter, 612, 792}}) {
        const TReportLayout layout = BooksLayout(c.Paper);
        const TLaidOutReport report = LayOutReport(layout, Books(3), kContext);
        EXPECT_EQ(report.Paper, c.Paper);
        double footerBottom = 0, right = 0;
        for (const TPlacedText& text : report.Pages[0].Texts) {
            if (text.Style == TTextStyle::Footer) footerBottom = std::max(footerBottom, text.Box.Bottom());
            right = std::max(right, text.Box.Right());
        }
        EXPECT_NEAR(footerBottom, c.Height - layout.Margins.Bottom, 0.01);
        EXPECT_NEAR(right, c.Width - layout.Margins.Right, 0.01);
    }
}

TEST(ReportLayout, BlockUnderEachRowPairsLabelsWithTexts) {
    TReportLayout layout = BooksLayout();
    layout.RowBlock = {{"Writer:", "[Writer]"}, {"Artist:", "[Artist]"}};
    const TLaidOutReport report = LayOutReport(layout, Books(1), kContext);
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Label), (std::vector<std::string>{"Writer:", "Artist:"}));
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Detail), (std::vector<std::string>{"Book 1", "W, A", "W", "A"}));
}

int PdfPages(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return static_cast<int>(text.count(QRegularExpression("/Type\\s*/Page(?!s)")));
}

TEST(ReportLayout, TheDateAndTimeOfAReportAreThoseOfTheProgramsClock) {
    // A day that is not today: a context read from the wall clock differs.
    testing_support::TSteppedClock clock;
    const QDateTime held = QDateTime::fromMSecsSinceEpoch(testing_support::TSteppedClock::kDefaultStart);
    const QLocale locale;
    const TReportContext context = CurrentReportContext();
    EXPECT_EQ(context.Date, locale.toString(held.date(), QLocale::ShortFormat).toStdString());
    EXPECT_EQ(context.Time, locale.toString(held.time(), QLocale::ShortFormat).toStdString());
}

TEST(ReportPdf, SavedPdfHoldsAsManyPagesAsTheLayout) {
    testing_support::TempDir dir;
    for (std::size_t rows : {std::size_t{1}, std::size_t{150}}) {
        const TLaidOutReport report = LayOutReport(BooksLayout(TPaper::Letter), Books(rows), kContext);
        const std::string path = dir.Path("report" + std::to_string(rows) + ".pdf");
        SaveReportPdf(report, path);
        EXPECT_EQ(PdfPages(path), static_cast<int>(report.Pages.size()));
    }
    const TLaidOutReport report = LayOutReport(BooksLayout(), Books(1), kContext);
    EXPECT_THROW(SaveReportPdf(report, dir.Path("missing/folder/report.pdf")), rtl::Exception);
}

TEST(BusyIndicator, ShownInItsScopeAndHiddenWhenTheWorkFails) {
    EXPECT_EQ(ShownBusyIndicator(), nullptr);
    try {
        TBusyScope busy("Generating Report...");
        TBusyIndicator* shown = ShownBusyIndicator();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->windowTitle(), "Generating Report...");
        EXPECT_EQ(shown->Label->text(), "Busy, please wait...");
        busy.SetProgress(40);
        EXPECT_EQ(shown->Bar->value(), 40);
        throw std::runtime_error("query failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ShownBusyIndicator(), nullptr);
}

// Counts the paints of the widget it filters the events of.
struct TPaintCounter : QObject {
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

// Work that reports every per cent within a fraction of a second is not
// held up by a hundred paints of the indicator; each value still reaches
// the bar (which paints its own change), and a change a frame or more after
// the last paint and the end paint the indicator at once. Its label is
// painted only with all of it.
TEST(BusyIndicator, PaintsNoMoreOftenThanFramesButKeepsEveryValue) {
    TPaintCounter counter;
    testing_support::TSteppedClock clock;
    TBusyScope busy("Calculating...");
    TBusyIndicator& indicator = busy.Indicator();
    indicator.Label->installEventFilter(&counter);
    busy.SetProgress(1);
    EXPECT_EQ(counter.Paints, 1) << "the first change";
    // 59 changes within 15 ms, less than a frame.
    for (int percent = 2; percent <= 60; ++percent) {
        if (percent % 4 == 0) clock.Step(1);
        busy.SetProgress(percent);
        EXPECT_EQ(indicator.Bar->value(), percent);
    }
    EXPECT_EQ(counter.Paints, 1) << "59 changes within a frame";
    clock.Step(1);
    busy.SetProgress(61);
    EXPECT_EQ(counter.Paints, 2) << "a change a frame after the last paint";
    clock.Step(15);
    busy.SetProgress(62);
    EXPECT_EQ(counter.Paints, 2) << "a change within the next frame";
    busy.SetProgress(100);
    EXPECT_EQ(counter.Paints, 3) << "the end";
    indicator.Label->removeEventFilter(&counter);
}

// The tick count wraps like a 32-bit count; a paint just before the wrap
// still holds the changes of the next frame back, and lets one after it through.
TEST(BusyIndicator, FramesAreCountedAcrossTheTickCountWrapping) {
    TPaintCounter counter;
    testing_support::TSteppedClock clock(testing_support::TSteppedClock::kDefaultStart, 0xFFFF'FFF8u);
    TBusyScope busy("Calculating...");
    busy.Indicator().Label->installEventFilter(&counter);
    busy.SetProgress(1);
    clock.Step(10);
    busy.SetProgress(2);
    EXPECT_EQ(counter.Paints, 1) << "10 ms after the paint, across the wrap";
    clock.Step(6);
    busy.SetProgress(3);
    EXPECT_EQ(counter.Paints, 2) << "a frame after the paint, across the wrap";
    busy.Indicator().Label->removeEventFilter(&counter);
}

// The animation is the program's own: frames drawn here that differ from
// one another, the one shown following the program's clock (so it moves on
// at each paint even while no event loop runs) and starting over after the last.
TEST(BusyIndicator, PlaysItsCopyFilesAnimationOnTheProgramsClock) {
    testing_support::TSteppedClock clock;
    TBusyScope busy("Generating Report...");
    TBusyAnimation* animation = busy.Indicator().Animation;
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->isVisible());
    const QImage first = TBusyAnimation::FramePicture(0);
    EXPECT_EQ(first.size(), TBusyAnimation::FrameSize());
    int opaque = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) opaque += qAlpha(first.pixel(x, y)) != 0;
    EXPECT_GT(opaque, first.width() * first.height() / 20) << "a picture, not an empty frame";
    for (int frame = 1; frame < TBusyAnimation::kFrameCount; ++frame)
        EXPECT_NE(TBusyAnimation::FramePicture(frame), TBusyAnimation::FramePicture(frame - 1)) << frame;

    EXPECT_EQ(animation->Frame(), 0);
    const QImage shownFirst = animation->grab().toImage();
    clock.Step(TBusyAnimation::kFrameMs - 1);
    EXPECT_EQ(animation->Frame(), 0);
    clock.Step(1);
    EXPECT_EQ(animation->Frame(), 1);
    clock.Step(TBusyAnimation::kFrameMs * (TBusyAnimation::kFrameCount / 2 - 1));
    EXPECT_EQ(animation->Frame(), TBusyAnimation::kFrameCount / 2);
    EXPECT_NE(animation->grab().toImage(), shownFirst) << "the window shows the clock's frame";
    clock.Step(TBusyAnimation::kFrameMs * (TBusyAnimation::kFrameCount / 2));
    EXPECT_EQ(animation->Frame(), 0) << "after the last frame the first";
    EXPECT_EQ(animation->grab().toImage(), shownFirst);
}

// Work quicker than a glance still shows the indicator for kLeastShownMs,
// waited on the program's clock while the indicator stays on screen;
// longer work is not held up.
TEST(BusyIndicator, StaysShownAtLeastTenMillisecondsOnTheProgramsClock) {
    ASSERT_EQ(TBusyScope::kLeastShownMs, 10u);
    struct TCase {
        std::uint32_t WorkMs;
        std::vector<std::uint32_t> Waits;
    } const cases[] = {{0, {10}}, {3, {7}}, {9, {1}}, {10, {}}, {25, {}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.WorkMs);
        std::uint32_t tick = 0xFFFF'FFFAu;  // across the wrapping of the count too
        std::vector<std::uint32_t> waits;
        const TBusyIndicator* shown = nullptr;
        bool shownWhileWaiting = true;
        struct TRestore {
            ~TRestore() { rtl::SetClockForTesting({}); }
        } restore;
        rtl::SetClockForTesting({nullptr, [&] { return tick; }, nullptr, [&](std::uint32_t ms) {
                                     waits.push_back(ms);
                                     shownWhileWaiting = shownWhileWaiting && shown != nullptr && shown->isVisible();
                                     tick += ms;
                                 }});
        const std::uint32_t start = tick;
        {
            TBusyScope busy("Searching...");
            shown = &busy.Indicator();
            tick += c.WorkMs;
        }
        EXPECT_EQ(waits, c.Waits);
        EXPECT_TRUE(shownWhileWaiting);
        EXPECT_EQ(static_cast<std::uint32_t>(tick - start), std::max(c.WorkMs, TBusyScope::kLeastShownMs));
        EXPECT_EQ(ShownBusyIndicator(), nullptr);
    }
}

// Work that reports no progress beats: the animation is painted at the
// clock's frame once kBeatMs have passed since the show or the last beat's
// paint, not at every beat; a beat on another thread paints nothing, and
// once the scope is gone a beat does nothing.
TEST(BusyIndicator, HeartbeatsPaintTheAnimationBetweenProgressChanges) {
    TPaintCounter counter;
    testing_support::TSteppedClock clock;
    {
        TBusyScope busy("Generating Report...");
        TBusyAnimation* animation = busy.Indicator().Animation;
        animation->installEventFilter(&counter);
        busy.SetProgress(100);
        const int afterProgress = counter.Paints;
        clock.Step(TBusyScope::kBeatMs - 1);
        rtl::Heartbeat();
        EXPECT_EQ(counter.Paints, afterProgress) << "within the interval";
        clock.Step(1);
        std::thread([] { rtl::Heartbeat(); }).join();
        EXPECT_EQ(counter.Paints, afterProgress) << "another thread's work";
        std::vector<int> frames;
        for (int beat = 0; beat < 4; ++beat) {
            rtl::Heartbeat();
            rtl::Heartbeat();
            frames.push_back(animation->Frame());
            clock.Step(TBusyScope::kBeatMs);
        }
        EXPECT_EQ(counter.Paints, afterProgress + 4) << "one paint an interval";
        EXPECT_EQ(busy.Indicator().Bar->value(), 100) << "the bar stands still";
        EXPECT_NE(frames.front(), frames.back()) << "the animation moves on";
        animation->removeEventFilter(&counter);
    }
    clock.Step(TBusyScope::kBeatMs);
    rtl::Heartbeat();
}

TEST(BusyIndicator, InnerScopeGivesTheOuterIndicatorBack) {
    TBusyScope outer("Outer");
    {
        TBusyScope inner("Inner");
        EXPECT_EQ(ShownBusyIndicator()->windowTitle(), "Inner");
    }
    ASSERT_NE(ShownBusyIndicator(), nullptr);
    EXPECT_EQ(ShownBusyIndicator()->windowTitle(), "Outer");
}

}  // namespace
}  // namespace ui::reports
