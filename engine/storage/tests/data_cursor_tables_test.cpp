// Table definitions checked before any file is touched, and tables created,
// deleted, renamed and backed up through a closed cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "cursor_fixture.h"
#include "peer_process.h"

namespace vantrel {
namespace {

// Adds nothing to CursorTest; the tests use its NewCursor, CreateIssues, Fill, dir_ and session_.
class CursorTables : public CursorTest {};

// One bad table definition: Change edits fresh copies of the standard issue fields and indexes,
// the next three values go straight to CreateTable, and Code is the engine error the create must
// raise.
struct TDefinitionCase {
    const char* Name;
    std::function<void(std::vector<TFieldDescriptor>&, std::vector<TIndexDescriptor>&)> Change;
    bool Encrypted;
    const char* Password;
    std::uint32_t BlockSize;
    int Code;
};

TEST_F(CursorTables, BadDefinitionsRaiseTheirCodeAndWriteNothing) {
    using F = std::vector<TFieldDescriptor>;
    using I = std::vector<TIndexDescriptor>;
    // Each case breaks one thing in an otherwise valid issue definition, so the expected code can
    // come only from that change.
    const TDefinitionCase cases[] = {
        {"name starting with a digit", [](F& f, I&) { f[1].Name.Set("1Title"); }, false, "", 512, 10038},
        {"empty name", [](F& f, I&) { f[1].Name.Set("   "); }, false, "", 512, 10038},
        {"names equal but for case", [](F& f, I&) { f[2].Name.Set(" TITLE "); }, false, "", 512, 10038},
        {"string of 251", [](F& f, I&) { f[1].Size = 251; }, false, "", 512, 10000},
        {"field number twice", [](F& f, I&) { f[2].FieldNumber = fTitle; }, false, "", 512, 10000},
        {"type 0", [](F& f, I&) { f[2].FieldType = 0; }, false, "", 512, 10000},
        {"default not a number", [](F& f, I&) { f[3].DefaultValue.Set("twelve"); }, false, "", 512, 10006},
        {"index over the memo", [](F&, I& i) { i[1].FieldNumbers[1] = fNotes; }, false, "", 512, 12292},
        {"index field unknown", [](F&, I& i) { i[2].FieldNumbers[0] = 77; }, false, "", 512, 10023},
        {"index name with a digit first", [](F&, I& i) { i[2].Name.Set("2nd"); }, false, "", 512, 10022},
        {"index names equal but for case", [](F&, I& i) { i[3].Name.Set("bytitle"); }, false, "", 512, 10027},
        {"key of 525 bytes",
         [](F& f, I& i) {
             // Both strings and the price, made a string of 19, give 252 + 252 + 21 = 525 key
             // bytes for the new unique index, one over what the engine takes.
             f[1].Size = 250;  // 252 bytes of key
             f[2].Size = 250;  // 252
             f[4].FieldType = eftString;
             f[4].Size = 19;  // 21
             i[3] = MakeIndex("Wide", {fTitle, fPublisher, fPrice}, true);
         },
         false, "", 512, 10026},
        {"password of 16", [](F&, I&) {}, true, "0123456789abcdef", 512, 10015},
        {"blank password", [](F&, I&) {}, true, "   ", 512, 10015},
        {"block size 63", [](F&, I&) {}, false, "", 63, 9498},
    };
    // Each case starts from new descriptor copies and a new cursor, so no change or failed state
    // carries into the next case.
    for (const TDefinitionCase& test : cases) {
        SCOPED_TRACE(test.Name);
        auto fields = IssueFields();
        auto indexes = IssueIndexes();
        test.Change(fields, indexes);
        TDataCursor& c = NewCursor();
        // Made exclusive so that the create gets as far as checking the definition instead of
        // failing with NeedsExclusive as a shared cursor does.
        c.SetExclusive(true);
        EXPECT_EQ(EngineErrorOf([&] {
                      // IndexCount is one less than the vector: element 0 is the primary index and
                      // the count covers the secondary indexes after it, as the 31-secondary case
                      // below shows.
                      c.CreateTable({.UserMajorVersion = 1, .Encrypted = test.Encrypted, .Password = test.Password,
                                     .BlobBlockSize = test.BlockSize,
                                     .FieldCount = static_cast<std::int32_t>(fields.size()),
                                     .Fields = fields.data(),
                                     .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                                     .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
                  }),
                  test.Code);
        // After every failure the data file is absent, the cursor is still closed, and the
        // encrypted cases have taken back the password they registered for the create.
        EXPECT_FALSE(std::filesystem::exists(dir_.Path("comic.DAT")));
        EXPECT_FALSE(c.IsOpen());
        EXPECT_EQ(session_->PasswordCount(), 0) << "a password added for the creation is gone again";
    }
}

// ValidateCreateArguments rewrites the caller's descriptors in place, so the checks below read the
// same vectors that were passed in.
TEST_F(CursorTables, ValidationNormalisesTheDefinitions) {
    auto fields = IssueFields();
    auto indexes = IssueIndexes();
    fields[1].Name.Set("  Title ");
    fields[3].Size = 9;  // an integer has no declared size
    fields[3].Decimals = 2;
    indexes[0].Unique = 0;
    indexes[1].Name.Set(" ByTitle  ");
    // A root page supplied by the caller is not kept: validation sets it back to 0.
    indexes[1].RootPage = 4096;
    TDataCursor& c = NewCursor();
    c.ValidateCreateArguments(0, 0, false, "", 512, 0, static_cast<std::int32_t>(fields.size()), fields.data(), 3,
                              indexes.data(), true);
    EXPECT_EQ(fields[1].Name.Get(), "Title");
    EXPECT_EQ(+fields[3].Size, 0);
    EXPECT_EQ(+fields[3].Decimals, 0);
    // Offsets follow one another: the id field takes bytes 5 to 8, the title starts at 9 and takes
    // 42 bytes, so the next field starts at 51.
    EXPECT_EQ(+fields[0].Offset, 5) << "the auto-increment field lives in the record id";
    EXPECT_EQ(+fields[1].Offset, 9);
    EXPECT_EQ(+fields[2].Offset, 9 + 42);
    EXPECT_EQ(+indexes[0].Unique, 1);
    EXPECT_EQ(+indexes[0].KeySize, 5);
    EXPECT_EQ(indexes[1].Name.Get(), "ByTitle");
    EXPECT_EQ(+indexes[1].FieldCount, 2);
    EXPECT_EQ(+indexes[1].KeySize, 42 + 5 + 4) << "a non-unique key carries the record id";
    EXPECT_EQ(+indexes[1].RootPage, 0);
}

// A primary index with no fields fails with InvalidKeySize unless AllowNoPrimaryIndex is set; with
// it the table opens in physical order.
TEST_F(CursorTables, APrimaryIndexWithoutFieldsIsAllowedOnlyWhenAsked) {
    auto fields = IssueFields();
    std::vector<TIndexDescriptor> indexes = {MakeIndex("", {}, true)};
    TDataCursor& c = NewCursor();
    c.SetExclusive(true);
    EXPECT_EQ(EngineErrorOf([&] {
                  c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 6,
                                 .Fields = fields.data(), .Indexes = indexes.data()});
              }),
              err::InvalidKeySize);
    c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 6, .Fields = fields.data(),
                   .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
    // Exclusive is cleared before Open so the created table is opened the ordinary shared way.
    c.SetExclusive(false);
    c.Open();
    EXPECT_TRUE(c.HasNoPrimaryIndex());
    EXPECT_TRUE(c.IsPhysicalOrder());
}

TEST_F(CursorTables, CreateNeedsAClosedExclusiveWritableCursor) {
    auto fields = IssueFields();
    auto indexes = IssueIndexes();
    // Overwrite decides whether an existing table of the same name is replaced or refused with
    // TableExists.
    auto create = [&](TDataCursor& c, bool overwrite) {
        c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 6, .Fields = fields.data(),
                       .IndexCount = 3, .Indexes = indexes.data(), .AllowNoPrimaryIndex = true,
                       .Overwrite = overwrite});
    };
    TDataCursor& shared = NewCursor();
    // A shared cursor is refused with NeedsExclusive; an exclusive one that is read-only is
    // refused with AccessDenied.
    EXPECT_EQ(EngineErrorOf([&] { create(shared, false); }, "comic.DAT"), err::NeedsExclusive);
    TDataCursor& readOnly = NewCursor();
    readOnly.SetExclusive(true);
    readOnly.SetReadOnly(true);
    EXPECT_EQ(EngineErrorOf([&] { create(readOnly, false); }), err::AccessDenied);

