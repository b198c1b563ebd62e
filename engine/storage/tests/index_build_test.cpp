// Indexes built from their keys sorted in memory: a repair leaves the very
// index file that adding the keys one by one in key order gives, writes no
// record it did not change, and writes each index page about once at any
// size; an index added to a table and a full rebuild's new table do too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/storage/index/index_file.h"
#include "platform/os/file_system.h"

namespace vantrel {
namespace {

// Bytes written per file name (lower case) while counting.
std::map<std::string, std::int64_t> written;

void CountWrites(const std::string& path, std::int64_t bytes) {
    std::string name = std::filesystem::path(path).filename().string();
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    written[name] += bytes;
}

class TCountedWrites {
public:
    TCountedWrites() {
        written.clear();
        os::SetWriteCounter(&CountWrites);
    }
    ~TCountedWrites() { os::SetWriteCounter(nullptr); }
    TCountedWrites(const TCountedWrites&) = delete;
    TCountedWrites& operator=(const TCountedWrites&) = delete;
};

// A table of one shape: its fields, its indexes and how record n fills it.
struct TShape {
    const char* Name;
    std::vector<TFieldDescriptor> Fields;
    std::vector<TIndexDescriptor> Indexes;  // the primary first
    std::int32_t Records;
    std::function<void(std::int32_t n, const std::vector<TFieldDescriptor>& fields, std::uint8_t* record)> Values;
};

void PutString(const TFieldDescriptor& d, std::uint8_t* record, const std::string& text) {
    record[d.Offset] = 1;
    std::memcpy(record + d.Offset + 1, text.data(), std::min<std::size_t>(text.size(), d.PhysicalSize));
}

template <class T>
void PutValue(const TFieldDescriptor& d, std::uint8_t* record, T value) {
    record[d.Offset] = 1;
    std::memcpy(record + d.Offset + 1, &value, sizeof value);
}

class IndexBuild : public CursorTest {
protected:
    void Create(const TShape& shape, const std::string& table = "shape") {
        TDataCursor& c = NewCursor(table);
        c.SetExclusive(true);
        std::vector<TFieldDescriptor> fields = shape.Fields;
        std::vector<TIndexDescriptor> indexes = shape.Indexes;
        c.CreateTable({.BlobBlockSize = 512, .FieldCount = static_cast<std::int32_t>(fields.size()),
                       .Fields = fields.data(), .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                       .Indexes = indexes.data(), .Overwrite = true});
    }

    // Records 0 .. Records - 1 of the shape, added in this order.
    void Fill(const TShape& shape, const std::vector<std::int32_t>& order, const std::string& table = "shape") {
        TDataCursor& c = NewCursor(table);
        c.SetExclusive(true);
        c.Open();
        std::vector<TFieldDescriptor> fields;
        for (std::int32_t f = 1; f <= c.GetFieldCount(); ++f) {
            TFieldDescriptor d{};
            c.GetFieldDesc(f, d);
            fields.push_back(d);
        }
        for (const std::int32_t n : order) {
            std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()), 0);
            shape.Values(n, fields, record.data());
            c.InsertRecord(record.data(), false);
        }
        c.Close(false);
    }

    static std::vector<std::int32_t> InOrder(std::int32_t count) {
        std::vector<std::int32_t> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        return order;
    }

    static std::vector<std::int32_t> Shuffled(std::int32_t count) {
        std::vector<std::int32_t> order = InOrder(count);
        std::uint64_t state = 12345;
        for (std::size_t i = order.size() - 1; i > 0; --i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            std::swap(order[i], order[static_cast<std::size_t>((state >> 33) % (i + 1))]);
        }
        return order;
    }


    void Repair(const std::string& table = "shape") {
        TDataCursor& c = NewCursor(table);
        c.SetExclusive(true);
        c.VerifyTable();
    }

    std::int64_t FileSize(const std::string& name) const {
        return static_cast<std::int64_t>(std::filesystem::file_size(dir_.Path(name)));
    }

