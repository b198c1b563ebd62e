#pragma once
// The laid-out report: pages of placed texts, apart from any drawing, so
// that the same pages go to the preview, a printer or a PDF, and tests read
// what lands where. Positions are in points from the paper's top left.
#include <string>
#include <vector>

#include "platform/ui/reports/report_layout.h"

namespace ui::reports {

enum class TTextStyle { Title, Heading, ColumnHead, Detail, Label, Footer, Memo, Group };

struct TBox {
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
    double Bottom() const { return Top + Height; }
    double Right() const { return Left + Width; }
};

enum class TAlign { Left, Centre, Right };

// One line of text (wrapping is done by the layout, never by drawing).
struct TPlacedText {
    TBox Box;
    std::string Text;
    TTextStyle Style = TTextStyle::Detail;
    TAlign Align = TAlign::Left;
};

struct TReportPage {
    std::vector<TPlacedText> Texts;
};

struct TLaidOutReport {
    TPaper Paper = TPaper::A4;
    std::string Title;
    std::string FontFace;
    double FontSize = 9;
    std::vector<TReportPage> Pages;

    // Every text of page `page` (0-based) of `style`, in placing order.
    std::vector<std::string> TextsOf(std::size_t page, TTextStyle style) const;
};

// The point size of a style for a report of detail size `detail`.
double StyleSize(TTextStyle style, double detail);
bool StyleBold(TTextStyle style);

}  // namespace ui::reports
