// Sorting the whole data file in place: in memory when every record is
// cached, otherwise through sorted run files that are merged. DISTINCT and
// grouping drop or fold records with equal keys while the sorted records are
// written out.
#include <algorithm>
#include <cstring>
#include <queue>

#include "engine/storage/table/data_file.h"
#include "engine/storage/table/field_rules.h"
#include "engine/support/text/collation.h"
#include "engine/support/files/file_list.h"
#include "engine/support/text/key_encoding.h"

namespace vantrel {
namespace {
// Each key ends in the record id as four bytes, so keyLength_ is 4 plus PhysicalSize + 1 for each
// sort field.
constexpr std::int32_t kRecordIdKeySize = 4;
constexpr std::int32_t kMaxRunRecords = 8191;
// A run holds min(8191, 2097120 / RecordLength) records, and at least one. For example, 100-byte
// records give 20971, which is capped at 8191, while 1000-byte records give 2097.
constexpr std::int32_t kRunBytes = 2097120;
// During the merge each run is read back 65536 / RecordLength records at a time, so 1000-byte
// records come in chunks of 65.
constexpr std::int32_t kMergeChunkBytes = 65536;

// One sorted run on its temporary file, read back in chunks during the merge.
struct TSortRun {
    std::unique_ptr<TFileHandler> File;
    std::int32_t Count = 0;  // records in the run
    std::int32_t Next = 0;   // records handed to the merge so far
    std::vector<std::uint8_t> Chunk;
    // Chunk holds the run's records ChunkFirst to ChunkFirst + ChunkCount - 1; once Next reaches
    // the end of that window the next chunk is read.
    std::int32_t ChunkFirst = 0;
    std::int32_t ChunkCount = 0;
};

// A seek and a read or write of a run file under its access lock.
template <class Action>
void AccessRun(TFileHandler& file, std::int64_t offset, Action action) {
    // EndAccess is called on both paths, so a failing Seek or action does not leave the run file
    // held.
    file.BeginAccess();
    try {
        file.Seek(offset, 0);
        action();
    } catch (...) {
        file.EndAccess();
        throw;
    }
    file.EndAccess();
}

// Closing and deleting go on past a failing run, and clearing the vector then releases every
// handler.
void CloseRuns(std::vector<TSortRun>& runs) {
    for (auto& run : runs) {
        try {
            if (!run.File) continue;
            run.File->Close();
            if (run.File->Exists()) run.File->Delete();
        } catch (...) {
            // The first failure is the one reported.
        }
    }
    runs.clear();
}
}  // namespace

// Full-key order of two records (the record-id tail breaks ties).
struct TDataFile::KeyOrder {
    const TDataFile* File;
    // Because the record-id tail is compared, two records tie only if their ids are equal, so
    // std::sort's order does not depend on where the records started.
    bool operator()(const TRecord* a, const TRecord* b) const {
        return File->CompareSortKeys(a->KeyText(), b->KeyText(), true) < 0;
    }
};

// This state is shared by EmitSorted, OutputSorted, FinishGroup and FinishOutput for one call of
// SortRecords.
struct TDataFile::TSortOutput {
    TSortParams Params;              // the callbacks and what folds equal keys
    std::int32_t Input = 0;          // records in the file before the sort
    std::int32_t Count = 0;          // records output
    std::int32_t Buffered = 0;       // output records waiting in the write buffer
    std::int32_t BufferLimit = 0;    // written whenever the buffer holds this many
    std::int64_t WritePosition = 0;  // file offset of the next write
    // LastKey is sized to keyLength_ by SortRecords and holds the key of the latest group or
    // distinct value.
    std::vector<std::uint8_t> LastKey;
    bool HaveLast = false;
    TRecord* Group = nullptr;  // the current group's output record (from the pool)
};

// With LanguageId 0 the field bytes are compared raw. Otherwise each field is compared in key
// order: a string field compares its presence byte, then its text by collation up to PhysicalSize
// or the first zero. Any other field compares the presence byte together with its value bytes.
// Descending fields flip the result, and the position moves by size + 1 per field.
int TDataFile::CompareSortKeys(const std::uint8_t* a, const std::uint8_t* b, bool withRecordId) const {
    const std::int32_t fieldBytes = keyLength_ - kRecordIdKeySize;
    const auto language = static_cast<TLanguageID>(header_.LanguageId);
    int result = 0;
    if (language == 0) {
        result = CompareBytes(a, b, fieldBytes);
    } else {
        const auto sortId = static_cast<TSortID>(header_.SortId);
        std::int32_t position = 0;
        for (const TFieldDescriptor& f : sortFields_) {
            const std::int32_t size = f.PhysicalSize;
            const bool descending = f.Descending != 0;
            if (f.FieldType == eftString) {
                result = CompareBytes(a + position, b + position, 1, descending);
                if (result == 0) {
                    const auto* ta = reinterpret_cast<const char*>(a + position + 1);
                    const auto* tb = reinterpret_cast<const char*>(b + position + 1);
                    result = CompareLangStr(language, sortId, std::string_view(ta, strnlen(ta, size)),
                                            std::string_view(tb, strnlen(tb, size)), false);
                    if (descending) result = -result;
                }
            } else {
                result = CompareBytes(a + position, b + position, size + 1, descending);
            }
            if (result != 0) break;
            position += size + 1;
        }
    }
    // OutputSorted passes false, so records that differ only in record id count as equal keys.
    if (result == 0 && withRecordId) result = CompareBytes(a + fieldBytes, b + fieldBytes, kRecordIdKeySize);
    return result;
}

// The layout written here is the one CompareSortKeys walks: for each field a presence byte and
// PhysicalSize encoded bytes, then the record id.
void TDataFile::BuildSortKey(TRecord* record) {
    record->SetKeyLength(keyLength_);
    const std::uint8_t* data = record->Buffer();
    std::uint8_t* key = record->KeyText();
    std::int32_t position = 0;
    const auto language = static_cast<TLanguageID>(header_.LanguageId);
    const auto sortId = static_cast<TSortID>(header_.SortId);
    for (const TFieldDescriptor& f : sortFields_) {
        // The auto-increment field has no presence byte: its value is the record id.
        const bool autoIncrement = IsAutoIncrementField(f);
        // The auto-increment value is never absent, so its presence byte is always 1.
        key[position] = autoIncrement ? 1 : data[f.Offset];
        EncodeKeySegment(static_cast<TEngineFieldType>(f.FieldType), f.PhysicalSize,
                         data + (autoIncrement ? kRecordIdOffset : f.Offset + 1), key + position, caseInsensitive_,
                         f.Descending != 0, language, sortId);
        position += f.PhysicalSize + 1;
    }
    IntegerToKey(record->RecordId(), key + position);
}

// Output records are renumbered 1, 2, 3 … in sorted order and collected in writeBuffer_. For
// example, with BufferLimit 8191 and 100-byte records, each write is 819100 bytes.
void TDataFile::EmitSorted(TSortOutput& out, TRecord* record) {
    const std::int64_t length = header_.RecordLength;
    record->SetRecordNumber(++out.Count);
    record->SaveTo(writeBuffer_ + out.Buffered * length);
    if (++out.Buffered < out.BufferLimit) return;
    WriteAt(out.WritePosition, writeBuffer_, out.Buffered * length);
    out.WritePosition += out.Buffered * length;
    out.Buffered = 0;
}

void TDataFile::OutputSorted(TSortOutput& out, TRecord* record) {
    // A deleted record is no part of the result; kept, it could stand for
    // its group in place of a live record.
    if (record->IsDeleted()) return;
    // Without DISTINCT or grouping every live record goes out as it comes.
    if (!out.Params.Distinct && !out.Params.Grouping) {
        EmitSorted(out, record);
        return;
    }
    // This is worked out before LastKey is replaced, so it compares with the previous record's
    // key.
    const bool same = out.HaveLast && CompareSortKeys(out.LastKey.data(), record->KeyText(), false) == 0;
    if (!same) {
        std::memcpy(out.LastKey.data(), record->KeyText(), static_cast<std::size_t>(keyLength_));
        out.HaveLast = true;
    }
    // DISTINCT keeps only the first live record of each key.
    if (out.Params.Distinct) {
        if (!same) EmitSorted(out, record);
        return;
    }
    if (same) {
        if (out.Params.Accumulate) out.Params.Accumulate(out.Params.Context, false, record, out.Group);
        return;
    }
    // The new group's first record is set up in place and the previous group is finished before
    // out.Group is replaced. The copy taken next therefore already holds the first accumulation.
    if (out.Params.Accumulate) out.Params.Accumulate(out.Params.Context, true, record, record);
    FinishGroup(out);
    // The group's record outlives the run buffer it came from.
    out.Group = pool_.Pop();
    out.Group->Assign(*record);
}

void TDataFile::FinishGroup(TSortOutput& out) {
    if (!out.Group) return;
    TRecord* group = out.Group;
    // out.Group is cleared before any callback runs, so if one throws, SortRecords' catch does not
    // push the same record to the pool a second time.
    out.Group = nullptr;
    try {
        if (out.Params.Finish) out.Params.Finish(out.Params.Context, false, group, group);
        if (!out.Params.Having || out.Params.Having(out.Params.Context, false, group)) EmitSorted(out, group);
    } catch (...) {
        pool_.Push(group);
        throw;
    }
    pool_.Push(group);
}

void TDataFile::FinishOutput(TSortOutput& out) {
    FinishGroup(out);
    const std::int64_t length = header_.RecordLength;
    if (out.Buffered > 0) WriteAt(out.WritePosition, writeBuffer_, out.Buffered * length);
    out.Buffered = 0;
    // Dropped deleted records, DISTINCT and grouping can all change the record count. In those
    // cases the header's next number becomes the output count plus one, and the free chain is
    // emptied because every surviving record was renumbered.
    if (out.Params.Distinct || out.Params.Grouping || out.Count != out.Input) {
        WriteAt(RecordOffset(out.Count + 1), writeBuffer_, 0);
        header_.NextRecordNumber = out.Count + 1;
        header_.FirstFreeRecord = 0;
        headerChanged_ = true;
        if (owner_) owner_->SetIndexRecordCount(out.Count);
    }
}

// This runs only when every record is cached. The cached records themselves are renumbered and
// written, and the cache is dropped afterwards because its sorted list no longer matches their
// numbers.
void TDataFile::SortInMemory(TSortOutput& out) {
    const std::int32_t count = cache_.Count();
    std::vector<TRecord*> records(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        records[static_cast<std::size_t>(i)] = cache_.At(i);
        BuildSortKey(records[static_cast<std::size_t>(i)]);
    }
    std::sort(records.begin(), records.end(), KeyOrder{this});
    ReserveBuffer(static_cast<std::int64_t>(count) * header_.RecordLength, kFileBufferStep, writeBuffer_,
                  writeCapacity_);
    // The buffer holds the whole table, so at most one full write happens before FinishOutput. The
    // max keeps the limit above zero for an empty cache.
    out.BufferLimit = std::max(count, 1);
    try {
        for (TRecord* r : records) OutputSorted(out, r);
        FinishOutput(out);
    } catch (...) {
        // Records may already be renumbered when a failure happens, so the cache is dropped on
        // this path too.
        DropRecords();
        throw;
    }
    DropRecords();
}

void TDataFile::SortThroughRuns(TSortOutput& out) {
    // Dirty records are written first so that the run reads see every change. The cache is then
    // dropped because the output renumbers the records on disk.
    FlushRecords();
    DropRecords();
    const std::int32_t length = header_.RecordLength;
    const std::int32_t runSize = std::max(1, std::min(kMaxRunRecords, kRunBytes / length));
    const std::int32_t total = RecordCount();
    // Run files go to the session's private directory; a file without a
    // session keeps them beside itself.
    std::string runDirectory;
    if (!InMemory) {
        runDirectory = owner_ ? owner_->WorkDirectory() : std::string();
        // This takes the data file's path up to and including the last '/'. Without a slash,
        // rfind's npos + 1 is 0 and the directory is empty.
        if (runDirectory.empty()) runDirectory = FileName().substr(0, FileName().rfind('/') + 1);
    }
    std::vector<TSortRun> runs;
    std::vector<TRecord*> work;
    auto releaseWork = [&] {
        for (TRecord*& r : work) pool_.Push(r);
        work.clear();
    };
    try {
        // Sorted runs of at most 2 MB each, on temporary files.
        for (std::int32_t first = 1; first <= total; first += runSize) {
            const std::int32_t n = std::min(runSize, total - first + 1);
            const std::int64_t bytes = static_cast<std::int64_t>(n) * length;
            ReserveBuffer(bytes, kFileBufferStep, readBuffer_, readCapacity_);
            ReadAt(RecordOffset(first), readBuffer_, bytes, false);
            for (std::int32_t i = 0; i < n; ++i) {
                TRecord* r = pool_.Pop();
                work.push_back(r);
                r->SetRecordNumber(first + i);
                r->LoadFrom(readBuffer_ + static_cast<std::int64_t>(i) * length);
                BuildSortKey(r);
            }
            std::sort(work.begin(), work.end(), KeyOrder{this});
            ReserveBuffer(bytes, kFileBufferStep, writeBuffer_, writeCapacity_);
            for (std::int32_t i = 0; i < n; ++i) work[i]->SaveTo(writeBuffer_ + static_cast<std::int64_t>(i) * length);
            // Pool records go back after each run, so at most runSize of them are out during the
            // first phase.
            releaseWork();
            TSortRun run;
            run.File = std::make_unique<TFileHandler>();
            run.File->InMemory = InMemory;
            run.File->Temporary = true;
            run.File->Exclusive = true;
            run.File->SetFileName(MakeTempFileName(runDirectory, ".TMP", InMemory));
            run.File->CreateNew();
            // The run is listed before it is written, so a failed write still lets CloseRuns close
            // and delete its file.
            runs.push_back(std::move(run));
            TSortRun& added = runs.back();
            added.Count = n;
            AccessRun(*added.File, 0, [&] { added.File->Write(writeBuffer_, bytes); });
        }

        // Merge: the smallest head of all runs goes out next.
        const std::int32_t chunkRecords = std::max(1, kMergeChunkBytes / length);
        // This hands out a run's next record in a pool record tracked in work, refilling the chunk
        // when Next passes its end. RunNumber tells the merge which run to draw from next.
        auto nextOf = [&](std::int32_t runNumber) -> TRecord* {
            TSortRun& run = runs[static_cast<std::size_t>(runNumber)];
            if (run.Next >= run.Count) return nullptr;
            if (run.Next >= run.ChunkFirst + run.ChunkCount) {
                run.ChunkFirst = run.Next;
                run.ChunkCount = std::min(chunkRecords, run.Count - run.Next);
                run.Chunk.resize(static_cast<std::size_t>(run.ChunkCount) * length);
                AccessRun(*run.File, static_cast<std::int64_t>(run.ChunkFirst) * length, [&] {
                    run.File->Read(run.Chunk.data(), static_cast<std::int64_t>(run.Chunk.size()), false);
                });
            }
            TRecord* r = pool_.Pop();
            work.push_back(r);
            r->LoadFrom(run.Chunk.data() + static_cast<std::int64_t>(run.Next - run.ChunkFirst) * length);
            r->RunNumber = runNumber;
            BuildSortKey(r);
            ++run.Next;
            return r;
        };
        // A max-heap on the reversed order keeps the smallest key on top.
        auto later = [order = KeyOrder{this}](const TRecord* a, const TRecord* b) { return order(b, a); };
        // The heap holds at most one record per run: its current head.
        std::priority_queue<TRecord*, std::vector<TRecord*>, decltype(later)> heads(later);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(runs.size()); ++i) {
            if (TRecord* r = nextOf(i)) heads.push(r);
        }
        ReserveBuffer(static_cast<std::int64_t>(runSize) * length, kFileBufferStep, writeBuffer_, writeCapacity_);
        out.BufferLimit = runSize;
        while (!heads.empty()) {
            TRecord* r = heads.top();
            heads.pop();
            OutputSorted(out, r);
            // The run's next record is pushed before r goes back to the pool, so every run that is
            // not exhausted keeps a head in the heap.
            if (TRecord* following = nextOf(r->RunNumber)) heads.push(following);
            // Taking r out of work before returning it to the pool keeps releaseWork from pushing
            // it twice.
            work.erase(std::find(work.begin(), work.end(), r));
            pool_.Push(r);
        }
        FinishOutput(out);
    } catch (...) {
        releaseWork();
        CloseRuns(runs);
        throw;
    }
    releaseWork();
    CloseRuns(runs);
}

