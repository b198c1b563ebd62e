// Restructuring a table through the cursor: every record survives as the
// new structure allows, with a notice for each value lost; index changes
// rebuild only the indexes; a restructure that fails or is killed leaves
// the old table whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>

#include "maintenance_fixture.h"
#include "engine/support/files/file_list.h"
#include "platform/os/file_system.h"
#include "platform/os/thread.h"
#include "platform/os/tests/tree_snapshot.h"

namespace vantrel {
namespace {

// The names in a folder, files only.
std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct TNotice {
    std::int32_t Code;
    std::string Name;
    bool operator==(const TNotice&) const = default;
};

class TableRestructure : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        Fill({{"Alpha", "Acme", 1, 1.5}, {"Beta Version", "Bolt", 22, 2.5}, {"Gamma Ray", "Core", 333, 3.5}});
    }
    void TearDown() override {
        os::SetFaultHook(nullptr);
        MaintenanceTest::TearDown();
    }

    // The current definitions, field numbers as they are stored.
    std::vector<TFieldDescriptor> Fields() {
        TDataCursor& c = NewCursor();
        c.Open();
        std::vector<TFieldDescriptor> fields(static_cast<std::size_t>(c.GetFieldCount()));
        for (std::size_t i = 0; i < fields.size(); ++i) c.GetTableFieldDesc(static_cast<std::int32_t>(i + 1), fields[i]);
        c.Close(false);
        for (TFieldDescriptor& d : fields) std::memset(d.Reserved, 0, sizeof d.Reserved);
        return fields;
    }

    // Alters the table, collecting the notices; stopAt aborts at that notice.
    void Alter(std::vector<TFieldDescriptor> fields, std::vector<TIndexDescriptor> indexes, std::size_t stopAt = 0,
               std::int32_t lastAutoInc = -1, bool noBackup = false, const std::string& table = "comic") {
        TDataCursor& c = NewCursor(table);
        c.SetExclusive(true);
        stopAt_ = stopAt;
        c.SetAlterNoticeCallback(this, [](void* context, std::int32_t code, const std::string& name, bool& go, bool&) {
            auto* self = static_cast<TableRestructure*>(context);
            self->notices_.push_back({code, name});
            if (self->notices_.size() == self->stopAt_) go = false;
        });
        c.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                      .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                      .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                      .AllowNoPrimaryIndex = true, .LastAutoInc = lastAutoInc, .NoBackup = noBackup});
    }

    // One text per record in primary order: each field as text, by name.
    std::vector<std::string> Rows(const std::vector<std::string>& names) {
        TDataCursor& c = NewCursor();
        c.Open();
        std::vector<std::string> rows;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        c.First();
        while (c.Next(record.data()) == 0) {
            std::string row = std::to_string(RecordId(record.data()));
            for (const std::string& name : names) {
                TFieldDescriptor d{};
                c.FindFieldDesc(name, d);
                const std::uint8_t* value = &record[d.Offset + 1u];
                row += "|";
                if (record[d.Offset] == 0) {
                    row += "null";
                } else if (d.FieldType == eftString) {
                    row += reinterpret_cast<const char*>(value);
                } else if (d.FieldType == eftInteger) {
                    std::int32_t v;
                    std::memcpy(&v, value, 4);
                    row += std::to_string(v);
                } else if (d.FieldType == eftFloat) {
                    double v;
                    std::memcpy(&v, value, 8);
                    row += std::to_string(v);
                }
            }
            rows.push_back(row);
        }
        c.Close(false);
        return rows;
    }

    bool Exists(const std::string& ext) const { return std::filesystem::exists(FilePath(ext)); }

    // The files of the test's folder by name, to be put back.
    std::map<std::string, std::string> SavedFiles() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : FileNames(dir_.Dir())) files[name] = dir_.ReadFile(name);
        return files;
    }
    // The folder's files as saved, and no others.
    void PutBack(const std::map<std::string, std::string>& files) const {
        for (const std::string& name : FileNames(dir_.Dir())) std::filesystem::remove(dir_.Path(name));
        for (const auto& [name, bytes] : files) dir_.WriteFile(name, bytes);
    }

    // The record ids in the order of each index of the table, by its name.
    std::map<std::string, std::vector<std::int32_t>> IndexOrders() {
        TDataCursor& c = NewCursor();
        c.Open();
        std::map<std::string, std::vector<std::int32_t>> orders;
        for (const char* index : {"", "ByTitle", "ByPrice", "ByPublisher"}) {
            c.SwitchToIndex(index);
            orders[index] = WalkIds(c);
        }
        c.Close(false);
        return orders;
    }

    // A full rebuild in a child process killed in the middle of copying the
    // records, with the private directory of the fixture.
    void KillRestructureMidway() {
        bool finished = false;
        ASSERT_NO_FATAL_FAILURE(KillRestructure(0, kInPrivate, finished));
        ASSERT_FALSE(finished);
    }

    // Where the operations of the OS layer that KillRestructure counts act.
    enum TCounted { kInPrivate, kBesideTheTable };

    // The same killed before the operation of the OS layer numbered
    // `killAt` (from 1) among those `counted`, or with 0 while it copies
    // the records. `finished`: it got to its end before that operation.
    void KillRestructure(int killAt, TCounted counted, bool& finished) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TDataSession session;
            session.SetPrivateDir(dir_.Path("private"));
            TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
            c.SetTableName("comic");
            c.SetExclusive(true);
            if (killAt == 0) {
                c.SetAlterProgressCallback(nullptr, [](void*, std::int32_t record, std::int32_t) {
                    if (record == 2) raise(SIGKILL);
                });
            }
            static int remaining = 0;
            static bool inPrivate = true;
            remaining = killAt;
            inPrivate = counted == kInPrivate;
            os::SetFaultHook([](const char*, const std::string& path) {
                const bool privatePath = path.find("/private/") != std::string::npos;
                if (privatePath == inPrivate && --remaining == 0) raise(SIGKILL);
                return 0;
            });
            auto fields = IssueFields();
            fields[fTitle - 1].Size = 45;  // the memo stays: three files
            auto indexes = IssueIndexes();
            c.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                          .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                          .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                          .AllowNoPrimaryIndex = true, .LastAutoInc = -1});
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(finished || WIFSIGNALED(status));
    }

    std::vector<TNotice> notices_;
    std::size_t stopAt_ = 0;
};

