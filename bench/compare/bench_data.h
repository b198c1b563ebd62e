#pragma once
// The rows and the work of the engine-against-SQLite comparison, drawn from
// one seed so that both engines get exactly the same data and requests.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::uint64_t kSeed = 20261214;
inline constexpr std::int32_t kDefaultTableRows = 100000;  // the table of workloads 1 and 3 to 8
inline constexpr std::int32_t kMaxTableRows = 10000000;
inline constexpr std::int32_t kPostRows = 10000;       // workload 2
inline constexpr std::int32_t kFinds = 100000;         // workload 3
inline constexpr std::int32_t kRangeScans = 1000;      // workload 5
inline constexpr double kValueSpan = 100.0;            // values lie in [0, kValueSpan)
inline constexpr double kRangeWidth = kValueSpan / 100;  // 1% of the keys per range
inline constexpr double kFilterLimit = 5.0;            // workload 6a: Value < 5.0
inline constexpr std::int32_t kFilterCount = 20;       // workload 6b: Value < 5.0, 5.25, ... 9.75
inline constexpr std::int32_t kTitleLength = 60;

// The number of rows of the filled table; a forked run sees the parent's.
inline std::int32_t& TableRowsSetting() {
    static std::int32_t rows = kDefaultTableRows;
    return rows;
}
inline std::int32_t TableRows() { return TableRowsSetting(); }

// A row count as written for people: 100,000.
inline std::string Thousands(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return n < 0 ? "-" + digits : digits;
}

// How the engine's side uses memory, printed beside SQLite's settings.
inline constexpr const char* kEngineMemory =
    "data files read through a read-only mapping, record and index page caches grow with the work";

// One row of the issues table; the id is the auto-increment value given by
// the engine (1, 2, ... in insert order). The memo stays null.
struct TIssueRow {
    std::string Title;
    std::int32_t IssueNo = 0;
    char Kind = 'C';
    double Value = 0;
    std::int32_t Published = 0;  // day number
};

// The name of series number `series`: in mixed letter case, so that a
// case-insensitive index has work to do.
inline std::string SeriesName(std::int32_t series) {
    static const char* const kWords[] = {"Amazing", "uncanny", "SPECTACULAR", "Mighty", "astonishing",
                                         "Dark",    "Weird",   "strange",     "Tales",  "Legends"};
    return std::string(kWords[series % 10]) + " " + kWords[(series / 10) % 10] + " Comics " + std::to_string(series);
}

// `count` issues spread evenly at random over `seriesCount` series (by
// default about 1,000 series of about 100 issues each).
inline std::vector<TIssueRow> MakeRows(std::int32_t count, std::uint64_t seed = kSeed, std::int32_t seriesCount = 1000) {
    std::mt19937_64 random(seed);
    std::vector<TIssueRow> rows(static_cast<std::size_t>(count));
    for (TIssueRow& row : rows) {
        const auto series = static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(seriesCount));
        row.Title = SeriesName(series);
        row.IssueNo = static_cast<std::int32_t>(random() % 999) + 1;
        row.Kind = "CTGMA"[random() % 5];
        row.Value = static_cast<double>(random() % 1000000) / (1000000 / kValueSpan);
        row.Published = 712000 + static_cast<std::int32_t>(random() % 27000);
    }
    return rows;
}

// `count` record ids in [1, rows], drawn with repeats.
inline std::vector<std::int32_t> RandomIds(std::int32_t count, std::int32_t rows, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
    for (std::int32_t& id : ids) id = static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(rows)) + 1;
    return ids;
}

// `count` distinct record ids in [1, rows], in random order.
inline std::vector<std::int32_t> DistinctIds(std::int32_t count, std::int32_t rows, std::uint64_t seed) {
    std::vector<std::int32_t> ids(static_cast<std::size_t>(rows));
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937_64(seed));
    ids.resize(static_cast<std::size_t>(count));
    return ids;
}

// Lower bounds of the range scans; each range is [start, start + kRangeWidth].
inline std::vector<double> RangeStarts(std::int32_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<double> starts(static_cast<std::size_t>(count));
    for (double& s : starts) s = static_cast<double>(random() % 990000) / (1000000 / kValueSpan);
    return starts;
}

// The limits of `count` filters Value < limit from kFilterLimit up, each
// different so that no result can be reused.
inline std::vector<double> FilterLimits(std::int32_t count) {
    std::vector<double> limits(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k) limits[static_cast<std::size_t>(k)] = kFilterLimit + 0.25 * k;
    return limits;
}

// The new values of the modified records.
inline std::vector<double> NewValues(std::int32_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (double& v : values) v = static_cast<double>(random() % 1000000) / (1000000 / kValueSpan);
    return values;
}

// Rows read are stored here so that reading their fields is not optimised away.
inline volatile std::int64_t gRowSink = 0;

// What a workload read or changed, so that the two engines can be checked
// against each other: rows met and a sum over them.
struct TWorkResult {
    std::int64_t Rows = 0;
    std::int64_t Sum = 0;
    bool operator==(const TWorkResult&) const = default;
};

// One engine behind the workloads. Open works on a directory that holds the
// table (or nothing, when `create`); the table is always named "issues".
class TBenchTable {
public:
    virtual ~TBenchTable() = default;
    // `valueIndex`: whether the table has the secondary index on Value.
    virtual void Open(const std::string& dir, bool create, bool valueIndex) = 0;
    virtual void Close() = 0;
    // Inserts in one transaction, or one post at a time outside any; the
    // sum is the last record id given.
    virtual TWorkResult Insert(const std::vector<TIssueRow>& rows, bool oneTransaction) = 0;
    // Sum of the issue numbers of the records found.
    virtual TWorkResult FindByIds(const std::vector<std::int32_t>& ids) = 0;
    // Along the title index; sums ids weighted by the position met.
    virtual TWorkResult ScanByTitle() = 0;
    // Along the value index, each range [start, start + width].
    virtual TWorkResult RangeScans(const std::vector<double>& starts, double width) = 0;
    // For each limit in turn, the records with Value < limit, in the order
    // the engine serves them best.
    virtual TWorkResult FilteredScans(const std::vector<double>& limits) = 0;
    // In one transaction, each record as an edit changes it: Value and Kind.
    virtual TWorkResult Modify(const std::vector<std::int32_t>& ids, const std::vector<double>& values) = 0;
    // In one transaction.
    virtual TWorkResult Delete(const std::vector<std::int32_t>& ids) = 0;
    // Untimed, after a change, on a table just opened: the rows and the
    // digest of the whole table (every field of every row, in no order).
    // Raises std::runtime_error saying what is wrong when the table does
    // not hold together.
    virtual TWorkResult CheckTable() = 0;
    // The durability the last workload ran with, as printed.
    virtual std::string Durability(bool transactional) const = 0;
    // The caches and mapping it runs with, as printed.
    virtual std::string Memory() const = 0;
};

}  // namespace bench