    CreateIssues();
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("comic.DAT")));
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("comic.IDX")));
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("comic.BLB"))) << "the memo needs a BLOB file";
    TDataCursor& again = NewCursor();
    again.SetExclusive(true);
    // Without Overwrite an existing table is refused; with it the table is made again and the
    // cursor is left closed.
    EXPECT_EQ(EngineErrorOf([&] { create(again, false); }, "comic.DAT"), err::TableExists);
    create(again, true);
    EXPECT_FALSE(again.IsOpen());

    TDataCursor& reader = NewCursor();
    reader.Open();
    EXPECT_EQ(reader.GetFieldCount(), 6);
    EXPECT_EQ(reader.GetIndexCount(), 3);
    EXPECT_EQ(reader.GetTableRecordCount(), 0);
    // Once another cursor has the table open, even an overwriting create is refused.
    EXPECT_EQ(EngineErrorOf([&] { create(again, true); }), err::AccessDenied) << "the table is in use";
}

TEST_F(CursorTables, DeleteAndRenameWorkOnClosedTablesOnly) {
    CreateIssues();
    TDataCursor& c = NewCursor();
    c.Open();
    // Its own open cursor gets TableInUse, while a second, closed cursor on the same open table
    // gets AccessDenied.
    EXPECT_EQ(EngineErrorOf([&] { c.DeleteTable(); }), err::TableInUse);
    TDataCursor& other = NewCursor();
    EXPECT_EQ(EngineErrorOf([&] { other.RenameTable("issues"); }, "comic.DAT"), err::AccessDenied)
        << "open through another cursor";
    c.Close(false);

    // The rename moves all three files; the old cursor still names comic and so can no longer
    // open.
    other.RenameTable("issues");
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("comic.DAT")));
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("issues.DAT")));
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("issues.IDX")));
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("issues.BLB")));
    EXPECT_EQ(EngineErrorOf([&] { c.Open(); }, "comic.DAT"), err::InvalidPath);

    TDataCursor& renamed = NewCursor("issues");
    renamed.Open();
    EXPECT_EQ(renamed.GetIndexCount(), 3);
    renamed.Close(false);
    renamed.DeleteTable();
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("issues.DAT")));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("issues.IDX")));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("issues.BLB")));
}

