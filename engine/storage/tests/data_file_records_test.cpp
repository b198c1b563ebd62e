// The record cache of the data file: append, write-back in runs, read-ahead,
// the free chain, limits, and the cache under a write lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/table/data_file.h"
#include "engine/storage/table/data_table.h"
#include "engine/support/core/engine_error.h"
#include "storage_fixture.h"

namespace vantrel {
namespace {

// Record layout of the small table: id (record id), title string[10].
constexpr std::int32_t kTitleOffset = 9;
constexpr std::int32_t kSmallLength = 9 + 12;

// The table as the file sees it, with a change check that the test scripts:
// it counts the checks and, while Changed, reports another session's write.
class TScriptedOwner : public TTableFileOwner {
public:
    explicit TScriptedOwner(TDataTable& table) : table_(*table.FileOwner()) {}
    std::string TableName() const override { return table_.TableName(); }
    bool WriteLocked() const override { return table_.WriteLocked(); }
    void MarkWrittenTo() override { table_.MarkWrittenTo(); }
    bool ShortReadAllowed(bool exclusive) const override { return table_.ShortReadAllowed(exclusive); }
    bool HasPrimaryIndex() const override { return table_.HasPrimaryIndex(); }
    void CheckBeforeMiss() override {
        ++Checks;
        if (Changed) throw ETableChanged();
    }
    bool Changed = false;
    std::int32_t Checks = 0;

private:
    TTableFileOwner& table_;
};

class RecordCache : public LibraryTest {
protected:
    RecordCache() : table_(nullptr), owner_(table_), file_(std::make_unique<TDataFile>(&owner_)) {
        table_.SetTableName("books");
    }
    ~RecordCache() override { file_.reset(); }

    void CreateSmall(bool encrypted = false) {
        auto fields = Layout({MakeField(1, "Id", eftInteger, 0, efsAutoIncrement), MakeField(2, "Title", eftString, 10)});
        Create(fields, encrypted);
    }
    void Create(const std::vector<TFieldDescriptor>& fields, bool encrypted = false) {
        file_->SetFileName(dir_.Path("BOOKS.DAT"));
        file_->CreateNewTable(0, 0, encrypted, "pw", "", static_cast<std::int32_t>(fields.size()), fields.data(), 0,
                              0, 0);
        file_->WriteHeader(false);
        file_->WriteFieldDescriptors();
    }
    // Inserts a record as the cursor does: allocate, fill the whole buffer, release.
    std::int32_t Insert(const std::string& title) {
        TRecord* r = nullptr;
        file_->AllocateRecord(nullptr, r);
        std::uint8_t* b = r->Buffer();
        std::memset(b, 0, static_cast<std::size_t>(r->RecordLength()));
        const std::int32_t number = r->RecordNumber();
        std::memcpy(b + 1, &number, 4);
        const std::int32_t id = file_->NextRecordId();
        std::memcpy(b + 5, &id, 4);
        if (r->RecordLength() >= kSmallLength) {
            b[kTitleOffset] = 1;
            std::memcpy(b + kTitleOffset + 1, title.data(), std::min<std::size_t>(title.size(), 10));
        }
        r->Dirty = true;
        file_->ReleaseRecord(r);
        return number;
    }
    void WriteBack() {
        file_->FlushRecords();
        file_->WriteHeader(false);
    }
    void Reopen() {
        file_ = std::make_unique<TDataFile>(&owner_);
        file_->SetFileName(dir_.Path("BOOKS.DAT"));
        file_->Open();
    }
    std::string Title(std::int32_t number) {
        TRecord* r = nullptr;
        file_->GetRecord(nullptr, number, false, false, true, r);
        std::string title(reinterpret_cast<const char*>(r->Buffer() + kTitleOffset + 1));
        file_->ReleaseRecord(r);
        return title;
    }
    std::int64_t FileSize() { return static_cast<std::int64_t>(std::filesystem::file_size(dir_.Path("BOOKS.DAT"))); }
    void PatchHeaderInt(std::size_t offset, std::int32_t value) {
        std::string image = dir_.ReadFile("BOOKS.DAT");
        image.replace(offset, 4, reinterpret_cast<const char*>(&value), 4);
        dir_.WriteFile("BOOKS.DAT", image);
    }

