#pragma once
// TCursorBlobs: the BLOB values a cursor has open. A value is opened whole
// into a TBlobBuffer whose negative handle stands in the record's reference
// until the record is stored; it is read and written in memory and written
// back as a chain when its record is inserted, modified or deleted.
//
// Owns: the open values (at most 64). The shared state and the cursor (for
// its read bracket and its record-read context) are non-owning links to the
// cursor that owns this part.
#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {

class TBlobBuffer;
class TDataCursor;
struct TCursorState;
struct TFieldDescriptor;

class TCursorBlobs {
public:
    TCursorBlobs(TCursorState& state, TDataCursor& cursor);
    ~TCursorBlobs();
    TCursorBlobs(const TCursorBlobs&) = delete;
    TCursorBlobs& operator=(const TCursorBlobs&) = delete;

    // Codes: 0, or 10753, 9998, 9494, 10030, 8711.
    std::uint16_t OpenBlob(std::int32_t fieldNo, std::uint8_t* record, std::int32_t mode, bool useTableNumbers,
                           bool freeWithRecord);
    std::uint16_t FreeBlob(std::int32_t fieldNo, std::uint8_t* record, bool useTableNumbers);
    std::uint16_t ReadBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t offset, void* buffer,
                           std::int32_t count, std::int32_t& bytesRead, bool useTableNumbers);
    std::uint16_t WriteBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t offset,
                            const void* buffer, std::int32_t count, bool useTableNumbers);
    std::uint16_t TruncateBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t newSize,
                               bool useTableNumbers);
    std::uint16_t GetBlobSize(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t& size,
                              bool useTableNumbers);
    void FreeAllBlobs(bool all);
    void WriteBlobFields(std::uint8_t* record, bool useTableNumbers);
    std::int32_t GetBlobLink(std::int32_t fieldNo, const std::uint8_t* record, bool useTableNumbers) const;
    void SetBlobLink(std::int32_t fieldNo, std::uint8_t* record, bool useTableNumbers, std::int32_t id);
    std::int32_t OpenBlobCount() const;
    // The size of the open value a negative reference word names.
    bool OpenBlobSize(std::int32_t handle, std::int32_t& size) const;

    // The values of a record being inserted that SaveBlobs wrote, until
    // Keep: otherwise the chains of new values are freed again and every
    // value is handed back open and modified, as it was before the save.
    class TSavedBlobs {
    public:
        explicit TSavedBlobs(TCursorBlobs& blobs) : blobs_(blobs) {}
        ~TSavedBlobs() { Undo(); }
        TSavedBlobs(const TSavedBlobs&) = delete;
        TSavedBlobs& operator=(const TSavedBlobs&) = delete;
        void Keep() { saved_.clear(); }

    private:
        friend class TCursorBlobs;
        struct TBefore {
            std::int32_t Handle;
            std::int32_t FirstBlock;
            std::int32_t BlobId;
            std::int32_t RecordNumber;
        };
        void Undo() noexcept;
        TCursorBlobs& blobs_;
        std::vector<TBefore> saved_;
    };
    // Writes the chains of the record's changed values for the physical
    // record, noting each in `saved` (when given) before it is written.
    void SaveBlobs(std::uint8_t* record, std::int32_t physicalNo, TSavedBlobs* saved);
    // SaveBlobs, then the first blocks into the record and the values that
    // go with the record freed.
    void StoreBlobs(std::uint8_t* record, std::int32_t physicalNo);

private:
    struct TOpenBlob {
        std::unique_ptr<TBlobBuffer> Buffer;
        std::int32_t Handle = 0;
        bool FreeWithRecord = false;
    };
    TOpenBlob* FindOpenBlob(std::int32_t handle);
    const TOpenBlob* FindOpenBlob(std::int32_t handle) const;
    std::uint16_t BlobOf(std::int32_t fieldNo, const std::uint8_t* record, bool useTableNumbers, TOpenBlob*& blob);

    TCursorState& state_;
    TDataCursor& cursor_;
    std::vector<TOpenBlob> openBlobs_;
    std::int32_t blobSerial_ = 0;
};

}  // namespace vantrel
