// A data file past the 16 MiB that are read through a mapping whatever the
// read: what a scan reads, record by record (mapped) or in long runs (read
// with a system call), equals the file's bytes, also while another process
// appends to the table between the scan's read brackets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/locking/lock_regions.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/support/core/engine_error.h"
#include "peer_process.h"
#include "storage_fixture.h"
#include "table_session.h"

namespace vantrel {
namespace {

using testing_support::PeerProcess;

// 16 string fields of 250 bytes: records of about 4 KB, so that 4,500 of
// them make a file past 16 MiB.
constexpr std::int32_t kFirstRecords = 4500;
// Records each peer step appends. The scans ask for a step after each read bracket, so the table
// grows while it is being scanned.
constexpr std::int32_t kAppendedPerStep = 60;

// Fills the record's fields with bytes that tell its number.
void FillRecord(TRecord* record) {
    std::uint8_t* b = record->Buffer();
    const std::int32_t number = record->RecordNumber();
    // Bytes from offset 9 on depend on the record number, so a record read from the wrong place
    // differs. For example, record 2 holds (62 + 9) % 251 = 71 at byte 9. The number is then
    // stored at offsets 1 and 5; the copying scan reads offset 5 as the id.
    for (std::int32_t i = 9; i < record->RecordLength(); ++i) b[i] = static_cast<std::uint8_t>((number * 31 + i) % 251);
    std::memcpy(b + 1, &number, 4);
    std::memcpy(b + 5, &number, 4);
    record->Dirty = true;
}

void Append(TDataTable* table, std::int32_t count) {
    table->BeginWrite();
    for (std::int32_t i = 0; i < count; ++i) {
        TRecord* record = nullptr;
        table->DataFile()->AllocateRecord(nullptr, record);
        FillRecord(record);
        table->DataFile()->ReleaseRecord(record);
        table->IndexFile()->IncRecordCount();
    }
    // Unless the table is exclusive, the buffers are flushed before EndWrite. The appended records
    // then reach the file that the scans compare against with a plain stream.
    if (!table->Exclusive) table->FlushBuffers(false, true, true);
    table->EndWrite();
}

class DataFileMapping : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        saved_ = FileLockRetry();
        // Shortens the lock retry setting for this test. TearDown puts the saved value back.
        FileLockRetry() = TFileLockRetry{4, 1};
    }
    void TearDown() override {
        // Releases the peer first, then this process's session, in the reverse of the order the
        // test creates them.
        peer_.reset();
        db_.reset();
        FileLockRetry() = saved_;
        LibraryTest::TearDown();
    }
    TFileLockRetry saved_;
    std::unique_ptr<storage_tests::TableSession> db_;
    std::unique_ptr<PeerProcess> peer_;
};

