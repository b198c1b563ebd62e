#pragma once
// The layout of the previous version's Paradox data (.DB) and memo (.MB)
// files, as far as the converter reads them: where the header keeps each
// value, the field type codes, and the memo blocks. Header values are
// little-endian; the values inside records are big-endian with their sign
// bit turned (see field_values.h).
#include <cstdint>

namespace paradox {

// --- data file header (offsets from the start of the file)
inline constexpr std::size_t kRecordSizeAt = 0x00;       // u16
inline constexpr std::size_t kHeaderSizeAt = 0x02;       // u16
inline constexpr std::size_t kFileTypeAt = 0x04;         // u8
inline constexpr std::size_t kBlockSizeKbAt = 0x05;      // u8, block size in KB
inline constexpr std::size_t kRecordCountAt = 0x06;      // u32
inline constexpr std::size_t kBlocksInUseAt = 0x0A;      // u16
inline constexpr std::size_t kFileBlocksAt = 0x0C;       // u16
inline constexpr std::size_t kFirstBlockAt = 0x0E;       // u16
inline constexpr std::size_t kLastBlockAt = 0x10;        // u16
inline constexpr std::size_t kFieldCountAt = 0x21;       // u16
inline constexpr std::size_t kKeyFieldCountAt = 0x23;    // u16
inline constexpr std::size_t kEncryptionAt = 0x25;       // u32, non-zero: password-protected
inline constexpr std::size_t kSortOrderAt = 0x29;        // u8
inline constexpr std::size_t kFileVersionAt = 0x39;      // u8, the table level
inline constexpr std::size_t kAutoIncrementAt = 0x49;    // u32
// Level 4 and later tables carry a second part of the header.
inline constexpr std::size_t kEncryption2At = 0x5C;      // u32
inline constexpr std::size_t kCodePageAt = 0x6A;         // u16
// Where the field descriptors (type, size byte pairs) begin.
inline constexpr std::size_t kFieldsAtLevel3 = 0x58;
inline constexpr std::size_t kFieldsAtLevel4 = 0x78;
// The table name that follows the field-name pointers: its fixed length.
inline constexpr std::size_t kTableNameLength = 79;
inline constexpr std::size_t kTableNameLengthLevel7 = 261;

// File types of a data file.
inline constexpr std::uint8_t kKeyedTable = 0;
inline constexpr std::uint8_t kUnkeyedTable = 2;

// File version bytes: 3 is level 3.0, 4 level 3.5, 5 to 9 level 4, 10 and
// 11 level 5, 12 level 7.
inline constexpr std::uint8_t kVersion30 = 3;
inline constexpr std::uint8_t kVersion35 = 4;
inline constexpr std::uint8_t kVersion40 = 5;
inline constexpr std::uint8_t kVersion50 = 10;
inline constexpr std::uint8_t kVersion70 = 12;

// Block sizes the header may give, in KB.
inline constexpr std::uint8_t kBlockSizesKb[] = {1, 2, 3, 4, 8, 16, 32};

// Each data block starts with the number of the next and of the previous
// block in the chain (0: none) and the offset of its last record (negative
// when the block is empty).
inline constexpr std::size_t kBlockHeaderSize = 6;

// --- field type codes
enum class TFieldCode : std::uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Money = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Binary = 0x0D,
    FormattedMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoIncrement = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

// The kinds whose value lies behind a memo pointer.
inline bool IsMemoKind(TFieldCode code) {
    return code == TFieldCode::Memo || code == TFieldCode::Binary || code == TFieldCode::FormattedMemo ||
           code == TFieldCode::Ole || code == TFieldCode::Graphic;
}

// A BCD value takes 17 bytes in the record whatever its size byte says (that
// byte is the number of decimals).
inline constexpr int kBcdWidth = 17;
inline constexpr int kBcdMaxDecimals = 32;
// A memo-kind field ends in a 10-byte pointer: u32 memo-file offset, u32
// length, u16 modification number; the bytes before it are the leader, the
// start of the value kept in the record.
inline constexpr int kMemoPointerSize = 10;
inline constexpr int kMaxLeader = 240;

// --- memo file
inline constexpr std::size_t kMemoChunk = 4096;        // blocks are multiples of this
inline constexpr std::uint8_t kMemoHeaderBlock = 0;
inline constexpr std::uint8_t kMemoSingleBlock = 2;    // one value in a block of its own
inline constexpr std::uint8_t kMemoSharedBlock = 3;    // up to 64 small values
// The low byte of a memo pointer's offset: the slot in a shared block, or
// this value for a block of its own.
inline constexpr std::uint8_t kMemoOwnBlockSlot = 0xFF;
// A block of its own: type, u16 number of 4 KB chunks, u32 length, u16
// modification number, then the value.
inline constexpr std::size_t kMemoSingleHeader = 9;
// A shared block: 12 header bytes, then 64 slots of 5 bytes: u8 offset in
// 16-byte paragraphs, u8 paragraphs used, u16 modification number, u8 bytes
// used of the last paragraph (1 to 16, or 0 for a full one: writers differ).
inline constexpr std::size_t kMemoSlotsAt = 12;
inline constexpr std::size_t kMemoSlotSize = 5;
inline constexpr int kMemoSlots = 64;
inline constexpr std::size_t kMemoParagraph = 16;

}  // namespace paradox