    // A full rebuild of the shape's table: its fields with a new integer
    // field after them, and the indexes given (the shape's own by default).
    // The new table is made in the session's private directory.
    void AddFieldByRebuild(const TShape& shape, std::vector<TIndexDescriptor> indexes = {},
                           const std::string& table = "shape") {
        std::filesystem::create_directories(dir_.Path("private"));
        session_->SetPrivateDir(dir_.Path("private"));
        if (indexes.empty()) indexes = shape.Indexes;
        TDataCursor& c = NewCursor(table);
        c.SetExclusive(true);
        c.Open();
        std::vector<TFieldDescriptor> fields(static_cast<std::size_t>(c.GetFieldCount()));
        for (std::size_t i = 0; i < fields.size(); ++i) c.GetTableFieldDesc(static_cast<std::int32_t>(i + 1), fields[i]);
        c.Close(false);
        for (TFieldDescriptor& d : fields) std::memset(d.Reserved, 0, sizeof d.Reserved);
        fields.push_back(MakeField(static_cast<std::uint16_t>(fields.size() + 1), "Added", eftInteger));
        c.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                      .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                      .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                      .AllowNoPrimaryIndex = true, .LastAutoInc = -1, .NoBackup = true});
    }

    // Bytes written to every index file, whatever its name.
    static std::int64_t IndexBytesWritten() {
        std::int64_t bytes = 0;
        for (const auto& [name, count] : written) {
            if (name.ends_with(".idx")) bytes += count;
        }
        return bytes;
    }
};

enum : std::uint16_t { kId = 1, kName = 2, kCode = 3, kPrice = 4, kWide = 5, kNotes = 6 };

// Records in the key order of every index: names rising (in alternating
// letter case), codes rising with many equal, prices falling under a
// descending index, wide texts rising.
TShape KeyOrderShape(const char* name, std::int32_t records, std::uint8_t nameCompression) {
    TShape shape{name,
                 {MakeField(kId, "ID", eftInteger, 0, efsAutoIncrement), MakeField(kName, "Name", eftString, 60),
                  MakeField(kCode, "Code", eftInteger), MakeField(kPrice, "Price", eftFloat),
                  MakeField(kWide, "Wide", eftString, 200)},
                 {MakeIndex("", {kId}, true), MakeIndex("ByName", {kName}, false, true),
                  MakeIndex("ByCode", {kCode}), MakeIndex("ByPrice", {kPrice}, false, false, true),
                  MakeIndex("ByWide", {kWide, kCode}, true)},
                 records,
                 [](std::int32_t n, const std::vector<TFieldDescriptor>& f, std::uint8_t* record) {
                     char text[32];
                     std::snprintf(text, sizeof text, "%s %06d", n % 2 ? "TITLE" : "title", n);
                     PutString(f[kName - 1], record, text);
                     PutValue<std::int32_t>(f[kCode - 1], record, n / 7);
                     PutValue<double>(f[kPrice - 1], record, 5000.0 - n * 0.25);
                     PutString(f[kWide - 1], record, "A long shared prefix of many titles, number " + std::to_string(100000 + n));
                 }};
    shape.Indexes[1].Compression = nameCompression;
    shape.Indexes[4].Compression = kCompressBoth;
    return shape;
}

// The same records in the same physical order give the same index file as
// the repair that added every key one by one (digests of that output):
// keys of several types, duplicates, case-insensitive, descending and
// compressed indexes, from one leaf to several levels. The data file is
// not written at all.
TEST_F(IndexBuild, ARepairGivesTheFileOfKeysAddedOneByOne) {
    struct TCase {
        TShape Shape;
        std::uint64_t Index;
    } cases[] = {
        {KeyOrderShape("one leaf each", 12, kCompressNone), 0x6b61ac9671a4d156u},
        {KeyOrderShape("several levels", 1000, kCompressNone), 0xfa2581c9987c2507u},
        {KeyOrderShape("several levels, compressed", 1000, kCompressBoth), 0x6432efd8c5247ad8u},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Shape.Name);
        Create(test.Shape);
        Fill(test.Shape, InOrder(test.Shape.Records));
        const std::uint64_t data = Digest("shape.DAT");
        {
            TCountedWrites counting;
            Repair();
            EXPECT_LE(written["shape.dat"], 4096) << "headers only";
        }
        EXPECT_EQ(Digest("shape.IDX"), test.Index) << std::hex << Digest("shape.IDX");
        EXPECT_EQ(Digest("shape.DAT"), data);
    }
}

