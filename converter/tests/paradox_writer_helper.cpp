#include "paradox_writer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace paradox_fixture {

namespace {

void Put16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::size_t at, std::uint32_t value) {
    Put16(out, at, value & 0xFFFF);
    Put16(out, at + 2, value >> 16);
}

bool IsBlobKind(Kind kind) {
    return kind == Kind::Memo || kind == Kind::Binary || kind == Kind::FmtMemo || kind == Kind::Ole ||
           kind == Kind::Graphic;
}

// Big-endian bytes of `value`'s low `width` bytes, top bit flipped.
std::string SignFlipped(std::uint64_t value, int width) {
    std::string bytes(static_cast<std::size_t>(width), '\0');
    for (int i = width - 1; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    bytes[0] = static_cast<char>(bytes[0] ^ 0x80);
    return bytes;
}

std::string FloatBytes(double value) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    if (bits >> 63) bits = ~bits;                 // negative: the whole pattern inverted
    else bits |= std::uint64_t{1} << 63;          // otherwise the sign bit set
    std::string bytes(8, '\0');
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xFF);
        bits >>= 8;
    }
    return bytes;
}

std::string BcdBytes(double value, int decimals) {
    const bool negative = value < 0;
    const long double scaled = std::round(std::fabs(static_cast<long double>(value)) * std::pow(10.0L, decimals));
    std::string digits = std::to_string(static_cast<unsigned long long>(scaled));
    if (digits.size() > 32) throw std::runtime_error("BCD value too large");
    digits.insert(0, 32 - digits.size(), '0');
    std::string bytes(17, '\0');
    bytes[0] = static_cast<char>((negative ? 0x00 : 0x80) | decimals);
    for (int i = 0; i < 32; ++i) {
        int nibble = digits[static_cast<std::size_t>(i)] - '0';
        if (negative) nibble = 0x0F - nibble;
        const std::size_t at = 1 + static_cast<std::size_t>(i) / 2;
        bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) | (i % 2 == 0 ? nibble << 4 : nibble));
    }
    return bytes;
}

// The memo file as it grows: a header block, then blocks of whole 4 KB
// chunks.
class MemoFile {
public:
    MemoFile() : bytes_(4096, '\0') {
        bytes_[0] = 0;  // header block
        Put16(bytes_, 1, 1);
    }

    bool Used() const { return used_; }
    const std::string& Bytes() const { return bytes_; }

    // Where the value went: the pointer's offset field.
    std::uint32_t Add(const std::string& value, bool shared) {
        used_ = true;
        return shared ? AddShared(value) : AddOwn(value);
    }

private:
    std::uint32_t AddOwn(const std::string& value) {
        const std::size_t chunks = (value.size() + 9 + 4095) / 4096;
        const std::size_t at = bytes_.size();
        bytes_.resize(at + chunks * 4096, '\0');
        bytes_[at] = 2;
        Put16(bytes_, at + 1, static_cast<std::uint32_t>(chunks));
        Put32(bytes_, at + 3, static_cast<std::uint32_t>(value.size()));
        Put16(bytes_, at + 7, 1);
        std::memcpy(bytes_.data() + at + 9, value.data(), value.size());
        return static_cast<std::uint32_t>(at) | 0xFF;
    }

    std::uint32_t AddShared(const std::string& value) {
        const std::size_t paragraphs = (value.size() + 15) / 16;
        // Slot table: 12 header bytes + 64 slots of 5, data from paragraph 21.
        constexpr std::size_t kFirstParagraph = (12 + 64 * 5 + 15) / 16;
        if (shared_ == 0 || sharedSlot_ == 64 || sharedNext_ + paragraphs > 4096 / 16) {
            shared_ = bytes_.size();
            bytes_.resize(shared_ + 4096, '\0');
            bytes_[shared_] = 3;
            Put16(bytes_, shared_ + 1, 1);
            sharedSlot_ = 0;
            sharedNext_ = kFirstParagraph;
        }
        const std::size_t slot = sharedSlot_++;
        const std::size_t entry = shared_ + 12 + slot * 5;
        bytes_[entry] = static_cast<char>(sharedNext_);
        bytes_[entry + 1] = static_cast<char>(paragraphs);
        Put16(bytes_, entry + 2, 1);
        bytes_[entry + 4] = static_cast<char>(value.size() - (paragraphs - 1) * 16);
        std::memcpy(bytes_.data() + shared_ + sharedNext_ * 16, value.data(), value.size());
        sharedNext_ += paragraphs;
        return static_cast<std::uint32_t>(shared_) | static_cast<std::uint32_t>(slot);
    }

