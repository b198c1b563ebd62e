#include "engine/components/data_set/vantrel_blob_stream.h"

#include <exception>
#include <limits>

#include "engine/components/data_set/vantrel_data_set.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/engine_error.h"
#include "platform/rtl/database_error.h"

namespace vantrel {

using namespace dataset;

namespace {
// The engine's open modes of a value.
constexpr std::int32_t kOpenRead = 1;
constexpr std::int32_t kOpenReadWrite = 2;

TVantrelDataSet& DataSetOf(TBlobField& field) {
    auto* dataSet = dynamic_cast<TVantrelDataSet*>(field.DataSet());
    if (dataSet == nullptr) rtl::DatabaseErrorFmt("Field '%s' has no dataset", field.DisplayName());
    return *dataSet;
}

void CheckBlobResult(std::uint16_t code) {
    if (code != 0) CheckEngineResult(code);
}
}  // namespace

TVantrelBlobStream::TVantrelBlobStream(TBlobField& field, TBlobStreamMode mode)
    : field_(field), dataSet_(DataSetOf(field)), fieldNo_(field.FieldNo()),
      uncaught_(std::uncaught_exceptions()) {
    buffer_ = dataSet_.GetActiveRecordBuffer();
    if (buffer_ == nullptr) return;
    TVantrelDataSet::TEngineCall call(dataSet_);
    TDataCursor& cursor = *dataSet_.Cursor();
    // The old value's buffer holds the stored record, whose BLOB no change
    // has opened.
    oldValue_ = dataSet_.State() == dsOldValue;
    if (!field_.Modified() || oldValue_) {
        if (mode != bmRead) {
            if (field_.ReadOnly()) rtl::DatabaseErrorFmt("Field '%s' cannot be modified", field_.DisplayName());
            if (dataSet_.State() != dsEdit && dataSet_.State() != dsInsert)
                rtl::DatabaseError("Dataset not in edit or insert mode");
        }
        CheckBlobResult(cursor.OpenBlob(fieldNo_, buffer_, mode == bmRead ? kOpenRead : kOpenReadWrite, false, true));
        openedHere_ = true;
    }
    opened_ = true;
    if (mode == bmWrite) {
        try {
            Truncate();
        } catch (...) {
            UndoChange();
            opened_ = false;
            throw;
        }
    }
}

TVantrelBlobStream::~TVantrelBlobStream() {
    if (!opened_) return;
    TVantrelDataSet::TEngineCall call(dataSet_);
    // Destroyed by an exception: the change is abandoned.
    if (written_ && std::uncaught_exceptions() > uncaught_) {
        UndoChange();
        return;
    }
    if (written_) field_.SetModified(true);
    if (!field_.Modified() || oldValue_) dataSet_.Cursor()->FreeBlob(fieldNo_, buffer_, false);
    if (!written_) return;
    try {
        dataSet_.FieldChanged(field_);
    } catch (...) {
        dataSet_.HandleException();
    }
}

void TVantrelBlobStream::UndoChange() noexcept {
    TDataCursor* cursor = dataSet_.Cursor();
    if (cursor == nullptr) return;
    if (openedHere_) {
        // The record's reference goes back to the stored value.
        if (!field_.Modified()) cursor->FreeBlob(fieldNo_, buffer_, false);
        return;
    }
    if (!priorKept_) return;
    try {
        cursor->TruncateBlob(fieldNo_, buffer_, 0, false);
        cursor->WriteBlob(fieldNo_, buffer_, 0, prior_.data(), static_cast<std::int32_t>(prior_.size()), false);
    } catch (...) {
        // Nothing more can be done from a destructor.
    }
}

void TVantrelBlobStream::KeepPriorValue() {
    if (openedHere_ || priorKept_) return;
    TDataCursor& cursor = *dataSet_.Cursor();
    std::int32_t size = 0;
    CheckBlobResult(cursor.GetBlobSize(fieldNo_, buffer_, size, false));
    prior_.assign(static_cast<std::size_t>(size), '\0');
    std::int32_t read = 0;
    const std::uint16_t code = cursor.ReadBlob(fieldNo_, buffer_, 0, prior_.data(), size, read, false);
    if (code != 0 && code != err::EndOfBlob) CheckEngineResult(code);
    priorKept_ = true;
}

std::int32_t TVantrelBlobStream::EngineOffset() const {
    // Past the engine's 32-bit offsets every call answers "beyond the value".
    if (position_ > std::numeric_limits<std::int32_t>::max() || position_ < std::numeric_limits<std::int32_t>::min())
        return -1;
    return static_cast<std::int32_t>(position_);
}

std::int64_t TVantrelBlobStream::Read(void* buffer, std::int64_t count) {
    if (!opened_ || count <= 0) return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
    std::int32_t read = 0;
    TVantrelDataSet::TEngineCall call(dataSet_);
    const std::uint16_t code =
        dataSet_.Cursor()->ReadBlob(fieldNo_, buffer_, EngineOffset(), buffer, n, read, false);
    if (code == err::InvalidBlobOffset) return 0;
    if (code != 0 && code != err::EndOfBlob) CheckEngineResult(code);
    position_ += read;
    return read;
}

std::int64_t TVantrelBlobStream::Write(const void* buffer, std::int64_t count) {
    if (!opened_ || count <= 0) return 0;
    if (count > std::numeric_limits<std::int32_t>::max()) CheckEngineResult(err::InvalidBlobLength);
    TVantrelDataSet::TEngineCall call(dataSet_);
    KeepPriorValue();
    written_ = true;
    CheckBlobResult(dataSet_.Cursor()->WriteBlob(fieldNo_, buffer_, EngineOffset(), buffer,
                                                 static_cast<std::int32_t>(count), false));
    position_ += count;
    return count;
}

std::int64_t TVantrelBlobStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    switch (origin) {
        case rtl::TSeekOrigin::soBeginning: position_ = offset; break;
        case rtl::TSeekOrigin::soCurrent: position_ += offset; break;
        case rtl::TSeekOrigin::soEnd: position_ = GetBlobSize() + offset; break;
    }
    return position_;
}

void TVantrelBlobStream::Truncate() {
    if (!opened_) return;
    TVantrelDataSet::TEngineCall call(dataSet_);
    KeepPriorValue();
    written_ = true;
    CheckBlobResult(dataSet_.Cursor()->TruncateBlob(fieldNo_, buffer_, EngineOffset(), false));
}

std::int64_t TVantrelBlobStream::GetBlobSize() {
    if (!opened_) return 0;
    std::int32_t size = 0;
    TVantrelDataSet::TEngineCall call(dataSet_);
    dataSet_.Cursor()->GetBlobSize(fieldNo_, buffer_, size, false);
    return size;
}

}  // namespace vantrel
