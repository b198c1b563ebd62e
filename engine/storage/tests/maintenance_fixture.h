/*
 * Test fixture built on the cursor fixture: each test starts with a private directory set on the
 * session and the table created. Helpers edit table files byte by byte at offsets from the
 * constants at the end, then check the result through cursors. Repair runs an exclusive verify and
 * returns its log lines, which HasLine searches. WriteNotes, ReadNotes and Titles go through fresh
 * cursors and read the first record's notes blob or every title.
 */
#pragma once
// The issues table of the cursor tests, filled and then damaged or
// restructured: raw edits of its files and the verify log collected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace vantrel {

class MaintenanceTest : public CursorTest {
protected:
    void SetUp() override {
        // Runs first, since dir_ and session_ below belong to the base fixture.
        CursorTest::SetUp();
        // Restructures build their new tables here.
        std::filesystem::create_directories(dir_.Path("private"));
        session_->SetPrivateDir(dir_.Path("private"));
        CreateIssues();
    }

    std::string FilePath(const std::string& ext) const { return dir_.Path("comic" + ext); }

    // Overwrites bytes of a table file at offset.
    void Patch(const std::string& ext, std::int64_t offset, const void* bytes, std::size_t count) const {
        // Opened for both reading and writing so the file's other bytes are kept; out mode alone
        // would truncate it.
        std::fstream f(FilePath(ext), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    }
    template <class T>
    void PatchValue(const std::string& ext, std::int64_t offset, T value) const {
        // Writes the value's sizeof bytes in host byte order, for example four bytes for a
        // std::int32_t.
        Patch(ext, offset, &value, sizeof value);
    }
    template <class T>
    T ReadValue(const std::string& ext, std::int64_t offset) const {
        std::ifstream f(FilePath(ext), std::ios::binary);
        f.seekg(offset);
        // Value-initialised, so any bytes the read does not reach stay zero.
        T value{};
        f.read(reinterpret_cast<char*>(&value), sizeof value);
        return value;
    }
    void Append(const std::string& ext, std::size_t count) const {
        // Append mode grows the file by count bytes of 'x' past its current end.
        std::ofstream f(FilePath(ext), std::ios::app | std::ios::binary);
        f << std::string(count, 'x');
    }

    // The lines a repair of the table writes.
    std::vector<std::string> Repair() {
        std::vector<std::string> lines;
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        // The non-capturing lambda converts to a plain function pointer; the context pointer
        // carries the vector, which outlives VerifyTable because it is local to this call.
        c.SetVerifyLogCallback(&lines, [](void* context, const std::string& line) {
            static_cast<std::vector<std::string>*>(context)->push_back(line);
        });
        c.VerifyTable();
        return lines;
    }

    static bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
        // A line counts only when it matches in full.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The notes text of the first record, written or read through a cursor
    // (the field found by its name, wherever a restructure put it).
    static void WriteNotes(TDataCursor& c, const std::string& text) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        c.First();
        // An ASSERT failure here returns only from this helper; the calling test keeps running.
        ASSERT_EQ(c.Next(r.data()), 0);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        ASSERT_EQ(c.OpenBlob(fNotes, r.data(), 2, false, true), 0);
        ASSERT_EQ(c.WriteBlob(fNotes, r.data(), 0, text.data(), static_cast<std::int32_t>(text.size()), false), 0);
        c.ModifyRecord(r.data(), true, false);
    }
    std::string ReadNotes(const std::string& table = "comic") {
        TDataCursor& c = NewCursor(table);
        c.Open();
        TFieldDescriptor notes{};
        c.FindFieldDesc("Notes", notes);
        const std::int32_t field = notes.FieldNumber;
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        EXPECT_EQ(c.Next(r.data()), 0);
        std::int32_t size = 0;
        EXPECT_EQ(c.OpenBlob(field, r.data(), 1, false, true), 0);
        // The string is sized to the blob's reported size, and the read below asks for exactly
        // that many bytes.
        c.GetBlobSize(field, r.data(), size, false);
        std::string text(static_cast<std::size_t>(size), '\0');
        std::int32_t n = 0;
        c.ReadBlob(field, r.data(), 0, text.data(), size, n, false);
        c.FreeBlob(field, r.data(), false);
        c.Close(false);
        return text;
    }

    // Titles in primary-key order, read through a new shared cursor.
    std::vector<std::string> Titles() {
        TDataCursor& c = NewCursor();
        c.Open();
        std::vector<std::string> titles;
        TFieldDescriptor d{};
        c.GetFieldDescByNumber(fTitle, d);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        c.First();
        while (c.Next(record.data()) == 0) {
            // The title is taken from one byte past the field's offset, up to the first zero byte.
            titles.emplace_back(reinterpret_cast<const char*>(&record[d.Offset + 1u]));
        }
        // The count the table reports must equal the number of records walked.
        EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(titles.size()));
        c.Close(false);
        return titles;
    }
};

// Offsets in the table files.
inline constexpr std::int64_t kDataVersionAt = 8;
inline constexpr std::int64_t kNextRecordAt = 13;
inline constexpr std::int64_t kLastRecordIdAt = 17;
inline constexpr std::int64_t kRecordLengthAt = 21;
inline constexpr std::int64_t kBlobFieldCountAt = 25;
// Positions start at 1: DescriptorAt(1) is 127 and DescriptorAt(2) is 127 + 768 = 895.
inline constexpr std::int64_t DescriptorAt(int position) { return 127 + (position - 1) * 768; }
// Slots start at 0: SlotAt(0) is 14 and SlotAt(2) is 14 + 240 = 254.
inline constexpr std::int64_t SlotAt(int slot) { return 14 + slot * 120; }

}  // namespace vantrel