// A backup turns the table's files into .DBK, .IBK and .BBK, replacing
// older backups, where DeleteTable and RenameTable would work and nowhere else.
TEST_F(CursorTables, BackupTurnsAClosedTablesFilesIntoItsBackups) {
    // Older backup files are made first so the size checks below can tell a replaced backup from
    // one left in place.
    CreateIssues();
    std::ofstream(dir_.Path("comic.DBK")) << "an older backup";
    std::ofstream(dir_.Path("comic.IBK")) << "an older backup";
    TDataCursor& c = NewCursor();
    c.Open();
    EXPECT_EQ(EngineErrorOf([&] { c.BackupTable(); }), err::TableInUse);
    TDataCursor& other = NewCursor();
    EXPECT_EQ(EngineErrorOf([&] { other.BackupTable(); }, "comic.DAT"), err::AccessDenied)
        << "open through another cursor";
    c.Close(false);
    std::map<std::string, std::uintmax_t> sizes;
    // Sizes are taken after the close and before the backup, to compare each backup with the file
    // it came from.
    for (const char* ext : {"DAT", "IDX", "BLB"}) sizes[ext] = std::filesystem::file_size(dir_.Path(std::string("comic.") + ext));

    other.BackupTable();
    EXPECT_FALSE(other.IsOpen());
    const std::pair<const char*, const char*> moved[] = {{"DAT", "DBK"}, {"IDX", "IBK"}, {"BLB", "BBK"}};
    for (const auto& [from, to] : moved) {
        SCOPED_TRACE(to);
        EXPECT_FALSE(std::filesystem::exists(dir_.Path(std::string("comic.") + from)));
        const std::string backup = dir_.Path(std::string("comic.") + to);
        ASSERT_TRUE(std::filesystem::exists(backup));
        EXPECT_EQ(std::filesystem::file_size(backup), sizes[from]) << "the table's file, not the older backup";
    }
    EXPECT_EQ(EngineErrorOf([&] { c.Open(); }, "comic.DAT"), err::InvalidPath);
}

