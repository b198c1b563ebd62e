#include "app/catalogue/csv_export.h"

#include <cmath>
#include <cstring>

#include "engine/components/table/vantrel_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/file_handle.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace panelvault {
namespace {

std::string ValueText(const dataset::TField& field) {
    if (field.IsNull()) return {};
    switch (field.DataType()) {
        case dataset::ftFloat:
        case dataset::ftCurrency:
            return rtl::FloatToStr(field.AsFloat(), rtl::FormatSettings().DecimalSeparator);
        case dataset::ftSmallint:
        case dataset::ftInteger:
        case dataset::ftWord:
        case dataset::ftAutoInc:
            return rtl::IntToStr(field.AsInteger());
        default:
            return field.AsString();  // the field gives the tables' text as UTF-8
    }
}

void AppendQuoted(std::string& out, const std::string& value) {
    out += '"';
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

[[noreturn]] void Fail(const std::string& path, int error) {
    throw rtl::Exception("Cannot write '" + path + "': " + std::strerror(error));
}

class TCsvFile {
public:
    explicit TCsvFile(const std::string& path) : path_(path) {
        os::OpenOptions options;
        options.Mode = os::Access::Write;
        options.RegularOnly = true;
        if (const int error = file_.OpenOrCreate(path, options, created_)) Fail(path, error);
        if (const int error = file_.GetSize(offset_)) Fail(path, error);
    }
    bool Created() const { return created_; }
    void Write(const std::string& bytes) {
        std::int64_t done = 0;
        if (const int error = file_.WriteAt(offset_, bytes.data(), static_cast<std::int64_t>(bytes.size()), done))
            Fail(path_, error);
        offset_ += done;
    }

private:
    std::string path_;
    os::File file_;
    bool created_ = false;
    std::int64_t offset_ = 0;
};

}  // namespace

std::string CsvHeader() {
    std::string line;
    for (const char* name : kCsvFields) {
        if (!line.empty()) line += '\t';
        line += name;
    }
    return line + "\r\n";
}

std::string CsvRow(const dataset::TDataSet& data) {
    std::string line;
    for (const char* name : kCsvFields) {
        if (!line.empty()) line += ',';
        AppendQuoted(line, ValueText(data.FieldByName(name)));
    }
    return line + "\r\n";
}

int ExportCsv(dataset::TDataSet& table, const std::string& path, const std::function<void(int rowIndex)>& progress) {
    TCsvFile file(path);
    if (file.Created()) file.Write(CsvHeader());
    int rows = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        // Line by line, so that a failure keeps every line before it whole.
        file.Write(CsvRow(table));
        if (progress) progress(rows);
        ++rows;
    }
    return rows;
}

void ExportIssues(vantrel::TVantrelTable& tableCsv, const std::string& path,
                  const std::function<void(int rowIndex, int rowCount)>& progress) {
    struct TClosing {
        vantrel::TVantrelTable& Table;
        ~TClosing() { Table.Close(); }
    } closing{tableCsv};
    tableCsv.Open();
    const int count = tableCsv.RecordCount();
    ExportCsv(tableCsv, path, [&](int rowIndex) {
        if (progress) progress(rowIndex, count);
    });
}

int ExportPercent(int rowIndex, int rowCount) {
    if (rowCount <= 0) return 0;
    return static_cast<int>(std::lround(100.0 * rowIndex / rowCount));
}

}  // namespace panelvault
