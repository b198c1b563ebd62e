#pragma once
// The small types of the data-set protocol: states, get modes and results,
// bookmark flags, data events, error actions and the option sets of
// filters, Locate and Resync.
#include <cstdint>
#include <vector>

namespace dataset {

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsInternalCalc,
};

inline bool IsEditMode(TDataSetState state) { return state == dsEdit || state == dsInsert || state == dsSetKey; }

// What GetRecord is asked to read: the cursor's record, or the one after or
// before it (the cursor moves there).
enum TGetMode { gmCurrent, gmNext, gmPrior };
// grBOF / grEOF: no record in that direction (never an error); grError: a
// failure GetRecord was told not to raise.
enum TGetResult { grOK, grBOF, grEOF, grError };
// Where a buffer's record stands: a read record, the crack before the first
// or after the last record, or a new record not yet posted.
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// What a data set tells its data sources (and they their links). The
// integer beside it carries the field for field events (a TField*), the
// number of buffer places the window moved for deDataSetScroll and the
// prior state for deUpdateState as a data source passes it on.
enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
};

// An error event's answer: raise the error, end silently (EAbort), or try
// the operation again.
enum TDataAction { daFail, daAbort, daRetry };

struct TResyncMode {
    bool exact = false;   // the cursor's record must still be there
    bool center = false;  // the active record goes to the window's middle
};

struct TFilterOptions {
    bool caseInsensitive = false;
    bool noPartialCompare = false;
    bool operator==(const TFilterOptions&) const = default;
};

struct TLocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

// A record buffer: one block the concrete data set allocates, laid out as
// it likes; the framework only passes it around.
using TRecordBuffer = std::uint8_t*;
// A bookmark's bytes; empty is "no bookmark".
using TBookmark = std::vector<std::uint8_t>;

}  // namespace dataset