const std::vector<std::string> kOriginal = {"1|Alpha|Acme|1|1.500000", "2|Beta Version|Bolt|22|2.500000",
                                            "3|Gamma Ray|Core|333|3.500000"};
const std::vector<std::string> kNames = {"Title", "Publisher", "IssueNo", "Price"};

TEST_F(TableRestructure, FieldChangesKeepEveryRecordAndReportWhatIsLost) {
    auto old = Fields();
    // Publisher moves first, Title shrinks to 5, IssueNo becomes a string
    // of 2, Price is dropped, Grade is new; indexes follow the fields.
    TFieldDescriptor title = old[fTitle - 1];
    title.Size = 5;
    TFieldDescriptor issue = old[fIssueNo - 1];
    issue.FieldType = eftString;
    issue.Size = 2;
    std::vector<TFieldDescriptor> fields = {old[fId - 1], old[fPublisher - 1], title, issue, old[fNotes - 1],
                                            MakeField(99, "Grade", eftInteger)};
    std::vector<TIndexDescriptor> indexes = {MakeIndex("", {fId}, true), MakeIndex("ByTitle", {fTitle, fIssueNo}, false, true)};
    Alter(fields, indexes);
    EXPECT_EQ(Rows({"Publisher", "Title", "IssueNo", "Grade"}),
              (std::vector<std::string>{"1|Acme|Alpha|1|null", "2|Bolt|Beta |22|null", "3|Core|Gamma|33|null"}));
    const std::vector<TNotice> expected = {{3, "Price"}, {4, "Title"},   {3, "Price"},
                                           {4, "Title"}, {4, "IssueNo"}, {3, "Price"}};
    EXPECT_EQ(notices_, expected);
    EXPECT_TRUE(Exists(".DBK") && Exists(".IBK") && Exists(".BBK"));
    auto now = Fields();
    ASSERT_EQ(now.size(), 6u);
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].FieldNumber, i + 1) << "numbered by position";
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("private"))) << "nothing left in the work directory";
    // New records continue after the highest id.
    TDataCursor& c = NewCursor();
    EXPECT_EQ(c.GetLastRecordId(), 3);
}

