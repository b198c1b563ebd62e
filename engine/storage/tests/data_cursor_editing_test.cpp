// Record editing through the cursor: defaults, validation, every index kept
// in step with randomized edits, unique keys refused before any change,
// record locks between cursors and processes, and BLOB values.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>

#include "cursor_fixture.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/index/index_file.h"
#include "peer_process.h"
#include "platform/rtl/date_time.h"

namespace vantrel {
namespace {

using testing_support::PeerProcess;

// Books: ID (auto-increment, primary), Code (unique index), Qty (index),
// Name (required), Rating (1 to 5), Added (date, default today), Stamp
// (timestamp, default DATE), Kind (string, default "comic"), Notes (memo).
enum : std::uint16_t { bId = 1, bCode, bQty, bName, bRating, bAdded, bStamp, bKind, bNotes };

// Fixture for the books table: it adds helpers that build records through InitRecord and
// SetFieldValue, turn engine errors into codes or texts, and run code in a child process with a
// capped file size.
class CursorEditing : public CursorTest {
protected:
    void CreateBooks(bool withRules = true) {
        std::vector<TFieldDescriptor> fields = {
            MakeField(bId, "ID", eftInteger, 0, efsAutoIncrement), MakeField(bCode, "Code", eftString, 10),
            MakeField(bQty, "Qty", eftInteger),                   MakeField(bName, "Name", eftString, 20),
            MakeField(bRating, "Rating", eftSmallInt),            MakeField(bAdded, "Added", eftDate),
            MakeField(bStamp, "Stamp", eftTimeStamp),             MakeField(bKind, "Kind", eftString, 10),
            MakeField(bNotes, "Notes", eftBlob, 0, efsMemo)};
        if (withRules) {
            // Indexing by number - 1 works because the field numbers start at 1 and the fields are
            // listed in that order.
            fields[bName - 1].Required = 1;
            fields[bRating - 1].MinValue.Set("1");
            fields[bRating - 1].MaxValue.Set("5");
            fields[bAdded - 1].DefaultValue.Set("DATE");
            // The lowercase keyword on the timestamp is expected to act like DATE on the date
            // field: NewRecordsTakeTheirDefaults checks it for today at midnight.
            fields[bStamp - 1].DefaultValue.Set("date");
            fields[bKind - 1].DefaultValue.Set("comic");
        }
        std::vector<TIndexDescriptor> indexes = {MakeIndex("", {bId}, true), MakeIndex("ByCode", {bCode}, true),
                                                 MakeIndex("ByQty", {bQty})};
        TDataCursor& c = NewCursor("books");
        c.SetExclusive(true);
        // IndexCount is 2 with three descriptors given: as in CreateIssues, the count leaves out
        // the primary index.
        c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                       .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                       .IndexCount = 2, .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
        // The exclusive creating cursor is closed, so tests can open the table through shared
        // cursors in several cursors and processes.
        c.Close(false);
    }

    TDataCursor& OpenBooks() {
        TDataCursor& c = NewCursor("books");
        c.Open();
        return c;
    }

    std::vector<std::uint8_t> Book(TDataCursor& c, const std::string& code, std::int32_t qty,
                                   const std::string& name = "Name", std::int16_t rating = 3) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        // InitRecord runs first so the record starts with the table's defaults. An empty code or
        // name leaves that field null, which is how RequiredValue is reached.
        c.InitRecord(r.data());
        if (!code.empty()) c.SetFieldValue(bCode, r.data(), code.c_str(), false);
        c.SetFieldValue(bQty, r.data(), &qty, false);
        if (!name.empty()) c.SetFieldValue(bName, r.data(), name.c_str(), false);
        c.SetFieldValue(bRating, r.data(), &rating, false);
        return r;
    }

