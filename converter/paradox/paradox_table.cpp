#include "converter/paradox/paradox_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/file_system.h"

namespace paradox {

namespace {

// Larger files than this are no table of a personal collection.
constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 31;

// Why a file cannot be read, in words the user can act on.
std::string ReadErrorText(int error) {
    switch (error) {
        case ENOENT: return "it is missing, or is a link to nothing";
        case EINVAL: return "it is a directory or another thing that is not a file";
        case EFBIG: return "it is larger than 2 GB, more than any table of a collection";
        default: return std::strerror(error);
    }
}

std::string ReadWhole(const std::string& path, const char* kind) {
    std::string bytes;
    const int error = os::ReadRegularFile(path, kMaxFileSize, bytes);
    if (error != 0) throw EParadoxError(path + ": the " + kind + " cannot be read: " + ReadErrorText(error));
    return bytes;
}

// The width in the record of a field with this type and size byte; 0 when
// the pair is not valid.
int WidthOf(TFieldCode code, int size) {
    auto fixed = [size](int width) { return size == width ? width : 0; };
    switch (code) {
        case TFieldCode::Alpha:
        case TFieldCode::Bytes: return size >= 1 ? size : 0;
        case TFieldCode::Short: return fixed(2);
        case TFieldCode::Logical: return fixed(1);
        case TFieldCode::Date:
        case TFieldCode::Long:
        case TFieldCode::Time:
        case TFieldCode::AutoIncrement: return fixed(4);
        case TFieldCode::Money:
        case TFieldCode::Number:
        case TFieldCode::Timestamp: return fixed(8);
        case TFieldCode::Bcd: return size <= kBcdMaxDecimals ? kBcdWidth : 0;
        case TFieldCode::Memo:
        case TFieldCode::Binary:
        case TFieldCode::FormattedMemo:
        case TFieldCode::Ole:
        case TFieldCode::Graphic: return size >= kMemoPointerSize && size <= kMemoPointerSize + kMaxLeader ? size : 0;
    }
    return -1;  // not a type of the format
}

}  // namespace

TParadoxTable::TParadoxTable(const std::string& path) : path_(os::ResolveName(path)) {
    bytes_ = ReadWhole(path_, "table");
    ReadHeader();
    ReadBlocks();
}

TParadoxTable::~TParadoxTable() = default;

void TParadoxTable::Fail(const std::string& what) const { throw EParadoxError(path_ + ": " + what); }

std::uint16_t TParadoxTable::U16(std::size_t at) const {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes_[at]) |
                                      static_cast<std::uint8_t>(bytes_[at + 1]) << 8);
}

std::uint32_t TParadoxTable::U32(std::size_t at) const {
    return static_cast<std::uint32_t>(U16(at)) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
}