TEST_F(TableRestructure, ATextThatFillsItsWholeFieldIsCutNotReadPast) {
    auto fields = Fields();
    fields[fTitle - 1].Size = 250;
    Alter(fields, IssueIndexes());
    // The first record's title damaged to 251 bytes without a terminator.
    const auto recordLength = ReadValue<std::uint16_t>(".DAT", kRecordLengthAt);
    const auto titleAt = ReadValue<std::uint16_t>(".DAT", DescriptorAt(fTitle) + 90);
    ASSERT_EQ(recordLength, 9 + 252 + 32 + 5 + 9 + 9);
    Patch(".DAT", DescriptorAt(7) + titleAt + 1, std::string(251, 'x').data(), 251);
    notices_.clear();
    fields = Fields();
    fields.push_back(MakeField(7, "Grade", eftInteger));  // a new field: every record is copied
    Alter(fields, IssueIndexes());
    EXPECT_EQ(notices_, (std::vector<TNotice>{{4, "Title"}}));
    const std::vector<std::string> rows = Rows({"Title"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "1|" + std::string(250, 'x'));
}

TEST_F(TableRestructure, IndexChangesRebuildOnlyTheIndexes) {
    auto fields = Fields();
    auto indexes = IssueIndexes();
    indexes.erase(indexes.begin() + 2);                          // ByPrice goes
    indexes.push_back(MakeIndex("ByIssue", {fIssueNo}, true));  // a unique one comes
    Alter(fields, indexes);
    EXPECT_EQ(Rows(kNames), kOriginal);
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(Exists(".IBK"));
    EXPECT_FALSE(Exists(".DBK"));
    TDataCursor& c = NewCursor();
    c.Open();
    EXPECT_EQ(c.GetIndexCount(), 3);
    c.SwitchToIndex("ByIssue");
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(EngineErrorOf([&] { c.SwitchToIndex("ByPrice"); }), 10022);
}

TEST_F(TableRestructure, AnIndexRebuildKeepsNewFieldNamesAndDescriptions) {
    auto fields = Fields();
    fields[1].Description.Set("the series");
    auto indexes = IssueIndexes();
    indexes[1].Compression = kCompressBoth;  // only the index changes kind
    Alter(fields, indexes);
    EXPECT_TRUE(Exists(".IBK"));
    EXPECT_EQ(Fields()[1].Description.Get(), "the series");
}

TEST_F(TableRestructure, DuplicateKeysOfANewUniqueIndexAreNoticedAndDeletedOrAbort) {
    Fill({{"Alpha", "Acme", 9, 1.0}});
    auto fields = Fields();
    auto indexes = IssueIndexes();
    indexes[1].Unique = 1;  // ByTitle unique: the second Alpha/…/9 differs by issue, so use Title alone
    indexes[1] = MakeIndex("ByTitle", {fTitle}, true, true);
    Alter(fields, indexes, 1);
    EXPECT_EQ(notices_, (std::vector<TNotice>{{1, "ByTitle"}}));
    EXPECT_EQ(Rows({"Title"}).size(), 4u) << "aborted: the table is as it was";
    notices_.clear();
    Alter(fields, indexes);
    EXPECT_EQ(notices_, (std::vector<TNotice>{{1, "ByTitle"}}));
    EXPECT_EQ(Rows({"Title"}), (std::vector<std::string>{"1|Alpha", "2|Beta Version", "3|Gamma Ray"}));
}

// Records larger than the record cache holds: the rebuild cannot keep its
// deletions in memory, yet an abort must leave every record and memo.
TEST_F(TableRestructure, AnAbortedIndexRebuildOfLargeRecordsLeavesEveryRecordAndMemo) {
    constexpr std::int32_t kRecords = 40;
    constexpr int kPad = 40;  // strings of 250: about 10 KB a record
    std::vector<TFieldDescriptor> fields = {MakeField(1, "ID", eftInteger, 0, efsAutoIncrement),
                                            MakeField(2, "Title", eftString, 20)};
    const auto pad = NumberedFields(kPad, "P", eftString, 250, 3);
    fields.insert(fields.end(), pad.begin(), pad.end());
    fields.push_back(MakeField(kPad + 3, "Notes", eftBlob, 0, efsMemo));
    const std::int32_t notesNo = kPad + 3;
    std::vector<TIndexDescriptor> indexes = {MakeIndex("", {1}, true), MakeIndex("ByTitle", {2})};
    TDataCursor& c = NewCursor("wide");
    c.SetExclusive(true);
    c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                   .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(), .IndexCount = 1,
                   .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
    c.Open();
    TFieldDescriptor title{};
    c.GetFieldDesc(2, title);
    for (std::int32_t i = 1; i <= kRecords; ++i) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()), 0);
        const std::string text = "T" + std::to_string(i % 4);  // 36 duplicates
        r[title.Offset] = 1;
        std::memcpy(&r[title.Offset + 1u], text.data(), text.size());
        const std::string note = "note " + std::to_string(i);
        ASSERT_EQ(c.OpenBlob(notesNo, r.data(), 2, false, true), 0);
        ASSERT_EQ(c.WriteBlob(notesNo, r.data(), 0, note.data(), static_cast<std::int32_t>(note.size()), false), 0);
        c.InsertRecord(r.data(), false);
    }
    c.Close(false);

    // Each record id with its memo, read through a new cursor.
    auto contents = [&] {
        TDataCursor& reader = NewCursor("wide");
        reader.Open();
        std::vector<std::string> rows;
        std::vector<std::uint8_t> r(static_cast<std::size_t>(reader.RecordSize()));
        reader.First();
        while (reader.Next(r.data()) == 0) {
            std::string note(40, '\0');
            std::int32_t n = 0;
            if (reader.OpenBlob(notesNo, r.data(), 1, false, true) == 0) {
                reader.ReadBlob(notesNo, r.data(), 0, note.data(), static_cast<std::int32_t>(note.size()), n, false);
                reader.FreeBlob(notesNo, r.data(), false);
            }
            rows.push_back(std::to_string(RecordId(r.data())) + "|" + note.substr(0, static_cast<std::size_t>(n)));
        }
        reader.Close(false);
        return rows;
    };
    std::vector<std::string> before;
    for (std::int32_t i = 1; i <= kRecords; ++i) before.push_back(std::to_string(i) + "|note " + std::to_string(i));
    ASSERT_EQ(contents(), before);

    for (TFieldDescriptor& d : fields) std::memset(d.Reserved, 0, sizeof d.Reserved);
    indexes[1].Unique = 1;
    Alter(fields, indexes, 30, -1, false, "wide");  // aborts after 29 records were given up
    ASSERT_EQ(notices_.size(), 30u);
    EXPECT_EQ(contents(), before) << "aborted: the table is as it was";
    TDataCursor& repair = NewCursor("wide");
    repair.SetExclusive(true);
    repair.VerifyTable();
    EXPECT_EQ(contents(), before) << "a repair finds nothing to take away";

    // Carried through, the rebuild deletes the 36 records it gave up.
    notices_.clear();
    Alter(fields, indexes, 0, -1, false, "wide");
    EXPECT_EQ(notices_.size(), 36u);
    const std::vector<std::string> kept(before.begin(), before.begin() + 4);
    EXPECT_EQ(contents(), kept);
    TDataCursor& again = NewCursor("wide");
    again.SetExclusive(true);
    again.VerifyTable();
    EXPECT_EQ(contents(), kept);
}

