/*
 * The parent builds a fresh table, then for each round forks a child that runs Work against it
 * with a copy of the model the parent believes the table holds. The child and the parent share
 * only the table files and operations.log, which the child writes tagged lines to. The parent
 * polls that log, kills the child, and rebuilds the acknowledged and possible states with Replay.
 * ReadTable and VerifyCopy then read the table back, and the model is advanced to whichever
 * allowed state it matched. The run stops at the first round with any problem.
 */
#pragma once
// Crash runs: a child process posts, modifies, deletes and commits
// transactions on a shared table with a memo and two secondary indexes,
// logging each operation to a file before it starts and after it returned;
// the parent kills it (SIGKILL) at random moments, a third of them while
// it commits, and then checks the table in full in a fresh session: the
// first-open checks, every index walked and every record searched through
// each, every memo read, and a verify pass over a copy that must find
// nothing to mend. The table must hold exactly the acknowledged state, or
// that state plus the one operation or commit that was under way.
// Used by the storage tests (a short run) and by bench/crash_table (a long
// one). Header only; no test framework.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/table/field_rules.h"
#include "engine/support/text/field_types.h"

namespace vantrel::crash {

// Folder is joined directly with file names, so it must end in a slash.
struct TCrashOptions {
    std::string Folder;  // ends with '/'
    // Number of rounds; each round forks one child and kills it once.
    int Kills = 50;
    // Seeds the parent's generator, which draws each child's seed and each kill delay, so one seed
    // repeats the same run.
    unsigned Seed = 1;
    // Bounds, both inclusive, of the number of changes in each transaction of a commit-aimed
    // round.
    int TransactionMin = 100;
    int TransactionMax = 1000;
    // Copied into the session's ForceBufferFlush in the child only; the checking sessions leave it
    // off.
    bool ForceFlush = false;
    std::FILE* Progress = nullptr;  // a line per kill when set
};

// Totals over all rounds; DuringCommit, DuringPost, InsideTransaction and Between together count
// each kill once, by what Replay found under way.
struct TCrashFigures {
    int Kills = 0;
    int DuringCommit = 0;
    int DuringPost = 0;
    int InsideTransaction = 0;  // before its commit began
    int Between = 0;
    long Acknowledged = 0;       // operations and commits that returned
    long CommittedChanges = 0;   // changes of commits that returned
    // Rounds that found any problem; the run stops at the first one, so this is 0 or 1.
    int Inconsistent = 0;
    // Lost counts rows of the acknowledged state that no allowed state explains;
    // UncommittedVisible counts inserts of an unfinished transaction that can be seen.
    int Lost = 0;
    int UncommittedVisible = 0;
    int Records = 0;  // in the table at the end
    std::vector<std::string> Problems;
};

// Field numbers, in the order Create declares the fields.
enum : std::uint16_t { kId = 1, kTitle = 2, kIssueNo = 3, kPrice = 4, kNotes = 5 };

struct TRow {
    std::string Title;
    std::int32_t IssueNo = 0;
    double Price = 0;
    // Stands for the memo bytes through Memo(id, MemoVersion): 0 for an insert, 1 to 63 after a
    // modify.
    std::int32_t MemoVersion = 0;
    bool operator==(const TRow&) const = default;
};
using TModel = std::map<std::int32_t, TRow>;

// 0 to 2,499 bytes: empty, one block, several blocks.
inline std::string Memo(std::int32_t id, std::int32_t version) {
    // The size depends on both id and version, so a new version usually changes the length too;
    // for example id 3 version 1 gives (393 + 577) % 2500 = 970 bytes.
    const std::size_t size = static_cast<std::size_t>((id * 131 + version * 577) % 2500);
    std::string s(size, '\0');
    // Letters cycle from an offset set by id and version; for id 1 version 0 the first byte is 'a'
    // + 7, that is 'h'.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (id * 7 + version * 3 + i) % 26);
    return s;
}

// Fills a zeroed descriptor; callers pass only number, name, type and, where it matters, size and
// subtype.
inline TFieldDescriptor Field(std::uint16_t number, const char* name, std::uint8_t type, std::uint16_t size = 0,
                              std::uint16_t subType = 0) {
    TFieldDescriptor d{};
    d.FieldNumber = number;
    d.Name.Set(name);
    d.FieldType = type;
    d.SubType = subType;
    d.Size = size;
    return d;
}

// Field numbers fill FieldNumbers from slot 0; the remaining slots keep the zero of the
// value-initialised descriptor.
inline TIndexDescriptor Index(const char* name, std::initializer_list<std::int16_t> fields, bool unique,
                              bool caseInsensitive) {
    TIndexDescriptor d{};
    d.Name.Set(name);
    d.Unique = unique ? 1 : 0;
    d.CaseInsensitive = caseInsensitive ? 1 : 0;
    int i = 0;
    for (const std::int16_t f : fields) d.FieldNumbers[i++] = f;
    return d;
}

class TCrashTable {
public:
    // Opens the directory and names the table but does not open the cursor; callers then call
    // Open, Create or VerifyTable.
    explicit TCrashTable(const std::string& folder, bool forceFlush = false) {
        session_ = std::make_unique<TDataSession>();
        session_->ForceBufferFlush = forceFlush;
        directory_ = session_->OpenDirectory("crash", folder);
        cursor_ = std::make_unique<TDataCursor>(directory_);
        cursor_->SetTableName("crash");
    }
    // The cursor is released before the session it was opened through.
    ~TCrashTable() {
        cursor_.reset();
        session_.reset();
    }

