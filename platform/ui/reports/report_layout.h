#pragma once
// TReportLayout: what a banded report looks like, as plain data (names,
// texts, numbers and lists only), so that a layout can be written to a file
// and read back without touching the code that lays it out or draws it.
//
// A report is: a paper and margins; a font face; a page header (title,
// heading, memo, column headings) on every page; one detail band per row, whose
// columns are templates over the row's fields ("[Writer], [Artist]"); an
// optional block of label/text pairs under each row; an optional group band
// over each run of rows whose group template gives the same text; and
// footer lines.
// Footer texts may hold @PageNo, @PageCount, @Date and @Time. Every length
// is in points (1/72 inch).
#include <string>
#include <vector>

namespace ui::reports {

enum class TPaper { A4, Letter };

inline constexpr double kPointsPerInch = 72.0;

struct TReportMargins {
    double Left = 0.3 * kPointsPerInch;
    double Top = 0.3 * kPointsPerInch;
    double Right = 0.3 * kPointsPerInch;
    double Bottom = 0.3 * kPointsPerInch;
    bool operator==(const TReportMargins&) const = default;
};

// One column of the detail band: its heading and the template of its text.
// `Width` is the column's share of the printable width, relative to the
// other columns' (2 and 1 give two thirds and one third).
struct TReportColumn {
    std::string Caption;
    std::string Template;
    double Width = 1;
    bool operator==(const TReportColumn&) const = default;
};

// One line of the block under each row: a bold label and a template.
struct TReportLabelText {
    std::string Label;
    std::string Template;
    bool operator==(const TReportLabelText&) const = default;
};

struct TReportLayout {
    TPaper Paper = TPaper::A4;
    TReportMargins Margins;
    std::string FontFace = "Arial";
    double FontSize = 9;  // of the detail texts; headings are larger
    std::string Title;    // the document's name and the first header line
    std::string Heading;
    std::string Memo;  // a text under the heading, as wide as the page
    std::vector<TReportColumn> Columns;
    std::vector<TReportLabelText> RowBlock;
    // A band over the first row and every row whose expanded template
    // differs from the row before ("[Series]"); empty for no groups.
    std::string GroupTemplate;
    std::vector<std::string> Footer;  // lines, top to bottom
    bool operator==(const TReportLayout&) const = default;
};

// The paper's size in points, portrait.
struct TPaperSize {
    double Width;
    double Height;
};
TPaperSize PaperSize(TPaper paper);

}  // namespace ui::reports