// Another program's open table is not deleted, renamed or backed up under it: its
// writes would go to files nobody can open any more.
TEST_F(CursorTables, ATableOpenInAnotherProcessIsNeitherDeletedNorRenamed) {
    // The two commands the peer understands; any other command does nothing and answers 0.
    enum { OpenShared = 1, CloseIt = 2 };
    // The cursor the peer keeps open between commands; resetting it closes the table in the peer.
    std::unique_ptr<TDataCursor> held;
    // Forked before this process opens any table file.
    testing_support::PeerProcess peer([&](std::int32_t command) -> std::int32_t {
        try {
            if (command == OpenShared) {
                held = std::make_unique<TDataCursor>(directory_);
                held->SetTableName("comic");
                held->Open();
            } else if (command == CloseIt) {
                held.reset();
            }
            return 0;
        } catch (const EVantrelEngineError& e) {
            // An engine error comes back as its code, so Ask answers 0 only when the command
            // succeeded.
            return e.GetError(0).ErrorCode;
        }
    });
    ASSERT_TRUE(peer.Started());
    CreateIssues();
    ASSERT_EQ(peer.Ask(OpenShared), 0);
    TDataCursor& c = NewCursor();
    // While the peer has the table open, delete, rename and backup are all refused with
    // AccessDenied and every file stays where it was.
    EXPECT_EQ(EngineErrorOf([&] { c.DeleteTable(); }), err::AccessDenied);
    EXPECT_EQ(EngineErrorOf([&] { c.RenameTable("issues"); }), err::AccessDenied);
    EXPECT_EQ(EngineErrorOf([&] { c.BackupTable(); }), err::AccessDenied);
    for (const char* file : {"comic.DAT", "comic.IDX", "comic.BLB"})
        EXPECT_TRUE(std::filesystem::exists(dir_.Path(file))) << file;
    ASSERT_EQ(peer.Ask(CloseIt), 0);
    // With the peer closed the same delete goes through.
    c.DeleteTable();
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("comic.DAT")));
}

