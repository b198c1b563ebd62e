// The record sort, checked against std::stable_sort of the same records: in
// memory and through run files, ascending, descending, distinct, grouping,
// and the clean-up of run files when the sort fails; then the same sort
// through an open cursor, which must see exactly the records written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>

#include "engine/storage/session/data_directory.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "cursor_fixture.h"
#include "storage_fixture.h"

namespace vantrel {
namespace {

// Id (record id), Title string[10], Score 32-bit, then padding that makes
// records wide enough for several runs of a few hundred records.
constexpr int kPadFields = 64;

struct Row {
    std::int32_t Id;
    std::optional<std::string> Title;
    std::int32_t Score;
};

std::vector<TFieldDescriptor> SortTableFields(bool wide) {
    std::vector<TFieldDescriptor> fields = {MakeField(1, "Id", eftInteger, 0, efsAutoIncrement),
                                            MakeField(2, "Title", eftString, 10), MakeField(3, "Score", eftInteger)};
    if (wide) {
        const auto pad = NumberedFields(kPadFields, "P", eftString, 250, 4);
        fields.insert(fields.end(), pad.begin(), pad.end());
    }
    // Fill and ReadAll take every field offset from the descriptors Layout returns, so the padding
    // in wide mode moves nothing before it.
    return Layout(fields);
}

class RecordSort : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The session's private directory is where run files are written; RunFiles lists it to
        // prove they are gone.
        std::filesystem::create_directory(dir_.Path("private"));
        session_.SetPrivateDir(dir_.Path("private"));
        directory_ = session_.OpenDirectory("db", dir_.Dir());
        table_ = std::make_unique<TDataTable>(directory_);
        table_->SetTableName("RESULT");
        file_ = std::make_unique<TDataFile>(table_->FileOwner());
    }
    void TearDown() override {
        // The data file is destroyed before the base class's tear-down runs.
        file_.reset();
        LibraryTest::TearDown();
    }

    // Writes `count` records (ids 1..count) and reopens the file, so the
    // cache is empty; `cached` reads them all back into the cache.
    void Fill(std::int32_t count, bool wide, std::int16_t languageId = 0,
              const std::vector<std::string>& titles = {"Hulk", "Thor", "Loki", "Odin", "Ant", "Wasp"}) {
        // Kept in fields_ so ReadAll and SortField use the same offsets and flags the file was
        // created with.
        fields_ = SortTableFields(wide);
        file_->SetFileName(dir_.Path("RESULT.DAT"));
        file_->CreateNewTable(languageId, 0, false, "", "", static_cast<std::int32_t>(fields_.size()),
                              fields_.data(), 0, 0, 0);
        std::uint32_t seed = 12345;
        // A fixed-seed linear congruential generator returning 15 bits, so rows_ is the same on
        // every Fill and every case of a loop sees identical data.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        rows_.clear();
        for (std::int32_t i = 1; i <= count; ++i) {
            // next() % 101 - 50 puts Score in -50..50, so equal scores are common and the second
            // sort key matters.
            Row row{i, std::nullopt, static_cast<std::int32_t>(next() % 101) - 50};
            // pick runs 0..titles.size(); only pick == titles.size() leaves Title null, which is
            // one chance in seven with the six default titles.
            const std::uint32_t pick = next() % (titles.size() + 1);
            if (pick < titles.size()) row.Title = titles[pick];
            TRecord* r = nullptr;
            file_->AllocateRecord(nullptr, r);
            r->InitRecord(true);
            std::uint8_t* b = r->Buffer();
            if (row.Title) {
                // Each field starts with a flag byte, where 1 marks the value present; the value
                // follows at Offset + 1.
                b[fields_[1].Offset] = 1;
                std::memcpy(b + fields_[1].Offset + 1, row.Title->data(), row.Title->size());
            }
            b[fields_[2].Offset] = 1;
            std::memcpy(b + fields_[2].Offset + 1, &row.Score, 4);
            // Marked dirty so that the flush below writes the record out.
            r->Dirty = true;
            file_->ReleaseRecord(r);
            rows_.push_back(row);
        }
        file_->FlushRecords();
        file_->WriteHeader(false);
        file_->WriteFieldDescriptors();
        file_->Close();
        file_->Open();
    }
    void CacheAll() {
        // Reading every record once loads the whole file into the cache; the assertion below shows
        // narrow records fit, so a later sort runs in memory.
        for (std::int32_t i = 1; i <= file_->RecordCount(); ++i) {
            TRecord* r = nullptr;
            file_->GetRecord(nullptr, i, true, false, true, r);
            file_->ReleaseRecord(r);
        }
        ASSERT_EQ(file_->CachedCount(), file_->RecordCount());
    }
    std::vector<Row> ReadAll() {
        std::vector<Row> result;
        for (std::int32_t i = 1; i <= file_->RecordCount(); ++i) {
            TRecord* r = nullptr;
            file_->GetRecord(nullptr, i, true, false, true, r);
            const std::uint8_t* b = r->Buffer();
            Row row{r->RecordId(), std::nullopt, 0};
            // Title is read as a C string up to the first zero byte inside the field.
            if (b[fields_[1].Offset]) row.Title = reinterpret_cast<const char*>(b + fields_[1].Offset + 1);
            std::memcpy(&row.Score, b + fields_[2].Offset + 1, 4);
            // Bytes 1..4 of the buffer must hold the record's own number i, its position after the
            // sort, while Row.Id keeps the original id.
            EXPECT_EQ(std::memcmp(b + 1, &i, 4), 0) << "own number of record " << i;
            file_->ReleaseRecord(r);
            result.push_back(row);
        }
        return result;
    }
    TFieldDescriptor SortField(int index, bool descending) {
        // Copied, so setting Descending never changes fields_ for later cases.
        TFieldDescriptor f = fields_[static_cast<std::size_t>(index)];
        f.Descending = descending ? 1 : 0;
        return f;
    }
    std::vector<std::string> RunFiles() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path("private"))) {
            // Only file names are kept; an empty result means no run file was left behind.
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    TDataSession session_;
    TDataDirectory* directory_ = nullptr;
    std::unique_ptr<TDataTable> table_;
    std::unique_ptr<TDataFile> file_;
    std::vector<TFieldDescriptor> fields_;
    std::vector<Row> rows_;
};

