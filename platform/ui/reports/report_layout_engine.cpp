#include "platform/ui/reports/report_layout_engine.h"

#include <QDate>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <numeric>
#include <optional>

#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/heartbeat.h"

namespace ui::reports {
namespace {

constexpr double kColumnGap = 6;   // between neighbouring columns
constexpr double kBandGap = 6;     // under the heading, the column heads and over the footer
constexpr double kRowGap = 2;      // under each row
constexpr double kBlockIndent = 12;
constexpr double kLabelWidth = 96;

// Texts are measured where one point is one dot, the unit of the layout.
const QImage& MeasuringDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = qRound(kPointsPerInch / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

QFont StyleFont(const std::string& face, double detailSize, TTextStyle style) {
    QFont font(QString::fromStdString(face));
    font.setPointSizeF(StyleSize(style, detailSize));
    font.setBold(StyleBold(style));
    return font;
}

// The fonts' measures of one layout, made once per style.
class TMeasures {
public:
    TMeasures(const std::string& face, double size) {
        for (std::size_t i = 0; i < metrics_.size(); ++i)
            metrics_[i].emplace(StyleFont(face, size, static_cast<TTextStyle>(i)), &MeasuringDevice());
    }
    const QFontMetricsF& Of(TTextStyle style) const { return *metrics_[static_cast<std::size_t>(style)]; }
    double LineHeight(TTextStyle style) const { return Of(style).lineSpacing(); }

private:
    std::array<std::optional<QFontMetricsF>, 8> metrics_;  // one per TTextStyle
};

// What becomes of a word wider than its column.
enum class TLongWord {
    Break,     // broken between characters: a text keeps within its column
    KeepWhole  // on a line of its own, wider than the column: a heading
};

// Wraps paragraphs into lines in time in proportion to the text: each word
// is measured on its own and its width added to the line's, and a line is
// measured whole once, when it is full (a pair of letters across the blank
// can make it a little wider than its parts: its last words then move on).
// A word wider than the column breaks where it must, at least one
// character on each line (where is found by measuring pieces no longer
// than about twice a line), or stays whole.
class TWrapper {
public:
    TWrapper(const QFontMetricsF& metrics, double width, TLongWord longWord)
        : metrics_(metrics), width_(width), longWord_(longWord) {}

    std::vector<std::string> Run(const QString& text) {
        for (const QString& paragraph : text.split('\n')) {
            for (const QString& word : paragraph.split(' ', Qt::SkipEmptyParts)) Add(word);
            while (Settle()) {
            }
            lines_.push_back(line_.toStdString());
            Clear();
        }
        return std::move(lines_);
    }

private:
    double Measure(const QString& text) const { return metrics_.horizontalAdvance(text); }
    bool Fits(const QString& text) const { return Measure(text) <= width_; }

    void Clear() {
        line_.clear();
        lineWidth_ = 0;
        starts_.clear();
    }

    void Add(const QString& word) {
        if (!line_.isEmpty()) {
            const QString joined = ' ' + word;
            const double width = Measure(joined);
            if (lineWidth_ + width <= width_) {
                starts_.push_back(line_.size() + 1);
                line_ += joined;
                lineWidth_ += width;
                return;
            }
            if (Settle()) return Add(word);  // the word may join the words moved on
            lines_.push_back(line_.toStdString());
            Clear();
        }
        const double width = Measure(word);
        if (width <= width_ || longWord_ == TLongWord::KeepWhole) {
            line_ = word;
            lineWidth_ = width;
            starts_.push_back(0);
            return;
        }
        Break(word);
    }

    // The line is full: measured whole, it must fit. Its last words go on
    // to the next line until it does; returns whether any did (the line is
    // then theirs, still to be settled).
    bool Settle() {
        QStringList moved;
        while (starts_.size() > 1 && !Fits(line_)) {
            moved.prepend(line_.mid(starts_.back()));
            line_.truncate(starts_.back() - 1);
            starts_.pop_back();
        }
        if (moved.isEmpty()) return false;
        lines_.push_back(line_.toStdString());
        Clear();
        for (const QString& word : moved) Add(word);
        return true;
    }

    // Lines of as many characters of `word` as fit; the rest starts the
    // next line.
    void Break(const QString& word) {
        qsizetype at = 0;
        for (;;) {
            const qsizetype rest = word.size() - at;
            qsizetype fits = 1;         // a length known to fit, or the one character a line takes
            qsizetype tooLong = rest + 1;  // a length known not to fit
            for (qsizetype length = 2; length <= rest; length *= 2) {
                if (!Fits(word.mid(at, length))) {
                    tooLong = length;
                    break;
                }
                fits = length;
            }
            if (tooLong > rest && fits < rest) {
                if (Fits(word.mid(at))) fits = rest;
                else tooLong = rest;
            }
            while (tooLong - fits > 1) {
                const qsizetype middle = fits + (tooLong - fits) / 2;
                if (Fits(word.mid(at, middle))) fits = middle;
                else tooLong = middle;
            }
            if (fits == rest) break;
            lines_.push_back(word.mid(at, fits).toStdString());
            at += fits;
        }
        line_ = word.mid(at);
        lineWidth_ = Measure(line_);
        starts_.push_back(0);
    }

    const QFontMetricsF& metrics_;
    double width_;
    TLongWord longWord_;
    std::vector<std::string> lines_;
    QString line_;
    double lineWidth_ = 0;            // the sum of its words' widths
    std::vector<qsizetype> starts_;  // where each word of the line starts
};

std::vector<std::string> Wrap(const QString& text, const QFontMetricsF& metrics, double width,
                              TLongWord longWord = TLongWord::Break) {
    return TWrapper(metrics, width, longWord).Run(text);
}

// A strip of a row, one line high; its texts' tops are relative to it.
struct TSlice {
    double Height = 0;
    std::vector<TPlacedText> Texts;
};

class TLayOut {
public:
    TLayOut(const TReportLayout& layout, const TReportRows& rows)
        : layout_(layout), rows_(rows), measures_(layout.FontFace, layout.FontSize) {
        const TPaperSize paper = PaperSize(layout.Paper);
        left_ = layout.Margins.Left;
        width_ = paper.Width - layout.Margins.Left - layout.Margins.Right;
        footerTop_ = paper.Height - layout.Margins.Bottom -
                     static_cast<double>(layout.Footer.size()) * measures_.LineHeight(TTextStyle::Footer);
        const double shares = std::accumulate(layout.Columns.begin(), layout.Columns.end(), 0.0,
                                              [](double sum, const TReportColumn& c) { return sum + c.Width; });
        double x = left_;
        for (const TReportColumn& column : layout.Columns) {
            const double columnWidth = shares > 0 ? width_ * column.Width / shares : 0;
            columns_.push_back({x, columnWidth - kColumnGap});
            x += columnWidth;
        }
        // The header is the same on every page: wrapped once.
        header_.Title = WrapIn(layout.Title, TTextStyle::Title, width_);
        header_.Heading = WrapIn(layout.Heading, TTextStyle::Heading, width_);
        header_.Memo = WrapIn(layout.Memo, TTextStyle::Memo, width_);
        // A heading broken inside a word reads as two words ("Estimat / ed").
        for (std::size_t i = 0; i < columns_.size(); ++i)
            header_.Heads.push_back(WrapIn(layout.Columns[i].Caption, TTextStyle::ColumnHead, columns_[i].Width,
                                           TLongWord::KeepWhole));
    }

    TLaidOutReport Run(const TReportContext& context) {
        report_.Paper = layout_.Paper;
        report_.Title = layout_.Title;
        report_.FontFace = layout_.FontFace;
        report_.FontSize = layout_.FontSize;
        NewPage();
        std::optional<std::string> group;
        for (std::size_t row = 0; row < rows_.Values.size(); ++row) {
            if (!layout_.GroupTemplate.empty()) {
                std::string value = ExpandTemplate(layout_.GroupTemplate, rows_, row);
                if (value != group) PlaceGroup(*(group = std::move(value)));
            }
            PlaceRow(row);
            rtl::Heartbeat();
        }
        // Second pass: the page count is known.
        const std::string count = std::to_string(report_.Pages.size());
        for (std::size_t page = 0; page < report_.Pages.size(); ++page)
            for (TPlacedText& text : report_.Pages[page].Texts)
                if (text.Style == TTextStyle::Footer)
                    text.Text = FillFooter(text.Text, std::to_string(page + 1), count, context);
        return std::move(report_);
    }

private:
    static std::string FillFooter(std::string text, const std::string& page, const std::string& count,
                                  const TReportContext& context) {
        for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"@PageNo", page},
                                          {"@PageCount", count},
                                          {"@Date", context.Date},
                                          {"@Time", context.Time}}) {
            const std::string_view key(name);
            for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                text.replace(at, key.size(), value);
        }
        return text;
    }