// A create that fails a check leaves no file behind, and an existing table
// it was to overwrite stays as it was.
TEST_F(CursorTables, AFailedCheckTouchesNoFile) {
    using F = std::vector<TFieldDescriptor>;
    using I = std::vector<TIndexDescriptor>;
    // Like TDefinitionCase but without encryption; each case must fail both for a new name and for
    // an overwrite.
    struct TCase {
        const char* Name;
        std::function<void(F&, I&)> Change;
        std::uint32_t BlockSize;
        int Code;
    };
    const TCase cases[] = {
        {"31 secondary indexes",
         [](F&, I& i) {
             // Keeps only the primary index and adds 31 secondary ones, so IndexCount below
             // becomes 31.
             i.resize(1);
             for (int n = 1; n <= 31; ++n) i.push_back(MakeIndex("Ix" + std::to_string(n), {fIssueNo}));
         },
         512, err::IndexLimits},
        {"block size 65536", [](F&, I&) {}, 65536, err::BlobBlockSize},
        {"block size near 4 GiB", [](F&, I&) {}, 0xFFFFFFF0u, err::BlobBlockSize},
        {"65 BLOB fields",
         [](F& f, I&) {
             // Adds 65 BLOB fields on top of the memo the issue table already has.
             for (const TFieldDescriptor& d : NumberedFields(65, "Memo", eftBlob, 0, 10)) f.push_back(d);
         },
         512, err::BlobBlockSize},
        {"record longer than 65535 bytes",
         [](F& f, I&) {
             // Adds 262 strings of 249 on top of the issue fields, pushing the record past 65535
             // bytes.
             for (const TFieldDescriptor& d : NumberedFields(262, "Text", eftString, 249, 10)) f.push_back(d);
         },
         512, err::RecordSizeExceeded},
    };
    CreateIssues();
    Fill({{"Alpha", "Acme", 1, 1.5}});
    // Counts how many of a table's three files exist, 0 to 3.
    const auto tableFiles = [&](const std::string& table) {
        int count = 0;
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) count += std::filesystem::exists(dir_.Path(table + ext));
        return count;
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        auto fields = IssueFields();
        auto indexes = IssueIndexes();
        test.Change(fields, indexes);
        const auto create = [&](const std::string& table, bool overwrite) {
            TDataCursor& c = NewCursor(table);
            c.SetExclusive(true);
            c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = test.BlockSize,
                           .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                           .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                           .AllowNoPrimaryIndex = true, .Overwrite = overwrite});
        };
        // For a new name the check fails, leaves no file, and leaves the name free: a valid create
        // succeeds there and is deleted so the next case finds it free again.
        EXPECT_EQ(EngineErrorOf([&] { create("fresh", false); }), test.Code);
        EXPECT_EQ(tableFiles("fresh"), 0);
        EXPECT_EQ(EngineErrorOf([&] { CreateIssues("fresh"); }), 0) << "the name is still free";
        NewCursor("fresh").DeleteTable();

        // Overwriting comic fails with the same code, and the reader still finds its one record
        // and three indexes, so the old files were not replaced.
        EXPECT_EQ(EngineErrorOf([&] { create("comic", true); }), test.Code);
        TDataCursor& reader = NewCursor();
        reader.Open();
        EXPECT_EQ(reader.GetTableRecordCount(), 1) << "the table to be overwritten keeps its records";
        EXPECT_EQ(reader.GetIndexCount(), 3);
        reader.Close(false);
    }
}

