#pragma once
// The CSV export of every issue: a file of quoted, comma-separated rows in
// the issues table's title order, one row per issue, the fifteen fields of
// kCsvFields, after a header line of the field names separated by TAB. The
// file chosen is replaced as a whole, and only by a complete export: the
// rows go to a new file beside it that takes its place at the end, so a
// failed export leaves the earlier file as it was. Values are written as UTF-8 (the tables' text
// converted), every value in double quotes with a double quote inside it
// doubled, lines ended by CR LF; floats as FloatToStr gives them with the
// format settings' decimal separator, integers in decimal, null as "".
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dataset {
class TDataSet;
class TField;
}
namespace os {
class ReplacingFile;
}
namespace vantrel {
class TVantrelTable;
}

namespace panelvault {

inline constexpr std::array<const char*, 15> kCsvFields = {
    "Books",  "Publisher", "Type",       "IssueNoV", "Date",      "Title",   "WrittenBy", "PencilsBy",
    "InksBy", "CoverPrice", "Worth",     "Crossover", "CrossNo", "CrossTot", "CoverImage"};

// One line of the export, built value by value in kCsvFields order; the
// export's own rows and any other source of the same rows write through it.
class TCsvLine {
public:
    void Null() { Text({}); }
    void Text(std::string_view value);
    void Float(double value);
    void Integer(std::int64_t value);
    // The value of a field as its type writes it.
    void Field(const dataset::TField& field);
    // The line with its CR LF; the next value starts a new line.
    const std::string& End();

private:
    void Separate();
    std::string line_;
    bool ended_ = true;
};

// The export's file: a new file beside `path` that starts with the header
// and gets the lines, gathered and written a chunk of whole lines at a
// time. Commit writes the rest and puts the new file in the place of
// `path` (an earlier file there keeps its permissions); a file given up
// without Commit (an export that failed) is removed, and `path` stays as
// it was. Raises rtl::Exception with the system's text when the file
// cannot be made or written.
class TCsvFile {
public:
    explicit TCsvFile(const std::string& path);
    ~TCsvFile();
    TCsvFile(const TCsvFile&) = delete;
    TCsvFile& operator=(const TCsvFile&) = delete;
    // Adds whole lines after what is there.
    void Write(std::string_view bytes);
    void Commit();

private:
    void WriteNow(std::string_view bytes);
    std::string path_;
    std::unique_ptr<os::ReplacingFile> file_;
    std::string pending_;
};

// The header line of a new file, with its CR LF.
std::string CsvHeader();

// Writes every record of the open data set `table`, from its first, to the
// file `path`, which it replaces once every row is written. After each row
// `progress` (may be empty) gets the row's index from 0. Raises
// rtl::Exception with the system's text when the file cannot be made or
// written, and passes on a failure of the table or of `progress`; `path`
// is then as it was before. Returns the number of rows written.
int ExportCsv(dataset::TDataSet& table, const std::string& path, const std::function<void(int rowIndex)>& progress);

// The export command's work on TableCSV (the issues table in title order,
// on the collection's database, closed): opens it, writes every issue as
// ExportCsv does, and closes it again however the export ends. `progress`
// gets each row's index from 0 and the table's record count.
void ExportIssues(vantrel::TVantrelTable& tableCsv, const std::string& path,
                  const std::function<void(int rowIndex, int rowCount)>& progress);

// The gauge for a row: index / count x 100, rounded to the nearest.
int ExportPercent(int rowIndex, int rowCount);

}  // namespace panelvault