    TDataTable table_;
    TScriptedOwner owner_;
    std::unique_ptr<TDataFile> file_;
};

TEST_F(RecordCache, AppendWriteBackAndReadAheadBothWays) {
    CreateSmall();
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(Insert("T" + std::to_string(i)), i);
    const std::int64_t runsBefore = file_->WriteRuns;
    WriteBack();
    EXPECT_EQ(file_->WriteRuns - runsBefore, 1);  // one run of six
    EXPECT_EQ(FileSize(), 127 + 2 * 768 + 6 * kSmallLength);
    EXPECT_TRUE(table_.WrittenTo());

    Reopen();
    EXPECT_EQ(file_->RecordCount(), 6);
    EXPECT_EQ(file_->ReadAheadCount(), 65535 / kSmallLength);
    TRecord* r = nullptr;
    file_->GetRecord(nullptr, 4, true, false, true, r);
    EXPECT_EQ(r->PinCount(), 1);
    EXPECT_EQ(r->RecordId(), 4);
    file_->ReleaseRecord(r);
    EXPECT_EQ(file_->CachedCount(), 3);  // 4, 5, 6: never past the last record
    file_->GetRecord(nullptr, 2, true, false, false, r);
    file_->ReleaseRecord(r);
    EXPECT_EQ(file_->CachedCount(), 5);  // 1, 2: backwards never before record 1
    EXPECT_EQ(file_->RecordsRead, 5);
    EXPECT_EQ(Title(1), "T1");
    EXPECT_EQ(Title(6), "T6");
    EXPECT_EQ(file_->RecordsRead, 5);  // both were cached
    EXPECT_EQ(EngineErrorOf([&] { file_->GetRecord(nullptr, 0, false, false, true, r); }, "books.DAT"),
              err::RecordBuffersCorrupt);
    EXPECT_EQ(EngineErrorOf([&] { file_->GetRecord(nullptr, 9, false, false, true, r); }),
              err::RecordBuffersCorrupt);
}

class ScriptedCursor : public TRecordReadContext {
public:
    std::int32_t Consecutive = 2;
    std::vector<std::int32_t> Following;  // what a stepping cursor visits next
    std::int32_t AskedLimit = 0;
    std::int32_t ConsecutiveRecords(std::int32_t limit) override { return std::min(Consecutive, limit); }
    std::int32_t FollowingRecords(std::int32_t limit, std::int32_t* numbers) override {
        AskedLimit = limit;
        const auto count = std::min<std::int32_t>(limit, static_cast<std::int32_t>(Following.size()));
        std::copy(Following.begin(), Following.begin() + count, numbers);
        return count;
    }
};

TEST_F(RecordCache, CursorDecidesReadAheadAndChanges) {
    CreateSmall();
    for (int i = 1; i <= 6; ++i) Insert("x");
    WriteBack();
    Reopen();
    ScriptedCursor cursor;
    TRecord* r = nullptr;
    file_->GetRecord(&cursor, 2, true, true, true, r);
    file_->ReleaseRecord(r);
    EXPECT_EQ(file_->CachedCount(), 2);
    owner_.Changed = true;
    const std::int64_t read = file_->RecordsRead;
    EXPECT_THROW(file_->GetRecord(&cursor, 5, true, true, true, r), ETableChanged);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(file_->RecordsRead, read) << "a miss that sees a change reads nothing";
    EXPECT_EQ(file_->CachedCount(), 2) << "and leaves the cache as it was";
    file_->GetRecord(&cursor, 3, true, true, true, r);  // a hit asks nothing
    file_->ReleaseRecord(r);
    file_->GetRecord(nullptr, 5, false, false, true, r);  // a read for no cursor checks nothing
    file_->ReleaseRecord(r);
    EXPECT_EQ(owner_.Checks, 2);
}

TEST_F(RecordCache, StepMissReadsTheFollowingRecordsUnderItsCheck) {
    CreateSmall();
    const std::int32_t total = file_->CacheSize() * 2;
    for (std::int32_t i = 1; i <= total; ++i) Insert("r" + std::to_string(i));
    WriteBack();
    Reopen();
    ScriptedCursor cursor;
    cursor.Consecutive = 1;
    // Scattered, with neighbours, a cached one, and numbers the file does not
    // have: only real records are read, and the one asked for stays pinned.
    cursor.Following = {total - 3, 7, 40, 41, 42, 5, 0, -2, total + 5, 19};
    TRecord* r = nullptr;
    file_->GetRecord(&cursor, 5, false, false, true, r);
    file_->ReleaseRecord(r);
    file_->GetRecord(&cursor, 19, true, true, true, r);
    EXPECT_EQ(r->RecordNumber(), 19);
    EXPECT_TRUE(r->IsPinned());
    file_->ReleaseRecord(r);
    EXPECT_EQ(owner_.Checks, 2);
    EXPECT_LE(cursor.AskedLimit, file_->CacheSize() / 4);
    const std::int64_t read = file_->RecordsRead;
    for (const std::int32_t n : {total - 3, 7, 40, 41, 42}) {
        file_->GetRecord(&cursor, n, true, true, true, r);
        file_->ReleaseRecord(r);
        EXPECT_EQ(Title(n), "r" + std::to_string(n));
    }
    EXPECT_EQ(owner_.Checks, 2) << "the records that follow were read under the first check";
    EXPECT_EQ(file_->RecordsRead, read);
    // A find or a jump reads only its own run.
    cursor.Following = {100, 200};
    file_->GetRecord(&cursor, 300, false, false, true, r);
    file_->ReleaseRecord(r);
    file_->GetRecord(&cursor, 200, false, false, true, r);
    file_->ReleaseRecord(r);
    EXPECT_EQ(owner_.Checks, 4);
}

TEST_F(RecordCache, FreeChainReusesTheLastDeletedFirst) {
    CreateSmall();
    for (int i = 1; i <= 5; ++i) Insert("r");
    for (std::int32_t n : {2, 4}) {
        TRecord* r = nullptr;
        file_->GetRecord(nullptr, n, false, false, true, r);
        file_->DeleteRecord(r);
        file_->DeleteRecord(r);  // twice: no cycle in the chain
        file_->ReleaseRecord(r);
    }
    EXPECT_EQ(file_->FirstFreeRecord(), 4);
    WriteBack();
    Reopen();
    TRecord* r = nullptr;
    file_->GetRecord(nullptr, 4, false, false, true, r);
    EXPECT_TRUE(r->IsDeleted());
    EXPECT_EQ(r->NextFree(), 2);
    file_->ReleaseRecord(r);
    EXPECT_EQ(Insert("again"), 4);
    EXPECT_EQ(file_->FirstFreeRecord(), 2);
    EXPECT_EQ(Insert("again"), 2);
    EXPECT_EQ(file_->FirstFreeRecord(), 0);
    EXPECT_EQ(Insert("new"), 6);
}

TEST_F(RecordCache, WithoutPrimaryIndexOnlyAppends) {
    table_.NoPrimaryIndex = true;
    CreateSmall();
    for (int i = 1; i <= 3; ++i) Insert("r");
    TRecord* r = nullptr;
    file_->GetRecord(nullptr, 2, false, false, true, r);
    file_->DeleteRecord(r);
    file_->ReleaseRecord(r);
    EXPECT_EQ(file_->FirstFreeRecord(), 2);
    EXPECT_EQ(r->NextFree(), 0);
    EXPECT_EQ(Insert("r"), 4);
    EXPECT_EQ(Insert("r"), 5);
    file_->GetRecord(nullptr, 2, false, false, true, r);
    EXPECT_TRUE(r->IsDeleted());
    file_->ReleaseRecord(r);
}

TEST_F(RecordCache, TableFullLimits) {
    // Only the auto-increment field: records of 9 bytes.
    Create(Layout({MakeField(1, "Id", eftInteger, 0, efsAutoIncrement)}));
    EXPECT_EQ(file_->RecordLength(), 9);
    file_->Close();
    PatchHeaderInt(13, 99999999);
    Reopen();
    TRecord* r = nullptr;
    file_->GetRecord(nullptr, 99999999, false, false, true, r);
    file_->ReleaseRecord(r);
    EXPECT_EQ(EngineErrorOf([&] { file_->GetRecord(nullptr, 100000000, false, false, true, r); }, "books.DAT"),
              err::TableFull);
    file_->DropRecords();
    file_->Close();

    // 95,238,096 records of 21 bytes would pass 2,000,000,000 bytes.
    CreateSmall();
    file_->Close();
    PatchHeaderInt(13, 95238095);
    Reopen();
    file_->GetRecord(nullptr, 95238095, false, false, true, r);
    file_->ReleaseRecord(r);
    EXPECT_EQ(EngineErrorOf([&] { file_->GetRecord(nullptr, 95238096, false, false, true, r); }), err::TableFull);
    file_->DropRecords();
}

TEST_F(RecordCache, RecordIdsStopAtTheLargestId) {
    CreateSmall();
    file_->SetLastRecordId(kMaxRecordId - 1);
    Insert("last");
    EXPECT_EQ(EngineErrorOf([&] { Insert("one too many"); }), err::TableFull);
}

TEST_F(RecordCache, ShortFileOfASharedTableIsAReadError) {
    CreateSmall();
    for (int i = 1; i <= 2; ++i) Insert("r");
    WriteBack();
    file_->Close();
    PatchHeaderInt(13, 5);  // the header claims four records
    Reopen();
    TRecord* r = nullptr;
    EXPECT_EQ(EngineErrorOf([&] { file_->GetRecord(nullptr, 3, false, false, true, r); }), err::ReadError);
    EXPECT_EQ(Title(2), "r");
}

TEST_F(RecordCache, EncryptedRecordsAreScrambledOnDisk) {
    CreateSmall(true);
    Insert("Watchmen");
    WriteBack();
    const std::string image = dir_.ReadFile("BOOKS.DAT");
    EXPECT_EQ(image.find("Watchmen"), std::string::npos);
    Reopen();
    EXPECT_EQ(Title(1), "Watchmen");
}

// Records of 65535 bytes: 260 strings of 250 and one 5-byte field.
std::vector<TFieldDescriptor> WidestFields() {
    auto fields = NumberedFields(260, "S", eftString, 250);
    fields.push_back(MakeField(261, "B", eftBytes, 5));
    return Layout(fields);
}

TEST_F(RecordCache, WidestRecordsAndTheWriteLock) {
    Create(WidestFields());
    EXPECT_EQ(file_->RecordLength(), 65535);
    EXPECT_EQ(file_->CacheSize(), 2);
    EXPECT_EQ(file_->ReadAheadCount(), 1);
    const std::int64_t empty = FileSize();

    table_.TableLockHeld = true;  // dirty records stay in memory
    for (int i = 1; i <= 5; ++i) Insert("");
    EXPECT_EQ(file_->CachedCount(), 5);
    EXPECT_GE(file_->CacheCapacity(), 5);
    EXPECT_EQ(FileSize(), empty);

    table_.TableLockHeld = false;
    TRecord* pinned = nullptr;
    file_->GetRecord(nullptr, 5, false, false, true, pinned);
    file_->TrimCache();  // nothing written yet: every record stays
    EXPECT_EQ(file_->CachedCount(), 5);
    EXPECT_TRUE(file_->FlushRecords());
    EXPECT_EQ(FileSize(), empty + 4 * 65535);  // the pinned one waits
    file_->TrimCache();
    EXPECT_EQ(file_->CachedCount(), 2);
    file_->ReleaseRecord(pinned);
    EXPECT_TRUE(file_->FlushRecords());
    EXPECT_FALSE(file_->FlushRecords());
    EXPECT_EQ(FileSize(), empty + 5 * 65535);

    // Outside a lock a full cache evicts the least recently used clean record.
    for (int i = 1; i <= 5; ++i) {
        TRecord* r = nullptr;
        file_->GetRecord(nullptr, i, true, false, true, r);
        file_->ReleaseRecord(r);
    }
    EXPECT_EQ(file_->CachedCount(), 2);
}

TEST_F(RecordCache, DroppedRecordsAreReadAgain) {
    CreateSmall();
    Insert("kept");
    WriteBack();
    TRecord* r = nullptr;
    file_->GetRecord(nullptr, 1, false, false, true, r);
    r->Buffer()[kTitleOffset + 1] = 'X';
    r->Dirty = true;
    file_->ReleaseRecord(r);
    file_->DropRecords();
    EXPECT_EQ(file_->CachedCount(), 0);
    EXPECT_EQ(Title(1), "kept");
}

TEST_F(RecordCache, RunsReadIntoAFullCacheAreFoundAgainWherePlaced) {
    // Each run evicts older records on both sides of its place in the cache.
    CreateSmall();
    const std::int32_t total = file_->CacheSize() * 3;
    for (std::int32_t i = 1; i <= total; ++i) Insert("r" + std::to_string(i));
    WriteBack();
    Reopen();
    std::uint32_t seed = 12345;
    for (int step = 0; step < 60; ++step) {
        seed = seed * 1103515245u + 12345u;
        const auto first = static_cast<std::int32_t>(seed % static_cast<std::uint32_t>(total)) + 1;
        TRecord* r = nullptr;
        file_->GetRecord(nullptr, first, true, false, true, r);
        file_->ReleaseRecord(r);
        const std::int32_t last = std::min(total, first + file_->ReadAheadCount() - 1);
        const std::int64_t read = file_->RecordsRead;
        ASSERT_EQ(Title(first), "r" + std::to_string(first)) << step;
        ASSERT_EQ(file_->RecordsRead, read) << "the record asked for is found where it was placed; step " << step;
        for (const std::int32_t n : {(first + last) / 2, last}) ASSERT_EQ(Title(n), "r" + std::to_string(n)) << step;
        ASSERT_LE(file_->CachedCount(), file_->CacheSize());
    }
}

TEST_F(RecordCache, ReadAheadIntoACacheOfDirtyRecordsKeepsTheRecordAskedFor) {
    // As in a long transaction: the write lock keeps dirty records in memory,
    // so the only clean records may be those of the run being read.
    CreateSmall();
    const std::int32_t dirty = file_->CacheSize() - 10;
    const std::int32_t total = dirty + file_->ReadAheadCount() + 100;
    for (std::int32_t i = 1; i <= total; ++i) Insert("r" + std::to_string(i));
    WriteBack();
    Reopen();
    table_.TableLockHeld = true;
    for (std::int32_t i = 1; i <= dirty; ++i) {
        TRecord* r = nullptr;
        file_->GetRecord(nullptr, i, false, false, true, r);
        r->Dirty = true;
        file_->ReleaseRecord(r);
    }
    const std::int32_t wanted = dirty + 50;
    TRecord* r = nullptr;
    file_->GetRecord(nullptr, wanted, true, false, true, r);
    EXPECT_EQ(r->RecordNumber(), wanted);
    file_->ReleaseRecord(r);
    EXPECT_EQ(Title(wanted), "r" + std::to_string(wanted));
    EXPECT_EQ(Title(dirty + 1), "r" + std::to_string(dirty + 1));  // read back
    table_.TableLockHeld = false;
}

TEST_F(RecordCache, ReadRunsInAGrownCacheKeepEveryRecordOnceAndInOrder) {
    // A long transaction: dirty records make the cache grow, and read-ahead
    // runs both ways evict clean records among them, some of the run's own.
    CreateSmall();
    const std::int32_t total = 2 * file_->CacheSize() + file_->ReadAheadCount();
    for (std::int32_t i = 1; i <= total; ++i) Insert("r" + std::to_string(i));
    WriteBack();
    Reopen();
    table_.TableLockHeld = true;
    std::vector<std::string> expected(static_cast<std::size_t>(total) + 1);
    for (std::int32_t i = 1; i <= total; ++i) expected[static_cast<std::size_t>(i)] = "r" + std::to_string(i);
    std::uint32_t seed = 12345;
    auto draw = [&] {
        seed = seed * 1103515245U + 12345U;
        return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(total)) + 1;
    };
    auto dirty = [&](TRecord* r) {
        // The title changes in the cache only; it must survive every later run.
        const std::int32_t n = r->RecordNumber();
        const std::string title = "d" + std::to_string(n % 100000);
        std::memset(r->Buffer() + kTitleOffset + 1, 0, 11);
        std::memcpy(r->Buffer() + kTitleOffset + 1, title.data(), title.size());
        r->Dirty = true;
        expected[static_cast<std::size_t>(n)] = title;
    };
    // Most of the cache dirty, spread over the file, so that runs find
    // dirty and clean records side by side and the cache has to grow.
    for (std::int32_t n = 1; n <= 2 * file_->CacheSize(); n += 3) {
        TRecord* r = nullptr;
        file_->GetRecord(nullptr, n, false, false, true, r);
        dirty(r);
        file_->ReleaseRecord(r);
    }
    for (int step = 0; step < 120; ++step) {
        const std::int32_t n = draw();
        TRecord* r = nullptr;
        file_->GetRecord(nullptr, n, true, false, step % 3 != 0, r);
        ASSERT_EQ(r->RecordNumber(), n);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(r->Buffer() + kTitleOffset + 1)),
                  expected[static_cast<std::size_t>(n)]);
        if (step % 2 == 0) dirty(r);
        file_->ReleaseRecord(r);
    }
    EXPECT_GT(file_->CachedCount(), file_->CacheSize());
    // Without read-ahead each number is found where the sorted list says.
    for (std::int32_t i = 1; i <= total; i += 7) EXPECT_EQ(Title(i), expected[static_cast<std::size_t>(i)]) << i;
    table_.TableLockHeld = false;
    WriteBack();
    Reopen();
    for (std::int32_t i = 1; i <= total; ++i) ASSERT_EQ(Title(i), expected[static_cast<std::size_t>(i)]) << i;
}


