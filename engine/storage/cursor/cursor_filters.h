#pragma once
// TCursorFilters: a cursor's filter and record-set engine. It holds the
// cursor's filters and computes the record-number sets the cursor browses:
// the live records, the records inside the key range, each active filter's
// Result and their intersection, the visible set of the shared state.
// Conditions an index serves are read as key ranges; the rest is tested
// record by record.
//
// Owns: the filters, the filter parser and the range set. The shared state
// and the cursor (for its read bracket, its re-positioning and the column
// callback of expressions) are non-owning links to the cursor that owns
// this part.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/cursor/filter.h"

namespace vantrel {

class TDataCursor;
class TExpressionParser;
struct TCursorState;

class TCursorFilters {
public:
    TCursorFilters(TCursorState& state, TDataCursor& cursor);
    ~TCursorFilters();
    TCursorFilters(const TCursorFilters&) = delete;
    TCursorFilters& operator=(const TCursorFilters&) = delete;

    void AddFilter(const TFilterParams& params, TFilter*& filter);
    void DropFilter(TFilter* filter);
    void ActivateFilter(TFilter* filter);
    void DeactivateFilter(TFilter* filter);
    void UpdateFilter(TExpToken* expression, TFilter* filter);
    std::uint8_t CanOptimizeFilter(std::uint8_t parentCode, TExpToken* node, bool estimate);
    const std::vector<std::unique_ptr<TFilter>>& Filters() const { return filters_; }
    bool FiltersActive() const;
    // A set computation is running (a re-synchronisation inside it leaves
    // the sets to it).
    bool Busy() const { return filterBusy_; }

    void EvaluateFilter(TFilter& filter);
    void ComputeLiveSet();
    void RecomputeSets();
    // The live and range sets, then the Results of all active filters or
    // of `only`; started again when another session's change shows up.
    void ComputeFilterSets(bool all, TFilter* only);
    void RecomputeVisibleSet();
    void UpdateSetsForRecord(std::int32_t physicalNo, const std::uint8_t* record, bool removed);
    void FreeFilters();

    // The stepping that follows a set computation reads the records it found
    // passing once more. Those it read from the file (not from the cache)
    // are kept, and a read of one that the cache lacks copies it into `out`
    // instead of reading the file again: still after a miss check, but one
    // check covers as many kept records as a miss reads ahead. Kept records
    // hold only while the table's counters and its data file's writes stand
    // as they stood during the computation. False: read the record the usual
    // way. Raises ETableChanged as a miss does.
    bool CopyKeptRecord(std::int32_t recordNumber, std::vector<std::uint8_t>& out);

private:
    void ChangeFilterList(TFilter* filter, TFilterChange change);
    void EvaluateNode(TFilter& filter, TExpToken* node, bool underAnd, TRecordsBitmap& set);
    void TestRecords(TFilter& filter, TExpToken* node, bool underAnd, TRecordsBitmap& set);
    // A served condition's key ranges collected into set, or only counted.
    std::int32_t CollectCondition(const TFilter* filter, TExpToken* node, TRecordsBitmap* set);
    bool AcceptsRecord(TFilter& filter, const std::uint8_t* record, std::int32_t physicalNo);
    std::int32_t ServingIndex(const TExpToken* column, bool caseInsensitive, bool anyCase) const;
    void ComputeRangeSet();
    // What kept records depend on.
    using TKeptStamp = std::array<std::int64_t, 4>;
    TKeptStamp KeptStamp() const;
    void ClearKept();
    void Keep(std::int32_t recordNumber, const std::uint8_t* record, std::int32_t length);
    void FreeTestBuffers();

    TCursorState& state_;
    TDataCursor& cursor_;
    std::vector<std::unique_ptr<TFilter>> filters_;
    std::unique_ptr<TExpressionParser> filterParser_;
    TRecordsBitmap* rangeSet_ = nullptr;
    bool filterBusy_ = false;
    // The visible set and its count were made from the live, range and
    // filter sets as they stand: one record's change can then be carried
    // into them alone.
    bool visibleKept_ = false;
    // Records the last set computation read from the file and kept: their
    // numbers ascending, their bytes in the same order.
    std::vector<std::int32_t> keptNumbers_;
    std::vector<std::uint8_t> keptBytes_;
    std::int32_t keptLength_ = 0;
    TKeptStamp keptStamp_{};
    // Kept records the last miss check still covers.
    std::int32_t keptCovered_ = 0;
    // The running computation keeps what it reads (its first record test only).
    bool keeping_ = false;
    // A record test's run of the file and which of its records came from the
    // cache, kept while the cursor has filters.
    std::vector<std::uint8_t> testRun_;
    std::vector<std::uint8_t> testFromCache_;
};

}  // namespace vantrel
