// Opening and closing cursors: options frozen while open, every open error,
// passwords through the callback, properties of closed tables, callbacks
// that last one opening, and a table held exclusively by another process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cursor_fixture.h"
#include "peer_process.h"

namespace vantrel {
namespace {

using testing_support::PeerProcess;

// Fixture for these tests; it adds only a way to create an encrypted table with known header
// values that later tests read back.
class CursorOpen : public CursorTest {
protected:
    // Creates the table exclusively with user version 3.7, the description "secret issues" and
    // 1024-byte blob blocks, so tests can check that each value comes back from the header.
    void CreateEncrypted(const std::string& table, const std::string& password) {
        TDataCursor& c = NewCursor(table);
        c.SetExclusive(true);
        auto fields = IssueFields();
        auto indexes = IssueIndexes();
        c.CreateTable({.UserMajorVersion = 3, .UserMinorVersion = 7, .Encrypted = true, .Password = password,
                       .Description = "secret issues", .BlobBlockSize = 1024, .FieldCount = 6,
                       .Fields = fields.data(), .IndexCount = 3, .Indexes = indexes.data(),
                       .AllowNoPrimaryIndex = true});
    }
};

// Counts the calls and adds the password on the n-th one.
struct PasswordPrompt {
    TDataSession* Session = nullptr;
    std::string Password;
    int AnswerOn = 0;
    int Calls = 0;
    // Calls before the answering one return true, so the engine asks again; calls after it return
    // false. With AnswerOn 3, calls 1 and 2 return true and call 3 adds the password. With
    // AnswerOn 0, the first call returns false (0 > 1 fails), which declines at once.
    static bool Ask(void* context) {
        auto* self = static_cast<PasswordPrompt*>(context);
        ++self->Calls;
        if (self->Calls != self->AnswerOn) return self->AnswerOn > self->Calls;
        self->Session->AddPassword(self->Password);
        return true;
    }
};

TEST_F(CursorOpen, OptionsAreFrozenWhileOpen) {
    CreateIssues();
    TDataCursor& c = NewCursor();
    c.Open();
    // Each setter that changes how the table is opened must fail with TableInUse while the cursor
    // is open.
    EXPECT_EQ(EngineErrorOf([&] { c.SetExclusive(true); }, "comic.DAT"), err::TableInUse);
    EXPECT_EQ(EngineErrorOf([&] { c.SetReadOnly(true); }), err::TableInUse);
    EXPECT_EQ(EngineErrorOf([&] { c.SetInMemory(true); }), err::TableInUse);
    EXPECT_EQ(EngineErrorOf([&] { c.SetTableName("books"); }), err::TableInUse);
    EXPECT_EQ(EngineErrorOf([&] { c.SetPhysicalOrder(true); }), err::TableInUse);
    EXPECT_EQ(EngineErrorOf([&] { c.SetTableName("comic"); }), 0) << "the same name changes nothing";
    EXPECT_EQ(EngineErrorOf([&] { c.SetPhysicalOrder(false); }), 0) << "the same value changes nothing";
    // A query-result flag is not an open option, so it may change while open.
    EXPECT_EQ(EngineErrorOf([&] { c.SetQueryResult(true); }), 0);
    c.SetPreserveAutoInc(true);
    EXPECT_TRUE(c.PreserveAutoInc()) << "the table has an auto-increment field";
    c.Close(false);
    // Once closed, the request is ignored because there is no opened table whose auto-increment
    // field could be checked.
    c.SetPreserveAutoInc(true);
    EXPECT_FALSE(c.PreserveAutoInc()) << "closed: no table to keep ids for";
}

TEST_F(CursorOpen, PreserveAutoIncNeedsAnAutoIncrementField) {
    auto fields = IssueFields();
    fields[0].SubType = 0;  // a plain integer
    auto indexes = IssueIndexes();
    TDataCursor& maker = NewCursor();
    maker.SetExclusive(true);
    // Same layout as the usual issues table, but with no auto-increment field, so the request at
    // 76 has nothing to act on.
    maker.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 6, .Fields = fields.data(),
                       .IndexCount = 3, .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
    TDataCursor& c = NewCursor();
    c.Open();
    c.SetPreserveAutoInc(true);
    EXPECT_FALSE(c.PreserveAutoInc());
}

TEST_F(CursorOpen, OpenErrorsLeaveTheCursorClosed) {
    TDataCursor& missing = NewCursor("nothing");
    // A table whose files do not exist fails with InvalidPath, not AccessDenied.
    EXPECT_EQ(EngineErrorOf([&] { missing.Open(); }, "nothing.DAT"), err::InvalidPath);
    EXPECT_FALSE(missing.IsOpen());

    CreateIssues();
    TDataCursor& owner = NewCursor();
    owner.SetExclusive(true);
    owner.Open();
    TDataCursor& second = NewCursor();
    EXPECT_EQ(EngineErrorOf([&] { second.Open(); }, "comic.DAT"), err::AccessDenied)
        << "held exclusively by another cursor of the session";
    EXPECT_FALSE(second.IsOpen());
    // Ignoring exclusivity lets a cursor open a table that another cursor of the session holds
    // exclusively.
    TDataCursor& clone = NewCursor();
    clone.SetIgnoreExclusive(true);
    clone.Open();
    EXPECT_TRUE(clone.IsOpen());
    clone.Close(false);
    owner.Close(false);

    TDataCursor& shared = NewCursor();
    shared.Open();
    TDataCursor& greedy = NewCursor();
    greedy.SetExclusive(true);
    // The reverse case: exclusive access is refused while a shared cursor has the table open, and
    // granted once that cursor closes.
    EXPECT_EQ(EngineErrorOf([&] { greedy.Open(); }), err::AccessDenied) << "others hold it";
    EXPECT_FALSE(greedy.IsOpen());
    shared.Close(false);
    greedy.Open();
    EXPECT_TRUE(greedy.IsOpen());
}

TEST_F(CursorOpen, WrongOrMissingPasswordIsRefusedUntilTheCallbackSupplies) {
    CreateEncrypted("vault", "opensesame");
    // The password given to CreateTable does not stay in the session, so every later open must get
    // it some other way.
    EXPECT_EQ(session_->PasswordCount(), 0) << "the creation's password is not kept";

    TDataCursor& plain = NewCursor("vault");
    EXPECT_EQ(EngineErrorOf([&] { plain.Open(); }, "vault.DAT"), err::PasswordRequired);
    EXPECT_FALSE(plain.IsOpen());

    session_->AddPassword("OPENSESAME");  // passwords match exactly
    // The session's only password differs in case, and this prompt declines on its first call, so
    // Open fails after exactly one call.
    PasswordPrompt prompt{session_.get(), "wrong", 0, 0};
    TDataCursor& declined = NewCursor("vault");
    declined.SetPasswordCallback(&prompt, &PasswordPrompt::Ask);
    EXPECT_EQ(EngineErrorOf([&] { declined.Open(); }), err::PasswordRequired);
    EXPECT_EQ(prompt.Calls, 1);

    // The password is added only on the third call; the first two calls return true, so the open
    // keeps retrying until it succeeds.
    PasswordPrompt patient{session_.get(), "opensesame", 3, 0};
    TDataCursor& asked = NewCursor("vault");
    asked.SetPasswordCallback(&patient, &PasswordPrompt::Ask);
    asked.Open();
    EXPECT_EQ(patient.Calls, 3) << "asked again while it answers true";
    EXPECT_TRUE(asked.IsOpen());
    EXPECT_TRUE(asked.IsEncrypted());
    std::string text;
    // Once open, the cursor reports the password that matched.
    asked.GetTablePassword(text);
    EXPECT_EQ(text, "opensesame");
    asked.GetDescription(text);
    EXPECT_EQ(text, "secret issues");
    asked.Close(false);
    // Closing drops the password callback, so a later open of this cursor would not call it.
    EXPECT_FALSE(asked.HasCallbacks()) << "callbacks last one opening";

    TDataCursor& known = NewCursor("vault");
    known.Open();  // the password is in the session now: nothing asked
    EXPECT_TRUE(known.IsOpen());
}

TEST_F(CursorOpen, PropertiesOfAClosedTableComeFromItsHeader) {
    CreateEncrypted("vault", "opensesame");
    TDataCursor& c = NewCursor("vault");
    // An encrypted header can't be read without the password, even for the language id.
    EXPECT_EQ(EngineErrorOf([&] { c.GetLanguageID(); }, "vault.DAT"), err::PasswordRequired)
        << "even the language id needs the password";
    session_->AddPassword("opensesame");
    // CreateEncrypted set no language or sort id, so both read back as 0.
    EXPECT_EQ(c.GetLanguageID(), 0);
    EXPECT_EQ(c.GetSortID(), 0);
    EXPECT_EQ(c.GetBlobBlockSize(), 1024u);
    EXPECT_EQ(c.GetUserMajorVersion(), 3);
    EXPECT_EQ(c.GetUserMinorVersion(), 7);
    EXPECT_TRUE(c.IsEncrypted());
    std::string text;
    c.GetDescription(text);
    EXPECT_EQ(text, "secret issues");
    c.GetTablePassword(text);
    EXPECT_EQ(text, "opensesame");
    // No record was ever inserted, so the last record id is 0.
    EXPECT_EQ(c.GetLastRecordId(), 0);
    // Reading header properties did not open the cursor.
    EXPECT_FALSE(c.IsOpen());

    // A name that carries its own path is not put under the directory again.
    TDataCursor& qualified = NewCursor(dir_.Path("vault"));
    // The name already holds the directory, so the header is found without adding the directory
    // again.
    EXPECT_EQ(qualified.GetUserMajorVersion(), 3);
    qualified.Open();  // and opening it finds the same files
    EXPECT_TRUE(qualified.IsOpen());
    EXPECT_EQ(qualified.GetRecordCount(), 0);
    qualified.Close(false);
    // A property read on a table with no files reports InvalidPath, just as Open does.
    EXPECT_EQ(EngineErrorOf([&] { NewCursor("nothing").GetSortID(); }, "nothing.DAT"), err::InvalidPath);
}

TEST_F(CursorOpen, PropertiesOfAClosedInMemoryTableComeFromTheStore) {
    // The second argument creates the table in memory; the missing data file proves it.
    CreateIssues("scratch", true);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("scratch.DAT")));
    TDataCursor& c = NewCursor("scratch");
    // Without the in-memory flag the cursor looks on disk and finds no files, as the onDisk cursor
    // below shows.
    c.SetInMemory(true);
    EXPECT_EQ(c.GetUserMajorVersion(), 1);
    EXPECT_EQ(c.GetBlobBlockSize(), 512u);
    TDataCursor& onDisk = NewCursor("scratch");
    EXPECT_EQ(EngineErrorOf([&] { onDisk.GetUserMajorVersion(); }), err::InvalidPath);
}

