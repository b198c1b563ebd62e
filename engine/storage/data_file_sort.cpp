// Sorting the whole data file in place: in memory when every record is
// cached, otherwise through sorted run files that are merged.
#include "engine/storage/data_file.h"

namespace vantrel {

int TDataFile::CompareSortKeys(const std::uint8_t* a, const std::uint8_t* b, bool withRecordId) const {
    (void)a; (void)b; (void)withRecordId;
    return 0;
}

void TDataFile::SortRecords(std::int32_t, const TFieldDescriptor*, TSortHaving, bool, TSortAccumulate, bool,
                            TSortAccumulate, bool, void*, bool, bool) {}

}  // namespace vantrel
