// Damaged table files: the first open refuses what the header checks find,
// and a repair brings the table back with the surviving records and a log
// line for every problem it fixed.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>

#include "engine/storage/index/index_file.h"
#include "maintenance_fixture.h"
#include "platform/os/file_system.h"

namespace vantrel {
namespace {

class TableRepair : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        Fill({{"Alpha", "Acme", 1, 1.5}, {"Beta", "Bolt", 2, 2.5}, {"Gamma", "Core", 3, 3.5}});
        recordLength_ = ReadValue<std::uint16_t>(".DAT", kRecordLengthAt);
    }
    std::int64_t RecordAt(int number) const { return DescriptorAt(7) + (number - 1) * recordLength_; }

    std::int64_t recordLength_ = 0;
};

struct TDamageCase {
    const char* Name;
    std::function<void()> Damage;
    int OpenCode;  // of the first open; 0 when it opens
    std::vector<std::string> Lines;
    std::vector<std::string> Titles;  // after the repair, in id order
};

TEST_F(TableRepair, EachDamageIsRefusedOrFoundAndRepaired) {
    const std::vector<std::string> all = {"Alpha", "Beta", "Gamma"};
    const TDamageCase cases[] = {
        {"data file version", [this] { PatchValue<std::uint8_t>(".DAT", kDataVersionAt, 3); }, 12035,
         {}, all},
        {"half a record appended",
         [this] { Append(".DAT", static_cast<std::size_t>(recordLength_ / 2)); }, 8961,
         {"Physical records not aligned on even record size boundaries, error fixed"}, all},
        {"record count", [this] { PatchValue<std::int32_t>(".DAT", kNextRecordAt, 9); }, 8961,
         {"Physical record count not correct, error fixed"}, all},
        {"record length", [this] { PatchValue<std::uint16_t>(".DAT", kRecordLengthAt, 7); }, 8961,
         {"Invalid physical record length in table header, error fixed"}, all},
        {"two fields named alike",
         [this] {
             const char name[] = "\x05title";
             Patch(".DAT", DescriptorAt(fPublisher) + 2, name, 6);
         },
         8961, {"Invalid field name (duplicate) for field Title in table header, error fixed"}, all},
        {"field name starting with a digit",
         [this] {
             const char name[] = "\x04" "9Pub";
             Patch(".DAT", DescriptorAt(fPublisher) + 2, name, 5);
         },
         8961, {"Invalid field name (first character) for field 9Pub in table header, error fixed"}, all},
        {"field offset",
         [this] { PatchValue<std::uint16_t>(".DAT", DescriptorAt(fPublisher) + 90, 12); }, 8961,
         {"Invalid field offset for field Publisher in table header, error fixed"}, all},
        {"physical size that does not fit the type",
         [this] { PatchValue<std::uint8_t>(".DAT", DescriptorAt(fTitle) + 88, 245); }, 8961, {}, all},
        {"stored field marked as an expression column",
         [this] { PatchValue<std::uint8_t>(".DAT", DescriptorAt(fPublisher) + 247, 1); }, 8961,
         {"Invalid expression column flag for field Publisher in table header, error fixed"}, all},
        {"memo without a BLOB field counted",
         [this] { PatchValue<std::int16_t>(".DAT", kBlobFieldCountAt, 0); }, 8961,
         {"Invalid BLOB field count in table header, error fixed"}, all},
        {"index end of pages far below the header",
         [this] { PatchValue<std::int32_t>(".IDX", 9, std::numeric_limits<std::int32_t>::min()); }, 8961, {}, all},
        {"BLOB end of blocks far below the header",
         [this] {
             PatchValue<std::int32_t>(".BLB", 9, 512);
             PatchValue<std::int32_t>(".BLB", 13, std::numeric_limits<std::int32_t>::min());
         },
         8961, {}, all},
        {"index root beyond the pages",
         [this] { PatchValue<std::int32_t>(".IDX", SlotAt(1) + 86, 999 * 4096); }, 8961, {}, all},
        {"index over an unknown field",
         [this] { PatchValue<std::int16_t>(".IDX", SlotAt(2) + 54, 77); }, 8961,
         {"Invalid field number 77 in index ByPrice, field removed from index",
          "Invalid key size of 0 for index ByPrice, error fixed and index removed"},
         all},
        {"record without id",
         [this] {
             PatchValue<std::int32_t>(".DAT", RecordAt(1) + 5, 0);
             PatchValue<std::int32_t>(".DAT", kLastRecordIdAt, 1);
         },
         0,
         {"Logical record ID for physical record # 1 is invalid, error fixed",
          "Invalid next available record ID (auto-increment), error fixed"},
         {"Beta", "Gamma", "Alpha"}},
        {"two records with one key",
         [this] { PatchValue<std::int32_t>(".DAT", RecordAt(3) + 5, 1); }, 0,
         {"Error rebuilding index keys for physical record # 3, error fixed but physical record deleted"},
         {"Alpha", "Beta"}},
    };
    for (const TDamageCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TearDown();
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(FilePath(ext));
        SetUp();
        test.Damage();
        TDataCursor& c = NewCursor();
        EXPECT_EQ(EngineErrorOf([&] { c.Open(); }, "comic.DAT"), test.OpenCode);
        c.Close(false);
        const std::vector<std::string> lines = Repair();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front().rfind("Repair of table comic.DAT started at ", 0), 0u) << lines.front();
        EXPECT_EQ(lines.back().rfind("Repair of table comic.DAT completed at ", 0), 0u) << lines.back();
        const std::vector<std::string> found(lines.begin() + 1, lines.end() - 1);
        EXPECT_EQ(found, test.Lines);
        EXPECT_EQ(Titles(), test.Titles);
        // A second repair finds nothing more.
        EXPECT_EQ(Repair().size(), 2u);
    }
}