TEST_F(RecordCache, ScansThroughAFullCacheReadEachRecordOnceAndKeepTheListInOrder) {
    // A scan evicts the records of the run before last one after another,
    // in list order; a scan backwards evicts them against it.
    CreateSmall();
    const std::int32_t total = file_->CacheSize() * 3 + 17;
    for (std::int32_t i = 1; i <= total; ++i) Insert("r" + std::to_string(i));
    WriteBack();
    Reopen();
    for (const bool forward : {true, false}) {
        const std::int64_t before = file_->RecordsRead;
        for (std::int32_t step = 0; step < total; ++step) {
            const std::int32_t n = forward ? step + 1 : total - step;
            TRecord* r = nullptr;
            file_->GetRecord(nullptr, n, true, false, forward, r);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(r->Buffer() + kTitleOffset + 1)),
                      "r" + std::to_string(n));
            file_->ReleaseRecord(r);
            ASSERT_LE(file_->CachedCount(), file_->CacheSize());
        }
        // Nothing read twice, bar the cached records a run reads over again.
        EXPECT_LE(file_->RecordsRead - before, total + file_->CacheSize()) << forward;
        // Without read-ahead each number is found where the sorted list says.
        const std::int64_t read = file_->RecordsRead;
        for (std::int32_t step = 0; step < file_->CacheSize() / 2; ++step) {
            const std::int32_t n = forward ? total - step : step + 1;
            ASSERT_EQ(Title(n), "r" + std::to_string(n)) << forward;
        }
        EXPECT_EQ(file_->RecordsRead, read) << forward;
    }
}

}  // namespace
}  // namespace vantrel