    // Creates the table on disk through a temporary instance, which must be exclusive for
    // CreateTable.
    static void Create(const std::string& folder) {
        TCrashTable t(folder);
        TDataCursor& c = *t.cursor_;
        c.SetExclusive(true);
        // ID is auto-incremented by the engine, and Notes is a memo stored in the blob file.
        std::vector<TFieldDescriptor> fields = {Field(kId, "ID", eftInteger, 0, efsAutoIncrement),
                                                Field(kTitle, "Title", eftString, 30),
                                                Field(kIssueNo, "IssueNo", eftInteger),
                                                Field(kPrice, "Price", eftFloat),
                                                Field(kNotes, "Notes", eftBlob, 0, efsMemo)};
        // The unnamed unique index on ID is the primary one that GoToId and ReadTable search by
        // name "".
        std::vector<TIndexDescriptor> indexes = {Index("", {kId}, true, false),
                                                 Index("ByTitle", {kTitle, kIssueNo}, false, true),
                                                 Index("ByPrice", {kPrice}, false, false)};
        // With 512-byte blob blocks, memos of up to 2,499 bytes span up to five blocks.
        c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                       .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                       .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                       .AllowNoPrimaryIndex = false});
    }

    TDataCursor& Cursor() { return *cursor_; }
    TDataDirectory& Directory() { return *directory_; }

    // The id the engine's auto-increment is expected to hand out next; Work checks every insert
    // against it.
    std::int32_t NextId() {
        TDataFileHeader header;
        cursor_->Table()->DataFile()->GetHeader(header);
        return header.LastRecordId + 1;
    }

    // Builds a record buffer; with base it starts from an existing record, so its ID and memo
    // reference are kept.
    std::vector<std::uint8_t> RecordOf(std::int32_t id, const TRow& row, const std::uint8_t* base = nullptr) {
        TDataCursor& c = *cursor_;
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()), 0);
        if (base) std::memcpy(r.data(), base, r.size());
        // Each field has a byte at Offset, set to 1 here, and its value after that byte. The value
        // area is zeroed first, so a shorter title stays terminated.
        auto put = [&](std::uint16_t number, const void* value, std::size_t size) {
            TFieldDescriptor d{};
            c.GetFieldDesc(number, d);
            r[d.Offset] = 1;
            std::memset(&r[d.Offset + 1u], 0, d.PhysicalSize);
            std::memcpy(&r[d.Offset + 1u], value, size);
        };
        // A new record carries the ID at byte 5, the same place GoToId and ReadTable read it from.
        if (!base) std::memcpy(r.data() + 5, &id, 4);
        put(kTitle, row.Title.data(), row.Title.size());
        put(kIssueNo, &row.IssueNo, 4);
        put(kPrice, &row.Price, 8);
        const std::string memo = Memo(id, row.MemoVersion);
        // The memo is opened for writing, cut to zero length and rewritten, so no bytes of an
        // older, longer version remain. Any nonzero return throws, which Work logs as an X line.
        if (c.OpenBlob(kNotes, r.data(), 2, false, true) != 0 || c.TruncateBlob(kNotes, r.data(), 0, false) != 0 ||
            (!memo.empty() &&
             c.WriteBlob(kNotes, r.data(), 0, memo.data(), static_cast<std::int32_t>(memo.size()), false) != 0)) {
            throw std::runtime_error("memo not written");
        }
        return r;
    }

    bool GoToId(std::int32_t id) {
        // The key is a full record buffer with only the ID set, searched on one field of the
        // primary index.
        std::vector<std::uint8_t> key(static_cast<std::size_t>(cursor_->RecordSize()), 0);
        std::memcpy(key.data() + 5, &id, 4);
        cursor_->SwitchToIndex("");
        return cursor_->FindKey(false, key.data(), 1, false, 0, nullptr);
    }

    // Returns the id the engine gave the record.
    std::int32_t Insert(std::int32_t id, const TRow& row) {
        std::vector<std::uint8_t> r = RecordOf(id, row);
        cursor_->InsertRecord(r.data(), true);
        std::int32_t given = 0;
        // The ID the engine stored is read back from the work record after the insert.
        std::memcpy(&given, cursor_->WorkRecord() + 5, 4);
        return given;
    }
    // The current record is read twice, the second time with the lock flag, and then used as the
    // base so unchanged parts carry over.
    void Modify(std::int32_t id, const TRow& row) {
        if (!GoToId(id)) throw std::runtime_error("record to modify not found");
        std::vector<std::uint8_t> r(static_cast<std::size_t>(cursor_->RecordSize()));
        cursor_->GetCurrentRecord(r.data(), false);
        cursor_->GetCurrentRecord(r.data(), true);  // locks the record as read
        std::vector<std::uint8_t> changed = RecordOf(id, row, r.data());
        cursor_->ModifyRecord(changed.data(), true, false);
    }
    void Delete(std::int32_t id) {
        if (!GoToId(id)) throw std::runtime_error("record to delete not found");
        std::vector<std::uint8_t> r(static_cast<std::size_t>(cursor_->RecordSize()));
        cursor_->GetCurrentRecord(r.data(), false);
        cursor_->DeleteRecord(r.data(), false);
    }