TEST_F(CursorOpen, ReadOnlyFilesMakeAReadOnlyCursor) {
    CreateIssues();
    // Leave only owner read on all three table files.
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
        std::filesystem::permissions(dir_.Path(std::string("comic") + ext), std::filesystem::perms::owner_read);
    }
    // The root user can write despite the permission bits, so the check would not hold there.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes read-only files";
    TDataCursor& c = NewCursor();
    c.Open();
    EXPECT_TRUE(c.FilesReadOnly());
    EXPECT_TRUE(c.ReadOnly());
    const auto record = IssueRecord(c, {"Batman", "DC", 1, 2.5});
    // The cursor opened read-only because of the files, so inserting is refused with AccessDenied.
    EXPECT_EQ(EngineErrorOf([&] { c.InsertRecord(record.data(), true); }, "comic.DAT"), err::AccessDenied);
    c.Close(false);
    // After close, ReadOnly no longer reflects the files' permissions.
    EXPECT_FALSE(c.ReadOnly()) << "the files' state belonged to that opening";
}

TEST_F(CursorOpen, ATableHeldExclusivelyByAnotherProcessIsRefused) {
    enum { OpenExclusive = 1, CloseIt = 2 };
    // The lambda runs in the peer process, so this pointer is the peer's own copy and holds the
    // peer's cursor between commands.
    std::unique_ptr<TDataCursor> held;
    // Forked before this process opens any table file.
    PeerProcess peer([&](std::int32_t command) -> std::int32_t {
        // The peer replies 0 on success, or the code of the first engine error, which the test
        // checks with ASSERT_EQ.
        try {
            if (command == OpenExclusive) {
                held = std::make_unique<TDataCursor>(directory_);
                held->SetTableName("comic");
                held->SetExclusive(true);
                held->Open();
            } else if (command == CloseIt) {
                // Destroying the peer's cursor releases the table, which lets the open at 229
                // succeed.
                held.reset();
            }
            return 0;
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).ErrorCode;
        }
    });
    ASSERT_TRUE(peer.Started());
    // The table is created only after the peer exists, so the peer opens files this process has
    // not yet touched.
    CreateIssues();
    ASSERT_EQ(peer.Ask(OpenExclusive), 0);
    TDataCursor& c = NewCursor();
    // An exclusive hold by another process is refused with AccessDenied, just like a hold by
    // another cursor of the session.
    EXPECT_EQ(EngineErrorOf([&] { c.Open(); }, "comic.DAT"), err::AccessDenied);
    EXPECT_FALSE(c.IsOpen());
    ASSERT_EQ(peer.Ask(CloseIt), 0);
    c.Open();
    EXPECT_TRUE(c.IsOpen());
}

