#pragma once
// TReportRows: the rows a report lists, as texts by field name, taken from
// a data set (every record from the first, with each field's display text)
// or made as a list. Templates name fields in brackets: "[Writer]".
#include <functional>
#include <string>
#include <vector>

namespace dataset {
class TDataSet;
}

namespace ui::reports {

struct TReportRows {
    std::vector<std::string> Fields;
    std::vector<std::vector<std::string>> Values;  // one entry per field, in Fields' order

    // The index of the field named `name` ignoring ASCII case; -1 when none.
    int FieldIndex(const std::string& name) const;
};

// Every record of the open data set `data` from its first, read into rows;
// the data set is left on its last record. `progress` (may be empty) gets
// the share read so far, 0 to 100, when it changes.
TReportRows ReadReportRows(dataset::TDataSet& data, const std::function<void(int percent)>& progress = {});

// `text` with each "[Field]" replaced by that field's value in row `row`;
// a bracketed name that is no field stays as written.
std::string ExpandTemplate(const std::string& text, const TReportRows& rows, std::size_t row);

}  // namespace ui::reports