private:
    std::unique_ptr<TDataSession> session_;
    TDataDirectory* directory_ = nullptr;
    std::unique_ptr<TDataCursor> cursor_;
};

// One change as logged: I(nsert), M(odify), D(elete).
struct TChange {
    // Delete changes carry an empty Row, which Describe writes as "-" so the line still parses.
    char Kind = 0;
    std::int32_t Id = 0;
    TRow Row;
};

inline std::string Describe(const TChange& c) {
    std::ostringstream out;
    // Fields are space-separated; titles made by Work are "T" plus digits, so they hold no spaces.
    out << c.Kind << ' ' << c.Id << ' ' << (c.Row.Title.empty() ? "-" : c.Row.Title) << ' ' << c.Row.IssueNo << ' ' << c.Row.Price << ' '
        << c.Row.MemoVersion;
    return out.str();
}

// A modify and an insert both overwrite the row for the id.
inline void Apply(TModel& model, const TChange& c) {
    if (c.Kind == 'D') {
        model.erase(c.Id);
    } else {
        model[c.Id] = c.Row;
    }
}

// What a log says: the state acknowledged, and the states the table may
// also hold because an operation or a commit was under way.
struct TLogState {
    TModel Acknowledged;
    // Changes logged with P since the last T, dropped on K or R.
    std::vector<TChange> Pending;  // of the open transaction
    bool InTransaction = false;
    // Set by C and cleared only by K or R, so it stays true when the kill came between C and K.
    bool CommitUnderWay = false;
    bool PostUnderWay = false;
    // The change of the last B line, applied to Acknowledged only if its A follows.
    TChange UnderWay;
    long AcknowledgedOps = 0;
    long CommittedChanges = 0;
};

