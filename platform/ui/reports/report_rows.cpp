#include "platform/ui/reports/report_rows.h"

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/file_system.h"
#include "platform/rtl/heartbeat.h"

namespace ui::reports {

int TReportRows::FieldIndex(const std::string& name) const {
    const std::string key = os::NameCaseKey(name);
    for (std::size_t i = 0; i < Fields.size(); ++i)
        if (os::NameCaseKey(Fields[i]) == key) return static_cast<int>(i);
    return -1;
}

TReportRows ReadReportRows(dataset::TDataSet& data, const std::function<void(int percent)>& progress) {
    TReportRows rows;
    for (int i = 0; i < data.FieldCount(); ++i) rows.Fields.push_back(data.Fields(i)->FieldName());
    const int total = data.RecordCount();
    int shown = -1;
    data.First();
    while (!data.Eof()) {
        std::vector<std::string>& values = rows.Values.emplace_back();
        values.reserve(rows.Fields.size());
        for (int i = 0; i < data.FieldCount(); ++i) values.push_back(data.Fields(i)->DisplayText());
        if (progress && total > 0) {
            const int percent = static_cast<int>(rows.Values.size() * 100 / static_cast<std::size_t>(total));
            if (percent != shown) progress(shown = percent);
        }
        rtl::Heartbeat();
        data.Next();
    }
    return rows;
}

std::string ExpandTemplate(const std::string& text, const TReportRows& rows, std::size_t row) {
    std::string out;
    out.reserve(text.size() + 32);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('[', at);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find(']', open + 1);
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        const int field = rows.FieldIndex(text.substr(open + 1, close - open - 1));
        if (field < 0)
            out.append(text, open, close + 1 - open);
        else
            out += rows.Values.at(row).at(static_cast<std::size_t>(field));
        at = close + 1;
    }
    return out;
}

}  // namespace ui::reports
