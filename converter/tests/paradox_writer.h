#pragma once
// A writer of old Paradox tables for the converter's tests: a data file
// (.DB) and, when a field needs one, a memo file (.MB) of chosen fields and
// records. Written from the public descriptions of the format on its own,
// apart from the reader, so that a misreading of the format in one of them
// shows as a disagreement.
//
// Texts are taken as the bytes to store (already in the table's code page).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace paradox_fixture {

enum class Kind : std::uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Money = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Binary = 0x0D,
    FmtMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

struct Column {
    std::string name;
    Kind kind;
    // Alpha and bytes: the width; memo kinds: leader + 10; BCD: decimals;
    // 0 for the fixed-width kinds (the writer fills in theirs).
    int size = 0;
};

// Null, an integer (short, long, autoincrement, date day number, time
// milliseconds), a float (number, money, BCD, timestamp milliseconds), a
// logical, or bytes (alpha, memo kinds, bytes).
using Cell = std::variant<std::monostate, std::int64_t, double, bool, std::string>;
using Row = std::vector<Cell>;

enum class MemoPlace { Auto, OwnBlock, Shared };

struct Table {
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::uint8_t version = 12;  // the file version byte (3, 4, 5..9, 10, 11, 12)
    std::uint8_t blockKb = 4;
    std::uint16_t codePage = 1252;
    bool keyed = false;
    int rowsPerBlock = 0;          // 0: as many as fit
    bool blocksOutOfOrder = false;  // the chain visits the blocks in another order than the file
    std::uint32_t password = 0;    // the header's encryption value
    MemoPlace memoPlace = MemoPlace::Auto;
};

struct Files {
    std::string db;
    std::string mb;  // empty when no memo value needs the memo file
};

Files Build(const Table& table);
// Writes dir/base.DB (and dir/base.MB when needed); `extension` case as given.
void WriteTable(const std::string& dir, const std::string& base, const Table& table, const std::string& dbExt = ".DB",
                const std::string& mbExt = ".MB");

// The field offsets a built data file uses, for tests that damage one.
inline constexpr std::size_t kHeaderSizeOffset = 0x02;
inline constexpr std::size_t kFirstBlockOffset = 0x0E;
int RecordWidth(const Column& column);

}  // namespace paradox_fixture