TEST_F(DataFileMapping, AScanPastTheMappingLimitReadsWhatTheFileHoldsWhileAnotherProcessAppends) {
    const std::string folder = dir_.Dir();
    std::unique_ptr<storage_tests::TableSession> peerDb;
    TDataTable* peerTable = nullptr;
    // Forked before this process opens anything.
    peer_ = std::make_unique<PeerProcess>([&](std::int32_t step) -> std::int32_t {
        try {
            if (step == 1) {
                peerDb = std::make_unique<storage_tests::TableSession>(folder);
                if (peerDb->directory->OpenTable("books", peerTable, TTableOpenOptions{}) != 0) return -1;
                return 0;
            }
            Append(peerTable, kAppendedPerStep);
            return peerTable->DataFile()->RecordCount();
        } catch (const EVantrelEngineError& e) {
            return -e.GetError(0).ErrorCode;
        }
    });
    ASSERT_TRUE(peer_->Started());

    db_ = std::make_unique<storage_tests::TableSession>(folder);
    const auto fields = Layout(NumberedFields(16, "S", eftString, 250));
    TCreateTableArgs args;
    args.FieldCount = static_cast<std::int32_t>(fields.size());
    args.Fields = fields.data();
    TDataTable* table = nullptr;
    ASSERT_EQ(db_->directory->CreateTable("books", args, false, false, table), 0);
    Append(table, kFirstRecords);
    ASSERT_EQ(db_->directory->CloseTable(table, false), 0);
    ASSERT_EQ(db_->directory->OpenTable("books", table, TTableOpenOptions{}), 0);
    // The file must pass 16 MiB so that the scans cross the mapping limit.
    ASSERT_GT(table->DataFile()->GetSize(), std::int64_t{16} << 20);
    ASSERT_EQ(peer_->Ask(1), 0);

    const std::int32_t length = table->DataFile()->RecordLength();
    // Offset of record 1, taken before the peer appends anything. Record n starts at first + (n -
    // 1) * length.
    const std::int64_t first = table->DataFile()->GetSize() - std::int64_t{kFirstRecords} * length;
    std::ifstream plain(dir_.Path("books.DAT"), std::ios::binary);
    std::vector<char> expected(static_cast<std::size_t>(length));
    std::int32_t mismatches = 0;
    std::int32_t read = 0;
    // Runs of 200 records, each under its own read bracket; the peer
    // appends between them.
    for (std::int32_t n = 1; n <= table->DataFile()->RecordCount();) {
        table->BeginRead();
        // Each bracket ends at the smaller of 200 records on or the current count. n keeps its
        // value into the next bracket.
        for (const std::int32_t end = std::min(n + 199, table->DataFile()->RecordCount()); n <= end; ++n) {
            TRecord* record = nullptr;
            table->DataFile()->GetRecord(nullptr, n, true, false, true, record);
            // clear() resets a failed state left by an earlier read. Otherwise seekg and read
            // would not run again.
            plain.clear();
            plain.seekg(first + std::int64_t{n - 1} * length);
            plain.read(expected.data(), length);
            // Bytes from 9 on are compared with the file. The record's id is checked through
            // RecordId() against its number.
            if (!plain || std::memcmp(expected.data() + 9, record->Buffer() + 9, static_cast<std::size_t>(length - 9)) != 0 ||
                record->RecordId() != n) {
                ++mismatches;
            }
            table->DataFile()->ReleaseRecord(record);
            ++read;
        }
        table->EndRead();
        // The peer appends only while n is below 3000. Past that the count stops growing and the
        // loop can end.
        if (n < 3000) {
            ASSERT_GT(peer_->Ask(2), 0);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(read, table->DataFile()->RecordCount());
    // Fails unless the scan also reached records the peer appended.
    EXPECT_GT(read, kFirstRecords) << "the appended records were read too";

    // Copied in runs of 1 MiB past the cache, as a full scan reads, the
    // peer appending between the runs.
    const std::int32_t runRecords = (1 << 20) / length;
    std::vector<std::uint8_t> run(static_cast<std::size_t>(runRecords) * static_cast<std::size_t>(length));
    mismatches = 0;
    read = 0;
    for (std::int32_t n = 1; n <= table->DataFile()->RecordCount();) {
        table->BeginRead();
        // Copies up to runRecords records from n into run and returns how many it copied. The
        // ASSERT below fails on a return of zero or less, since n would not advance.
        const std::int32_t copied = table->DataFile()->CopyRecords(nullptr, n, runRecords, run.data());
        table->EndRead();
        ASSERT_GT(copied, 0) << n;
        for (std::int32_t i = 0; i < copied; ++i, ++n, ++read) {
            const std::uint8_t* record = run.data() + static_cast<std::int64_t>(i) * length;
            std::int32_t id = 0;
            // The id written at offset 5 by FillRecord must equal the record's number.
            std::memcpy(&id, record + 5, 4);
            plain.clear();
            plain.seekg(first + std::int64_t{n - 1} * length);
            plain.read(expected.data(), length);
            if (!plain || std::memcmp(expected.data() + 9, record + 9, static_cast<std::size_t>(length - 9)) != 0 ||
                id != n) {
                ++mismatches;
            }
        }
        // Counted by records read, as n also counts them here.
        if (read < 3000) {
            ASSERT_GT(peer_->Ask(2), 0);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(read, table->DataFile()->RecordCount());
}

}  // namespace
}  // namespace vantrel
