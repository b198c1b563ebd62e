#pragma once
// What a saved report is (a "*.pvr" file): a declarative query over a
// report model (which of the model's columns to show, with captions, widths
// and display formats; criteria with their values; sort; grouping) and the
// page (title, paper, margins, font). A layout file is outside input: it
// holds no SQL text, and the one SELECT made from it names only the model's
// tables and columns, with every criterion value bound as a parameter.
//
// The file is JSON:
//   {"format": "Panelvault Report", "version": 1, "model": "Comic Data",
//    "title": "...", "paper": "A4" | "Letter",
//    "margins": {"left": 21.6, "top": 21.6, "right": 21.6, "bottom": 21.6},  (points)
//    "font": {"face": "Arial", "size": 9},
//    "columns": [{"column": "Series", "caption": "Series", "width": 2, "format": ""}],
//    "criteria": [{"column": "Publisher", "operator": "=", "value": "DC"}],
//    "sort": [{"column": "Series", "descending": false}],
//    "group": "Series"}                                              ("" for none)
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/reports/report_layout.h"
#include "platform/ui/reports/report_rows.h"

namespace ui::reports {

// How a model column's values are compared, bound and shown.
enum class TColumnKind { Text, Integer, Float, Currency };

struct TModelColumn {
    std::string Name;    // the result column's name ("Issue No")
    std::string Source;  // the table alias and field it comes from ("Comics.IssueNoV")
    TColumnKind Kind = TColumnKind::Text;
};

// The tables and columns a report may use, and how their values show.
struct TReportModel {
    std::string Name;        // "Comic Data"
    std::string FromClause;  // the tables and their join, fixed by the program
    std::vector<TModelColumn> Columns;
    // The display format of Float columns ("#,#.00"); Currency columns show
    // money as the windows do (the format settings' currency layout).
    std::string FloatFormat;
    int HelpContext = 0;  // the report wizard's help page; 0 for none

    // The column named `name` (ignoring ASCII case), or null.
    const TModelColumn* Find(const std::string& name) const;
};

struct TReportColumnChoice {
    std::string Column;  // a model column
    std::string Caption;
    double Width = 1;     // share of the printable width
    std::string Format;   // display format of a number; empty for the model's
    bool operator==(const TReportColumnChoice&) const = default;
};

// The comparisons a criterion may make.
inline constexpr const char* kReportOperators[] = {"=", "<>", "<", "<=", ">", ">="};

struct TReportCriterion {
    std::string Column;
    std::string Operator = "=";
    std::string Value;  // as the user typed it; converted by the column's kind
    bool operator==(const TReportCriterion&) const = default;
};

struct TReportSort {
    std::string Column;
    bool Descending = false;
    bool operator==(const TReportSort&) const = default;
};

struct TReportDefinition {
    std::string Model;
    std::string Title;
    TPaper Paper = TPaper::A4;
    TReportMargins Margins;  // points
    std::string FontFace = "Arial";
    double FontSize = 9;
    std::vector<TReportColumnChoice> Columns;
    std::vector<TReportCriterion> Criteria;
    std::vector<TReportSort> Sort;
    std::string Group;  // a model column, or empty
    bool operator==(const TReportDefinition&) const = default;
};

// One SELECT over the model and its parameter values, ":p0", ":p1"... in
// order.
struct TReportSelect {
    std::string Sql;
    std::vector<std::variant<std::string, std::int32_t, double>> Values;
};

// `text` between two `quote` characters, each `quote` inside it doubled:
// how SQL writes a name ('"') or a string constant ('\'').
std::string QuoteDoubled(const std::string& text, char quote);

// Raises rtl::Exception when the definition names a column the model lacks,
// an operator not in kReportOperators, or a value its column's kind cannot
// take ("'x' is not a valid integer value"). The rows come ordered by the
// group column first, then by the sort.
TReportSelect BuildReportSelect(const TReportModel& model, const TReportDefinition& definition);

// The rows' texts as the report shows them: numbers of the chosen columns
// through their display format, money without one as the windows show it;
// `rows` holds the select's raw texts.
void ApplyDisplayFormats(const TReportModel& model, const TReportDefinition& definition, TReportRows& rows);

// The banded layout: a column per choice, the group band, the page footer
// "Page n of m" with the date and time.
TReportLayout LayoutOf(const TReportDefinition& definition);

// The file's text, and the definition read from it. Reading raises
// rtl::Exception "'<fileName>' is not a Panelvault report layout." when the
// text is not JSON, not of this format, names what the model lacks, holds
// a value of the wrong kind, gives a column less than a quarter inch of the
// width between the margins, or a display format of more than 64
// characters.
std::string ReportDefinitionText(const TReportDefinition& definition);
TReportDefinition ParseReportDefinition(const std::string& text, const TReportModel& model,
                                        const std::string& fileName);

// Reads a layout file (at most 1 MiB); raises as ParseReportDefinition, or
// with the system's text when the file cannot be read.
TReportDefinition LoadReportFile(const std::string& path, const TReportModel& model);
// Writes a layout file under a new name beside `path` and renames it into
// place, so `path` holds the old file or the whole new one. Raises
// rtl::Exception when it cannot.
void SaveReportFile(const TReportDefinition& definition, const std::string& path);

}  // namespace ui::reports
