#include "platform/ui/reports/report_pages.h"

namespace ui::reports {

TPaperSize PaperSize(TPaper paper) {
    switch (paper) {
        case TPaper::Letter:
            return {612, 792};  // 8.5 x 11 in
        case TPaper::A4:
            break;
    }
    return {595.2756, 841.8898};  // 210 x 297 mm
}

std::vector<std::string> TLaidOutReport::TextsOf(std::size_t page, TTextStyle style) const {
    std::vector<std::string> texts;
    for (const TPlacedText& text : Pages.at(page).Texts)
        if (text.Style == style) texts.push_back(text.Text);
    return texts;
}

double StyleSize(TTextStyle style, double detail) {
    switch (style) {
        case TTextStyle::Title:
            return detail + 1;
        case TTextStyle::Heading:
            return detail + 5;
        case TTextStyle::ColumnHead:
            return detail + 1;
        case TTextStyle::Footer:
            return detail - 1;
        case TTextStyle::Group:
            return detail + 1;
        case TTextStyle::Detail:
        case TTextStyle::Label:
        case TTextStyle::Memo:
            break;
    }
    return detail;
}

bool StyleBold(TTextStyle style) {
    return style == TTextStyle::Heading || style == TTextStyle::ColumnHead || style == TTextStyle::Label ||
           style == TTextStyle::Group;
}

}  // namespace ui::reports
