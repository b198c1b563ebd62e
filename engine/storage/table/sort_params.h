#pragma once
// The arguments of a table sort (TDataFile::SortRecords, and the cursor's
// call that runs it): the sort fields and, for grouping, the callbacks.
// Every member has a default so that callers name only what they set.
#include <cstdint>

#include "engine/storage/table/field_descriptor.h"

namespace vantrel {

class TRecord;

// Callbacks of a grouping sort: Accumulate(context, first, source, target),
// Finish(context, false, record, record), Having(context, false, record).
using TSortAccumulate = void (*)(void* context, bool first, TRecord* source, TRecord* target);
using TSortHaving = bool (*)(void* context, bool first, TRecord* record);

struct TSortParams {
    // The records are ordered by these fields, the first one most.
    std::int32_t FieldCount = 0;
    const TFieldDescriptor* Fields = nullptr;
    // With Grouping, records of equal keys fold into the first through
    // Accumulate; Finish completes each group and Having drops those it
    // refuses (none when null).
    TSortHaving Having = nullptr;
    TSortAccumulate Finish = nullptr;
    TSortAccumulate Accumulate = nullptr;
    bool Grouping = false;
    void* Context = nullptr;
    // Only the first of equal keys stays (grouping is then off).
    bool Distinct = false;
    bool CaseInsensitive = false;
};

}  // namespace vantrel