// A repair either brings the table back with every record or fails with its
// files byte for byte as they were: a float that is no number (a stray bit,
// another writer) is a key like any other, and a repair that cannot write
// the rebuilt table puts back what it wrote.
class WholeRepair : public TableRepair {
protected:
    void TearDown() override {
        os::SetFaultHook(nullptr);
        TableRepair::TearDown();
    }
    void PatchPrice(int record, double value) {
        TDataCursor& c = NewCursor();
        c.Open();
        TFieldDescriptor price{};
        c.GetFieldDescByNumber(fPrice, price);
        c.Close(false);
        PatchValue<double>(".DAT", RecordAt(record) + price.Offset + 1, value);
    }
    std::string Files() const {
        std::string bytes;
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) bytes += dir_.ReadFile(std::string("comic") + ext) + "|";
        return bytes;
    }
    // Titles along an index, read through a new shared cursor.
    std::vector<std::string> TitlesAlong(const std::string& index) {
        TDataCursor& c = NewCursor();
        c.Open();
        c.SwitchToIndex(index);
        TFieldDescriptor d{};
        c.GetFieldDescByNumber(fTitle, d);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        std::vector<std::string> titles;
        c.First();
        while (c.Next(record.data()) == 0) titles.emplace_back(reinterpret_cast<const char*>(&record[d.Offset + 1u]));
        c.Close(false);
        return titles;
    }

    // The first such operation ("write", "truncate") on the named file (by
    // the end of its path) fails as on a full disk; the ones after it, the
    // undoing among them, go through.
    static inline std::string failingOperation;
    static inline std::string failingFile;
    static int FailFirst(const char* operation, const std::string& path) {
        if (failingFile.empty() || operation != failingOperation || !path.ends_with(failingFile)) return 0;
        failingFile.clear();
        return ENOSPC;
    }
};

