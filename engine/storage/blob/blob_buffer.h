#pragma once
// One open BLOB value of a cursor held in memory: the whole value is loaded
// from its block chain, read and changed here, and saved back as a chain.
// The buffer owns its data (engine heap); the BLOB file and the cursor are
// non-owning links. The cursor sets the BLOB id, record and field before a
// load, and draws a new BLOB id before it saves a changed value.
#include <cstdint>

#include "engine/storage/blob/blob_file.h"
#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TBlobBuffer : public TEngineObject {
public:
    TBlobBuffer(TBlobFile* file, TRecordReadContext* cursor) : file_(file), cursor_(cursor) {}
    TBlobBuffer(const TBlobBuffer&) = delete;
    TBlobBuffer& operator=(const TBlobBuffer&) = delete;
    ~TBlobBuffer() { EngineFreeMem(data_); }

    // Grows or shrinks the data (freed at 0); a change of size sets Modified.
    void SetSize(std::int32_t size);
    std::int32_t Size() const { return size_; }
    std::uint8_t* GetBuffer() const { return data_; }

    // Reads the chain that starts at FirstBlock (empty when 0). A chain that
    // runs into itself or leaves the file is 8963, one that belongs to
    // another value now is 8708, one shorter than its length is 8711. A
    // miss that finds the table changed raises ETableChanged with nothing
    // held: the cursor re-synchronises and loads again.
    void Load();
    // Writes the data over the chain (reusing its blocks, taking new ones as
    // needed and freeing what is left of a longer chain). Nothing to do for
    // an empty value: that is FreeBlocks.
    void Save();
    // Frees the value's chain (blocks of another id are taken over) and
    // leaves FirstBlock 0.
    void FreeBlocks();

    bool Modified = false;
    std::int32_t BlobId = 0;
    std::int32_t RecordNumber = 0;
    std::int32_t FieldNumber = 0;
    std::int32_t FirstBlock = 0;  // as found when opened; set by Save
    std::int32_t OpenMode = 0;

private:
    TPinnedBlock FetchBlock(std::int32_t offset, std::int32_t count, bool readAhead);

    TBlobFile* file_;
    TRecordReadContext* cursor_;
    std::uint8_t* data_ = nullptr;
    std::int32_t size_ = 0;
};

}  // namespace vantrel