// The largest block size holds a memo of several blocks.
TEST_F(CursorTables, TheLargestBlobBlockSizeWorks) {
    // 65535 is accepted while 65536 is refused in the cases above.
    auto fields = IssueFields();
    auto indexes = IssueIndexes();
    TDataCursor& c = NewCursor();
    c.SetExclusive(true);
    c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 65535, .FieldCount = 6, .Fields = fields.data(),
                   .IndexCount = 3, .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
    TDataCursor& writer = NewCursor();
    writer.Open();
    EXPECT_EQ(writer.GetBlobBlockSize(), 65535u);
    // Three full blocks plus 7 bytes span four blocks; a letter every 997 bytes makes a block read
    // back in the wrong place show in the comparison.
    std::string memo(3 * 65535 + 7, 'm');
    for (std::size_t i = 0; i < memo.size(); i += 997) memo[i] = static_cast<char>('a' + i % 26);
    auto record = IssueRecord(writer, {"Alpha", "Acme", 1, 1.5});
    ASSERT_EQ(writer.OpenBlob(fNotes, record.data(), 2, false, true), 0);
    ASSERT_EQ(writer.WriteBlob(fNotes, record.data(), 0, memo.data(), static_cast<std::int32_t>(memo.size()), false), 0);
    writer.InsertRecord(record.data(), true);
    writer.Close(false);

    TDataCursor& reader = NewCursor();
    reader.Open();
    reader.First();
    // The reader is a new cursor after the writer closed, so the memo comes back from the files.
    ASSERT_EQ(reader.Next(record.data()), 0);
    ASSERT_EQ(reader.OpenBlob(fNotes, record.data(), 1, false, true), 0);
    std::string back(memo.size(), '\0');
    std::int32_t n = 0;
    EXPECT_EQ(reader.ReadBlob(fNotes, record.data(), 0, back.data(), static_cast<std::int32_t>(back.size()), n, false), 0);
    EXPECT_EQ(back, memo);
    reader.FreeBlob(fNotes, record.data(), false);
}

// Bytes of a descriptor that mean something only in memory: the expression
// reference, the hidden and descending marks and the reserved area (where a
// cursor keeps the qualified name).
std::string MemoryOnlyBytes(const std::string& image, int fieldCount) {
    // For each field descriptor after the file header, takes everything from byte 248 to the end
    // of the descriptor.
    std::string bytes;
    for (int i = 0; i < fieldCount; ++i) {
        bytes += image.substr(static_cast<std::size_t>(kDataFileHeaderSize + i * kFieldDescriptorSize + 248),
                              kFieldDescriptorSize - 248);
    }
    return bytes;
}

// Counts the bytes that are not zero; 0 means the area was written as zeros.
std::ptrdiff_t NonZero(const std::string& bytes) {
    return std::count_if(bytes.begin(), bytes.end(), [](char b) { return b != 0; });
}

TEST_F(CursorTables, MemoryOnlyDescriptorBytesStayOutOfTheFile) {
    auto fields = IssueFields();
    auto indexes = IssueIndexes();
    // Every memory-only member is given non-zero values so that any of them reaching the file
    // shows up in the count.
    for (TFieldDescriptor& d : fields) {
        d.ExpressionRef = 0xDEADBEEF;
        d.Hidden = 1;
        d.Descending = 1;
        std::memset(d.Reserved, 0xAB, sizeof d.Reserved);
    }
    TDataCursor& c = NewCursor();
    c.SetExclusive(true);
    c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 6, .Fields = fields.data(),
                   .IndexCount = 3, .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
    const std::string image = dir_.ReadFile("comic.DAT");
    EXPECT_EQ(NonZero(MemoryOnlyBytes(image, 6)), 0);

    // A query result keeps its hidden columns marked: copies leave them out.
    for (TFieldDescriptor& d : fields) d.Hidden = 1;
    TDataCursor& result = NewCursor("result");
    result.SetExclusive(true);
    result.SetQueryResult(true);
    result.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 6, .Fields = fields.data(),
                        .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
    const std::string resultImage = dir_.ReadFile("result.DAT");
    for (int i = 0; i < 6; ++i) {
        // Start of field descriptor i in the file image; the offsets below are relative to it.
        const std::size_t at = static_cast<std::size_t>(kDataFileHeaderSize + i * kFieldDescriptorSize);
        EXPECT_EQ(ByteAt(resultImage, at + 252), 1) << "hidden";
        EXPECT_EQ(ReadLE<std::uint32_t>(resultImage, at + 248), 0u) << "expression reference";
        EXPECT_EQ(ByteAt(resultImage, at + 253), 0) << "descending";
        EXPECT_EQ(NonZero(resultImage.substr(at + 254, 514)), 0) << "reserved";
    }
}

}  // namespace
}  // namespace vantrel