    static std::vector<std::uint8_t> IdRecord(const TDataCursor& c, std::int32_t id) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()), 0);
        // Only the id is set, at the offset RecordId reads, which is all a primary-key search
        // needs.
        std::memcpy(r.data() + 5, &id, 4);
        return r;
    }

    static void GoToId(TDataCursor& c, std::int32_t id) {
        c.SwitchToIndex("");
        ASSERT_TRUE(c.FindKey(false, IdRecord(c, id).data(), 1, false, 0, nullptr)) << id;
    }

    // Returns the first error's code from an engine error, or 0 when the action ran through. Other
    // exceptions pass through uncaught.
    static std::uint16_t CodeOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).ErrorCode;
        }
        return 0;
    }

    // Runs body in another process; there setRoom(n) lets files grow only n
    // bytes past the largest file of the test's folder, as on a nearly full
    // disk, where a write beyond fails; setRoom(-1) lifts that. The body's
    // answer, or PeerProcess::kGone when the process died.
    using TSetRoom = std::function<void(std::int64_t room)>;
    // The cap is RLIMIT_FSIZE, which bounds every file this process writes, set from the largest
    // file at the time of the call. Ignoring SIGXFSZ makes a write past the cap fail with an error
    // instead of killing the child. The saved limit is restored after the body whether or not the
    // body lifted it.
    std::int32_t WithLittleRoom(const std::function<std::int32_t(const TSetRoom&)>& body) {
        // A child that died must fail the test, not end it on a broken pipe.
        const auto savedPipe = std::signal(SIGPIPE, SIG_IGN);
        std::int32_t answer = PeerProcess::kGone;
        {
            PeerProcess child([&](std::int32_t) -> std::int32_t {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit saved{};
                getrlimit(RLIMIT_FSIZE, &saved);
                const TSetRoom setRoom = [&](std::int64_t room) {
                    if (room < 0) {
                        setrlimit(RLIMIT_FSIZE, &saved);
                        return;
                    }
                    std::uintmax_t largest = 0;
                    for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir())) {
                        if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
                    }
                    rlimit limit = saved;
                    limit.rlim_cur = static_cast<rlim_t>(largest + static_cast<std::uintmax_t>(room));
                    setrlimit(RLIMIT_FSIZE, &limit);
                };
                const std::int32_t result = body(setRoom);
                setrlimit(RLIMIT_FSIZE, &saved);
                return result;
            });
            // Ask(1) runs the body once in the child and waits for its answer.
            answer = child.Ask(1);
        }
        // The old SIGPIPE handling comes back only after the child object is gone at the end of
        // the block.
        std::signal(SIGPIPE, savedPipe);
        return answer;
    }

    // Returns the engine error's message, or an empty string when nothing was thrown.
    static std::string TextOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const EVantrelEngineError& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(CursorEditing, NewRecordsTakeTheirDefaults) {
    CreateBooks();
    TDataCursor& c = OpenBooks();
    std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
    // InitRecord alone must fill Added, Stamp and Kind from their defaults.
    c.InitRecord(r.data());
    std::int32_t day = 0;
    double stamp = 0;
    char kind[11] = {};
    bool isNull = true;
    c.GetFieldValue(bAdded, r.data(), &day, isNull);
    EXPECT_FALSE(isNull);
    c.GetFieldValue(bStamp, r.data(), &stamp, isNull);
    EXPECT_DOUBLE_EQ(stamp, static_cast<double>(day) * 86400000.0) << "DATE on a timestamp is today at midnight";
    EXPECT_GT(day, rtl::DateDelta + 40000) << "today's day number";
    c.GetFieldValue(bKind, r.data(), kind, isNull);
    EXPECT_STREQ(kind, "comic");
    // A null buffer asks only whether the field is null.
    c.GetFieldValue(bCode, r.data(), nullptr, isNull);
    EXPECT_TRUE(isNull);

    // Strings lose trailing blanks; an empty string is null.
    c.SetFieldValue(bCode, r.data(), "ab   ", false);
    // The 11-byte buffer fits the 10-character Code field and its terminator.
    c.GetFieldValue(bCode, r.data(), kind, isNull);
    EXPECT_STREQ(kind, "ab");
    c.SetFieldValue(bCode, r.data(), "   ", false);
    c.GetFieldValue(bCode, r.data(), nullptr, isNull);
    EXPECT_TRUE(isNull);
}

TEST_F(CursorEditing, ValidationNamesTheFieldAndChangesNothing) {
    CreateBooks();
    TDataCursor& c = OpenBooks();
    struct TCase {
        std::string Name;
        std::int16_t Rating;
        bool RatingNull;
        std::uint16_t Code;
        std::string Text;
    };
    const TCase cases[] = {
        {"", 3, false, err::RequiredValue, "A value must be provided for the field 'Name' in table"},
        {"x", 0, false, err::BelowMinimum, "The value for the field 'Rating' in table"},
        {"x", 0, true, err::BelowMinimum, "is below the minimum allowable value"},  // null compares as 0
        {"x", 6, false, err::AboveMaximum, "is above the maximum allowable value"},
        {"x", 5, false, 0, ""},
    };
    for (const TCase& k : cases) {
        // The code comes from the rating, so each case has its own code. The two rating-0 cases
        // share "C0", but both are refused, so they never clash in the unique ByCode index.
        std::vector<std::uint8_t> r = Book(c, "C" + std::to_string(k.Rating), 1, k.Name, k.Rating);
        // Book stored a rating, and this sets it back to null; the case expects null to compare as
        // 0.
        if (k.RatingNull) c.SetFieldValue(bRating, r.data(), nullptr, false);
        const std::int32_t before = c.GetTableRecordCount();
        // The insert and a separate ValidateRecord on the same buffer must both refuse it, the
        // first with the message and the second with the code.
        const std::string text = TextOf([&] { c.InsertRecord(r.data(), true); });
        EXPECT_EQ(CodeOf([&] { c.ValidateRecord(r.data()); }), k.Code) << k.Name << k.Rating;
        EXPECT_NE(text.find(k.Text), std::string::npos) << text;
        // The record count grows only for the valid case.
        EXPECT_EQ(c.GetTableRecordCount(), before + (k.Code == 0 ? 1 : 0));
    }
    // Exactly one record exists in the end, so no refused insert left anything behind.
    EXPECT_EQ(WalkIds(c).size(), 1u);
}