    void Place(double left, double top, double width, TTextStyle style, std::string text, TAlign align = TAlign::Left) {
        report_.Pages.back().Texts.push_back(
            {{left, top, width, measures_.LineHeight(style)}, std::move(text), style, align});
    }

    // Places `lines` from `top` down; returns the height used.
    double PlaceLines(double left, double top, double width, TTextStyle style, const std::vector<std::string>& lines) {
        double y = top;
        for (const std::string& line : lines) {
            Place(left, y, width, style, line);
            y += measures_.LineHeight(style);
        }
        return y - top;
    }
    // Places the wrapped lines of `text` from `top` down; returns the height used.
    double PlaceWrapped(double left, double top, double width, TTextStyle style, const std::string& text) {
        return PlaceLines(left, top, width, style, WrapIn(text, style, width));
    }

    std::vector<std::string> WrapIn(const std::string& text, TTextStyle style, double width,
                                    TLongWord longWord = TLongWord::Break) const {
        return Wrap(QString::fromStdString(text), measures_.Of(style), width, longWord);
    }

    void NewPage() {
        report_.Pages.emplace_back();
        double y = layout_.Margins.Top;
        if (!layout_.Title.empty()) y += PlaceLines(left_, y, width_, TTextStyle::Title, header_.Title);
        if (!layout_.Heading.empty()) y += PlaceLines(left_, y, width_, TTextStyle::Heading, header_.Heading);
        if (!layout_.Memo.empty()) y += kBandGap + PlaceLines(left_, y + kBandGap, width_, TTextStyle::Memo, header_.Memo);
        y += kBandGap;
        double heads = 0;
        for (std::size_t i = 0; i < columns_.size(); ++i)
            heads = std::max(heads, PlaceLines(columns_[i].Left, y, columns_[i].Width, TTextStyle::ColumnHead,
                                               header_.Heads[i]));
        y += heads + kBandGap;
        double footerY = footerTop_;
        for (const std::string& line : layout_.Footer) {
            Place(left_, footerY, width_, TTextStyle::Footer, line, TAlign::Centre);
            footerY += measures_.LineHeight(TTextStyle::Footer);
        }
        bodyTop_ = y;
        y_ = y;
    }