void TDataFile::SortRecords(const TSortParams& params) {
    // The field count is clamped to 0 to kMaxFields. Grouping is ignored when DISTINCT is asked
    // for, and the output overwrites the file from DataOffset.
    const std::int32_t fieldCount = std::clamp(params.FieldCount, 0, kMaxFields);
    sortFields_.assign(params.Fields, params.Fields + fieldCount);
    keyLength_ = kRecordIdKeySize;
    for (const TFieldDescriptor& f : sortFields_) keyLength_ += f.PhysicalSize + 1;
    caseInsensitive_ = params.CaseInsensitive;

    TSortOutput out;
    out.Params = params;
    out.Params.Grouping = params.Grouping && !params.Distinct;
    out.LastKey.resize(static_cast<std::size_t>(keyLength_));
    out.WritePosition = DataOffset();
    out.Input = header_.NextRecordNumber - 1;
    try {
        // The in-memory path is taken when the cache holds all NextRecordNumber - 1 records; for
        // example, NextRecordNumber 101 with 100 cached records.
        if (header_.NextRecordNumber == cache_.Count() + 1) {
            SortInMemory(out);
        } else {
            SortThroughRuns(out);
        }
    } catch (...) {
        // A group record taken from the pool is returned when the sort stops partway through a
        // group.
        if (out.Group) pool_.Push(out.Group);
        sortFields_.clear();
        throw;
    }
    sortFields_.clear();
}

}  // namespace vantrel