TEST_F(CursorEditing, UniqueKeysAndTakenIdsAreRefusedBeforeAnyChange) {
    // No rules, so Book's records pass validation and only key clashes can refuse them.
    CreateBooks(false);
    TDataCursor& c = OpenBooks();
    c.InsertRecord(Book(c, "A", 1).data(), true);
    c.InsertRecord(Book(c, "B", 2).data(), true);
    // The next record number and the index file's end are taken here. Afterward they show that a
    // refused insert used no record number and grew no index page.
    const std::int32_t next = c.Table()->DataFile()->NextRecordNumber();
    const std::int32_t endOfPages = c.Table()->IndexFile()->EndOfPages();

    const std::string text = TextOf([&] { c.InsertRecord(Book(c, "A", 7).data(), true); });
    EXPECT_NE(text.find("Duplicate key found in index 'ByCode'"), std::string::npos) << text;
    // With auto-increment preserved, the id placed in the buffer is kept, which lets the insert
    // aim at the taken id 1.
    c.SetPreserveAutoInc(true);
    std::vector<std::uint8_t> taken = Book(c, "Z", 8);
    std::int32_t id = 1;
    std::memcpy(taken.data() + 5, &id, 4);
    EXPECT_EQ(CodeOf([&] { c.InsertRecord(taken.data(), true); }), err::DuplicateKey) << "id 1 is in use";
    c.SetPreserveAutoInc(false);

    EXPECT_EQ(c.GetTableRecordCount(), 2);
    EXPECT_EQ(c.Table()->DataFile()->NextRecordNumber(), next);
    EXPECT_EQ(c.Table()->IndexFile()->EndOfPages(), endOfPages);
    // ByQty would show ids 3 or 4 if the refused inserts with Qty 7 and 8 had left keys behind.
    c.SwitchToIndex("ByQty");
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2})) << "no key of Qty 7 or 8 is left behind";

    // A modification to a taken key also changes nothing.
    GoToId(c, 2);
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(c.RecordSize()));
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
    // The locked read starts the edit.
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), true), 0);
    std::vector<std::uint8_t> changed = seen;
    c.SetFieldValue(bCode, changed.data(), "A", false);
    EXPECT_EQ(CodeOf([&] { c.ModifyRecord(changed.data(), true, true); }), err::DuplicateKey);
    // The refused modify leaves the record locked, so it is released here; after a successful post
    // the randomized test does not unlock.
    c.UnlockRecord(0);
    c.SwitchToIndex("ByCode");
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(CursorEditing, RandomizedEditsKeepEveryIndexInStep) {
    CreateBooks(false);
    TDataCursor& c = OpenBooks();
    std::map<std::int32_t, std::pair<std::string, std::int32_t>> model;  // id -> (code, qty)
    // A fixed seed makes the 400 steps the same on every run.
    std::mt19937 random(1234);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
    for (int step = 0; step < 400; ++step) {
        // Actions 0 to 4 insert, 5 to 7 modify and 8 to 9 delete, and an empty model forces an
        // insert. Codes K0 to K149 repeat often enough for clashes to happen.
        const int action = static_cast<int>(random() % 10);
        const std::string code = "K" + std::to_string(random() % 150);
        const std::int32_t qty = static_cast<std::int32_t>(random() % 20);
        // Checked against the model before the action runs, so it tells whether any live record
        // already has this code.
        const bool codeTaken = std::any_of(model.begin(), model.end(), [&](auto& e) { return e.second.first == code; });
        if (action < 5 || model.empty()) {
            const std::uint16_t result = CodeOf([&] { c.InsertRecord(Book(c, code, qty).data(), true); });
            ASSERT_EQ(result, codeTaken ? err::DuplicateKey : 0) << step;
            // WorkRecord holds the inserted record with the id the table assigned.
            if (!codeTaken) model[RecordId(c.WorkRecord())] = {code, qty};
            continue;
        }
        auto it = model.begin();
        std::advance(it, static_cast<long>(random() % model.size()));
        GoToId(c, it->first);
        if (action < 8) {
            ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
            ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
            c.SetFieldValue(bCode, record.data(), code.c_str(), false);
            c.SetFieldValue(bQty, record.data(), &qty, false);
            // Giving a record the code it already has is no clash; only a code held by another
            // record is.
            const bool clash = codeTaken && it->second.first != code;
            const std::uint16_t result = CodeOf([&] { c.ModifyRecord(record.data(), true, true); });
            ASSERT_EQ(result, clash ? err::DuplicateKey : 0) << step;
            if (clash) {
                // A refused modify keeps the record locked, and the next step would otherwise find
                // it held.
                c.UnlockRecord(0);
            } else {
                it->second = {code, qty};
            }
        } else {
            ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
            c.DeleteRecord(record.data(), true);
            model.erase(it);
        }
    }
    // Each index walks the model's records in its own order.
    auto orderBy = [&](auto key) {
        // decltype does not evaluate its operand, so model.begin() is never dereferenced here even
        // if the model were empty.
        std::vector<std::pair<decltype(key(model.begin()->second, 0)), std::int32_t>> rows;
        for (const auto& [id, row] : model) rows.push_back({key(row, id), id});
        std::sort(rows.begin(), rows.end());
        std::vector<std::int32_t> ids;
        for (const auto& r : rows) ids.push_back(r.second);
        return ids;
    };
    c.SwitchToIndex("");
    EXPECT_EQ(WalkIds(c), orderBy([](auto&, std::int32_t id) { return id; }));
    c.SwitchToIndex("ByCode");
    // Codes sort as strings, so "K10" comes before "K2".
    EXPECT_EQ(WalkIds(c), orderBy([](auto& row, std::int32_t) { return row.first; }));
    c.SwitchToIndex("ByQty");
    // Equal quantities are expected in id order, so the key pairs the quantity with the id.
    EXPECT_EQ(WalkIds(c), orderBy([](auto& row, std::int32_t id) { return std::make_pair(row.second, id); }));
    EXPECT_EQ(c.GetTableRecordCount(), static_cast<std::int32_t>(model.size()));
    c.SetPhysicalOrder(false);
    TDataCursor& physical = NewCursor("books");
    physical.SetPhysicalOrder(true);
    physical.Open();
    // Counting through a physical-order cursor must match the model, so deleted records are not
    // counted.
    EXPECT_EQ(physical.GetRecordCount(), static_cast<std::int32_t>(model.size())) << "Sys Deleted's live records";
}