    std::vector<TSlice> RowSlices(std::size_t row) const {
        std::vector<TSlice> slices;
        const auto at = [&slices](std::size_t line, double height) -> TSlice& {
            while (slices.size() <= line) slices.push_back({height, {}});
            return slices[line];
        };
        const double detailHeight = measures_.LineHeight(TTextStyle::Detail);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            std::vector<std::string> lines =
                WrapIn(ExpandTemplate(layout_.Columns[i].Template, rows_, row), TTextStyle::Detail, columns_[i].Width);
            for (std::size_t line = 0; line < lines.size(); ++line)
                at(line, detailHeight)
                    .Texts.push_back({{columns_[i].Left, 0, columns_[i].Width, detailHeight},
                                      std::move(lines[line]),
                                      TTextStyle::Detail});
        }
        const double labelLeft = left_ + kBlockIndent;
        const double textLeft = labelLeft + kLabelWidth;
        const double textWidth = left_ + width_ - textLeft;
        for (const TReportLabelText& pair : layout_.RowBlock) {
            std::vector<std::string> lines =
                WrapIn(ExpandTemplate(pair.Template, rows_, row), TTextStyle::Detail, textWidth);
            const std::size_t first = slices.size();
            at(first, detailHeight)
                .Texts.push_back({{labelLeft, 0, kLabelWidth, detailHeight}, pair.Label, TTextStyle::Label});
            for (std::size_t line = 0; line < lines.size(); ++line)
                at(first + line, detailHeight)
                    .Texts.push_back(
                        {{textLeft, 0, textWidth, detailHeight}, std::move(lines[line]), TTextStyle::Detail});
        }
        if (!slices.empty()) slices.back().Height += kRowGap;
        return slices;
    }

    // The group band goes with the group's first row: a page that has room
    // for the band only starts the group on the next page.
    void PlaceGroup(const std::string& value) {
        const double bandHeight = measures_.LineHeight(TTextStyle::Group) + kRowGap;
        const double rowHeight = measures_.LineHeight(TTextStyle::Detail);
        if (y_ + kBandGap + bandHeight + rowHeight > footerTop_ - kBandGap && y_ > bodyTop_) NewPage();
        if (y_ > bodyTop_) y_ += kBandGap;
        y_ += PlaceWrapped(left_, y_, width_, TTextStyle::Group, value) + kRowGap;
    }

    void PlaceRow(std::size_t row) {
        const std::vector<TSlice> slices = RowSlices(row);
        double height = 0;
        for (const TSlice& slice : slices) height += slice.Height;
        const double bodyBottom = footerTop_ - kBandGap;
        // A row that fits on a page starts on a new one rather than split.
        if (y_ + height > bodyBottom && y_ > bodyTop_) NewPage();
        for (const TSlice& slice : slices) {
            if (y_ + slice.Height > bodyBottom && y_ > bodyTop_) NewPage();
            for (TPlacedText text : slice.Texts) {
                text.Box.Top = y_;
                report_.Pages.back().Texts.push_back(std::move(text));
            }
            y_ += slice.Height;
        }
    }

    struct TColumnPlace {
        double Left;
        double Width;
    };
    struct THeaderLines {
        std::vector<std::string> Title, Heading, Memo;
        std::vector<std::vector<std::string>> Heads;  // per column
    };

    const TReportLayout& layout_;
    const TReportRows& rows_;
    TMeasures measures_;
    double left_ = 0;
    double width_ = 0;
    double footerTop_ = 0;
    double bodyTop_ = 0;
    double y_ = 0;
    std::vector<TColumnPlace> columns_;
    THeaderLines header_;
    TLaidOutReport report_;
};

}  // namespace

TReportContext CurrentReportContext() {
    // The program's clock, read once: the date and the time belong to one instant.
    const rtl::TTimeStamp now = rtl::CurrentTimeStamp();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeDayNumber(now.Date, year, month, day);
    rtl::DecodeMSecsOfDay(now.Time, hour, minute, second, msec);
    const QLocale locale;
    return {locale.toString(QDate(year, month, day), QLocale::ShortFormat).toStdString(),
            locale.toString(QTime(hour, minute, second, msec), QLocale::ShortFormat).toStdString()};
}

TLaidOutReport LayOutReport(const TReportLayout& layout, const TReportRows& rows, const TReportContext& context) {
    return TLayOut(layout, rows).Run(context);
}

std::vector<std::string> WrapText(const std::string& text, const TReportLayout& layout, TTextStyle style,
                                  double width) {
    const QFontMetricsF metrics(StyleFont(layout.FontFace, layout.FontSize, style), &MeasuringDevice());
    return Wrap(QString::fromStdString(text), metrics, width);
}

}  // namespace ui::reports