// Null titles first; a descending field reverses its whole order.
int CompareTitles(const Row& a, const Row& b) {
    // A missing title orders before any present one: a null a gives -1 against a present b.
    if (a.Title.has_value() != b.Title.has_value()) return a.Title.has_value() ? 1 : -1;
    if (!a.Title) return 0;
    // Byte-wise std::string comparison; with language id 0 the engine's order must match it for
    // the tests to pass.
    return a.Title->compare(*b.Title) < 0 ? -1 : (*a.Title == *b.Title ? 0 : 1);
}

struct SortCase {
    const char* Name;
    // TitleFirst chooses which of the two fields is the primary key; the other breaks ties.
    bool TitleFirst;       // else Score first
    bool TitleDescending;
    bool ScoreDescending;
    bool Distinct;
};

std::vector<Row> Expected(std::vector<Row> rows, const SortCase& c) {
    auto compare = [&c](const Row& a, const Row& b) {
        int t = CompareTitles(a, b);
        if (c.TitleDescending) t = -t;
        int s = a.Score < b.Score ? -1 : (a.Score == b.Score ? 0 : 1);
        if (c.ScoreDescending) s = -s;
        return c.TitleFirst ? (t != 0 ? t : s) : (s != 0 ? s : t);
    };
    // stable_sort keeps ties in ascending id order, which the engine's sort must reproduce.
    // Example: two rows with title "Thor" and score 3, ids 5 and 9, stay 5 then 9.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return compare(a, b) < 0; });
    if (c.Distinct) {
        // std::unique keeps the first row of each run of equal keys, which is the lowest id, so in
        // the example above id 5 survives and id 9 is dropped.
        rows.erase(std::unique(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return compare(a, b) == 0; }),
                   rows.end());
    }
    return rows;
}

void ExpectRows(const std::vector<Row>& actual, const std::vector<Row>& expected, const std::string& label) {
    // An ASSERT here returns only from this helper, and the calling test goes on with its next
    // statement.
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(std::tie(actual[i].Id, actual[i].Title, actual[i].Score),
                  std::tie(expected[i].Id, expected[i].Title, expected[i].Score))
            << label << " at " << i;
    }
}