TEST_F(CursorEditing, StartingAnEditWithoutACurrentRecordIsNoCurrentRecord) {
    CreateBooks(false);
    TDataCursor& c = OpenBooks();
    std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
    // The locked read throws, while the plain read returns the code.
    EXPECT_EQ(CodeOf([&] { c.GetCurrentRecord(r.data(), true); }), err::NoCurrentRecord);
    EXPECT_EQ(c.GetCurrentRecord(r.data(), false), err::NoCurrentRecord);

    // Before the first record and after the last the codes say where the
    // cursor stands, with or without a lock, and no record stays locked.
    c.InsertRecord(Book(c, "A", 1).data(), true);
    c.InsertRecord(Book(c, "B", 2).data(), true);
    TDataCursor& other = OpenBooks();
    struct TCase {
        const char* Where;
        std::function<void()> Move;
        std::int32_t Code;
    };
    const TCase cases[] = {
        {"first", [&] { c.First(); }, err::BeginningOfFile},
        {"prior past the first", [&] { c.First(); c.Next(nullptr); c.Prior(nullptr); }, err::BeginningOfFile},
        {"last", [&] { c.Last(); }, err::EndOfFile},
        {"next past the last", [&] { c.Last(); c.Prior(nullptr); c.Next(nullptr); }, err::EndOfFile},
    };
    for (const TCase& k : cases) {
        for (const bool lock : {false, true}) {
            k.Move();
            // The fill shows whether the call wrote the buffer; at the end of the file it must
            // come back all zeros.
            std::fill(r.begin(), r.end(), 0xAB);
            EXPECT_EQ(c.GetCurrentRecord(r.data(), lock), k.Code) << k.Where << (lock ? " with lock" : "");
            if (k.Code == err::EndOfFile) {
                EXPECT_EQ(std::count(r.begin(), r.end(), 0), static_cast<long>(r.size())) << k.Where;
            }
        }
        // The other cursor can lock both records, so none of c's failed locked reads left a lock.
        for (const std::int32_t id : {1, 2}) {
            GoToId(other, id);
            ASSERT_EQ(other.GetCurrentRecord(r.data(), false), 0);
            EXPECT_EQ(other.GetCurrentRecord(r.data(), true), 0) << k.Where << ": record " << id << " is free";
            other.UnlockRecord(0);
        }
    }
}

// Without re-positioning the cursor keeps its place in the index, but the
// new record is the work record that a read, modify or delete then uses.
TEST_F(CursorEditing, AnInsertWithoutRepositionMakesTheNewRecordTheWorkRecord) {
    CreateBooks(false);
    TDataCursor& c = OpenBooks();
    for (int i = 1; i <= 5; ++i) c.InsertRecord(Book(c, "C" + std::to_string(i), i * 10).data(), true);
    c.SwitchToIndex("ByQty");
    c.First();
    std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
    ASSERT_EQ(c.Next(r.data()), 0);
    ASSERT_EQ(c.Next(r.data()), 0);  // Qty 20, record number 2
    // Qty 5 sorts before every existing quantity in ByQty.
    c.InsertRecord(Book(c, "NEW", 5).data(), false);  // sorts first
    EXPECT_EQ(RecordId(c.WorkRecord()), 6);
    // The cursor was second, on Qty 20; the new key sorts before it, so the same place now counts
    // as 3.
    EXPECT_EQ(c.GetRecordNumber(), 3) << "the index position stays, counted after the new key";
    EXPECT_EQ(c.GetRecordCount(), 6);
    // The buffer is loaded from the work record, so the locked read starts the edit on record 6
    // rather than on record 2, where the index position stands.
    std::memcpy(r.data(), c.WorkRecord(), r.size());
    ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0) << "the record as seen is the new one";
    std::int32_t qty = 99;
    c.SetFieldValue(bQty, r.data(), &qty, false);
    c.ModifyRecord(r.data(), true, false);
    GoToId(c, 6);
    ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
    bool isNull = false;
    c.GetFieldValue(bQty, r.data(), &qty, isNull);
    EXPECT_EQ(qty, 99) << "the modify reached the new record";
    GoToId(c, 2);
    EXPECT_EQ(c.GetRecordCount(), 6);

    // Book is built with c's layout, which is the same table and record size as the physical
    // cursor's.
    TDataCursor& physical = NewCursor("books");
    physical.SetPhysicalOrder(true);
    physical.Open();
    physical.MoveToRecordNumber(2);
    // Inserted while standing on record 2, the new record still lands at the end, as number 7.
    physical.InsertRecord(Book(c, "LAST", 1).data(), false);
    EXPECT_EQ(RecordId(physical.WorkRecord()), 7);
    EXPECT_EQ(physical.GetRecordNumber(), 7) << "in physical order the record number is the position";
    EXPECT_EQ(physical.Next(r.data()), err::EndOfFile);
    EXPECT_EQ(physical.Prior(r.data()), 0);
    EXPECT_EQ(RecordId(r.data()), 7);
    EXPECT_EQ(physical.Prior(r.data()), 0);
    EXPECT_EQ(RecordId(r.data()), 6);
}