// A full rebuild refuses a record as inserting it into the new structure
// would, with the notice of the reason, and of records whose keys repeat it
// keeps the first; a record refused takes no slot in the new data file. A
// notice answered with stop leaves the table as it was. In memory too.
TEST_F(TableRestructure, AFullRebuildRefusesRecordsWithTheNoticeOfTheReason) {
    using TChange = std::function<void(std::vector<TFieldDescriptor>&, std::vector<TIndexDescriptor>&)>;
    struct TCase {
        const char* Label;
        TIssue Extra;  // a fourth record, after the three
        TChange Change;
        std::size_t StopAt;
        std::vector<TNotice> Notices;
        std::vector<std::string> Rows;  // id|Title in primary order afterwards
    };
    const TChange uniqueTitles = [](auto&, auto& indexes) { indexes[1] = MakeIndex("ByTitle", {fTitle}, true, true); };
    const std::vector<std::string> first3 = {"1|Alpha", "2|Beta Version", "3|Gamma Ray"};
    const std::vector<TCase> cases = {
        {"a unique secondary index", {"ALPHA", "Zed", 7, 9.0}, uniqueTitles, 0, {{1, "ByTitle"}}, first3},
        {"the primary index", {"Delta", "Acme", 7, 9.0},
         [](auto&, auto& indexes) { indexes[0] = MakeIndex("", {fPublisher}, true); }, 0, {{1, "Primary"}}, first3},
        {"a record id taken from a field",
         {"Delta", "Dash", 22, 9.0},
         [](auto& fields, auto& indexes) {
             fields.erase(fields.begin());  // ID goes; IssueNo gives the ids
             fields[fIssueNo - 2].SubType = efsAutoIncrement;
             indexes = {MakeIndex("", {fIssueNo}, true)};
         },
         0,
         {{3, "ID"}, {3, "ID"}, {3, "ID"}, {3, "ID"}, {1, "Sys Deleted"}},
         {"1|Alpha", "22|Beta Version", "333|Gamma Ray"}},
        {"a required value", {std::nullopt, "Nil", 5, 1.0},
         [](auto& fields, auto&) { fields[fTitle - 1].Required = 1; }, 0, {{2, "Title"}}, first3},
        {"stopped at a duplicate", {"ALPHA", "Zed", 7, 9.0}, uniqueTitles, 1, {{1, "ByTitle"}},
         {"1|Alpha", "2|Beta Version", "3|Gamma Ray", "4|ALPHA"}},
    };
    // The first record has notes, which go with it.
    const std::string memo = "Notes on Alpha";
    {
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        c.Open();
        ASSERT_NO_FATAL_FAILURE(WriteNotes(c, memo));
        c.Close(false);
    }
    const std::map<std::string, std::string> original = SavedFiles();
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Label);
        PutBack(original);
        Fill({test.Extra});
        auto fields = Fields();
        fields.push_back(MakeField(7, "Grade", eftInteger));  // a full rebuild
        auto indexes = IssueIndexes();
        test.Change(fields, indexes);
        notices_.clear();
        Alter(fields, indexes, test.StopAt, -1, true);
        EXPECT_EQ(notices_, test.Notices);
        EXPECT_EQ(Rows({"Title"}), test.Rows);
        EXPECT_EQ(ReadValue<std::int32_t>(".DAT", kNextRecordAt), static_cast<std::int32_t>(test.Rows.size()) + 1)
            << "the records kept, one after the other";
        EXPECT_EQ(ReadNotes(), memo);
    }

    CreateIssues("mem", true);
    TDataCursor& c = NewCursor("mem");
    c.SetExclusive(true);
    c.SetInMemory(true);
    c.Open();
    for (const TIssue& issue : std::vector<TIssue>{{"Alpha", "Acme", 1, 1.5}, {"Beta", "Bolt", 2, 2.5}, {"alpha", "Core", 3, 3.5}}) {
        c.InsertRecord(IssueRecord(c, issue).data(), false);
    }
    c.Close(false);
    auto fields = IssueFields();
    fields.erase(fields.begin() + 2);  // Publisher goes
    std::vector<TIndexDescriptor> indexes = {MakeIndex("", {fId}, true), MakeIndex("ByTitle", {fTitle}, true, true)};
    std::vector<TNotice> notices;
    c.SetAlterNoticeCallback(&notices, [](void* context, std::int32_t code, const std::string& name, bool&, bool&) {
        static_cast<std::vector<TNotice>*>(context)->push_back({code, name});
    });
    c.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                  .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(), .IndexCount = 1,
                  .Indexes = indexes.data(), .AllowNoPrimaryIndex = true, .LastAutoInc = -1});
    EXPECT_EQ(notices, (std::vector<TNotice>{{3, "Publisher"}, {3, "Publisher"}, {3, "Publisher"}, {1, "ByTitle"}}));
    c.Open();
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2}));
    c.SwitchToIndex("ByTitle");
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2}));
    c.Close(false);
}