// Fails on a line cut short by the kill, and Replay then ignores that line.
inline bool ParseChange(std::istringstream& in, TChange& c) {
    return static_cast<bool>(in >> c.Kind >> c.Id >> c.Row.Title >> c.Row.IssueNo >> c.Row.Price >> c.Row.MemoVersion);
}

// Only lines ended by a newline are read, so a partly written last line is left out.
inline void Replay(const std::string& log, TLogState& s) {
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::istringstream in(log.substr(start, end - start));
        char tag = 0;
        in >> tag;
        TChange c;
        switch (tag) {
            // B: a post is about to start.
            case 'B':
                if (ParseChange(in, c)) {
                    s.UnderWay = c;
                    s.PostUnderWay = true;
                }
                break;
            // A: the post returned, so its change becomes acknowledged; AcknowledgedOps counts it
            // either way.
            case 'A':
                if (s.PostUnderWay) Apply(s.Acknowledged, s.UnderWay);
                s.PostUnderWay = false;
                ++s.AcknowledgedOps;
                break;
            case 'T':
                s.InTransaction = true;
                s.Pending.clear();
                break;
            case 'P':
                if (ParseChange(in, c)) s.Pending.push_back(c);
                break;
            // C: Commit was called; the pending changes may or may not be in the table.
            case 'C':
                s.CommitUnderWay = true;
                break;
            // K: the commit returned, so every pending change is acknowledged in log order.
            case 'K':
                for (const TChange& p : s.Pending) Apply(s.Acknowledged, p);
                s.CommittedChanges += static_cast<long>(s.Pending.size());
                ++s.AcknowledgedOps;
                s.Pending.clear();
                s.InTransaction = s.CommitUnderWay = false;
                break;
            // R: the rollback returned, and the pending changes are discarded.
            case 'R':
                s.Pending.clear();
                s.InTransaction = s.CommitUnderWay = false;
                ++s.AcknowledgedOps;
                break;
            default:
                break;
        }
    }
}