TEST_F(WholeRepair, RepairsEveryRecordOrLeavesTheFilesAsTheyWere) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::string> all = {"Alpha", "Beta", "Gamma"};
    struct TCase {
        const char* Name;
        std::function<void()> Damage;
        const char* FailingOperation;  // on FailingFile; nullptr for none
        const char* FailingFile;
        int Code;  // of the repair; 0 when it repairs
        std::vector<std::string> ByPrice;  // after a repair, along the descending price index
    };
    const TCase cases[] = {
        {"a price that is no number", [&] { PatchPrice(2, nan); }, nullptr, nullptr, 0, {"Beta", "Gamma", "Alpha"}},
        {"an infinite price and a negative one that is no number",
         [&] {
             PatchPrice(1, -nan);
             PatchPrice(3, inf);
         },
         nullptr, nullptr, 0, {"Alpha", "Gamma", "Beta"}},
        // Failing at the close, as the repaired table is written.
        {"an index file that cannot be written", [&] { PatchPrice(2, nan); }, "write", "comic.IDX", 9218, {}},
        {"a data file that cannot be written", [&] { PatchValue<std::int32_t>(".DAT", kNextRecordAt, 9); },
         "write", "comic.DAT", 9218, {}},
        {"a BLOB file that cannot be written", [&] { Append(".BLB", 100); }, "write", "comic.BLB", 9218, {}},
        // Failing on the way, the index file emptied already.
        {"half a record that cannot be cut off",
         [&] { Append(".DAT", static_cast<std::size_t>(recordLength_ / 2)); }, "truncate", "comic.DAT", 9218, {}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TearDown();
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(FilePath(ext));
        SetUp();
        test.Damage();
        const std::string before = Files();
        failingOperation = test.FailingOperation ? test.FailingOperation : "";
        failingFile = test.FailingFile ? test.FailingFile : "";
        os::SetFaultHook(&FailFirst);
        int code = 0;
        try {
            Repair();
        } catch (const EVantrelEngineError& e) {
            code = e.GetError(0).ErrorCode;
            EXPECT_NE(e.Message().find("comic."), std::string::npos) << e.Message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an engine error: " << e.what();
            code = -1;
        }
        os::SetFaultHook(nullptr);
        EXPECT_EQ(code, test.Code);
        if (test.Code != 0) {
            EXPECT_TRUE(failingFile.empty()) << "the operation meant to fail was never made";
            EXPECT_TRUE(Files() == before) << "the files changed";
            EXPECT_FALSE(std::filesystem::exists(FilePath(".JNL")));
            // Nothing of the repair is left to reach the files later.
            TDataCursor& c = NewCursor();
            c.SetExclusive(true);
            EngineErrorOf([&] { c.Open(); });
            c.Close(false);
            EXPECT_TRUE(Files() == before) << "the files changed at the next close";
            continue;
        }
        EXPECT_EQ(Titles(), all);
        EXPECT_EQ(TitlesAlong("ByPrice"), test.ByPrice);
        EXPECT_EQ(TitlesAlong("ByTitle"), all);
        // A second repair finds nothing more.
        EXPECT_EQ(Repair().size(), 2u);
    }
}

// A table whose indexes take many times the pages a slot's cache starts
// with: long names (15 keys a leaf) under an uncompressed and a compressed
// index, and a small integer index. Records go in either in key order or
// shuffled, as in a collection kept for years.
class LargeIndexRepair : public CursorTest {
protected:
    enum : std::uint16_t { kId = 1, kName = 2, kCode = 3 };
    static constexpr std::int32_t kRecords = 2000;

    void Create() {
        TDataCursor& c = NewCursor("wide");
        c.SetExclusive(true);
        std::vector<TFieldDescriptor> fields = {MakeField(kId, "ID", eftInteger, 0, efsAutoIncrement),
                                                MakeField(kName, "Name", eftString, 240),
                                                MakeField(kCode, "Code", eftInteger)};
        std::vector<TIndexDescriptor> indexes = {MakeIndex("", {kId}, true), MakeIndex("ByName", {kName, kCode}),
                                                 MakeIndex("Packed", {kName}), MakeIndex("ByCode", {kCode})};
        indexes[2].Compression = kCompressBoth;
        c.CreateTable({.BlobBlockSize = 512, .FieldCount = static_cast<std::int32_t>(fields.size()),
                       .Fields = fields.data(), .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                       .Overwrite = true});
    }

    // Records 0 to kRecords - 1 of the key order, added in that order or
    // shuffled; their names share long prefixes and end in zero bytes.
    void Fill(bool shuffled) {
        std::vector<std::int32_t> order(kRecords);
        std::iota(order.begin(), order.end(), 0);
        if (shuffled) {
            std::uint64_t state = 12345;
            for (std::size_t i = order.size() - 1; i > 0; --i) {
                state = state * 6364136223846793005u + 1442695040888963407u;
                std::swap(order[i], order[static_cast<std::size_t>((state >> 33) % (i + 1))]);
            }
        }
        TDataCursor& c = NewCursor("wide");
        c.SetExclusive(true);
        c.Open();
        TFieldDescriptor name{};
        TFieldDescriptor code{};
        c.GetFieldDesc(kName, name);
        c.GetFieldDesc(kCode, code);
        for (const std::int32_t n : order) {
            std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()), 0);
            const std::string text = "Series " + std::to_string(1000 + n / 20) + " of the long-running kind, issue " +
                                     std::to_string(100 + n % 20);
            record[name.Offset] = 1;
            std::memcpy(&record[name.Offset + 1u], text.data(), text.size());
            const std::int32_t value = n % 37;
            record[code.Offset] = 1;
            std::memcpy(&record[code.Offset + 1u], &value, 4);
            c.InsertRecord(record.data(), false);
        }
        c.Close(false);
    }


    static inline std::int64_t indexBytesWritten = 0;
    static inline std::int64_t journalBytesWritten = 0;
    static void CountIndexWrites(const std::string& path, std::int64_t bytes) {
        std::string lower = path;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.ends_with("/wide.idx")) indexBytesWritten += bytes;
        if (lower.ends_with("/wide.jnl")) journalBytesWritten += bytes;
    }
};

