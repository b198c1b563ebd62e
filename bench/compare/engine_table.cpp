/*
 * Implements the benchmark's table interface directly on the engine's storage layer: a data
 * session, a directory and one cursor over the "issues" table. Records are built and read as raw
 * byte buffers. Open creates the table when asked and learns each field's offset. Each workload
 * then fills or reads record_ through Set, SetString, Get and Id, where a field is a flag byte
 * (nonzero when not null) followed by its value. CheckTable reads every index whole and looks
 * every record up by its key, turning any mismatch into std::runtime_error. Open must come before
 * any workload.
 */
#include "engine_table.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/support/core/engine_library.h"
#include "engine/support/text/field_types.h"
#include "result_digest.h"

namespace bench {
namespace {

using namespace vantrel;

// Field numbers start at 1 and also index offsets_, which is sized fNotes + 1.
enum : std::uint16_t { fId = 1, fTitle, fIssueNo, fKind, fValue, fPublished, fNotes };

TIndexDescriptor Index(const char* name, std::initializer_list<std::int16_t> fields, bool unique,
                       bool caseInsensitive) {
    TIndexDescriptor d{};
    d.Name.Set(name);
    d.Unique = unique ? 1 : 0;
    d.CaseInsensitive = caseInsensitive ? 1 : 0;
    int i = 0;
    // Slots after the listed fields keep the zeros of the value initialisation.
    for (const std::int16_t f : fields) d.FieldNumbers[i++] = f;
    return d;
}

class TEngineTable : public TBenchTable {
public:
    TEngineTable() { InitEngineLibrary(); }
    ~TEngineTable() override {
        // Close runs before DoneEngineLibrary, so the cursor and session are gone before the
        // library shuts down.
        Close();
        DoneEngineLibrary();
    }

    void Open(const std::string& dir, bool create, bool valueIndex) override {
        session_ = std::make_unique<TDataSession>();
        directory_ = session_->OpenDirectory("bench", dir);
        if (create) {
            TDataCursor maker(directory_);
            maker.SetTableName("issues");
            maker.SetExclusive(true);
            std::vector<TFieldDescriptor> fields = {
                MakeField(fId, "ID", eftInteger, 0, efsAutoIncrement),
                MakeField(fTitle, "Title", eftString, kTitleLength),
                MakeField(fIssueNo, "IssueNo", eftInteger),
                MakeField(fKind, "Kind", eftString, 1),
                MakeField(fValue, "Value", eftFloat),
                MakeField(fPublished, "Published", eftDate),
                MakeField(fNotes, "Notes", eftBlob, 0, efsMemo)};
            std::vector<TIndexDescriptor> indexes = {Index("", {fId}, true, false),
                                                     Index("ByTitle", {fTitle, fIssueNo}, false, true)};
            if (valueIndex) indexes.push_back(Index("ByValue", {fValue}, false, false));
            // IndexCount leaves out the first descriptor, the primary index on ID; CheckTable
            // likewise numbers the secondary indexes from 1 to GetIndexCount().
            maker.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                               .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                               .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                               .Indexes = indexes.data()});
        }
        cursor_ = std::make_unique<TDataCursor>(directory_);
        cursor_->SetTableName("issues");
        cursor_->Open();
        // Offsets are read back from the opened table rather than assumed, since the record layout
        // is the engine's.
        for (std::uint16_t n = fId; n <= fNotes; ++n) {
            TFieldDescriptor d{};
            cursor_->GetFieldDesc(n, d);
            offsets_[n] = d.Offset;
        }
        record_.assign(static_cast<std::size_t>(cursor_->RecordSize()), 0);
        // key_ has the record's layout; FindId writes only the ID into it.
        key_.assign(record_.size(), 0);
    }

    void Close() override {
        if (cursor_) cursor_->Close(true);
        cursor_.reset();
        session_.reset();
        directory_ = nullptr;
    }

    TWorkResult Insert(const std::vector<TIssueRow>& rows, bool oneTransaction) override {
        if (oneTransaction) directory_->StartTransaction();
        TWorkResult result;
        for (const TIssueRow& row : rows) {
            // Clearing before each row leaves no field of the previous row behind; ID stays empty
            // for the auto-increment and Notes stays null.
            cursor_->ClearRecordBuffer(record_.data());
            SetString(fTitle, row.Title);
            Set(fIssueNo, row.IssueNo);
            SetString(fKind, std::string(1, row.Kind));
            Set(fValue, row.Value);
            Set(fPublished, row.Published);
            cursor_->InsertRecord(record_.data(), false);
            ++result.Rows;
        }
        if (oneTransaction) directory_->Commit(true);
        // Example: 10,000 rows into a fresh table give Sum 10,000, the last id handed out.
        result.Sum = cursor_->GetLastRecordId();
        return result;
    }