// Records out of key order: reversed, shuffled, and in key order but for
// late additions (every ninth record moved to the end). Each index is made
// from its keys in key order, whatever order they were gathered in
// (digests of the files the repair made from keys sorted whole).
TEST_F(IndexBuild, RecordsOutOfKeyOrderGiveTheFilesOfTheirSortedKeys) {
    const TShape shape = KeyOrderShape("out of order", 1000, kCompressBoth);
    std::vector<std::int32_t> reversed = InOrder(shape.Records);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<std::int32_t> late;
    for (std::int32_t n = 0; n < shape.Records; ++n)
        if (n % 9 != 4) late.push_back(n);
    for (std::int32_t n = 4; n < shape.Records; n += 9) late.push_back(n);
    struct TCase {
        const char* Name;
        std::vector<std::int32_t> Order;
        std::uint64_t Index;
    } cases[] = {
        {"reversed", reversed, 0xd796c5c0fea32655u},
        {"shuffled", Shuffled(shape.Records), 0x279388fa2433972bu},
        {"late additions", late, 0xec95eaba580ea659u},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Create(shape);
        Fill(shape, test.Order);
        Repair();
        EXPECT_EQ(Digest("shape.IDX"), test.Index) << std::hex << Digest("shape.IDX");
    }
}

// A full rebuild (a field added) copies the records into a new table and
// makes its indexes: the same records in the same physical order give the
// same files as copying them one by one with every key added at once
// (digests of that output). A unique index made of keys that repeat refuses
// the later records, which take no slot in the new data file, in key order
// or not; the index file is compared where the records are in key order.
TEST_F(IndexBuild, ARebuildGivesTheFilesOfRecordsCopiedOneByOne) {
    struct TCase {
        TShape Shape;
        bool Shuffle;
        bool UniqueCodes;
        std::uint64_t Data;
        std::uint64_t Index;  // 0: not compared
    } cases[] = {
        {KeyOrderShape("one leaf each", 12, kCompressNone), false, false, 0xd22edccff07c3bdeu, 0xd63dcbfa4fdf01cbu},
        {KeyOrderShape("several levels", 1000, kCompressNone), false, false, 0xe89e52b61eca57aau,
         0xeb96b03fbc3cd08eu},
        {KeyOrderShape("several levels, compressed", 1000, kCompressBoth), false, false, 0xe89e52b61eca57aau,
         0xe9268cf331f025b9u},
        {KeyOrderShape("codes made unique", 1000, kCompressNone), false, true, 0x6a0941237c77588au,
         0x64cc76e222b0ad7fu},
        {KeyOrderShape("codes made unique, no key order", 1000, kCompressNone), true, true,
         0x42e6ce60a6d9b2f3u, 0},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Shape.Name);
        Create(test.Shape);
        Fill(test.Shape, test.Shuffle ? Shuffled(test.Shape.Records) : InOrder(test.Shape.Records));
        std::vector<TIndexDescriptor> indexes = test.Shape.Indexes;
        if (test.UniqueCodes) indexes[2].Unique = 1;
        AddFieldByRebuild(test.Shape, indexes);
        EXPECT_EQ(Digest("shape.DAT"), test.Data) << std::hex << Digest("shape.DAT");
        if (test.Index != 0) {
            EXPECT_EQ(Digest("shape.IDX"), test.Index) << std::hex << Digest("shape.IDX");
        }
        TDataCursor& c = NewCursor("shape");
        c.Open();
        EXPECT_EQ(c.GetRecordCount(), test.UniqueCodes ? (test.Shape.Records + 6) / 7 : test.Shape.Records);
        c.Close(false);
    }
}