TEST_F(TableRestructure, PropertiesOnlyRewriteNoRecordAndCounterStaysAboveIds) {
    auto fields = Fields();
    fields[1].Description.Set("the series");
    fields[1].Name.Set("Series");
    Alter(fields, IssueIndexes(), 0, 1);
    EXPECT_FALSE(Exists(".DBK") || Exists(".IBK"));
    EXPECT_EQ(Rows({"Series"}), (std::vector<std::string>{"1|Alpha", "2|Beta Version", "3|Gamma Ray"}));
    TDataCursor& c = NewCursor();
    EXPECT_EQ(c.GetLastRecordId(), 3) << "a counter below the highest id is raised to it";
}

// Each file operation of putting the new files in place, failing in turn:
// bringing them beside the table, retiring each old file to its backup or
// deleting it, promoting each new one, and what makes the swap safe across
// a kill (its record, the flushes, the second names of old files); and a
// file system that makes no hard links. With and without backups, and with
// backups of an older restructure there: the old table stays whole, its
// very files under their own names with every record and index, nothing
// is left beside it, and the error says the table was not restructured.
TEST_F(TableRestructure, AFailingStepOfTheSwapLeavesTheOldTableWhole) {
    struct Case {
        const char* label;
        bool keepBackup;
        bool olderBackup;
        const char* only;  // the operation that always fails; else each beside the table in turn
        int error;
    };
    const std::vector<Case> cases = {
        {"without a backup", false, false, nullptr, EACCES},
        {"with a backup", true, false, nullptr, EIO},
        {"with a backup replacing an older one", true, true, nullptr, EIO},
        {"without a backup, no hard links", false, false, "link", EPERM},
        {"with a backup, no hard links", true, true, "link", EPERM},
    };
    static const Case* failing = nullptr;
    static int failAt = 0;
    static int seen = 0;
    os::SetFaultHook([](const char* operation, const std::string& path) {
        if (failing == nullptr || path.find("/private/") != std::string::npos) return 0;
        if (failing->only != nullptr) return std::string(operation) == failing->only ? failing->error : 0;
        return ++seen == failAt ? failing->error : 0;
    });
    auto old = Fields();
    std::vector<TFieldDescriptor> fields(old.begin(), old.end() - 2);  // Price and Notes go: a full rebuild
    const std::map<std::string, std::string> original = SavedFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The old table again, after the last case's restructure went through.
        PutBack(original);
        if (c.olderBackup) {
            for (const char* ext : {".DBK", ".IBK", ".BBK"}) dir_.WriteFile(std::string("comic") + ext, "older backup");
        }
        const auto before = testing_support::TreeSnapshot(dir_.Dir());
        const auto orders = IndexOrders();
        int failures = 0;
        for (failAt = 1; failAt < 200; ++failAt) {
            SCOPED_TRACE("failing operation " + std::to_string(failAt));
            seen = 0;
            std::string message;
            failing = &c;
            const int code = EngineErrorOf([&] {
                try {
                    Alter(fields, {MakeIndex("", {fId}, true)}, 0, -1, !c.keepBackup);
                } catch (const EVantrelEngineError& e) {
                    message = e.Message();
                    throw;
                }
            });
            failing = nullptr;
            if (code == 0) break;
            ++failures;
            EXPECT_EQ(code, err::FileSwap) << message;
            EXPECT_NE(message.find("the table was not restructured and is as it was: "), std::string::npos) << message;
            if (c.only != nullptr) {
                EXPECT_NE(message.find("cannot keep the old files during the swap"), std::string::npos) << message;
            }
            EXPECT_EQ(testing_support::TreeSnapshot(dir_.Dir()), before);
            EXPECT_EQ(Rows(kNames), kOriginal);
            EXPECT_EQ(IndexOrders(), orders) << "its indexes are whole";
            if (::testing::Test::HasFailure() || c.only != nullptr) break;
        }
        EXPECT_GT(failures, c.only != nullptr ? 0 : 10);
    }
    // Without faults the restructure goes through.
    PutBack(original);
    Alter(fields, {MakeIndex("", {fId}, true)}, 0, -1, true);
    EXPECT_EQ(Rows({"Title"}), (std::vector<std::string>{"1|Alpha", "2|Beta Version", "3|Gamma Ray"}));
    EXPECT_FALSE(Exists(".BLB"));
}

TEST_F(TableRestructure, AnInMemoryTableIsRebuiltInMemory) {
    CreateIssues("mem", true);
    TDataCursor& c = NewCursor("mem");
    c.SetExclusive(true);
    c.SetInMemory(true);
    c.Open();
    c.InsertRecord(IssueRecord(c, {"Alpha", "Acme", 1, 1.5}).data(), false);
    c.Close(false);
    auto fields = IssueFields();
    fields.erase(fields.begin() + 2);  // Publisher goes
    std::vector<TIndexDescriptor> indexes = {MakeIndex("", {fId}, true)};
    c.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                  .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                  .Indexes = indexes.data(), .AllowNoPrimaryIndex = true, .LastAutoInc = -1});
    EXPECT_EQ(notices_.size(), 0u);
    c.Open();
    EXPECT_EQ(c.GetFieldCount(), 5);
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1}));
    c.Close(false);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("mem.DBK"))) << "nothing reaches the disk";
}

TEST_F(TableRestructure, AKilledRestructureLeavesTheOldTableWhole) {
    ASSERT_NO_FATAL_FAILURE(KillRestructureMidway());
    EXPECT_EQ(Rows(kNames), kOriginal);
    EXPECT_FALSE(Exists(".DBK"));
}