void TParadoxTable::ReadHeader() {
    if (bytes_.size() < kFieldsAtLevel3) Fail("the header is cut short");
    fileVersion_ = static_cast<std::uint8_t>(bytes_[kFileVersionAt]);
    if (fileVersion_ == kVersion30) level_ = 30;
    else if (fileVersion_ == kVersion35) level_ = 35;
    else if (fileVersion_ >= kVersion40 && fileVersion_ < kVersion50) level_ = 40;
    else if (fileVersion_ >= kVersion50 && fileVersion_ < kVersion70) level_ = 50;
    else if (fileVersion_ == kVersion70) level_ = 70;
    else Fail("the table level " + std::to_string(fileVersion_) + " is not known");
    const std::size_t fieldsAt = level_ >= 40 ? kFieldsAtLevel4 : kFieldsAtLevel3;
    if (bytes_.size() < fieldsAt) Fail("the header is cut short");

    if (U32(kEncryptionAt) != 0 || (level_ >= 40 && U32(kEncryption2At) != 0))
        throw EParadoxError(path_ + " is password-protected; Panelporter cannot read it.");

    const std::uint8_t fileType = static_cast<std::uint8_t>(bytes_[kFileTypeAt]);
    if (fileType != kKeyedTable && fileType != kUnkeyedTable) Fail("this is not a data file of a table");
    keyed_ = fileType == kKeyedTable;
    const int blockKb = static_cast<std::uint8_t>(bytes_[kBlockSizeKbAt]);
    if (std::find(std::begin(kBlockSizesKb), std::end(kBlockSizesKb), blockKb) == std::end(kBlockSizesKb))
        Fail("the block size " + std::to_string(blockKb) + " KB is not valid");
    blockSize_ = blockKb * 1024;
    recordSize_ = U16(kRecordSizeAt);
    headerSize_ = U16(kHeaderSizeAt);
    if (recordSize_ == 0 || static_cast<std::size_t>(recordSize_) > blockSize_ - kBlockHeaderSize)
        Fail("the record size " + std::to_string(recordSize_) + " does not fit a block");
    if (static_cast<std::size_t>(headerSize_) < fieldsAt || static_cast<std::size_t>(headerSize_) > bytes_.size())
        Fail("the header size " + std::to_string(headerSize_) + " lies outside the file");
    if (level_ >= 40 && U16(kCodePageAt) != 0) codePage_ = U16(kCodePageAt);
    try {
        text_ = std::make_unique<TCodePageText>(codePage_);
    } catch (const rtl::Exception& error) {
        Fail(error.Message());
    }
    const std::size_t count = U16(kFieldCountAt);
    if (count == 0) Fail("the table has no fields");
    ReadFields(fieldsAt, count);
}

void TParadoxTable::ReadFields(std::size_t at, std::size_t count) {
    const std::size_t header = static_cast<std::size_t>(headerSize_);
    // Descriptors, the table-name pointer, one name pointer per field, the
    // table name, then the field names each ended by a zero byte.
    const std::size_t tableName = at + 2 * count + 4 + 4 * count;
    std::size_t names = tableName + (level_ >= 70 ? kTableNameLengthLevel7 : kTableNameLength);
    if (names > header) Fail("the header is too short for its " + std::to_string(count) + " fields");
    int offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        TParadoxField field;
        const auto code = static_cast<std::uint8_t>(bytes_[at + 2 * i]);
        field.Code = static_cast<TFieldCode>(code);
        field.Size = static_cast<std::uint8_t>(bytes_[at + 2 * i + 1]);
        const std::size_t end = bytes_.find('\0', names);
        if (end == std::string::npos || end >= header) Fail("the field names run past the header");
        const std::string_view name(bytes_.data() + names, end - names);
        names = end + 1;
        if (!text_->ToAnsi(name, field.Name) || field.Name.empty())
            Fail("field " + std::to_string(i + 1) + " has no valid name");
        field.Width = WidthOf(field.Code, field.Size);
        if (field.Width < 0) Fail("field '" + field.Name + "' has the unknown type " + std::to_string(code));
        if (field.Width == 0)
            Fail("field '" + field.Name + "' has the size " + std::to_string(field.Size) + ", not valid for its type");
        field.Offset = offset;
        offset += field.Width;
        fields_.push_back(std::move(field));
    }
    if (offset != recordSize_)
        Fail("the record size " + std::to_string(recordSize_) + " does not match its fields (" +
             std::to_string(offset) + " bytes)");
}