// The cases cover each primary key in both directions. Distinct compares both fields, so only rows
// that agree on title and score collapse.
const SortCase kCases[] = {
    {"title ascending", true, false, false, false},
    {"title descending, score ascending", true, true, false, false},
    {"score descending, title ascending", false, false, true, false},
    {"distinct title and score", true, false, false, true},
    {"distinct descending", false, true, true, true},
};

TEST_F(RecordSort, InMemoryMatchesStableSort) {
    for (const SortCase& c : kCases) {
        // Fill recreates RESULT.DAT for each case, and the Close at the end of the loop lets the
        // next case create it again.
        Fill(300, false);
        CacheAll();
        // Index 1 is Title and index 2 is Score in fields_. Each field carries its own direction,
        // whichever position it sorts in.
        const TFieldDescriptor f[2] = {SortField(c.TitleFirst ? 1 : 2, c.TitleFirst ? c.TitleDescending : c.ScoreDescending),
                                       SortField(c.TitleFirst ? 2 : 1, c.TitleFirst ? c.ScoreDescending : c.TitleDescending)};
        file_->SortRecords({.FieldCount = 2, .Fields = f, .Distinct = c.Distinct});
        // The sort leaves the cache empty, so ReadAll below reads what was written to the file.
        EXPECT_EQ(file_->CachedCount(), 0);
        const auto expected = Expected(rows_, c);
        EXPECT_EQ(file_->RecordCount(), static_cast<std::int32_t>(expected.size()));
        ExpectRows(ReadAll(), expected, c.Name);
        file_->Close();
    }
}

TEST_F(RecordSort, ThroughRunFilesMatchesStableSort) {
    for (const SortCase& c : kCases) {
        Fill(300, true);  // runs of 129 records: three run files
        // Confirms the cache cannot hold every wide record, so this sort must go through run
        // files: 129 + 129 + 42 for 300 records.
        ASSERT_LT(file_->CachedCount(), file_->RecordCount());
        const TFieldDescriptor f[2] = {SortField(c.TitleFirst ? 1 : 2, c.TitleFirst ? c.TitleDescending : c.ScoreDescending),
                                       SortField(c.TitleFirst ? 2 : 1, c.TitleFirst ? c.ScoreDescending : c.TitleDescending)};
        file_->SortRecords({.FieldCount = 2, .Fields = f, .Distinct = c.Distinct});
        const auto expected = Expected(rows_, c);
        ExpectRows(ReadAll(), expected, c.Name);
        // The file holds exactly the sorted records, a 127-byte header and 768 bytes per field
        // descriptor. With 67 wide fields that is 51583 bytes before the records, so a distinct
        // sort must shrink the file.
        EXPECT_EQ(std::filesystem::file_size(dir_.Path("RESULT.DAT")),
                  127 + fields_.size() * 768 + expected.size() * file_->RecordLength());
        EXPECT_EQ(RunFiles(), std::vector<std::string>{});
        file_->Close();
    }
}

TEST_F(RecordSort, InMemoryTableRunsStayInMemory) {
    // Both the file and its table are flagged, so neither the table nor its runs should reach the
    // disk.
    file_->InMemory = true;
    table_->InMemory = true;
    // 200 wide records exceed the cache and split into two runs of 129 and 71.
    Fill(200, true);  // two runs
    ASSERT_LT(file_->CachedCount(), file_->RecordCount());
    // kCases[2] is score descending, then title ascending, which matches the two fields passed
    // below.
    const SortCase c = kCases[2];
    const TFieldDescriptor f[2] = {SortField(2, true), SortField(1, false)};
    file_->SortRecords({.FieldCount = 2, .Fields = f});
    ExpectRows(ReadAll(), Expected(rows_, c), c.Name);
    EXPECT_EQ(RequireFileList().Count(true), 1);  // only the table itself
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("RESULT.DAT")));
    EXPECT_TRUE(RunFiles().empty());
}