    std::string bytes_;
    bool used_ = false;
    std::size_t shared_ = 0;
    std::size_t sharedSlot_ = 0;
    std::size_t sharedNext_ = 0;
};

std::string CellBytes(const Column& column, const Cell& cell, MemoFile& memo, MemoPlace place) {
    const int width = RecordWidth(column);
    if (std::holds_alternative<std::monostate>(cell)) return std::string(static_cast<std::size_t>(width), '\0');
    switch (column.kind) {
        case Kind::Alpha:
        case Kind::Bytes: {
            std::string bytes = std::get<std::string>(cell);
            bytes.resize(static_cast<std::size_t>(width), '\0');
            return bytes;
        }
        case Kind::Short: return SignFlipped(static_cast<std::uint64_t>(std::get<std::int64_t>(cell)), 2);
        case Kind::Long:
        case Kind::AutoInc:
        case Kind::Date:
        case Kind::Time: return SignFlipped(static_cast<std::uint64_t>(std::get<std::int64_t>(cell)), 4);
        case Kind::Money:
        case Kind::Number:
        case Kind::Timestamp: return FloatBytes(std::get<double>(cell));
        case Kind::Logical: return std::string(1, static_cast<char>(std::get<bool>(cell) ? 0x81 : 0x80));
        case Kind::Bcd: return BcdBytes(std::get<double>(cell), column.size);
        default: break;
    }
    // Memo kinds: the leader, then offset, length and modification number.
    const std::string& value = std::get<std::string>(cell);
    const std::size_t leader = static_cast<std::size_t>(width) - 10;
    std::string bytes(static_cast<std::size_t>(width), '\0');
    std::memcpy(bytes.data(), value.data(), std::min(leader, value.size()));
    std::uint32_t offset = 0;
    if (value.size() > leader) {
        const bool shared = place == MemoPlace::Shared || (place == MemoPlace::Auto && value.size() <= 2048);
        offset = memo.Add(value, shared);
    }
    Put32(bytes, leader, offset);
    Put32(bytes, leader + 4, static_cast<std::uint32_t>(value.size()));
    Put16(bytes, leader + 8, 1);
    return bytes;
}

}  // namespace

int RecordWidth(const Column& column) {
    switch (column.kind) {
        case Kind::Short: return 2;
        case Kind::Logical: return 1;
        case Kind::Long:
        case Kind::AutoInc:
        case Kind::Date:
        case Kind::Time: return 4;
        case Kind::Money:
        case Kind::Number:
        case Kind::Timestamp: return 8;
        case Kind::Bcd: return 17;
        default: return column.size;
    }
}