TEST_F(CursorEditing, RecordLocksExcludeOtherCursorsAndProcesses) {
    CreateBooks(false);
    {
        TDataCursor& c = OpenBooks();
        c.InsertRecord(Book(c, "A", 1).data(), true);
        c.Close(false);
    }
    PeerProcess peer([&](std::int32_t command) -> std::int32_t {
        // The static pointer keeps the cursor alive in the child between commands. Command 1 opens
        // it and positions it on record 1.
        static TDataCursor* other = nullptr;
        if (command == 1) {
            other = &OpenBooks();
            GoToId(*other, 1);
            return 0;
        }
        std::vector<std::uint8_t> r(static_cast<std::size_t>(other->RecordSize()));
        other->GetCurrentRecord(r.data(), false);
        const std::uint16_t code = CodeOf([&] { other->GetCurrentRecord(r.data(), true); });
        // A lock that succeeds is released at once, so the next command can try again.
        if (code == 0) other->UnlockRecord(0);
        return code;
    });
    ASSERT_TRUE(peer.Started());
    ASSERT_EQ(peer.Ask(1), 0);
    TDataCursor& first = OpenBooks();
    TDataCursor& second = OpenBooks();
    GoToId(first, 1);
    GoToId(second, 1);
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(first.RecordSize()));
    ASSERT_EQ(first.GetCurrentRecord(seen.data(), false), 0);
    ASSERT_EQ(first.GetCurrentRecord(seen.data(), true), 0);
    // The lock belongs to the cursor, so a second cursor in the same process is refused as well.
    EXPECT_EQ(CodeOf([&] { second.GetCurrentRecord(seen.data(), true); }), err::RecordInUse);
    EXPECT_EQ(peer.Ask(2), err::RecordInUse);
    std::vector<std::uint8_t> changed = seen;
    const std::int32_t qty = 9;
    first.SetFieldValue(bQty, changed.data(), &qty, false);
    // The post writes the change and releases first's lock.
    first.ModifyRecord(changed.data(), true, true);
    EXPECT_EQ(peer.Ask(2), err::RecordChanged) << "the peer's copy was read before the change";
    EXPECT_EQ(peer.Ask(2), 0) << "the post released the lock";
    // The second cursor still holds the old record: the edit is refused.
    EXPECT_EQ(CodeOf([&] { second.GetCurrentRecord(seen.data(), true); }), err::RecordChanged);
}