// Everything the table holds, read through every index; problems found on
// the way are added to `problems`.
inline TModel ReadTable(const std::string& folder, std::vector<std::string>& problems) {
    // Each call opens a new session, the same way a fresh process would.
    TModel found;
    TCrashTable t(folder);
    TDataCursor& c = t.Cursor();
    c.Open();  // undoes what a dead writer left, then the first-open checks
    std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
    auto fieldOf = [&](std::uint16_t number) {
        TFieldDescriptor d{};
        c.GetFieldDesc(number, d);
        return d;
    };
    // Offsets are taken from the table's own field descriptors, matching how RecordOf wrote them.
    const TFieldDescriptor title = fieldOf(kTitle), issue = fieldOf(kIssueNo), price = fieldOf(kPrice);
    auto rowOf = [&](const std::uint8_t* rec, std::int32_t& id) {
        std::memcpy(&id, rec + 5, 4);
        TRow row;
        // The title is read up to its terminating zero, which RecordOf's zeroing provides.
        row.Title = reinterpret_cast<const char*>(rec + title.Offset + 1);
        std::memcpy(&row.IssueNo, rec + issue.Offset + 1, 4);
        std::memcpy(&row.Price, rec + price.Offset + 1, 8);
        return row;
    };
    std::map<std::int32_t, std::string> memos;
    c.SwitchToIndex("");
    c.First();
    while (c.Next(r.data()) == 0) {
        std::int32_t id = 0;
        TRow row = rowOf(r.data(), id);
        if (found.count(id)) problems.push_back("id " + std::to_string(id) + " twice in the primary index");
        std::int32_t size = 0;
        std::string memo;
        // The memo is opened read-only, sized, read whole, then freed; either failure becomes a
        // problem, not an exception.
        if (c.OpenBlob(kNotes, r.data(), 1, false, true) == 0 && c.GetBlobSize(kNotes, r.data(), size, false) == 0) {
            memo.resize(static_cast<std::size_t>(size));
            std::int32_t n = 0;
            if (size > 0 && c.ReadBlob(kNotes, r.data(), 0, memo.data(), size, n, false) != 0) {
                problems.push_back("memo of id " + std::to_string(id) + " unreadable");
            }
            c.FreeBlob(kNotes, r.data(), false);
        } else {
            problems.push_back("memo of id " + std::to_string(id) + " cannot be opened");
        }
        // The memo version is whichever one the bytes are.
        row.MemoVersion = -1;
        // The version is matched against Memo for 0 to 63, which covers every version Work writes;
        // unknown bytes leave -1, which matches no row of any state.
        for (std::int32_t v = 0; v < 64; ++v) {
            if (Memo(id, v) == memo) {
                row.MemoVersion = v;
                break;
            }
        }
        found[id] = row;
    }
    // The engine's record count must agree with the number of distinct IDs the primary index walk
    // produced.
    if (static_cast<std::int32_t>(found.size()) != c.GetRecordCount()) {
        problems.push_back("record count " + std::to_string(c.GetRecordCount()) + " but " +
                           std::to_string(found.size()) + " records in the primary index");
    }
    // Each secondary index must reach exactly the primary's records, and its rows must agree on
    // Title and Price with them.
    for (const char* index : {"ByTitle", "ByPrice"}) {
        c.SwitchToIndex(index);
        c.First();
        std::map<std::int32_t, int> seen;
        std::vector<std::vector<std::uint8_t>> walked;
        while (c.Next(r.data()) == 0) {
            std::int32_t id = 0;
            const TRow row = rowOf(r.data(), id);
            ++seen[id];
            walked.push_back(r);
            auto it = found.find(id);
            // The check also fires when the index entry exists but its Title or Price differs from
            // the primary's row.
            if (it == found.end() || it->second.Title != row.Title || it->second.Price != row.Price) {
                problems.push_back(std::string(index) + " leads to a record not in the primary index: " +
                                   std::to_string(id));
            }
        }
        // Each record is found again by its key through this index.
        for (std::vector<std::uint8_t>& key : walked) {
            // ByTitle is searched on its two fields, Title and IssueNo, and ByPrice on its one.
            if (!c.FindKey(false, key.data(), std::string(index) == "ByTitle" ? 2 : 1, false, 0, nullptr)) {
                std::int32_t id = 0;
                std::memcpy(&id, key.data() + 5, 4);
                problems.push_back(std::string(index) + " search misses id " + std::to_string(id));
            }
        }
        // Compares distinct IDs only; an ID reached twice still counts once here.
        if (seen.size() != found.size()) {
            problems.push_back(std::string(index) + " holds " + std::to_string(seen.size()) + " records, the primary " +
                               std::to_string(found.size()));
        }
    }
    // Every ID is looked up once more by key, since walking the index in order does not exercise
    // search.
    for (const auto& [id, row] : found) {
        if (!t.GoToId(id)) problems.push_back("id " + std::to_string(id) + " not found by its key");
    }
    c.Close(false);
    return found;
}

inline void OnRepairLine(void* context, const std::string& line) {
    // The opening line VerifyTable logs is not a problem; every other line counts as one, so a
    // sound table must produce none.
    if (line.rfind("Repair of table", 0) == 0) return;
    static_cast<std::vector<std::string>*>(context)->push_back("verify: " + line);
}