void TParadoxTable::ReadBlocks() {
    const std::size_t header = static_cast<std::size_t>(headerSize_);
    const std::size_t blockSize = static_cast<std::size_t>(blockSize_);
    const std::size_t blocks = (bytes_.size() - header) / blockSize;
    const std::uint32_t expected = U32(kRecordCountAt);
    std::vector<bool> visited(blocks + 1, false);
    std::size_t block = U16(kFirstBlockAt);
    while (block != 0) {
        if (block > blocks) Fail("block " + std::to_string(block) + " lies beyond the end of the file");
        if (visited[block]) Fail("the chain of data blocks comes back to block " + std::to_string(block));
        visited[block] = true;
        const std::size_t start = header + (block - 1) * blockSize;
        const auto lastRecord = static_cast<std::int16_t>(U16(start + 4));
        if (lastRecord >= 0) {
            const std::size_t used = static_cast<std::size_t>(lastRecord) + static_cast<std::size_t>(recordSize_);
            if (static_cast<std::size_t>(lastRecord) % static_cast<std::size_t>(recordSize_) != 0 ||
                kBlockHeaderSize + used > blockSize)
                Fail("block " + std::to_string(block) + " does not hold whole records");
            for (std::size_t at = 0; at < used; at += static_cast<std::size_t>(recordSize_))
                records_.push_back(start + kBlockHeaderSize + at);
            if (records_.size() > expected) break;
        }
        block = U16(start);
    }
    if (records_.size() != expected)
        Fail("the header gives " + std::to_string(expected) + " records, the data blocks hold " +
             std::to_string(records_.size()));
}

const std::uint8_t* TParadoxTable::FieldBytes(std::size_t record, int field) const {
    return reinterpret_cast<const std::uint8_t*>(bytes_.data()) + records_.at(record) +
           fields_.at(static_cast<std::size_t>(field)).Offset;
}

std::string TParadoxTable::ToAnsi(std::string_view bytes, std::size_t record, const TParadoxField& field) {
    std::string ansi;
    if (!text_->ToAnsi(bytes, ansi))
        Fail(Where(record, field.Name) + "the text has a character that Panelvault cannot keep (code page " +
             std::to_string(codePage_) + ")");
    return ansi;
}

std::string TParadoxTable::Where(std::size_t record, const std::string& field) {
    return "record " + std::to_string(record + 1) + ", field '" + field + "': ";
}

std::optional<std::string> TParadoxTable::Alpha(std::size_t record, int field) {
    const TParadoxField& description = fields_.at(static_cast<std::size_t>(field));
    const std::string_view bytes = AlphaBytes(FieldBytes(record, field), static_cast<std::size_t>(description.Width));
    if (bytes.empty()) return std::nullopt;
    return ToAnsi(bytes, record, description);
}

std::optional<std::string> TParadoxTable::Memo(std::size_t record, int field) {
    const TParadoxField& description = fields_.at(static_cast<std::size_t>(field));
    const std::uint8_t* bytes = FieldBytes(record, field);
    const auto width = static_cast<std::size_t>(description.Width);
    if (IsBlank(bytes, width)) return std::nullopt;
    const TMemoPointer pointer = DecodeMemoPointer(bytes, width);
    if (pointer.Length == 0) return std::nullopt;
    const std::string_view leader(reinterpret_cast<const char*>(bytes), width - kMemoPointerSize);
    std::string value;
    if (pointer.Length <= leader.size()) value.assign(leader.substr(0, pointer.Length));
    else value = MemoFile().Read(pointer);
    // Plain and formatted memos are text; the other kinds are bytes.
    if (description.Code == TFieldCode::Memo || description.Code == TFieldCode::FormattedMemo)
        return ToAnsi(value, record, description);
    return value;
}

const TParadoxMemoFile& TParadoxTable::MemoFile() {
    if (memo_ == nullptr) {
        std::string memoPath = path_;
        const std::size_t dot = memoPath.find_last_of('.');
        const std::size_t slash = memoPath.find_last_of('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) memoPath.resize(dot);
        memo_ = std::make_unique<TParadoxMemoFile>(memoPath + ".MB");
    }
    return *memo_;
}

void TParadoxTable::CheckMemoPointers() {
    for (std::size_t record = 0; record < records_.size(); ++record)
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const TParadoxField& field = fields_[i];
            if (!IsMemoKind(field.Code)) continue;
            const std::uint8_t* bytes = FieldBytes(record, static_cast<int>(i));
            const auto width = static_cast<std::size_t>(field.Width);
            if (IsBlank(bytes, width)) continue;
            const TMemoPointer pointer = DecodeMemoPointer(bytes, width);
            if (pointer.Length > width - kMemoPointerSize) MemoFile().Locate(pointer);
        }
}