    TWorkResult FindByIds(const std::vector<std::int32_t>& ids) override {
        TWorkResult result;
        for (const std::int32_t id : ids) {
            if (FindId(id)) {
                gRowSink = ReadRow();
                ++result.Rows;
                result.Sum += Get<std::int32_t>(fIssueNo);
            }
        }
        return result;
    }

    TWorkResult ScanByTitle() override {
        cursor_->SwitchToIndex("ByTitle");
        TWorkResult result;
        ReadAll(result, true);
        // Back on the primary index, so that FindId in later workloads searches by ID.
        cursor_->SwitchToIndexNumber(0);
        return result;
    }

    TWorkResult RangeScans(const std::vector<double>& starts, double width) override {
        cursor_->SwitchToIndex("ByValue");
        std::vector<std::uint8_t> low(record_.size(), 0);
        std::vector<std::uint8_t> high(record_.size(), 0);
        TWorkResult result;
        for (const double start : starts) {
            const double end = start + width;
            // Each bound is a record image with only Value set (flag byte, then the double), and
            // SetRange is told to use one key field.
            low[offsets_[fValue]] = 1;
            std::memcpy(&low[offsets_[fValue] + 1u], &start, sizeof start);
            high[offsets_[fValue]] = 1;
            std::memcpy(&high[offsets_[fValue] + 1u], &end, sizeof end);
            cursor_->SetRange(false, low.data(), 1, high.data(), 1);
            ReadAll(result, false);
        }
        // The range is cancelled before leaving the index, so the next workload sees every record.
        cursor_->CancelRange();
        cursor_->SwitchToIndexNumber(0);
        return result;
    }

    TWorkResult FilteredScans(const std::vector<double>& limits) override {
        TWorkResult result;
        for (const double limit : limits) {
            TFilter* filter = nullptr;
            // std::to_string writes six decimals, so limit 5.25 becomes the text "Value <
            // 5.250000".
            cursor_->AddFilter({.Text = "Value < " + std::to_string(limit), .AllowComplement = true}, filter);
            cursor_->ActivateFilter(filter);
            ReadAll(result, false);
            cursor_->DropFilter(filter);
        }
        return result;
    }