TEST_F(CursorEditing, BlobsAreWrittenReadTruncatedAndRewrittenThroughTheCursor) {
    CreateBooks(false);
    TDataCursor& c = OpenBooks();
    std::vector<std::uint8_t> r = Book(c, "A", 1);
    std::vector<std::uint8_t> data(100);
    for (int i = 0; i < 100; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // Qty is not a BLOB field.
    EXPECT_EQ(c.OpenBlob(bQty, r.data(), 2, false, false), err::InvalidBlobField);
    std::int32_t n = 0;
    // Reading before any open has no value to read from.
    EXPECT_EQ(c.ReadBlob(bNotes, r.data(), 0, data.data(), 1, n, false), err::InvalidBlobHandle);
    ASSERT_EQ(c.OpenBlob(bNotes, r.data(), 2, false, false), 0);
    // Opening the same value twice reuses its buffer.
    ASSERT_EQ(c.OpenBlob(bNotes, r.data(), 2, false, false), 0);
    EXPECT_EQ(c.OpenBlobCount(), 1) << "one buffer for a value opened twice";
    ASSERT_EQ(c.WriteBlob(bNotes, r.data(), 0, data.data(), 100, false), 0);
    c.InsertRecord(r.data(), true);
    EXPECT_EQ(c.OpenBlobCount(), 1) << "kept until freed: it was not opened to go with its record";
    EXPECT_EQ(c.FreeBlob(bNotes, r.data(), false), 0);
    EXPECT_EQ(c.OpenBlobCount(), 0);

    // Read back through a fresh cursor.
    TDataCursor& reader = OpenBooks();
    GoToId(reader, 1);
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(reader.RecordSize()));
    ASSERT_EQ(reader.GetCurrentRecord(seen.data(), false), 0);
    ASSERT_EQ(reader.OpenBlob(bNotes, seen.data(), 1, false, true), 0);
    std::vector<std::uint8_t> back(10);
    struct TRead {
        std::int32_t Offset;
        std::int32_t Bytes;
        std::uint16_t Code;
    };
    // The data bytes equal their offsets. Offset 95 has only 5 bytes left of the 100, offset 99
    // has 1 and offset 100 has none, and each short read ends with EndOfBlob.
    for (const TRead& k : {TRead{0, 10, 0}, TRead{95, 5, err::EndOfBlob}, TRead{99, 1, err::EndOfBlob},
                           TRead{100, 0, err::EndOfBlob}}) {
        EXPECT_EQ(reader.ReadBlob(bNotes, seen.data(), k.Offset, back.data(), 10, n, false), k.Code);
        EXPECT_EQ(n, k.Bytes);
        if (n > 0) {
            EXPECT_EQ(back[0], k.Offset);
        }
    }
    reader.FreeBlob(bNotes, seen.data(), false);

    // Grow past the end, overwrite inside, post; then truncate to nothing.
    GoToId(c, 1);
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), true), 0);
    ASSERT_EQ(c.OpenBlob(bNotes, seen.data(), 2, false, true), 0);
    // Writing 5 bytes at 98 overwrites 2 bytes and grows the value to 98 + 5 = 103.
    ASSERT_EQ(c.WriteBlob(bNotes, seen.data(), 98, "ZZZZZ", 5, false), 0);
    std::int32_t size = 0;
    c.GetBlobSize(bNotes, seen.data(), size, false);
    EXPECT_EQ(size, 103);
    c.ModifyRecord(seen.data(), true, true);
    GoToId(reader, 1);
    ASSERT_EQ(reader.GetCurrentRecord(seen.data(), false), 0);
    ASSERT_EQ(reader.OpenBlob(bNotes, seen.data(), 1, false, true), 0);
    // Bytes 97 to 102 are the untouched byte 97, written \x61, then the five new bytes.
    EXPECT_EQ(reader.ReadBlob(bNotes, seen.data(), 97, back.data(), 6, n, false), 0);
    EXPECT_EQ(std::string(back.begin(), back.begin() + 6), std::string("\x61ZZZZZ"));
    reader.FreeBlob(bNotes, seen.data(), false);

    // The block end is taken before the truncation. Writing 100 bytes again must reuse the freed
    // blocks and leave it unchanged.
    const std::int32_t endOfBlocks = c.Table()->BlobFile()->EndOfBlocks();
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), true), 0);
    ASSERT_EQ(c.OpenBlob(bNotes, seen.data(), 2, false, true), 0);
    c.TruncateBlob(bNotes, seen.data(), 0, false);
    c.ModifyRecord(seen.data(), true, true);
    bool isNull = false;
    // After the post, the work record holds the posted record.
    c.GetFieldValue(bNotes, c.WorkRecord(), nullptr, isNull);
    EXPECT_TRUE(isNull) << "an emptied value is null";
    // The freed blocks take the next value.
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), true), 0);
    ASSERT_EQ(c.OpenBlob(bNotes, seen.data(), 2, false, true), 0);
    c.WriteBlob(bNotes, seen.data(), 0, data.data(), 100, false);
    c.ModifyRecord(seen.data(), true, true);
    EXPECT_EQ(c.Table()->BlobFile()->EndOfBlocks(), endOfBlocks);

    // 64 values at most.
    std::vector<std::vector<std::uint8_t>> records;
    // The 64 records are never inserted; they only hold open values.
    for (int i = 0; i < 64; ++i) {
        records.push_back(Book(c, "", 1));
        ASSERT_EQ(c.OpenBlob(bNotes, records.back().data(), 2, false, false), 0);
    }
    std::vector<std::uint8_t> one = Book(c, "", 1);
    EXPECT_EQ(c.OpenBlob(bNotes, one.data(), 2, false, false), err::TooManyBlobs);
    // This frees all 64 values at once.
    c.FreeAllBlobs(true);
    EXPECT_EQ(c.OpenBlobCount(), 0);
}

