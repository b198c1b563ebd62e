#pragma once
// A pass over a data file's records in number order that reads them in
// runs of many records at once (TDataFile::CopyRecords): each record is
// read once, and the record cache is neither filled nor reordered, so a
// pass over a large table leaves the cache to the records it changes.
#include <cstdint>
#include <vector>

namespace vantrel {

class TDataFile;
class TRecordReadContext;

class TRecordRuns {
public:
    // Records first..last, for `reader` (nullptr: no cursor's miss check).
    TRecordRuns(TDataFile& data, TRecordReadContext* reader, std::int32_t first, std::int32_t last);
    // The bytes (record length) of record `number`, as this session sees
    // them; numbers must not go down. Valid until the next call.
    const std::uint8_t* Get(std::int32_t number);

private:
    TDataFile& data_;
    TRecordReadContext* reader_;
    std::int32_t last_;
    std::int32_t length_;
    std::int32_t runFirst_ = 0;
    std::int32_t runCount_ = 0;
    std::vector<std::uint8_t> run_;
};

}  // namespace vantrel
