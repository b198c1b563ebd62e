#pragma once
// Lays a report's rows out into pages, in two passes: the first places the
// bands and breaks the pages, the second fills the footers, when the page
// count is known. Texts wider than their column wrap at spaces (a word
// wider than the column breaks between characters, but a column heading
// only wraps between words: a word wider than its column stands whole on
// its line); a row that fits on a page is never split, a row longer than a
// page continues on the next.
// Texts are measured with the layout's font at 72 dots per inch; needs a
// QGuiApplication.
#include <string>

#include "platform/ui/reports/report_layout.h"
#include "platform/ui/reports/report_pages.h"
#include "platform/ui/reports/report_rows.h"

namespace ui::reports {

// What the footer's @Date and @Time say.
struct TReportContext {
    std::string Date;
    std::string Time;
};
// Today's date and the time now in the user's short formats.
TReportContext CurrentReportContext();

TLaidOutReport LayOutReport(const TReportLayout& layout, const TReportRows& rows, const TReportContext& context);

// The lines `text` wraps into at `width` points in the style's font
// ("\n" breaks a line), a word wider than `width` broken between
// characters; an empty text gives one empty line.
std::vector<std::string> WrapText(const std::string& text, const TReportLayout& layout, TTextStyle style,
                                  double width);

}  // namespace ui::reports