// A write that fails while the keys go in (a page write-back on a full disk)
// raises the write error and takes the new record's keys out again; the
// table then holds exactly the records inserted before.
TEST_F(CursorEditing, AnInsertThatCannotWriteRaisesTheWriteErrorAndLeavesNoKeys) {
    CreateBooks(false);
    const std::int32_t inserted = WithLittleRoom([&](const TSetRoom& setRoom) {
        TDataCursor& c = NewCursor("books");
        c.SetExclusive(true);
        c.Open();
        // Files may grow only 4096 bytes past the largest one, so inserts run until a write fails.
        setRoom(4096);
        std::int32_t count = 0;
        std::uint16_t code = 0;
        // The 5000 cap ends the loop if no write ever fails. The codes K100000 and up stay unique
        // and fit the 10-character field.
        while (code == 0 && count < 5000) {
            const std::vector<std::uint8_t> r = Book(c, "K" + std::to_string(100000 + count), count % 7);
            code = CodeOf([&] { c.InsertRecord(r.data(), false); });
            if (code == 0) ++count;
        }
        // Any other result comes back negative, so the ASSERT_GT below fails on it.
        if (code != err::WriteError) return -static_cast<std::int32_t>(code);
        // With room again the same cursor goes on and writes it all.
        setRoom(-1);
        // Once the cap is lifted, the same cursor inserts one more record, and the close writes
        // everything back.
        c.InsertRecord(Book(c, "LAST", 99).data(), false);
        c.Close(false);
        return count + 1;
    });
    ASSERT_GT(inserted, 1);
    TDataCursor& c = OpenBooks();
    std::vector<std::int32_t> ids;
    // The expected ids run without a gap from 1 to inserted. The LAST record takes number count +
    // 1, so the failed insert used no id.
    for (std::int32_t id = 1; id <= inserted; ++id) ids.push_back(id);
    EXPECT_EQ(c.GetTableRecordCount(), inserted);
    for (const char* index : {"", "ByCode"}) {
        c.SwitchToIndex(index);
        EXPECT_EQ(WalkIds(c), ids) << "index '" << index << "' holds no key of the failed insert";
    }
    c.SwitchToIndex("ByQty");
    // ByQty orders by quantity, so only its length is checked.
    EXPECT_EQ(static_cast<std::int32_t>(WalkIds(c).size()), inserted);
}

// A memo that cannot be saved (its blocks cannot be written) fails the
// insert with the write error and leaves no record, no key and no block
// behind; the value stays open, so the same insert goes through once there
// is room, and its chain then takes the blocks the failed save had used.
TEST_F(CursorEditing, AnInsertWhoseMemoCannotBeSavedLeavesNoRecordBehind) {
    CreateBooks(false);
    constexpr std::int32_t kMemoSize = 300000;  // more blocks than the block cache holds
    // The child's answer: 0, or -1 the memo could not be written in memory,
    // -2 - code the insert failed with another code, -3 a record was left.
    const std::int32_t answer = WithLittleRoom([&](const TSetRoom& setRoom) -> std::int32_t {
        TDataCursor& c = OpenBooks();
        c.InsertRecord(Book(c, "A", 1).data(), true);
        std::vector<std::uint8_t> r = Book(c, "BIG", 2);
        std::vector<std::uint8_t> memo(kMemoSize, 'm');
        // The whole memo is written into the open value before any cap applies.
        if (c.OpenBlob(bNotes, r.data(), 2, false, false) != 0 ||
            c.WriteBlob(bNotes, r.data(), 0, memo.data(), kMemoSize, false) != 0) {
            return -1;
        }
        // The cap is set just for the insert and lifted right after it.
        setRoom(4096);
        const std::uint16_t code = CodeOf([&] { c.InsertRecord(r.data(), true); });
        setRoom(-1);
        if (code != err::WriteError) return -2 - code;
        // After the failure, only record A exists and the memo is still open.
        if (c.GetTableRecordCount() != 1 || c.OpenBlobCount() != 1) return -3;
        // The same buffer is inserted again, with the memo still open from before.
        c.InsertRecord(r.data(), true);
        c.FreeAllBlobs(true);
        c.Close(false);
        return 0;
    });
    ASSERT_EQ(answer, 0);
    TDataCursor& c = OpenBooks();
    EXPECT_EQ(c.GetTableRecordCount(), 2);
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2})) << "no record of the failed insert";
    c.SwitchToIndex("ByCode");
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2}));
    GoToId(c, 2);
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(c.RecordSize()));
    ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
    ASSERT_EQ(c.OpenBlob(bNotes, seen.data(), 1, false, true), 0);
    std::int32_t size = 0;
    c.GetBlobSize(bNotes, seen.data(), size, false);
    EXPECT_EQ(size, kMemoSize);
    const std::int32_t blockSize = c.Table()->BlobFile()->BlockSize();
    // The count rounds up: at 494 data bytes a block, 300000 bytes take 608 blocks.
    const std::int32_t blocks = (kMemoSize + c.Table()->BlobFile()->DataBytesPerBlock() - 1) /
                                c.Table()->BlobFile()->DataBytesPerBlock();
    // The file ends right after those blocks, so the blocks of the failed save were all reused.
    EXPECT_EQ(c.Table()->BlobFile()->EndOfBlocks(), kBlobFileHeaderSize + blocks * blockSize) << "no block was lost";
}