    // Each record as the data set components edit one: found, locked as it
    // was read, changed in the buffer, posted with its lock released.
    TWorkResult Modify(const std::vector<std::int32_t>& ids, const std::vector<double>& values) override {
        directory_->StartTransaction();
        TWorkResult result;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (!FindId(ids[i])) continue;
            // The true argument takes the lock along with the read, as the comment above
            // describes.
            cursor_->GetCurrentRecord(record_.data(), true);
            Set(fValue, values[i]);
            SetString(fKind, "X");
            // The record is posted with the lock released and the changes are made within the
            // transaction started above.
            cursor_->ModifyRecord(record_.data(), true, true);
            ++result.Rows;
            result.Sum += ids[i];
        }
        directory_->Commit(true);
        return result;
    }

    TWorkResult Delete(const std::vector<std::int32_t>& ids) override {
        directory_->StartTransaction();
        TWorkResult result;
        for (const std::int32_t id : ids) {
            // Ids not found are skipped, so Rows and Sum count only records actually deleted; an
            // id listed twice counts once.
            if (!FindId(id)) continue;
            cursor_->DeleteRecord(record_.data(), false);
            ++result.Rows;
            result.Sum += id;
        }
        directory_->Commit(true);
        return result;
    }

    // Every index read whole (every record once, keys in order, the same
    // rows as the primary index) and every record found through every
    // index by its own key.
    TWorkResult CheckTable() override {
        cursor_->SwitchToIndexNumber(0);
        std::vector<std::vector<std::uint8_t>> records;
        // The primary index supplies both the reference digest and the records later searched for
        // through every index.
        const TWorkResult table = ReadIndex(0, &records);
        if (cursor_->GetRecordCount() != table.Rows) {
            Fault("the record count is " + std::to_string(cursor_->GetRecordCount()) + ", the primary index holds " +
                  std::to_string(table.Rows) + " records");
        }
        const std::int32_t indexes = cursor_->GetIndexCount();
        for (std::int32_t index = 1; index <= indexes; ++index) {
            cursor_->SwitchToIndexNumber(index);
            const TWorkResult read = ReadIndex(index, nullptr);
            // The digest ignores order, so equal counts and digests mean the same rows, whatever
            // the index's order.
            if (!(read == table)) {
                Fault("index " + IndexName(index) + " holds " + std::to_string(read.Rows) + " records (digest " +
                      std::to_string(read.Sum) + "), the primary index " + std::to_string(table.Rows) + " (digest " +
                      std::to_string(table.Sum) + ")");
            }
        }
        for (std::int32_t index = 0; index <= indexes; ++index) {
            cursor_->SwitchToIndexNumber(index);
            const std::int32_t keySize = cursor_->GetKeySize();
            std::vector<std::uint8_t> wanted(static_cast<std::size_t>(keySize)), met(wanted.size());
            for (const std::vector<std::uint8_t>& record : records) {
                std::int32_t id;
                std::memcpy(&id, &record[offsets_[fId]], sizeof id);
                // wanted is the whole key the record should have in this index, id included for a
                // secondary index.
                cursor_->BuildKey(record.data(), wanted.data());
                // A search by the fields lands on the first record of equal
                // fields; the key of a secondary index ends with the record
                // id, so the record lies ahead among the entries whose whole
                // key is not above its own.
                bool found = cursor_->FindKey(false, record.data(), 0, false, 0, record_.data());
                // The walk stops at the record with the right id, at the end, or at the first
                // entry whose key passes the record's own.
                while (found && Id() != id) {
                    found = cursor_->Next(record_.data()) == 0;
                    if (found) {
                        cursor_->BuildKey(record_.data(), met.data());
                        found = cursor_->CompareKeys(met.data(), wanted.data(), keySize) <= 0;
                    }
                }
                if (!found)
                    Fault("index " + IndexName(index) + " does not find record " + std::to_string(id) + " by its key");
            }
        }
        // The cursor is left on the primary index, as each workload expects.
        cursor_->SwitchToIndexNumber(0);
        return table;
    }

    std::string Durability(bool transactional) const override {
        return transactional ? "shared open, files flushed to disk at commit"
                             : "shared open, each post written back, no flush to disk";
    }

    std::string Memory() const override { return kEngineMemory; }

