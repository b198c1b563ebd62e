#pragma once
// One filter of a cursor: a prepared boolean expression over the table's
// fields, or a routine of the caller that judges each record, and the set of
// physical record numbers that pass it. The cursor computes the set at each
// activation, update and full recomputation and browses only the records in
// the intersection of its active filters' sets. Owned by its cursor's filter
// list; owns its set (from the bitmap pool) and, with OwnsExpression, its
// expression tree.
#include <cstdint>
#include <string>

#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TDataCursor;
class TExpToken;
class TRecordsBitmap;

// True keeps the record. The record buffer is a copy the routine may read.
using TFilterRoutine = bool (*)(void* context, const std::uint8_t* record, std::int32_t physicalRecordNo);

// The arguments of TDataCursor::AddFilter. A filter is a text (parsed by the
// cursor), an expression tree (owned by the filter with OwnsExpression) or a
// routine; every member has a default so that callers name only what they set.
struct TFilterParams {
    void* Context = nullptr;
    std::string Text{};
    TExpToken* Expression = nullptr;
    bool OwnsExpression = false;
    TFilterRoutine Routine = nullptr;
    bool EvaluateLast = false;
    bool AllowComplement = false;
    bool CaseInsensitive = false;
    bool NoPartialCompare = false;
};

// What a change of a cursor's filter list does to one filter (or to all).
enum class TFilterChange { Drop, Activate, Deactivate };

// At most this many filters per cursor.
inline constexpr std::int32_t kMaxFilters = 64;

class TFilter : public TEngineObject {
public:
    explicit TFilter(TDataCursor* cursor);
    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;
    ~TFilter();

    // Result holds the candidate records on entry and the passing ones after.
    void Evaluate();
    // Frees the expression when owned, and forgets it.
    void ReleaseExpression();

    TDataCursor* const Cursor;
    bool OwnsExpression = false;
    TExpToken* Expression = nullptr;
    void* Context = nullptr;
    TFilterRoutine Routine = nullptr;
    TRecordsBitmap* Result = nullptr;
    bool Active = false;
    bool IsRoutine = false;
    // Of the root node: 0 not served by indexes, 1 partly, 2 fully.
    std::uint8_t OptimizeLevel = 0;
    bool EvaluateLast = false;
    bool AllowComplement = false;
};

}  // namespace vantrel