// A restructure that keeps backups, killed just before its new data file
// takes the table's name (the old files already at their backup names),
// whose staged new data file is then removed, as someone tidying the
// folder would: the next open goes back to the old table, whole, and
// leaves nothing of the swap beside it.
TEST_F(TableRestructure, AKilledSwapWhoseStagedFileIsGoneGoesBackToTheOldTable) {
    const auto orders = IndexOrders();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os::SetFaultHook([](const char* operation, const std::string& path) {
            if (std::string(operation) == "replace" && path.ends_with("/comic.DAT")) raise(SIGKILL);
            return 0;
        });
        auto old = Fields();
        std::vector<TFieldDescriptor> fields(old.begin(), old.end() - 2);  // a full rebuild
        Alter(fields, {MakeIndex("", {fId}, true)});
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(Exists(".DBK")) << "killed with the old files at their backup names";
    ASSERT_TRUE(std::filesystem::remove(dir_.Path(".comic.DAT.pvswap-new")));
    EXPECT_EQ(Rows(kNames), kOriginal);
    EXPECT_EQ(IndexOrders(), orders);
    for (const std::string& name : FileNames(dir_.Dir())) {
        EXPECT_TRUE(name == "comic.DAT" || name == "comic.IDX" || name == "comic.BLB") << name;
    }
}

// Restructures killed one after the other at each step of building their
// new table: each next restructure takes away what the dead ones left in
// the private directory, however young, journals too.
TEST_F(TableRestructure, LeftoversOfKilledRestructuresGoAtTheNextRestructure) {
    const std::string privateDir = dir_.Path("private");
    int killed = 0;
    for (int killAt = 1; killAt < 60; killAt += 2) {
        SCOPED_TRACE("killed before private operation " + std::to_string(killAt));
        const std::vector<std::string> before = FileNames(dir_.Dir());
        bool finished = false;
        ASSERT_NO_FATAL_FAILURE(KillRestructure(killAt, kInPrivate, finished));
        if (FileNames(dir_.Dir()) != before) break;  // it got as far as the table's own files
        ++killed;
        EXPECT_EQ(Rows(kNames), kOriginal);
        ASSERT_FALSE(FileNames(privateDir).empty()) << "the killed restructure left its files";
        auto fields = Fields();
        fields[fTitle - 1].Size = static_cast<std::uint16_t>(46 + killed % 2);  // a full rebuild
        Alter(fields, IssueIndexes(), 0, -1, true);
        EXPECT_EQ(FileNames(privateDir), std::vector<std::string>{});
    }
    EXPECT_GT(killed, 4);
}

// A full rebuild killed before each operation of the OS layer it makes
// outside its work directory (putting the new files in place): a fresh
// process then opens the table, or repairs it first, and finds either the
// old structure or the new one, with every record.
TEST_F(TableRestructure, ARestructureKilledAtAnyStepLeavesTheOldOrTheNewTableWhole) {
    const std::string privateDir = dir_.Path("private");
    struct TOutcome {
        int Old = 0;
        int New = 0;
    } outcome;
    int killAt = 1;
    for (;; ++killAt) {
        SCOPED_TRACE("killed before operation " + std::to_string(killAt));
        bool finished = false;
        ASSERT_NO_FATAL_FAILURE(KillRestructure(killAt, kBesideTheTable, finished));

        // The check, in a process of its own: exit 0 for the old structure,
        // 1 for the new one, 2 for anything else.
        const bool repairFirst = killAt % 2 == 0;
        const pid_t check = fork();
        ASSERT_GE(check, 0);
        if (check == 0) {
            int code = 2;
            try {
                // A session of its own, as a program started afresh has.
                cursors_.clear();
                session_ = std::make_unique<TDataSession>();
                directory_ = session_->OpenDirectory("db", dir_.Dir());
                if (repairFirst) Repair();
                TDataCursor& c = NewCursor();
                c.Open();
                TFieldDescriptor title{};
                c.FindFieldDesc("Title", title);
                c.Close(false);
                if (Rows(kNames) == kOriginal) code = title.Size == 40 ? 0 : title.Size == 45 ? 1 : 2;
            } catch (const EVantrelEngineError& e) {
                std::fprintf(stderr, "the check raised %s\n", e.what());
            }
            _exit(code);
        }
        int status = 0;
        waitpid(check, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << (repairFirst ? "repaired, " : "opened, ")
                                                                   << FileNames(dir_.Dir()).size() << " files";
        (WEXITSTATUS(status) == 0 ? outcome.Old : outcome.New) += 1;
        // Nothing of the swap stays beside the table once it was opened.
        for (const std::string& name : FileNames(dir_.Dir())) {
            EXPECT_EQ(name.rfind("comic.", 0), 0u) << name;
            EXPECT_TRUE(name.find(".SW") == std::string::npos) << name;
        }
        if (finished) break;
        if (WEXITSTATUS(status) == 1) {
            // The old structure again for the next kill.
            auto fields = Fields();
            fields[fTitle - 1].Size = 40;
            Alter(fields, IssueIndexes(), 0, -1, true);
        }
    }
    EXPECT_GT(killAt, 20);
    EXPECT_GT(outcome.Old, 5);
    EXPECT_GT(outcome.New, 1);
    Alter(Fields(), {MakeIndex("", {fId}, true)}, 0, -1, true);
    auto fields = Fields();
    fields[fTitle - 1].Size = 42;
    Alter(fields, IssueIndexes(), 0, -1, true);
    EXPECT_EQ(FileNames(privateDir), std::vector<std::string>{}) << "the dead restructures' files went";
}

// Callers may pass the cursor's own descriptor copies, which carry each
// field's qualified name in memory; the rebuilt table must not store it.
TEST_F(TableRestructure, TheCursorsDescriptorCopiesLeaveNoMemoryBytesInTheFile) {
    TDataCursor& c = NewCursor();
    c.Open();
    std::vector<TFieldDescriptor> fields(6);
    for (std::size_t i = 0; i < fields.size(); ++i) c.GetFieldDesc(static_cast<std::int32_t>(i + 1), fields[i]);
    c.Close(false);
    ASSERT_NE(fields[1].Reserved[0], 0) << "the copies carry the qualified name";
    fields[1].Size = 45;  // a full rebuild
    Alter(fields, IssueIndexes());
    EXPECT_EQ(Rows(kNames), kOriginal);
    const std::string image = dir_.ReadFile("comic.DAT");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string memoryOnly = image.substr(kDataFileHeaderSize + i * kFieldDescriptorSize + 248, 520);
        EXPECT_EQ(std::count(memoryOnly.begin(), memoryOnly.end(), '\0'), 520) << "field " << i + 1;
    }
}