private:
    // Every visible record from the first; `weighted`: ids count by their
    // position, so that the order is checked too.
    void ReadAll(TWorkResult& result, bool weighted) {
        cursor_->First();
        while (cursor_->Next(record_.data()) == 0) {
            gRowSink = ReadRow();
            ++result.Rows;
            // Example: ids met in the order 5, 3 give 1·5 + 2·3 = 11, while 3, 5 give 13, so a
            // wrong order changes the sum.
            result.Sum += (weighted ? result.Rows : 1) * Id();
        }
    }

    // Reads the current index whole: every record once, keys in order. The
    // rows and their digest; `records`, when given, receives each record.
    TWorkResult ReadIndex(std::int32_t index, std::vector<std::vector<std::uint8_t>>* records) {
        const auto keySize = cursor_->GetKeySize();
        std::vector<std::uint8_t> previous(static_cast<std::size_t>(keySize)), key(previous.size());
        std::vector<bool> seen;
        TResultDigest digest;
        cursor_->First();
        while (cursor_->Next(record_.data()) == 0) {
            const std::int64_t id = Id();
            if (id < 1) Fault("index " + IndexName(index) + " reads a record with id " + std::to_string(id));
            // The table of seen ids doubles past the id met: id 7 on an empty table sizes it to
            // 14.
            if (seen.size() <= static_cast<std::size_t>(id)) seen.resize(static_cast<std::size_t>(id) * 2, false);
            if (seen[static_cast<std::size_t>(id)])
                Fault("index " + IndexName(index) + " reads record " + std::to_string(id) + " twice");
            seen[static_cast<std::size_t>(id)] = true;
            cursor_->GetCurrentKey(key.data());
            // The first row has no previous key to compare with.
            if (digest.Result().Rows > 0 && cursor_->CompareKeys(previous.data(), key.data(), keySize) > 0)
                Fault("index " + IndexName(index) + " is out of order at record " + std::to_string(id));
            // The swap keeps the key just read as the next row's previous key without copying.
            previous.swap(key);
            AddRow(digest);
            if (records) records->push_back(record_);
        }
        return digest.Result();
    }

    // The row of record_, as the SQLite side digests its rows.
    void AddRow(TResultDigest& digest) const {
        // Text fields start after their flag byte; strnlen stops at the field width when a title
        // fills it without a terminator.
        const char* title = reinterpret_cast<const char*>(&record_[offsets_[fTitle] + 1u]);
        const char* kind = reinterpret_cast<const char*>(&record_[offsets_[fKind] + 1u]);
        digest.BeginRow();
        digest.Number(0, static_cast<double>(Id()));
        digest.Text(1, std::string_view(title, strnlen(title, kTitleLength)));
        digest.Number(2, Get<std::int32_t>(fIssueNo));
        digest.Text(3, std::string_view(kind, strnlen(kind, 1)));
        digest.Number(4, Get<double>(fValue));
        digest.Number(5, Get<std::int32_t>(fPublished));
        // Only whether the memo is null goes into the digest, as 1 or null.
        if (record_[offsets_[fNotes]] == 0) digest.Null(6);
        else digest.Number(6, 1);
        digest.EndRow();
    }

    std::string IndexName(std::int32_t index) const {
        TIndexDescriptor d{};
        cursor_->GetIndexDesc(index, d);
        const std::string name = d.Name.Get();
        // The primary index is created with an empty name, so it is printed as "(primary)".
        return name.empty() ? "(primary)" : name;
    }

    [[noreturn]] static void Fault(const std::string& what) { throw std::runtime_error("engine table check: " + what); }

    // The record of that id becomes current and is read into record_.
    bool FindId(std::int32_t id) {
        std::memcpy(&key_[offsets_[fId]], &id, sizeof id);
        // The search uses one key field, the ID, so the cursor must be on the primary index.
        return cursor_->FindKey(false, key_.data(), 1, false, 0, record_.data());
    }

    template <class T>
    void Set(std::uint16_t field, T value) {
        record_[offsets_[field]] = 1;
        // sizeof value is copied, so T must match the field's stored width: std::int32_t for
        // IssueNo and Published, double for Value.
        std::memcpy(&record_[offsets_[field] + 1u], &value, sizeof value);
    }
    void SetString(std::uint16_t field, const std::string& text) {
        record_[offsets_[field]] = 1;
        // No terminator is copied; the zeros left by ClearRecordBuffer end a shorter text.
        std::memcpy(&record_[offsets_[field] + 1u], text.data(), text.size());
    }
    template <class T>
    T Get(std::uint16_t field) const {
        T value{};
        // A null field reads as zero.
        if (record_[offsets_[field]] != 0) std::memcpy(&value, &record_[offsets_[field] + 1u], sizeof value);
        return value;
    }
    std::int64_t Id() const {
        std::int32_t id;
        std::memcpy(&id, &record_[offsets_[fId]], sizeof id);
        return id;
    }
    // Every field read, as a caller of the table would (the memo is null).
    std::int64_t ReadRow() const {
        const char* title = reinterpret_cast<const char*>(&record_[offsets_[fTitle] + 1u]);
        const std::size_t length = strnlen(title, kTitleLength);
        // Every field goes into the sum, so reading them cannot be dropped once the result is
        // stored in gRowSink.
        return Id() + Get<std::int32_t>(fIssueNo) + Get<std::int32_t>(fPublished) +
               static_cast<std::int64_t>(Get<double>(fValue)) + static_cast<std::int64_t>(length) +
               record_[offsets_[fKind] + 1u] + record_[offsets_[fNotes]];
    }

    std::unique_ptr<TDataSession> session_;
    TDataDirectory* directory_ = nullptr;
    std::unique_ptr<TDataCursor> cursor_;
    std::uint16_t offsets_[fNotes + 1] = {};
    std::vector<std::uint8_t> record_;
    std::vector<std::uint8_t> key_;
};

}  // namespace

// Callers see only TBenchTable; the engine types stay inside this file.
std::unique_ptr<TBenchTable> MakeEngineTable() { return std::make_unique<TEngineTable>(); }

}  // namespace bench