// Repairs a copy of the table and reports every line it had to mend.
inline void VerifyCopy(const std::string& folder, std::vector<std::string>& problems) {
    // Verify runs on copies of the three table files, so the original stays as it was for the next
    // round.
    const std::string copy = folder + "verify/";
    std::filesystem::create_directories(copy);
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
        std::filesystem::copy_file(folder + "crash" + ext, copy + "crash" + ext,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    TCrashTable t(copy);
    t.Cursor().SetExclusive(true);
    // The problems vector is the context handed back to OnRepairLine.
    t.Cursor().SetVerifyLogCallback(&problems, OnRepairLine);
    t.Cursor().VerifyTable();
}

// The child: operations until it is killed. Transaction rounds run only
// transactions, so that the parent can aim at their commits.
[[noreturn]] inline void Work(const std::string& folder, TModel model, unsigned seed, bool transactions,
                              const TCrashOptions& options, int logFd) {
    // Each line is written whole with one write to the O_APPEND file; a short write ends the child
    // with status 4.
    auto log = [&](const std::string& line) {
        const std::string text = line + "\n";
        if (write(logFd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(4);
    };
    try {
        // The child's own session; the model it was given is its copy made at fork.
        TCrashTable t(folder, options.ForceFlush);
        t.Cursor().Open();
        std::mt19937 rng(seed);
        // Taken from the header, so ids stay aligned with the engine's auto-increment.
        std::int32_t nextId = t.NextId();
        std::int32_t version = 1;
        auto pick = [&](const TModel& m) {
            auto it = m.begin();
            // Picks a uniformly random existing id; newChange calls it only when the map is not
            // empty.
            std::advance(it, std::uniform_int_distribution<std::size_t>(0, m.size() - 1)(rng));
            return it->first;
        };
        auto newChange = [&](const TModel& m) {
            const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
            // With 55, rolls 0 to 54 insert, 55 to 79 modify and 80 to 99 delete; above 2,000 rows
            // inserts drop to 30 so the table stops growing.
            const int insertShare = m.size() > 2000 ? 30 : 55;
            TChange c;
            if (m.empty() || roll < insertShare) {
                c.Kind = 'I';
                c.Id = nextId++;
            } else {
                c.Kind = roll < insertShare + 25 ? 'M' : 'D';
                c.Id = pick(m);
            }
            if (c.Kind != 'D') {
                c.Row.Title = "T" + std::to_string(rng() % 100000);
                c.Row.IssueNo = static_cast<std::int32_t>(rng() % 1000);
                c.Row.Price = static_cast<double>(rng() % 10000) / 4;
                // Versions run 1 to 63 and then wrap, staying inside the range ReadTable tries.
                c.Row.MemoVersion = c.Kind == 'I' ? 0 : (version++ % 63) + 1;
            }
            return c;
        };
        auto perform = [&](const TChange& c) {
            if (c.Kind == 'I') {
                // If the engine gives another id, the model would go wrong, so the child exits
                // with status 5.
                if (t.Insert(c.Id, c.Row) != c.Id) _exit(5);
            } else if (c.Kind == 'M') {
                t.Modify(c.Id, c.Row);
            } else {
                t.Delete(c.Id);
            }
        };
        for (;;) {
            // Post rounds log B before the operation and A after it, so the parent can tell a post
            // under way from one finished.
            if (!transactions) {
                const TChange c = newChange(model);
                log("B " + Describe(c));
                perform(c);
                log("A");
                Apply(model, c);
                continue;
            }
            // Each transaction has a random number of changes from TransactionMin to
            // TransactionMax.
            const int count =
                std::uniform_int_distribution<int>(options.TransactionMin, options.TransactionMax)(rng);
            const std::int32_t firstId = nextId;
            // Changes go to a copy, so model only moves on after the commit has returned.
            TModel working = model;
            std::vector<TChange> changes;
            log("T");
            t.Directory().StartTransaction();
            for (int i = 0; i < count; ++i) {
                const TChange c = newChange(working);
                perform(c);
                log("P " + Describe(c));
                Apply(working, c);
            }
            // About one transaction in eight is rolled back instead of committed.
            if (rng() % 8 == 0) {
                t.Directory().Rollback();
                nextId = firstId;  // the rolled back inserts' ids are given again
                log("R");
                continue;
            }
            // C is logged before Commit and K after it; between the two the table may hold either
            // state.
            log("C");
            t.Directory().Commit(true);
            log("K");
            model = working;
        }
    } catch (const std::exception& e) {
        // X marks a failure; the parent reports it and ends the run.
        log(std::string("X ") + e.what());
    }
    // Also reached after an exception, so the child never returns into the parent's loop.
    _exit(6);
}

// The first few differences between the table and a state, for the report.
inline std::string Difference(const TModel& found, const TModel& expected) {
    // Lists up to three missing or changed rows, then extra rows while fewer than six have been
    // shown in all; with three missing, three extras follow.
    std::ostringstream out;
    out << "[" << found.size() << " records, expected " << expected.size();
    int shown = 0;
    for (const auto& [id, row] : expected) {
        auto f = found.find(id);
        if (f == found.end()) {
            if (shown++ < 3) out << "; missing " << id;
        } else if (!(f->second == row)) {
            if (shown++ < 3) out << "; " << id << " holds " << f->second.Title << "/" << f->second.MemoVersion
                                 << " not " << row.Title << "/" << row.MemoVersion;
        }
    }
    for (const auto& [id, row] : found) {
        if (!expected.count(id) && shown++ < 6) out << "; extra " << id;
    }
    out << "]";
    return out.str();
}

// Reads the file at once as bytes; a missing file gives an empty string.
inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each round adds its kill to the figures, or records problems and stops the run.
inline TCrashFigures RunCrashTest(const TCrashOptions& options) {
    TCrashFigures figures;
    const std::string& folder = options.Folder;
    std::filesystem::create_directories(folder);
    // The old table and the .JNL file are removed so the run starts from an empty table.
    for (const char* ext : {".DAT", ".IDX", ".BLB", ".JNL"}) std::filesystem::remove(folder + "crash" + ext);
    TCrashTable::Create(folder);
    TModel model;
    std::mt19937 rng(options.Seed);
    double commitWindowMs = 20;
    const std::string logPath = folder + "operations.log";
    for (int round = 0; round < options.Kills; ++round) {
        // Two rounds in five aim at a commit; some of those land just
        // before or after it.
        const bool aimAtCommit = round % 5 < 2;
        std::filesystem::remove(logPath);
        const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0) {
            figures.Problems.push_back("cannot create the log");
            break;
        }
        // The child's seed is drawn before fork, so the parent's generator continues the same in
        // every run with one seed.
        const unsigned childSeed = static_cast<unsigned>(rng());
        const pid_t child = fork();
        // Both processes hold the log descriptor; the parent closes its copy and reads the log by
        // path.
        if (child == 0) Work(folder, model, childSeed, aimAtCommit, options, logFd);
        close(logFd);
        // Wait until the worker commits (or posts), then kill at a random
        // moment: inside the commit, or after some of the posts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 200 microseconds for the first C or A, or an X, for up to 60 seconds.
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string log = ReadWhole(logPath);
            // In transaction rounds the log starts with T, so the first C always follows a
            // newline.
            if (log.find(aimAtCommit ? "\nC\n" : "A\n") != std::string::npos || log.find("X ") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Post rounds wait up to 30 ms; commit rounds use the adaptive window.
        const double windowMs = aimAtCommit ? commitWindowMs : 30;
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<long>(std::uniform_real_distribution<double>(0, windowMs * 1000)(rng))));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ++figures.Kills;

        TLogState state;
        state.Acknowledged = model;
        const std::string log = ReadWhole(logPath);
        // An X line at the start of the log or after any newline means the child failed, not the
        // table.
        if (log.find("X ") == 0 || log.find("\nX ") != std::string::npos) {
            figures.Problems.push_back("round " + std::to_string(round) + ": the worker failed: " +
                                       log.substr(log.find("X ") + 2, 200));
            ++figures.Inconsistent;
            break;
        }
        Replay(log, state);
        figures.Acknowledged += state.AcknowledgedOps;
        figures.CommittedChanges += state.CommittedChanges;
        // The acknowledged state is always allowed; a commit or post under way adds the state with
        // its changes.
        std::vector<TModel> allowed = {state.Acknowledged};
        const char* when = "between operations";
        // The cases are checked in order, so a kill during a commit counts only as DuringCommit.
        if (state.CommitUnderWay) {
            ++figures.DuringCommit;
            when = "during a commit";
            TModel after = state.Acknowledged;
            for (const TChange& p : state.Pending) Apply(after, p);
            allowed.push_back(after);
        } else if (state.PostUnderWay) {
            ++figures.DuringPost;
            when = "during a post";
            TModel after = state.Acknowledged;
            Apply(after, state.UnderWay);
            allowed.push_back(after);
        } else if (state.InTransaction) {
            ++figures.InsideTransaction;
            when = "inside a transaction";
        } else {
            ++figures.Between;
        }
        // A kill that hit a commit widens the window by 5%; otherwise it shrinks by 30%, not below
        // 1 ms, as in 20, 14, 9.8.
        if (aimAtCommit) {
            // Aim the next commit kill earlier when this one came too late.
            commitWindowMs = state.CommitUnderWay ? commitWindowMs * 1.05 : std::max(1.0, commitWindowMs * 0.7);
        }

        std::vector<std::string> problems;
        TModel found;
        try {
            found = ReadTable(folder, problems);
            VerifyCopy(folder, problems);
        } catch (const std::exception& e) {
            problems.push_back(std::string("check failed: ") + e.what());
        }
        // The loop keeps the last allowed state that matches.
        int matched = -1;
        for (std::size_t i = 0; i < allowed.size(); ++i) {
            if (found == allowed[i]) matched = static_cast<int>(i);
        }
        if (matched < 0) {
            // What kind of difference: acknowledged rows missing or changed,
            // or rows of the open transaction visible.
            bool lost = false;
            // An acknowledged id is explained when some allowed state agrees with the table on its
            // presence and, if present, its row.
            for (const auto& [id, row] : state.Acknowledged) {
                bool explained = false;
                for (const TModel& m : allowed) {
                    auto it = m.find(id);
                    auto f = found.find(id);
                    if ((it == m.end()) == (f == found.end()) && (f == found.end() || f->second == it->second)) {
                        explained = true;
                    }
                }
                if (!explained) lost = true;
            }
            bool uncommitted = false;
            for (const TChange& p : state.Pending) {
                // Inserts of an unfinished transaction with no commit under way must not be
                // visible.
                if (!state.CommitUnderWay && p.Kind == 'I' && found.count(p.Id)) uncommitted = true;
            }
            if (lost) ++figures.Lost;
            if (uncommitted) ++figures.UncommittedVisible;
            std::string detail;
            for (const TModel& m : allowed) detail += " " + Difference(found, m);
            problems.push_back("the table matches no allowed state (" + std::string(when) + "):" + detail);
        }
        if (!problems.empty()) {
            ++figures.Inconsistent;
            for (const std::string& p : problems) {
                figures.Problems.push_back("round " + std::to_string(round) + ": " + p);
            }
            break;  // the table is no base for further rounds
        }
        // The table's actual state becomes the model for the next round's child.
        model = allowed[static_cast<std::size_t>(matched)];
        if (options.Progress) {
            std::fprintf(options.Progress, "kill %d %s: %zu records, %s\n", round + 1, when, model.size(),
                         matched == 0 ? "old state" : "new state");
        }
    }
    figures.Records = static_cast<int>(model.size());
    return figures;
}

}  // namespace vantrel::crash
