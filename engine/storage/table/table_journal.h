#pragma once
// The rollback journal of one table's write-back: before a byte of the
// data, index or BLOB file that existed when the write-back began is
// overwritten or cut off, its original is appended to a journal file beside
// the table ("<table>.JNL"), with the three files' original sizes in the
// journal's header. A write-back that completes makes the journal invalid
// (its header cleared, before a long journal is cut back), and such a
// journal is never applied; one that fails, or whose writer died, is undone
// from it: every saved range is written back and each file cut to its
// original size, so the files hold exactly the state before the write-back.
//
// A valid journal exists only while its writer holds the table's write locks (a
// shared table) or its exclusive open, so whoever holds those, or a reader
// byte that excludes every writer, and still finds a journal knows its
// writer is gone. The table decides when; this class only writes, rolls
// back and removes.
//
// Without write-through nothing is flushed: the system keeps every write,
// in order, across a kill of the process. With write-through (the session's
// ForceBufferFlush) the journal is written through as well (and a new
// journal's name made durable) before the first table byte changes, and
// the files written are flushed before the journal is made invalid, so
// that the same holds across a power loss.
//
// Owned by the table; the three handlers are the table's (non-owning).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/support/files/file_handler.h"
#include "platform/os/file_handle.h"

namespace vantrel {

class TTableJournal : public TFileWriteObserver {
public:
    // The handlers are the data, index and BLOB file, in this order.
    explicit TTableJournal(std::array<TFileHandler*, 3> files);
    ~TTableJournal() override;
    TTableJournal(const TTableJournal&) = delete;
    TTableJournal& operator=(const TTableJournal&) = delete;

    // The journal's name; empty for a table that keeps none (in memory,
    // temporary). Set while no write-back is under way.
    void SetPath(const std::string& path);
    const std::string& Path() const { return path_; }
    void SetWriteThrough(bool writeThrough) { writeThrough_ = writeThrough; }
    // Lets go of the journal file (the table closes); with `remove` an idle
    // journal file that no other opener holds is removed too.
    void Close(bool remove);

    // A write-back has begun changing the files and has not ended.
    bool Active() const { return active_; }
    // A journal that would undo something is there: this table's own while
    // Active, else one left by a writer that did not finish. One read of an
    // open file once the journal file exists.
    bool Exists();
    // The same for a caller that holds a lock keeping every writer away
    // (a reader byte, the write locks): an absent journal file is made,
    // idle, so that the looks at later cache misses cost no system call.
    bool ExistsKeepingOpen();

    void BeforeWrite(TFileHandler& file, std::int64_t offset, std::int64_t count) override;
    // Saves the originals the writer just read, without reading them again.
    void KnownOriginal(TFileHandler& file, std::int64_t offset, const void* bytes, std::int64_t count) override;
    // The write-back is whole: the journal is made invalid. A failure
    // raises 9218 with the journal still active, for the caller's RollBack.
    void Complete();
    // Undoes the write-back under way.
    void RollBack();
    // Undoes what a journal on disk records; false when there is none or
    // it was refused (see Refusal). The caller holds what makes the
    // journal's writer gone.
    bool Recover();
    // Why the last journal found was not applied; empty when none was refused.
    const std::string& Refusal() const { return refusal_; }
    // Removes the journal file of files that are gone or made anew.
    void Discard();

private:
    struct TRange {
        std::int64_t Start;
        std::int64_t End;
    };
    struct TPlannedEntry {
        std::int64_t Position;  // of the entry's header in the journal
        std::uint32_t File;
        std::int64_t Offset;
        std::int64_t Length;
    };
    // What a journal on disk undoes, checked whole before it is applied.
    struct TJournalPlan {
        std::array<std::int64_t, 3> Size{};  // original sizes, -1: no file
        std::vector<TPlannedEntry> Entries;
    };
    bool OpenFile(bool create, bool* created = nullptr);
    void CloseFile();
    bool Look(bool makeIdle);
    bool MakeIdle();
    void MakeNameDurable();
    bool ValidHeader(os::File& file, void* headerOut) const;
    void Begin();
    // Saves [start, end) of the file; the bytes come from `source` (whose
    // first byte is the file's byte at `sourceStart`) when given, else from
    // the file.
    void Save(std::int32_t file, std::int64_t start, std::int64_t end, const std::uint8_t* source = nullptr,
              std::int64_t sourceStart = 0);
    // The index of one of the table's files; -1 for another.
    std::int32_t FileIndex(const TFileHandler& file) const;
    void Append(const void* bytes, std::int64_t count);
    void Invalidate();
    // Applies the journal, when valid, and makes it invalid; false when it
    // was refused or undid nothing.
    bool Undo();
    bool Plan(os::File& file, TJournalPlan& plan);
    bool Refuse(const std::string& why);
    void Apply(os::File& file, const TJournalPlan& plan);
    [[noreturn]] void Fail(int error) const;

    std::array<TFileHandler*, 3> files_;
    std::string path_;
    bool writeThrough_ = false;
    bool nameDurable_ = false;  // the open journal's name is flushed to its folder
    os::File journal_;
    std::int64_t end_ = 0;           // where the next entry goes
    std::uint64_t salt_ = 0;         // ties each entry to this journal
    std::array<std::int64_t, 3> originalSize_{};
    // Ranges of each file saved so far (start -> end), merged.
    std::array<std::map<std::int64_t, std::int64_t>, 3> saved_;
    // The files this write-back wrote to: the only ones it must flush.
    std::array<bool, 3> written_{};
    std::vector<std::uint8_t> buffer_;
    bool active_ = false;
    bool undoing_ = false;
    std::string refusal_;
};

}  // namespace vantrel