// Issues of the fixture's table, one in three with notes (a memo), in no
// title order. A repair of the intact table changes no record, and writes
// none: the data file and its journal see the headers only.
TEST_F(IndexBuild, ARepairOfAnIntactTableWithMemosWritesNoRecord) {
    CreateIssues();
    TDataCursor& c = NewCursor();
    c.SetExclusive(true);
    c.Open();
    for (std::int32_t n : Shuffled(600)) {
        std::vector<std::uint8_t> record =
            IssueRecord(c, {"Title " + std::to_string(n % 53), "Pub", n, 1.5 + n});
        if (n % 3 == 0) {
            const std::string memo = "Notes on issue " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 700), '.');
            ASSERT_EQ(c.OpenBlob(fNotes, record.data(), 2, false, true), 0);
            ASSERT_EQ(c.WriteBlob(fNotes, record.data(), 0, memo.data(), static_cast<std::int32_t>(memo.size()), false), 0);
        }
        c.InsertRecord(record.data(), false);
    }
    c.Close(false);
    const std::uint64_t data = Digest("comic.DAT");
    std::int64_t recordLength = 0;
    {
        TDataCursor& sized = NewCursor();
        sized.Open();
        recordLength = sized.RecordSize();
        sized.Close(false);
    }
    const std::int64_t recordsStart = FileSize("comic.DAT") - 600 * recordLength;
    {
        TCountedWrites counting;
        Repair("comic");
        EXPECT_LE(written["comic.dat"], recordsStart) << "the header and descriptors only";
        // The originals of the index file it builds again and of headers.
        EXPECT_LE(written["comic.jnl"], FileSize("comic.IDX") + 4 * 4096);
    }
    EXPECT_EQ(Digest("comic.DAT"), data);
    TDataCursor& check = NewCursor();
    check.Open();
    EXPECT_EQ(check.GetRecordCount(), 600);
    check.Close(false);
}

// Five wide indexes (keys of about 500 bytes, a few to a page) over records
// in no key order: more than 4,096 index pages, past what the index
// file's caches keep. A repair, an index added to the table and a full
// rebuild write each page of what they build a bounded number of times.
TEST_F(IndexBuild, LargeIndexesAreWrittenAboutOncePerPage) {
    enum : std::uint16_t { kA = 2, kB = 3, kC = 4 };
    TShape shape{"wide",
                 {MakeField(kId, "ID", eftInteger, 0, efsAutoIncrement), MakeField(kA, "A", eftString, 250),
                  MakeField(kB, "B", eftString, 250), MakeField(kC, "C", eftString, 250)},
                 {MakeIndex("", {kId}, true), MakeIndex("AB", {kA, kB}), MakeIndex("BA", {kB, kA}),
                  MakeIndex("AC", {kA, kC}), MakeIndex("CB", {kC, kB})},
                 3600,
                 [](std::int32_t n, const std::vector<TFieldDescriptor>& f, std::uint8_t* record) {
                     const std::string tail(200, 'x');
                     PutString(f[kA - 1], record, "a" + std::to_string(100000 + n) + tail);
                     PutString(f[kB - 1], record, "b" + std::to_string(100000 + (n * 7919) % 3600) + tail);
                     PutString(f[kC - 1], record, "c" + std::to_string(100000 + (n * 104729) % 3600) + tail);
                 }};
    Create(shape);
    Fill(shape, Shuffled(shape.Records));
    {
        TCountedWrites counting;
        Repair();
        const std::int64_t size = FileSize("shape.IDX");
        ASSERT_GT(size / kIndexPageSize, 4096) << "past the caches";
        EXPECT_LE(written["shape.idx"], size + size / 4) << "the repair, a file of " << size << " bytes";
    }
    TDataCursor& c = NewCursor("shape");
    c.SetExclusive(true);
    c.Open();
    c.DeleteIndex("CB", true);
    const std::int64_t before = FileSize("shape.IDX");
    TIndexDescriptor added = MakeIndex("CA", {kC, kA});
    {
        TCountedWrites counting;
        c.AddIndex(added);
        c.Close(false);
        const std::int64_t grown = FileSize("shape.IDX") - before;
        EXPECT_LE(written["shape.idx"], 2 * (grown + 1024 * kIndexPageSize)) << "an index of " << grown << " bytes";
    }
    {
        TCountedWrites counting;
        AddFieldByRebuild(shape);
        const std::int64_t size = FileSize("shape.IDX");
        ASSERT_GT(size / kIndexPageSize, 4096) << "past the caches";
        EXPECT_LE(IndexBytesWritten(), size + size / 4) << "a rebuild, a file of " << size << " bytes";
    }
    TDataCursor& rebuilt = NewCursor("shape");
    rebuilt.Open();
    EXPECT_EQ(rebuilt.GetRecordCount(), shape.Records);
    rebuilt.Close(false);
}

}  // namespace
}  // namespace vantrel