TEST_F(RecordSort, DistinctOfEqualRecordsLeavesOne) {
    // With the single title "Same", every record is either null or "Same", so a distinct sort on
    // Title alone must leave exactly two records.
    Fill(50, false, 0, {"Same"});
    const TFieldDescriptor f[1] = {SortField(1, false)};
    file_->SortRecords({.FieldCount = 1, .Fields = f, .Distinct = true});
    // Null titles and "Same": two distinct keys, each the record with the lowest id.
    const auto rows = ReadAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].Title.has_value());
    EXPECT_EQ(rows[1].Title, "Same");
    EXPECT_EQ(table_->IndexRecordCount, 2);
    // The record count is reset to the two kept records, so the next append would be number 3.
    EXPECT_EQ(file_->NextRecordNumber(), 3);
}

// Grouping by title: the group's first record collects the sum of scores;
// groups whose sum is negative are dropped.
struct GroupProbe {
    // The offset of Score, so the callbacks below can read and write it inside raw record buffers.
    std::int32_t ScoreOffset = 0;
    // Counts Finish calls, one per group, including groups that Having later drops.
    int Finished = 0;
};
void SumScores(void* context, bool first, TRecord* source, TRecord* target) {
    auto* probe = static_cast<GroupProbe*>(context);
    // On a group's first record the target already holds that record's own score, so nothing is
    // added. For scores 5, -3 and 10 the target goes 5, 2, 12.
    if (first) return;
    std::int32_t a = 0, b = 0;
    std::memcpy(&a, target->Buffer() + probe->ScoreOffset + 1, 4);
    std::memcpy(&b, source->Buffer() + probe->ScoreOffset + 1, 4);
    a += b;
    std::memcpy(target->Buffer() + probe->ScoreOffset + 1, &a, 4);
}
void CountFinished(void* context, bool, TRecord*, TRecord*) { ++static_cast<GroupProbe*>(context)->Finished; }
// Used as Having: it sees the group's record after accumulation and keeps it only when the summed
// score is at least 0.
bool NotNegative(void* context, bool, TRecord* record) {
    std::int32_t sum = 0;
    std::memcpy(&sum, record->Buffer() + static_cast<GroupProbe*>(context)->ScoreOffset + 1, 4);
    return sum >= 0;
}

TEST_F(RecordSort, GroupingFoldsEqualKeys) {
    for (const bool wide : {false, true}) {
        Fill(300, wide);
        // Narrow records are cached so they group in memory; wide ones go through run files.
        if (!wide) CacheAll();
        GroupProbe probe{fields_[2].Offset, 0};
        const TFieldDescriptor f[1] = {SortField(1, false)};
        file_->SortRecords({.FieldCount = 1, .Fields = f, .Having = NotNegative, .Finish = CountFinished,
                            .Accumulate = SumScores, .Grouping = true, .Context = &probe});

        std::vector<Row> expected;
        auto sorted = rows_;
        // The expected groups are built the same way the engine must build them: a stable sort by
        // title, then each group's first row, the lowest id, carrying the sum of the group's
        // scores.
        std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) { return CompareTitles(a, b) < 0; });
        for (std::size_t i = 0; i < sorted.size();) {
            Row group = sorted[i];
            std::size_t j = i + 1;
            for (; j < sorted.size() && CompareTitles(sorted[j], group) == 0; ++j) group.Score += sorted[j].Score;
            if (group.Score >= 0) expected.push_back(group);
            i = j;
        }
        // Seven assumes that all six titles and at least one null appear among 300 random rows
        // with this seed. Dropped groups are counted too.
        EXPECT_EQ(probe.Finished, 7);  // six titles and the nulls
        ExpectRows(ReadAll(), expected, wide ? "runs" : "memory");
        // The table's record count must drop to the groups that passed NotNegative.
        EXPECT_EQ(table_->IndexRecordCount, static_cast<std::int32_t>(expected.size()));
        file_->Close();
    }
}

TEST_F(RecordSort, LanguageOrderAndCaseInsensitiveKeys) {
    // Language id 1033 makes the sort use that locale's collation rather than byte order.
    Fill(40, false, 1033, {"banana", "Apple", "cherry", "apple"});
    const TFieldDescriptor f[1] = {SortField(1, false)};
    file_->SortRecords({.FieldCount = 1, .Fields = f, .Distinct = true, .CaseInsensitive = true});
    std::vector<std::string> titles;
    for (const Row& r : ReadAll()) titles.push_back(r.Title.value_or("<null>"));
    // The locale's order, not byte order; "Apple" and "apple" are one key
    // when case is ignored (the record with the lower id stays).
    ASSERT_EQ(titles.size(), 4u);
    EXPECT_EQ(titles[0], "<null>");
    // Either spelling may stay, because whichever has the lower id depends on the random fill.
    EXPECT_TRUE(titles[1] == "Apple" || titles[1] == "apple") << titles[1];
    EXPECT_EQ(titles[2], "banana");
    EXPECT_EQ(titles[3], "cherry");
}