// The repair of a table whose indexes are as it would build them (as at
// every start of an unchanged collection) writes the index file's header
// and no page, and the journal saves no page; a changed record changes
// only the pages of its keys.
TEST_F(LargeIndexRepair, WritesOnlyThePagesItChanges) {
    Create();
    Fill(true);
    auto repair = [&] {
        TDataCursor& c = NewCursor("wide");
        c.SetExclusive(true);
        indexBytesWritten = journalBytesWritten = 0;
        os::SetWriteCounter(&CountIndexWrites);
        c.VerifyTable();
        os::SetWriteCounter(nullptr);
    };
    // The index file but for the change counter its header write raises.
    auto pages = [&] { return dir_.ReadFile("wide.IDX").substr(4); };
    repair();
    const std::string rebuilt = pages();
    const auto size = static_cast<std::int64_t>(rebuilt.size()) + 4;
    repair();
    EXPECT_EQ(indexBytesWritten, kIndexPageSize) << "the header only";
    EXPECT_LT(journalBytesWritten, 4 * kIndexPageSize) << "no page's original";
    EXPECT_TRUE(pages() == rebuilt);
    {
        // The code of the last record (an integer key) changed in the file.
        TDataCursor& c = NewCursor("wide");
        c.SetExclusive(true);
        c.Open();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        c.Last();
        ASSERT_EQ(c.Prior(record.data()), 0);
        TFieldDescriptor code{};
        c.GetFieldDesc(kCode, code);
        const std::int32_t value = 36;
        std::memcpy(&record[code.Offset + 1u], &value, 4);
        c.ModifyRecord(record.data(), true, false);
        c.Close(false);
    }
    repair();
    EXPECT_GT(indexBytesWritten, kIndexPageSize);
    EXPECT_LT(indexBytesWritten, size / 4) << "the file is " << size << " bytes";
    EXPECT_LT(journalBytesWritten, size / 4);
    TDataCursor& check = NewCursor("wide");
    check.Open();
    EXPECT_EQ(check.GetRecordCount(), kRecords);
    check.Close(false);
}

// The repair writes each page of the rebuilt indexes about once, whatever
// the order of the records, and leaves the data file as it was. The index
// file holds each index as its keys added in key order make it (digests;
// the comparison with keys added one by one is in index_build_test), which
// differs from the adding in record order where an index is not in it.
TEST_F(LargeIndexRepair, WritesEachPageAboutOnceAndTheSameFiles) {
    struct TCase {
        const char* Name;
        bool Shuffled;
        std::uint64_t Index;
        std::uint64_t Data;
    } cases[] = {
        {"records in key order", false, 0x17a2406063053a23u, 0x01f572263c31609au},
        {"records in no key order", true, 0x9846e1ccaf7ba9e5u, 0x2b8f231cc211fb12u},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Create();
        Fill(test.Shuffled);
        TDataCursor& c = NewCursor("wide");
        c.SetExclusive(true);
        indexBytesWritten = 0;
        os::SetWriteCounter(&CountIndexWrites);
        c.VerifyTable();
        os::SetWriteCounter(nullptr);
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(dir_.Path("wide.IDX")));
        ASSERT_GT(size / kIndexPageSize, 10 * TIndexFile::kInitialCacheCapacity) << "many times a cache's start";
        EXPECT_LE(indexBytesWritten, 2 * size) << "the file is " << size << " bytes";
        EXPECT_EQ(Digest("wide.IDX"), test.Index) << std::hex << Digest("wide.IDX");
        EXPECT_EQ(Digest("wide.DAT"), test.Data) << std::hex << Digest("wide.DAT");
        TDataCursor& check = NewCursor("wide");
        check.Open();
        EXPECT_EQ(check.GetRecordCount(), kRecords);
        check.Close(false);
    }
}

}  // namespace
}  // namespace vantrel