// Whatever others plant in the private directory under the names a
// restructure would take is passed over: never written through, never
// taken as a file of the new table. The new table's files are private to
// this user there, and take the old table's permissions in its place.
TEST_F(TableRestructure, PlantedFilesInThePrivateDirectoryAreNeitherFollowedNorTakenOver) {
    namespace fs = std::filesystem;
    enum TKind { kLinkToFile, kDanglingLink, kPlainFile };
    struct TPlant {
        const char* Name;
        const char* Ext;
        TKind Kind;
        bool KeepMemo;
    };
    const TPlant plants[] = {
        {"link to a file as the index", ".IDX", kLinkToFile, true},
        {"link to a file as the BLOB file", ".BLB", kLinkToFile, true},
        {"dangling link as the data file", ".DAT", kDanglingLink, true},
        {"file as the index", ".IDX", kPlainFile, true},
        {"file as the BLOB file", ".BLB", kPlainFile, true},
        {"file as the BLOB file of a table without BLOB fields", ".BLB", kPlainFile, false},
    };
    const std::string prefix = dir_.Path("private/") + TempNamePrefix(os::CurrentThreadId());
    dir_.WriteFile("victim", "precious");
    std::uint8_t titleSize = 40;
    for (const TPlant& plant : plants) {
        SCOPED_TRACE(plant.Name);
        const std::string planted = prefix + "0" + plant.Ext;
        if (plant.Kind == kPlainFile) {
            std::ofstream(planted) << "planted";
            fs::permissions(planted, fs::perms::all);
        } else {
            fs::create_symlink(plant.Kind == kLinkToFile ? dir_.Path("victim") : dir_.Path("made-by-link"), planted);
        }
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
            if (fs::exists(FilePath(ext))) fs::permissions(FilePath(ext), fs::perms(0640));
        }

        auto fields = Fields();
        fields[fTitle - 1].Size = ++titleSize;  // a full rebuild
        if (!plant.KeepMemo) fields.pop_back();
        auto indexes = IssueIndexes();
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        struct TSeen {
            std::string Planted;
            int Checked = 0;
        } seen{planted};
        c.SetAlterProgressCallback(&seen, [](void* context, std::int32_t, std::int32_t) {
            auto* s = static_cast<TSeen*>(context);
            for (const fs::directory_entry& e : fs::directory_iterator(fs::path(s->Planted).parent_path())) {
                if (e.path() == s->Planted) continue;
                EXPECT_EQ(fs::symlink_status(e.path()).permissions(), fs::perms::owner_read | fs::perms::owner_write)
                    << e.path();
                ++s->Checked;
            }
        });
        c.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                      .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                      .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                      .AllowNoPrimaryIndex = true, .LastAutoInc = -1, .NoBackup = true});
        EXPECT_GE(seen.Checked, 2) << "the new table was built in the private directory";

        EXPECT_EQ(Rows(kNames), kOriginal);
        EXPECT_TRUE(dir_.ReadFile("victim") == "precious") << "a file a planted link points to is untouched";
        EXPECT_FALSE(fs::exists(dir_.Path("made-by-link")));
        if (plant.Kind == kPlainFile) {
            std::ifstream in(planted);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "planted");
        } else {
            EXPECT_TRUE(fs::is_symlink(planted));
        }
        EXPECT_EQ(fs::exists(FilePath(".BLB")), plant.KeepMemo) << "no BLOB file for a table without BLOB fields";
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
            if (!fs::exists(FilePath(ext))) continue;
            EXPECT_EQ(fs::status(FilePath(ext)).permissions(), fs::perms(0640)) << ext;
        }
        fs::remove(planted);
        EXPECT_TRUE(fs::is_empty(dir_.Path("private"))) << "nothing left in the work directory";
    }
}