// A failing callback in the middle of the merge: the run files, private and
// in the session's private directory while they exist, are gone afterwards.
TEST_F(RecordSort, FailedSortRemovesItsRunFiles) {
    Fill(300, true);
    // Static, because Seen::Fail is passed as a plain function pointer and cannot capture a local.
    static std::string privateDir;
    privateDir = dir_.Path("private");
    struct Seen {
        static void Fail(void* context, bool first, TRecord*, TRecord*) {
            // Only the first call, made while the merge is under way and every run file exists,
            // lists the private directory and then raises.
            if (!first) return;
            auto* seen = static_cast<std::vector<std::pair<std::string, unsigned>>*>(context);
            for (const auto& e : std::filesystem::directory_iterator(privateDir)) {
                struct stat st {};
                stat(e.path().c_str(), &st);
                // Keeps only the permission bits, which must be 0600: read and write for the owner
                // alone.
                seen->emplace_back(e.path().filename().string(), st.st_mode & 0777);
            }
            RaiseEngineError(err::WriteError, "RESULT.DAT");
        }
    };
    std::vector<std::pair<std::string, unsigned>> seen;
    const TFieldDescriptor f[1] = {SortField(1, false)};
    EXPECT_EQ(EngineErrorOf([&] {
                  file_->SortRecords({.FieldCount = 1, .Fields = f, .Accumulate = Seen::Fail, .Grouping = true, .Context = &seen});
              }),
              err::WriteError);
    // 300 wide records give three runs, so all three run files must have existed when the merge
    // began.
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& [name, mode] : seen) {
        EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
        EXPECT_EQ(mode, 0600u);
    }
    // Even though the sort ended in an engine error, no run file is left in the private directory.
    EXPECT_TRUE(RunFiles().empty());
}

// A result table (no indexes) sorted through its open cursor: the cursor
// and every later open see exactly the records the sort wrote, whether it
// sorted in memory or through run files.
class CursorSort : public CursorTest {
protected:
    void SetUp() override {
        CursorTest::SetUp();
        std::filesystem::create_directories(dir_.Path("private"));
        session_->SetPrivateDir(dir_.Path("private"));
    }

    // Title string[10], Score 32-bit; wide records hold more than the cache.
    TDataCursor& CreateResult(bool wide, std::int32_t count) {
        // Without an Id field, Title is field 1 and Score field 2, the numbers GetFieldDesc uses
        // below.
        std::vector<TFieldDescriptor> fields = {MakeField(1, "Title", eftString, 10), MakeField(2, "Score", eftInteger)};
        if (wide) {
            const auto pad = NumberedFields(kPadFields, "P", eftString, 250, 3);
            fields.insert(fields.end(), pad.begin(), pad.end());
        }
        // One default index descriptor is passed with AllowNoPrimaryIndex, giving a result table
        // with no primary index.
        std::vector<TIndexDescriptor> indexes(1);
        TDataCursor& c = NewCursor("result");
        c.SetExclusive(true);
        c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                       .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                       .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
        c.Open();
        c.GetFieldDesc(1, title_);
        c.GetFieldDesc(2, score_);
        const char* titles[] = {"Thor", "Hulk", "Loki"};
        for (std::int32_t i = 1; i <= count; ++i) {
            // The record buffer starts zeroed, so strcpy's terminator and every unset byte stay
            // inside their fields.
            std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()), 0);
            record[title_.Offset] = 1;
            // i % 3 gives Hulk for 1, Loki for 2 and Thor for 3, and the score is i, so Hulk:1 is
            // the first record.
            std::strcpy(reinterpret_cast<char*>(&record[title_.Offset + 1u]), titles[i % 3]);
            record[score_.Offset] = 1;
            std::memcpy(&record[score_.Offset + 1u], &i, 4);
            c.InsertRecord(record.data(), false);
        }
        return c;
    }

    // "title:score" of every record the cursor shows, in its order.
    std::vector<std::string> Shown(TDataCursor& c) const {
        std::vector<std::string> shown;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        // Next returns 0 for each record it fills in; any other value ends the walk.
        c.First();
        while (c.Next(record.data()) == 0) {
            std::int32_t score = 0;
            std::memcpy(&score, &record[score_.Offset + 1u], 4);
            shown.push_back(std::string(reinterpret_cast<const char*>(&record[title_.Offset + 1u])) + ":" +
                            std::to_string(score));
        }
        // The cursor's record count must agree with the number of records it actually shows.
        EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(shown.size()));
        return shown;
    }

    TFieldDescriptor title_{};
    TFieldDescriptor score_{};
};