// Three books and another process that inserts one for every command; the
// test's cursor has a filter whose routine raises while `refuse_` is set, so
// its re-positioning after the other process's change fails.
class CursorEditingFailedStart : public CursorEditing {
protected:
    // The parent's table is in place before the peer starts; the peer opens its own cursor on its
    // first command.
    void SetUp() override {
        CursorEditing::SetUp();
        CreateBooks(false);
        TDataCursor& c = OpenBooks();
        for (int i = 1; i <= 3; ++i) c.InsertRecord(Book(c, "C" + std::to_string(i), i).data(), true);
        c.Close(false);
        peer_ = std::make_unique<PeerProcess>([&](std::int32_t command) -> std::int32_t {
            static TDataCursor* other = nullptr;
            if (other == nullptr) other = &OpenBooks();
            // Each command inserts a book with its own code, P followed by the command number, and
            // returns the error code or 0.
            return CodeOf(
                [&] { other->InsertRecord(Book(*other, "P" + std::to_string(command), command).data(), false); });
        });
        ASSERT_TRUE(peer_->Started());
    }

    TDataCursor& OpenRefusing() {
        TDataCursor& c = OpenBooks();
        TFilter* filter = nullptr;
        // The routine passes every record and throws whenever the bool it is given is set.
        const TFilterRoutine routine = [](void* context, const std::uint8_t*, std::int32_t) -> bool {
            if (*static_cast<bool*>(context)) throw std::runtime_error("the filter routine failed");
            return true;
        };
        c.AddFilter({.Context = &refuse_, .Routine = routine}, filter);
        c.ActivateFilter(filter);
        return c;
    }

    // The other process changes the table; `start` must then fail, and the
    // other process must still be able to write.
    void FailsAndFreesTheTable(const char* name, const std::function<void()>& start) {
        // ++command_ gives every peer insert a new code, so no insert clashes on ByCode.
        ASSERT_EQ(peer_->Ask(++command_), 0) << name << ": the other process changes the table";
        // The refusal is on only while start runs, so later reads and writes by the test go
        // through.
        refuse_ = true;
        EXPECT_THROW(start(), std::runtime_error) << name;
        refuse_ = false;
        EXPECT_EQ(peer_->Ask(++command_), 0) << name << ": the table semaphore, writer ranges and reader bytes are free";
    }

    std::unique_ptr<PeerProcess> peer_;
    bool refuse_ = false;
    std::int32_t command_ = 0;
};

// An insert, modify or delete whose start fails gives back every write lock
// it took: the other process writes at once.
TEST_F(CursorEditingFailedStart, AWriteLeavesNoLockHeld) {
    TDataCursor& c = OpenRefusing();
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(c.RecordSize()));
    struct TCase {
        const char* Name;
        std::function<void()> Prepare;
        std::function<void()> Write;
    };
    const TCase cases[] = {
        {"insert", [] {}, [&] { c.InsertRecord(Book(c, "NEW", 9).data(), true); }},
        {"modify",
         [&] {
             GoToId(c, 1);
             ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
             ASSERT_EQ(c.GetCurrentRecord(seen.data(), true), 0);
         },
         [&] { c.ModifyRecord(seen.data(), true, true); }},
        {"delete",
         [&] {
             GoToId(c, 2);
             ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
         },
         [&] { c.DeleteRecord(seen.data(), true); }},
    };
    for (const TCase& k : cases) {
        k.Prepare();
        FailsAndFreesTheTable(k.Name, k.Write);
    }
    // The modify case's locked read left record 1 locked.
    c.UnlockRecord(1);
    c.InsertRecord(Book(c, "AFTER", 1).data(), true);
    // Three books, two peer inserts in each of the three cases, and the final insert.
    EXPECT_EQ(c.GetTableRecordCount(), 3 + 6 + 1) << "every write of the other process is in";
}

// The same for reads, with strict change detection so that every read takes
// the reader bytes: a read, a record lock and a lock for reading that fail
// leave no reader byte (and no record lock) behind.
TEST_F(CursorEditingFailedStart, AReadLeavesNoLockHeld) {
    session_->StrictChangeDetection = true;
    TDataCursor& c = OpenRefusing();
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(c.RecordSize()));
    struct TCase {
        const char* Name;
        std::function<void()> Read;
    };
    const TCase cases[] = {
        {"first", [&] { c.First(); }},
        {"next", [&] { c.Next(seen.data()); }},
        {"current record", [&] { c.GetCurrentRecord(seen.data(), false); }},
        {"current record with lock", [&] { c.GetCurrentRecord(seen.data(), true); }},
        {"lock for read", [&] { c.LockForRead(); }},
    };
    for (const TCase& k : cases) {
        // Each case starts on the first record.
        c.First();
        ASSERT_EQ(c.Next(seen.data()), 0);
        FailsAndFreesTheTable(k.Name, k.Read);
    }
    c.First();
    ASSERT_EQ(c.Next(seen.data()), 0);
    // The locked read succeeds, so none of the failed reads or locks left record 1 locked.
    EXPECT_EQ(c.GetCurrentRecord(seen.data(), true), 0) << "no record lock is left held";
    // Three books plus two peer inserts in each of the five cases.
    EXPECT_EQ(c.GetTableRecordCount(), 3 + 10) << "every write of the other process is in";
}

}  // namespace
}  // namespace vantrel
