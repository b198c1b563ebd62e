#pragma once
// What the data, index and BLOB files of a table ask of the open table that
// owns them. The open table implements it; a file without an owner behaves
// as a table nobody else writes: not write-locked, no change check, no BLOB
// fields, a primary index.
#include <cstdint>
#include <exception>
#include <string>

namespace vantrel {

// Raised by a record or block miss that found the table's files changed by
// another session. Nothing was read and no cache was touched: the cursor
// that asked catches it outside every cache call, re-synchronises through
// its read bracket and reads again. It never leaves the cursor.
class ETableChanged : public std::exception {
public:
    const char* what() const noexcept override { return "table changed by another session"; }
};

class TTableFileOwner {
public:
    virtual ~TTableFileOwner() = default;
    // The table name that engine errors of the files name.
    virtual std::string TableName() const = 0;
    // A table lock or transaction of this session keeps dirty entries in memory.
    virtual bool WriteLocked() const = 0;
    virtual void MarkWrittenTo() = 0;
    // A read may come back short only when what is missing was appended by
    // this writer and is not on disk yet; `exclusive`: the reading file is
    // held exclusively.
    virtual bool ShortReadAllowed(bool exclusive) const = 0;
    virtual bool IsBlobField(std::int32_t /*fieldNumber*/) const { return false; }
    virtual bool HasPrimaryIndex() const { return true; }
    virtual bool QueryResult() const { return false; }
    // The count of live records after a sort.
    virtual void SetIndexRecordCount(std::int32_t /*count*/) {}
    // Where a sort puts its run files; empty: beside the file.
    virtual std::string WorkDirectory() const { return {}; }
    // Before a miss reads the file for a cursor: raises ETableChanged when
    // another session wrote the table since the last check. Only the file
    // counters are compared, under the reader bytes; the check that drops
    // the caches and re-positions runs at the cursor's next bracket. Nothing
    // to check in strict mode, for an exclusive table or while a lock of the
    // table is held (its own check at the bracket covers the read).
    virtual void CheckBeforeMiss() {}
    // The same for a record miss, which keeps the reader byte of a check
    // that found nothing until EndMissRead, so that no writer changes or
    // cuts the files while the miss reads them; true when something is held.
    virtual bool CheckBeforeMissHolding() {
        CheckBeforeMiss();
        return false;
    }
    virtual void EndMissRead() {}
    // Whether no other session or process can write the table's files now:
    // the table is exclusive, or this session holds a lock that keeps every
    // writer out. Records are then read through a mapping of the file.
    virtual bool WritersExcluded() const { return false; }
};

}  // namespace vantrel