TParadoxMemoFile::TParadoxMemoFile(const std::string& path) : path_(os::ResolveName(path)) {
    bytes_ = ReadWhole(path_, "memo file");
    if (bytes_.empty() || static_cast<std::uint8_t>(bytes_[0]) != kMemoHeaderBlock)
        Fail("this is not a memo file");
}

void TParadoxMemoFile::Fail(const std::string& what) const { throw EParadoxError(path_ + ": " + what); }

std::string TParadoxMemoFile::Read(const TMemoPointer& pointer) const { return std::string(Locate(pointer)); }

std::string_view TParadoxMemoFile::Locate(const TMemoPointer& pointer) const {
    const std::size_t slot = pointer.Offset & 0xFF;
    const std::size_t block = pointer.Offset & ~std::uint32_t{0xFF};
    const std::size_t size = bytes_.size();
    auto byte = [this](std::size_t at) { return static_cast<std::uint8_t>(bytes_[at]); };
    auto u16 = [&byte](std::size_t at) { return static_cast<std::size_t>(byte(at) | byte(at + 1) << 8); };
    if (block == 0 || block % kMemoChunk != 0 || block >= size)
        Fail("a memo pointer (" + std::to_string(pointer.Offset) + ") lies outside the file");
    std::size_t start = 0;
    std::size_t length = 0;
    if (slot == kMemoOwnBlockSlot) {
        if (block + kMemoSingleHeader > size || byte(block) != kMemoSingleBlock)
            Fail("a memo pointer (" + std::to_string(pointer.Offset) + ") names no memo block");
        const std::size_t chunks = u16(block + 1);
        length = u16(block + 3) | u16(block + 5) << 16;
        start = block + kMemoSingleHeader;
        if (chunks == 0 || length + kMemoSingleHeader > chunks * kMemoChunk)
            Fail("the memo block at " + std::to_string(block) + " is damaged");
    } else {
        if (slot >= static_cast<std::size_t>(kMemoSlots) || block + kMemoChunk > size ||
            byte(block) != kMemoSharedBlock)
            Fail("a memo pointer (" + std::to_string(pointer.Offset) + ") names no memo slot");
        const std::size_t entry = block + kMemoSlotsAt + slot * kMemoSlotSize;
        const std::size_t paragraphs = byte(entry + 1);
        if (paragraphs == 0)
            Fail("memo slot " + std::to_string(slot) + " of the block at " + std::to_string(block) + " is empty");
        start = block + byte(entry) * kMemoParagraph;
        if (start < block + kMemoSlotsAt + kMemoSlots * kMemoSlotSize || start + paragraphs * kMemoParagraph > block + kMemoChunk)
            Fail("memo slot " + std::to_string(slot) + " of the block at " + std::to_string(block) + " is damaged");
        // Writers disagree on the slot's count of bytes in its last
        // paragraph (1 to 16, or 0 for a full one), so the pointer's length
        // is taken as long as the slot's paragraphs hold it.
        if (pointer.Length > paragraphs * kMemoParagraph)
            Fail("a memo of " + std::to_string(pointer.Length) + " bytes finds " +
                 std::to_string(paragraphs * kMemoParagraph) + " bytes in memo slot " + std::to_string(slot) +
                 " of the block at " + std::to_string(block));
        length = pointer.Length;
    }
    if (length != pointer.Length)
        Fail("a memo of " + std::to_string(pointer.Length) + " bytes finds " + std::to_string(length) +
             " bytes in its block");
    if (start + length > size) Fail("a memo runs past the end of the file");
    return std::string_view(bytes_).substr(start, length);
}

}  // namespace paradox