Files Build(const Table& table) {
    const std::size_t n = table.columns.size();
    int recordSize = 0;
    for (const Column& column : table.columns) recordSize += RecordWidth(column);
    const bool level4 = table.version >= 5;
    const std::size_t descriptors = level4 ? 0x78 : 0x58;
    const std::size_t nameLength = table.version >= 12 ? 261 : 79;

    // The field area: descriptors, table-name pointer, name pointers, table
    // name, names, field numbers, sort order name.
    std::string area;
    for (const Column& column : table.columns) {
        area += static_cast<char>(column.kind);
        const int sizeByte = column.kind == Kind::Bcd || IsBlobKind(column.kind) || column.kind == Kind::Alpha ||
                                     column.kind == Kind::Bytes
                                 ? column.size
                                 : RecordWidth(column);
        area += static_cast<char>(sizeByte);
    }
    area.append(4 + 4 * n, '\0');
    std::string tableName = "fixture";
    tableName.resize(nameLength, '\0');
    area += tableName;
    for (const Column& column : table.columns) area += column.name + '\0';
    for (std::size_t i = 0; i < n; ++i) area += std::string{static_cast<char>(i + 1), '\0'};
    area += std::string("ascii") + '\0';
    std::size_t headerSize = descriptors + area.size();
    headerSize = (headerSize + 0x7FF) / 0x800 * 0x800;

    std::string header(headerSize, '\0');
    std::memcpy(header.data() + descriptors, area.data(), area.size());
    Put16(header, 0x00, static_cast<std::uint32_t>(recordSize));
    Put16(header, 0x02, static_cast<std::uint32_t>(headerSize));
    header[0x04] = static_cast<char>(table.keyed ? 0 : 2);
    header[0x05] = static_cast<char>(table.blockKb);
    Put32(header, 0x06, static_cast<std::uint32_t>(table.rows.size()));
    Put16(header, 0x21, static_cast<std::uint32_t>(n));
    Put16(header, 0x23, table.keyed ? 1 : 0);
    Put32(header, 0x25, table.password);
    header[0x39] = static_cast<char>(table.version);
    if (level4) Put16(header, 0x6A, table.codePage);

    // Records, then blocks.
    const std::size_t blockSize = static_cast<std::size_t>(table.blockKb) * 1024;
    const std::size_t fit = (blockSize - 6) / static_cast<std::size_t>(recordSize);
    const std::size_t perBlock = table.rowsPerBlock > 0 ? static_cast<std::size_t>(table.rowsPerBlock) : fit;
    if (perBlock == 0 || perBlock > fit) throw std::runtime_error("records do not fit the block size");
    MemoFile memo;
    std::vector<std::string> blocks;
    for (std::size_t first = 0; first < table.rows.size(); first += perBlock) {
        std::string records;
        for (std::size_t r = first; r < std::min(first + perBlock, table.rows.size()); ++r)
            for (std::size_t c = 0; c < n; ++c)
                records += CellBytes(table.columns[c], table.rows[r].at(c), memo, table.memoPlace);
        blocks.push_back(records);
    }
    const std::size_t count = blocks.size();
    // Logical block i sits at physical position place[i] (0-based).
    std::vector<std::size_t> place(count);
    for (std::size_t i = 0; i < count; ++i) place[i] = table.blocksOutOfOrder ? (i * 2 + 1) % count : i;
    if (table.blocksOutOfOrder && count % 2 == 0)
        for (std::size_t i = 0; i < count; ++i) place[i] = count - 1 - i;
    std::string data(count * blockSize, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = place[i] * blockSize;
        Put16(data, at, i + 1 < count ? static_cast<std::uint32_t>(place[i + 1] + 1) : 0);
        Put16(data, at + 2, i > 0 ? static_cast<std::uint32_t>(place[i - 1] + 1) : 0);
        const std::size_t rows = blocks[i].size() / static_cast<std::size_t>(recordSize);
        Put16(data, at + 4, static_cast<std::uint32_t>((rows - 1) * static_cast<std::size_t>(recordSize)));
        std::memcpy(data.data() + at + 6, blocks[i].data(), blocks[i].size());
    }
    Put16(header, 0x0A, static_cast<std::uint32_t>(count));
    Put16(header, 0x0C, static_cast<std::uint32_t>(count));
    Put16(header, 0x0E, count > 0 ? static_cast<std::uint32_t>(place[0] + 1) : 0);
    Put16(header, 0x10, count > 0 ? static_cast<std::uint32_t>(place[count - 1] + 1) : 0);

    Files files;
    files.db = header + data;
    if (memo.Used()) files.mb = memo.Bytes();
    return files;
}

void WriteTable(const std::string& dir, const std::string& base, const Table& table, const std::string& dbExt,
                const std::string& mbExt) {
    const Files files = Build(table);
    std::ofstream(dir + "/" + base + dbExt, std::ios::binary) << files.db;
    if (!files.mb.empty()) std::ofstream(dir + "/" + base + mbExt, std::ios::binary) << files.mb;
}

}  // namespace paradox_fixture
