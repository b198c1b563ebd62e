#include "engine/storage/table/record_runs.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/table/data_file.h"

namespace vantrel {
namespace {
// Large enough that the reads cost little beside the work on the records.
constexpr std::int64_t kRunBytes = std::int64_t{1} << 20;
}  // namespace

TRecordRuns::TRecordRuns(TDataFile& data, TRecordReadContext* reader, std::int32_t first, std::int32_t last)
    : data_(data), reader_(reader), last_(last), length_(data.RecordLength()), runFirst_(first) {}

const std::uint8_t* TRecordRuns::Get(std::int32_t number) {
    if (number < runFirst_ || number >= runFirst_ + runCount_) {
        const auto wanted = static_cast<std::int32_t>(std::max<std::int64_t>(1, kRunBytes / std::max(length_, 1)));
        runFirst_ = number;
        runCount_ = std::max(1, std::min(wanted, last_ - number + 1));
        run_.resize(static_cast<std::size_t>(runCount_) * static_cast<std::size_t>(length_));
        runCount_ = data_.CopyRecords(reader_, number, runCount_, run_.data());
        if (runCount_ == 0) {
            // Held neither by the file nor the cache: read as any record is.
            TPinnedRecord record;
            data_.GetRecord(reader_, number, false, false, true, record);
            std::memcpy(run_.data(), record->Buffer(), static_cast<std::size_t>(length_));
            runCount_ = 1;
        }
    }
    return run_.data() + static_cast<std::size_t>(number - runFirst_) * static_cast<std::size_t>(length_);
}

}  // namespace vantrel
