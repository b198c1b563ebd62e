#include "engine/storage/record_stack.h"

namespace vantrel {

TRecordStack::TRecordStack(TDataFile* file) : file_(file) { records_.SetCapacity(16383); }

TRecord* TRecordStack::Pop() {
    if (records_.Count() == 0) return new TRecord(file_);
    auto* record = static_cast<TRecord*>(records_.Last());
    records_.Delete(records_.Count() - 1);
    record->Clear();
    return record;
}

void TRecordStack::Push(TRecord*& record) {
    if (!record) return;
    records_.Add(record);
    record = nullptr;
}

void TRecordStack::Clear() {
    for (std::int32_t i = 0; i < records_.Count(); ++i) delete static_cast<TRecord*>(records_.Get(i));
    records_.Clear();
}

}  // namespace vantrel