// Grouping adds each group's scores into its first record.
void AddScores(void* context, bool first, TRecord* source, TRecord* target) {
    if (first) return;
    // The context is a pointer to the Score offset. Hulk sums 1+4+7+10 = 22, or 21 once Hulk:1 is
    // deleted.
    const auto offset = *static_cast<std::int32_t*>(context);
    std::int32_t a = 0, b = 0;
    std::memcpy(&a, target->Buffer() + offset + 1, 4);
    std::memcpy(&b, source->Buffer() + offset + 1, 4);
    a += b;
    std::memcpy(target->Buffer() + offset + 1, &a, 4);
}

TEST_F(CursorSort, TheCursorAndLaterOpensSeeExactlyTheSortedRecords) {
    struct Case {
        const char* Name;
        bool Distinct;
        bool Grouping;
        bool DeleteFirst;  // Hulk:1, the record that would stand for its group
        std::vector<std::string> Expected;  // of 12 records: Thor 3, 6, 9, 12; Hulk 1, 4, ...; Loki 2, 5, ...
    };
    const std::vector<std::string> all = {"Hulk:1", "Hulk:4", "Hulk:7", "Hulk:10", "Loki:2", "Loki:5",
                                          "Loki:8", "Loki:11", "Thor:3", "Thor:6", "Thor:9", "Thor:12"};
    const std::vector<std::string> allButFirst(all.begin() + 1, all.end());
    // Groups come out in ascending title order. Within a group, plain results keep insertion
    // order, and distinct keeps the lowest surviving id: Hulk:4 after the delete.
    const Case cases[] = {{"plain", false, false, false, all},
                          {"distinct", true, false, false, {"Hulk:1", "Loki:2", "Thor:3"}},
                          {"grouping", false, true, false, {"Hulk:22", "Loki:26", "Thor:30"}},
                          {"plain after a delete", false, false, true, allButFirst},
                          {"distinct after a delete", true, false, true, {"Hulk:4", "Loki:2", "Thor:3"}},
                          {"grouping after a delete", false, true, true, {"Hulk:21", "Loki:26", "Thor:30"}}};
    for (const bool wide : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.Name) + (wide ? " through runs" : " in memory"));
            TDataCursor& c = CreateResult(wide, 12);
            if (k.DeleteFirst) {
                // First followed by Next(nullptr) positions the cursor on record 1, Hulk:1,
                // without copying it out.
                c.First();
                ASSERT_EQ(c.Next(nullptr), 0);
                c.DeleteRecord(nullptr, true);
            }
            // A local copy, because Context needs a non-const pointer that lives through the call.
            std::int32_t scoreOffset = score_.Offset;
            // Accumulate is always passed but only matters when Grouping is set.
            c.SortRecords({.FieldCount = 1, .Fields = &title_, .Accumulate = AddScores, .Grouping = k.Grouping,
                           .Context = &scoreOffset, .Distinct = k.Distinct});
            EXPECT_EQ(Shown(c), k.Expected);
            // The table's own count must drop to the result as well, so the deleted record and the
            // folded duplicates are not counted.
            EXPECT_EQ(c.GetTableRecordCount(), static_cast<std::int32_t>(k.Expected.size()));
            c.Close(false);
            // A fresh cursor on the reopened table shows that the sorted records reached the file,
            // not just this cursor.
            TDataCursor& again = NewCursor("result");
            again.Open();
            EXPECT_EQ(Shown(again), k.Expected);
            again.Close(false);
            // Dropping the table lets the next case create "result" again from nothing.
            again.DeleteTable();
        }
    }
}

}  // namespace
}  // namespace vantrel
