#pragma once
// A one-record stand-in for a data set: each bound field gets its slot of
// DataSize bytes and a presence flag, each BLOB field a byte string. It
// follows the protocol a data set keeps: validate, store, then change.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/fields/blob_fields.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/memory_stream.h"

namespace dataset {

class TRecordHost : public TFieldHost {
public:
    void Bind(TField& field) {
        field.SetDataSet(this);
        slots_[&field] = Slot{std::vector<std::uint8_t>(static_cast<std::size_t>(field.DataSize())), false, {}};
    }

    bool GetFieldData(TField& field, void* buffer) override {
        Slot& slot = slots_.at(&field);
        if (!slot.present) return false;
        if (buffer != nullptr && !slot.bytes.empty()) std::memcpy(buffer, slot.bytes.data(), slot.bytes.size());
        return true;
    }

    void SetFieldData(TField& field, const void* buffer) override {
        Slot& slot = slots_.at(&field);
        field.Validate(buffer);
        slot.present = buffer != nullptr;
        if (buffer != nullptr) std::memcpy(slot.bytes.data(), buffer, slot.bytes.size());
        else std::fill(slot.bytes.begin(), slot.bytes.end(), 0);
        field.Change();
    }

    std::unique_ptr<rtl::TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override {
        return std::make_unique<TBlobStream>(*this, field, mode);
    }

    // The stored bytes, as the engine would see them.
    const std::vector<std::uint8_t>& Bytes(TField& field) { return slots_.at(&field).bytes; }
    bool Present(TField& field) { return slots_.at(&field).present; }
    std::string& Blob(TField& field) { return slots_.at(&field).blob; }

private:
    struct Slot {
        std::vector<std::uint8_t> bytes;
        bool present = false;
        std::string blob;
    };

    // Works on a copy; a stream that wrote puts the value back and marks
    // the field modified when it closes.
    class TBlobStream : public rtl::TMemoryStream {
    public:
        TBlobStream(TRecordHost& host, TField& field, TBlobStreamMode mode) : host_(host), field_(field) {
            if (mode != bmWrite) {
                const std::string& blob = host.slots_.at(&field).blob;
                WriteBuffer(blob.data(), static_cast<std::int64_t>(blob.size()));
                SetPosition(0);
            } else {
                written_ = true;
            }
        }
        std::int64_t Write(const void* buffer, std::int64_t count) override {
            written_ = true;
            return TMemoryStream::Write(buffer, count);
        }
        ~TBlobStream() override {
            if (!written_) return;
            Slot& slot = host_.slots_.at(&field_);
            slot.blob.assign(Memory().begin(), Memory().end());
            slot.present = !slot.blob.empty();
            static_cast<TBlobField&>(field_).SetModified(true);
        }

    private:
        TRecordHost& host_;
        TField& field_;
        bool written_ = false;
    };

    std::map<const TField*, Slot> slots_;
};

}  // namespace dataset