// A table whose index pages are noise still shows its structure to a
// cursor opened for the descriptors, which reads no page; a full open,
// which stands on the first record, reads them and fails.
TEST_F(CursorOpen, DescriptorsAreReadWithoutTouchingIndexPages) {
    CreateIssues();
    std::vector<TIssue> issues;
    // 400 records make the index file longer than three 4096-byte pages; titles repeat every 37
    // records.
    for (int n = 0; n < 400; ++n) issues.push_back({"Title " + std::to_string(n % 37), "Pub", n, 1.5});
    Fill(issues);
    std::string bytes = dir_.ReadFile("comic.IDX");
    ASSERT_GT(bytes.size(), 3u * 4096);
    // Everything after the first 4096 bytes is overwritten with a pattern. At 4096 the value is
    // 28675, which becomes 3 as a char, and the next byte is 10.
    for (std::size_t at = 4096; at < bytes.size(); ++at) bytes[at] = static_cast<char>(at * 7 + 3);
    dir_.WriteFile("comic.IDX", bytes);

    TDataCursor& c = NewCursor();
    // A full open positions on the first record, so it reads the damaged pages and fails.
    EXPECT_NE(EngineErrorOf([&] { c.Open(); }), 0);
    EXPECT_FALSE(c.IsOpen());
    // Opening for descriptors reads no index page, so the damage is not seen.
    c.OpenForDescriptors();
    EXPECT_EQ(c.GetFieldCount(), static_cast<std::int32_t>(IssueFields().size()));
    // This count is one less than the number of indexes passed at creation.
    EXPECT_EQ(c.GetIndexCount(), static_cast<std::int32_t>(IssueIndexes().size()) - 1);
    TIndexDescriptor d{};
    // The index descriptor comes back intact even though the index pages are damaged.
    c.GetIndexDesc(1, d);
    EXPECT_EQ(d.Name.Get(), IssueIndexes()[1].Name.Get());
    c.Close(false);
}

}  // namespace
}  // namespace vantrel