// A table whose files are spelt in lower case keeps that spelling through a
// full rebuild, as through an index rebuild.
TEST_F(TableRestructure, ARestructureKeepsTheTablesOwnFileNames) {
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
        std::string lower = ext;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::filesystem::rename(FilePath(ext), dir_.Path("comic" + lower));
    }
    auto old = Fields();
    std::vector<TFieldDescriptor> fields(old.begin(), old.end() - 1);  // Notes goes: a full rebuild
    Alter(fields, IssueIndexes(), 0, -1, true);
    EXPECT_EQ(Rows(kNames), kOriginal);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir())) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"comic.dat", "comic.idx"}));
}



// A restructure that fails at any write of its new table (a full disk) or
// at any rename leaves the old table whole and nothing of the new one.
TEST_F(TableRestructure, AFailedRestructureLeavesNothingOfTheNewTable) {
    const std::vector<std::string> before = FileNames(dir_.Dir());
    const std::map<std::string, std::string> original = SavedFiles();
    static int failAt = 0;
    static int seen = 0;
    static std::string failing;
    os::SetFaultHook([](const char* operation, const std::string& path) {
        if (failing != operation) return 0;
        if (failing == "write" && path.find("/private/") == std::string::npos) return 0;
        return ++seen == failAt ? ENOSPC : 0;
    });
    auto old = Fields();
    std::vector<TFieldDescriptor> fields(old.begin(), old.end() - 2);  // Price and Notes go: a full rebuild
    // Every rename; of the many writes, a sample.
    for (const auto& [operation, stride] :
         {std::pair<const char*, int>{"write", 9}, {"rename", 1}, {"replace", 1}, {"link", 1}}) {
        failing = operation;
        int failures = 0;
        for (failAt = 1; failAt < 300; failAt += stride) {
            SCOPED_TRACE(std::string(operation) + " " + std::to_string(failAt));
            seen = 0;
            const int code = EngineErrorOf([&] { Alter(fields, IssueIndexes(), 0, -1, true); });
            if (code == 0) break;
            ++failures;
            EXPECT_EQ(Rows(kNames), kOriginal);
            EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("private"))) << "nothing left in the work directory";
            EXPECT_EQ(FileNames(dir_.Dir()), before);
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 2) << operation;
        // The old table again for the next kind of failure.
        PutBack(original);
    }
    os::SetFaultHook(nullptr);
}

// What a restructure killed in its middle left in a private directory goes
// when the directory is next used, once nobody holds it; other names, and
// files too new to be a dead process's, stay.
TEST_F(TableRestructure, LeftoversOfAKilledRestructureGoWhenThePrivateDirectoryIsNextUsed) {
    ASSERT_NO_FATAL_FAILURE(KillRestructureMidway());
    const std::string privateDir = dir_.Path("private");
    const std::vector<std::string> left = FileNames(privateDir);
    ASSERT_FALSE(left.empty()) << "the killed restructure left its files";
    dir_.WriteFile("private/notes.txt", "mine");
    dir_.WriteFile("private/99999.DAT", "too new to be anybody's leftover");
    // The leftovers are old now.
    const std::time_t old = std::time(nullptr) - 3600;
    for (const std::string& name : left) {
        const timeval times[2] = {{old, 0}, {old, 0}};
        ASSERT_EQ(utimes((privateDir + "/" + name).c_str(), times), 0);
    }
    Alter(Fields(), {MakeIndex("", {fId}, true)}, 0, -1, true);  // an index rebuild: no work files
    auto fields = Fields();
    fields.pop_back();
    Alter(fields, IssueIndexes(), 0, -1, true);
    EXPECT_EQ(FileNames(privateDir), (std::vector<std::string>{"99999.DAT", "notes.txt"}));
    EXPECT_EQ(Rows(kNames), kOriginal);
}

// A full disk fails every write from some moment on, also the ones a
// failed restructure makes while it gives up: the new table's files go all
// the same, with or without write-through.
int fullFrom = 0;
int writesSeen = 0;
int FullDisk(const char* operation, const std::string&) {
    const std::string kind = operation;
    if (kind != "write" && kind != "truncate" && kind != "sync") return 0;
    return ++writesSeen >= fullFrom ? ENOSPC : 0;
}

TEST_F(TableRestructure, AFullDiskLeavesNothingOfTheNewTable) {
    const std::vector<std::string> before = FileNames(dir_.Dir());
    for (const bool writeThrough : {false, true}) {
        SCOPED_TRACE(writeThrough ? "write-through" : "written back");
        session_->ForceBufferFlush = writeThrough;
        auto fields = Fields();
        fields[fTitle - 1].Size = 45;  // a full rebuild that keeps the memo
        int failures = 0;
        for (fullFrom = 1; fullFrom < 400; ++fullFrom) {
            SCOPED_TRACE("the disk full from write " + std::to_string(fullFrom));
            writesSeen = 0;
            os::SetFaultHook(FullDisk);
            const int code = EngineErrorOf([&] { Alter(fields, IssueIndexes(), 0, -1, true); });
            os::SetFaultHook(nullptr);
            if (code == 0) break;
            ++failures;
            EXPECT_EQ(Rows(kNames), kOriginal);
            EXPECT_EQ(FileNames(dir_.Path("private")), std::vector<std::string>{});
            EXPECT_EQ(FileNames(dir_.Dir()), before);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(failures, 2);
        fields[fTitle - 1].Size = 40;  // the old structure again for the next round
        Alter(fields, IssueIndexes(), 0, -1, true);
    }
}

}  // namespace
}  // namespace vantrel
