#pragma once
// TParadoxTable: one old Paradox table, read whole and checked before any
// value is used: its header (level, block size, record size, code page),
// its field descriptors, the chain of its data blocks (the table's own
// order; a keyed table keeps its records in key order along the chain) and
// the records found there. Its memo file (the same name with ".MB") is read
// when a value needs it. The index files are not read. Nothing is ever
// written to either file.
//
// Every size, count, block number, pointer and length is checked against
// the file first; a damaged or password-protected file raises EParadoxError
// naming the file, and nothing is kept of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/paradox/code_page_text.h"
#include "converter/paradox/field_values.h"
#include "converter/paradox/paradox_format.h"
#include "platform/rtl/exception.h"

namespace paradox {

class EParadoxError : public rtl::EDatabaseError {
public:
    using rtl::EDatabaseError::EDatabaseError;
};

struct TParadoxField {
    std::string Name;  // Windows-1252, as every engine name
    TFieldCode Code = TFieldCode::Alpha;
    int Size = 0;    // the descriptor's size byte (decimals of a BCD field)
    int Width = 0;   // bytes in the record
    int Offset = 0;  // from the start of the record
};

class TParadoxMemoFile;

class TParadoxTable {
public:
    // Reads and checks the data file `path` (found without regard to case).
    explicit TParadoxTable(const std::string& path);
    ~TParadoxTable();
    TParadoxTable(const TParadoxTable&) = delete;
    TParadoxTable& operator=(const TParadoxTable&) = delete;

    const std::string& Path() const { return path_; }
    std::uint8_t FileVersion() const { return fileVersion_; }
    // 30, 35, 40, 50 or 70.
    int Level() const { return level_; }
    bool Keyed() const { return keyed_; }
    int BlockSize() const { return blockSize_; }
    int RecordSize() const { return recordSize_; }
    int CodePage() const { return codePage_; }
    const std::vector<TParadoxField>& Fields() const { return fields_; }

    std::size_t RecordCount() const { return records_.size(); }
    // The bytes of one field of a record, Width of them.
    const std::uint8_t* FieldBytes(std::size_t record, int field) const;

    // An alpha field's text in Windows-1252; nothing when blank. Raises
    // when the text has no Windows-1252 form.
    std::optional<std::string> Alpha(std::size_t record, int field);
    // A memo-kind field's whole value (plain and formatted memos converted
    // to Windows-1252, the binary kinds as stored); nothing when blank.
    std::optional<std::string> Memo(std::size_t record, int field);
    // Checks every memo pointer of every record against the memo file (read
    // when a value lies in it), so that damage there shows before the
    // table's values are used. Raises EParadoxError naming the file.
    void CheckMemoPointers();

    [[noreturn]] void Fail(const std::string& what) const;
    // "record 3, field 'Books': ", the start of an error about one value;
    // records counted from 1 in the table's order.
    static std::string Where(std::size_t record, const std::string& field);

private:
    void ReadHeader();
    void ReadFields(std::size_t at, std::size_t count);
    void ReadBlocks();
    std::uint16_t U16(std::size_t at) const;
    std::uint32_t U32(std::size_t at) const;
    std::string ToAnsi(std::string_view bytes, std::size_t record, const TParadoxField& field);
    const TParadoxMemoFile& MemoFile();

    std::string path_;
    std::string bytes_;  // the whole data file
    std::uint8_t fileVersion_ = 0;
    int level_ = 0;
    bool keyed_ = false;
    int blockSize_ = 0;
    int recordSize_ = 0;
    int headerSize_ = 0;
    int codePage_ = 437;
    std::vector<TParadoxField> fields_;
    std::vector<std::size_t> records_;  // offsets in bytes_, in chain order
    std::unique_ptr<TCodePageText> text_;
    std::unique_ptr<TParadoxMemoFile> memo_;  // read at the first memo value
};

// The memo file of a table: read whole, every block checked as it is used.
class TParadoxMemoFile {
public:
    // Raises EParadoxError when the file is missing or unreadable.
    explicit TParadoxMemoFile(const std::string& path);

    const std::string& Path() const { return path_; }
    // The value a pointer names (one longer than the record's leader).
    std::string Read(const TMemoPointer& pointer) const;
    // The same, where it lies in the file; raises as Read does.
    std::string_view Locate(const TMemoPointer& pointer) const;

private:
    [[noreturn]] void Fail(const std::string& what) const;

    std::string path_;
    std::string bytes_;
};

}  // namespace paradox
