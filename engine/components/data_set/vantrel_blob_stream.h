#pragma once
// TVantrelBlobStream: the stream a TVantrelDataSet hands out for a BLOB
// field (memo, formatted memo, graphic, BLOB). It works on the field's value
// in the record buffer that was active when it was made, through the
// cursor's open-BLOB calls: the engine keeps the value in memory while the
// record is edited and writes it with the record when it is posted.
//
// One open value per field and record edit: the first stream that writes
// marks the field modified, which keeps the value open for later streams of
// the same edit until post or cancel (the data set's CloseBlob). A stream
// that did not write lets the value go when it is destroyed.
//
// A writing stream destroyed by an exception (a failed write, or a source
// that failed while the value was being loaded) undoes its change: the
// record keeps the value it had before the stream was made.
#include <cstdint>
#include <string>

#include "platform/dataset/fields/blob_fields.h"
#include "platform/dataset/fields/field_host.h"
#include "platform/rtl/stream.h"

namespace vantrel {

class TVantrelDataSet;

class TVantrelBlobStream : public rtl::TStream {
public:
    // Raises "Field '%s' cannot be modified" (a read-only field) and
    // "Dataset not in edit or insert mode" for a mode other than read, and
    // EVantrelEngineError when the value cannot be opened (a damaged chain,
    // 9494 with 64 values open). Write mode empties the value.
    TVantrelBlobStream(dataset::TBlobField& field, dataset::TBlobStreamMode mode);
    ~TVantrelBlobStream() override;
    TVantrelBlobStream(const TVantrelBlobStream&) = delete;
    TVantrelBlobStream& operator=(const TVantrelBlobStream&) = delete;

    // Reading beyond the end moves nothing; engine failures raise.
    std::int64_t Read(void* buffer, std::int64_t count) override;
    // Grows the value as needed; a position the engine refuses raises.
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    // No clamping: the position may go past either end.
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
    std::int64_t Size() override { return GetBlobSize(); }
    // Cuts the value at the position.
    void Truncate();
    std::int64_t GetBlobSize();

    bool Opened() const { return opened_; }

private:
    // Before the first change of a value an earlier stream of this edit
    // left open, its bytes are kept so that a failed change can be undone.
    void KeepPriorValue();
    void UndoChange() noexcept;
    std::int32_t EngineOffset() const;

    dataset::TBlobField& field_;
    TVantrelDataSet& dataSet_;
    std::uint8_t* buffer_ = nullptr;  // the data set's record buffer
    std::int32_t fieldNo_ = 0;
    bool opened_ = false;
    bool written_ = false;
    std::int64_t position_ = 0;
    // This stream opened the value (no earlier stream of the edit had).
    bool openedHere_ = false;
    bool oldValue_ = false;  // reads the stored record under an edit
    bool priorKept_ = false;
    std::string prior_;
    int uncaught_ = 0;
};

}  // namespace vantrel
