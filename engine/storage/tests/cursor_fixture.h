#pragma once
// Tables shaped like the collection's, made and filled through cursors: an
// auto-increment primary key, strings, a case-insensitive compound secondary
// index, a descending index, an index with a descending field, and a memo.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/locking/lock_regions.h"
#include "storage_fixture.h"

namespace vantrel {

// Field numbers of the issues table.
enum : std::uint16_t { fId = 1, fTitle = 2, fPublisher = 3, fIssueNo = 4, fPrice = 5, fNotes = 6 };

inline std::vector<TFieldDescriptor> IssueFields() {
    return {MakeField(fId, "ID", eftInteger, 0, efsAutoIncrement),
            MakeField(fTitle, "Title", eftString, 40),
            MakeField(fPublisher, "Publisher", eftString, 30),
            MakeField(fIssueNo, "IssueNo", eftInteger),
            MakeField(fPrice, "Price", eftFloat),
            MakeField(fNotes, "Notes", eftBlob, 0, efsMemo)};
}

inline TIndexDescriptor MakeIndex(const std::string& name, std::initializer_list<std::int16_t> fields,
                                  bool unique = false, bool caseInsensitive = false, bool descending = false) {
    TIndexDescriptor d{};
    d.Name.Set(name);
    d.Unique = unique ? 1 : 0;
    d.CaseInsensitive = caseInsensitive ? 1 : 0;
    d.Descending = descending ? 1 : 0;
    int i = 0;
    for (const std::int16_t f : fields) d.FieldNumbers[i++] = f;
    return d;
}

// Primary (ID); 1 ByTitle (Title, IssueNo; case-insensitive); 2 ByPrice
// (descending); 3 ByPublisher (Publisher, IssueNo descending as a field).
inline std::vector<TIndexDescriptor> IssueIndexes() {
    std::vector<TIndexDescriptor> indexes = {
        MakeIndex("", {fId}, true), MakeIndex("ByTitle", {fTitle, fIssueNo}, false, true),
        MakeIndex("ByPrice", {fPrice}, false, false, true), MakeIndex("ByPublisher", {fPublisher, fIssueNo})};
    indexes[3].FieldDescending[1] = 1;
    return indexes;
}

// One issue as the tests fill it; an empty optional is a null value.
struct TIssue {
    std::optional<std::string> Title;
    std::string Publisher;
    std::optional<std::int32_t> IssueNo;
    double Price = 0;
};

// One session with a directory on the test's folder; lock retries short.
class CursorTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        savedRetry_ = FileLockRetry();
        FileLockRetry() = TFileLockRetry{2, 1};
        session_ = std::make_unique<TDataSession>();
        session_->LockRetryCount = 2;
        session_->LockWaitTime = 1;
        directory_ = session_->OpenDirectory("db", dir_.Dir());
    }
    void TearDown() override {
        cursors_.clear();
        session_.reset();
        FileLockRetry() = savedRetry_;
        LibraryTest::TearDown();
    }

    // FNV-1a over a file of the test's folder; what the data file's header
    // takes from the clock (the change counter a repair sets, the time of the
    // last write) left out, so two builds of the same records compare equal.
    std::uint64_t Digest(const std::string& name) const {
        std::string bytes = dir_.ReadFile(name);
        if (name.ends_with(".DAT")) {
            bytes.replace(offsetof(TDataFileHeader, ChangeCounter), 4, 4, '\0');
            bytes.replace(offsetof(TDataFileHeader, LastWriteTime), 8, 8, '\0');
        }
        std::uint64_t hash = 14695981039346656037u;
        for (const char b : bytes) hash = (hash ^ static_cast<std::uint8_t>(b)) * 1099511628211u;
        return hash;
    }

    // A closed cursor on the table, freed with the test.
    TDataCursor& NewCursor(const std::string& table = "comic") {
        cursors_.push_back(std::make_unique<TDataCursor>(directory_));
        cursors_.back()->SetTableName(table);
        return *cursors_.back();
    }

    void CreateIssues(const std::string& table = "comic", bool inMemory = false) {
        TDataCursor& c = NewCursor(table);
        c.SetExclusive(true);
        c.SetInMemory(inMemory);
        auto fields = IssueFields();
        auto indexes = IssueIndexes();
        c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                       .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                       .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                       .AllowNoPrimaryIndex = true});
    }

    // Fills the table through an exclusive cursor, written back at its close.
    void Fill(const std::vector<TIssue>& issues) {
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        c.Open();
        for (const TIssue& issue : issues) c.InsertRecord(IssueRecord(c, issue).data(), false);
        c.Close(false);
    }

    // A record buffer of the open cursor holding the issue.
    static std::vector<std::uint8_t> IssueRecord(const TDataCursor& c, const TIssue& issue) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()), 0);
        auto field = [&](std::uint16_t number) {
            TFieldDescriptor d{};
            c.GetFieldDesc(number, d);
            return d;
        };
        if (issue.Title) {
            const TFieldDescriptor d = field(fTitle);
            record[d.Offset] = 1;
            std::memcpy(&record[d.Offset + 1u], issue.Title->data(), issue.Title->size());
        }
        const TFieldDescriptor p = field(fPublisher);
        record[p.Offset] = 1;
        std::memcpy(&record[p.Offset + 1u], issue.Publisher.data(), issue.Publisher.size());
        if (issue.IssueNo) {
            const TFieldDescriptor d = field(fIssueNo);
            record[d.Offset] = 1;
            std::memcpy(&record[d.Offset + 1u], &*issue.IssueNo, 4);
        }
        const TFieldDescriptor d = field(fPrice);
        record[d.Offset] = 1;
        std::memcpy(&record[d.Offset + 1u], &issue.Price, 8);
        return record;
    }

    static std::int32_t RecordId(const std::uint8_t* record) {
        std::int32_t id;
        std::memcpy(&id, record + 5, 4);
        return id;
    }

    // Record ids met walking forward from the start.
    static std::vector<std::int32_t> WalkIds(TDataCursor& c) {
        std::vector<std::int32_t> ids;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        c.First();
        while (c.Next(record.data()) == 0) ids.push_back(RecordId(record.data()));
        return ids;
    }

    std::unique_ptr<TDataSession> session_;
    TDataDirectory* directory_ = nullptr;
    std::vector<std::unique_ptr<TDataCursor>> cursors_;
    TFileLockRetry savedRetry_;
};

}  // namespace vantrel
