#include "app/catalogue/csv_export.h"

#include <cmath>
#include <cstring>

#include "engine/components/table/vantrel_table.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/file_system.h"
#include "platform/os/replacing_file.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace panelvault {
namespace {

// Lines are written in chunks of about this size: one system call a line
// would cost more than making the lines.
constexpr std::size_t kCsvChunk = 64 * 1024;

[[noreturn]] void Fail(const std::string& path, int error) {
    throw rtl::Exception("Cannot write '" + path + "': " + std::strerror(error));
}

}  // namespace

void TCsvLine::Separate() {
    if (ended_) {
        line_.clear();
        ended_ = false;
    } else {
        line_ += ',';
    }
}

void TCsvLine::Text(std::string_view value) {
    Separate();
    line_ += '"';
    for (const char c : value) {
        if (c == '"') line_ += '"';
        line_ += c;
    }
    line_ += '"';
}

void TCsvLine::Float(double value) { Text(rtl::FloatToStr(value, rtl::FormatSettings().DecimalSeparator)); }

void TCsvLine::Integer(std::int64_t value) { Text(std::to_string(value)); }

void TCsvLine::Field(const dataset::TField& field) {
    if (field.IsNull()) return Null();
    switch (field.DataType()) {
        case dataset::ftFloat:
        case dataset::ftCurrency:
            return Float(field.AsFloat());
        case dataset::ftSmallint:
        case dataset::ftInteger:
        case dataset::ftWord:
        case dataset::ftAutoInc:
            return Integer(field.AsInteger());
        default:
            return Text(field.AsString());  // the field gives the tables' text as UTF-8
    }
}

const std::string& TCsvLine::End() {
    if (ended_) line_.clear();
    line_ += "\r\n";
    ended_ = true;
    return line_;
}

TCsvFile::TCsvFile(const std::string& path) : path_(path), file_(std::make_unique<os::ReplacingFile>()) {
    if (const int error = file_->Open(path)) Fail(path, error);
    WriteNow(CsvHeader());
}

// Without Commit the new file goes with its ReplacingFile.
TCsvFile::~TCsvFile() = default;

void TCsvFile::Write(std::string_view bytes) {
    pending_ += bytes;
    if (pending_.size() >= kCsvChunk) {
        std::string chunk;
        chunk.swap(pending_);
        WriteNow(chunk);
    }
}

void TCsvFile::Commit() {
    WriteNow(pending_);
    pending_.clear();
    // The file replaced keeps its permissions; a new one is readable by all
    // and written by its owner, as a created file usually is.
    os::FileAttributes earlier;
    const std::uint32_t permissions = os::GetAttributes(path_, earlier) == 0 ? earlier.Permissions : 0644;
    if (const int error = file_->Commit(permissions)) Fail(path_, error);
}

void TCsvFile::WriteNow(std::string_view bytes) {
    if (bytes.empty()) return;
    if (const int error = file_->Write(bytes)) Fail(path_, error);
}

std::string CsvHeader() {
    std::string line;
    for (const char* name : kCsvFields) {
        if (!line.empty()) line += '\t';
        line += name;
    }
    return line + "\r\n";
}

int ExportCsv(dataset::TDataSet& table, const std::string& path, const std::function<void(int rowIndex)>& progress) {
    TCsvFile file(path);
    // The fields looked up once, not for every row.
    std::array<const dataset::TField*, kCsvFields.size()> fields{};
    for (std::size_t i = 0; i < kCsvFields.size(); ++i) fields[i] = &table.FieldByName(kCsvFields[i]);
    TCsvLine line;
    int rows = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        for (const dataset::TField* field : fields) line.Field(*field);
        file.Write(line.End());
        if (progress) progress(rows);
        ++rows;
    }
    file.Commit();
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
