#pragma once
// A file of the in-memory store: its content lives in a buffer on the engine
// heap that grows in steps of 65535 bytes. Each handle has its own position
// over the one buffer. Found only through the registry, which owns it.
#include <cstdint>

#include "engine/support/files/abstract_file.h"

namespace vantrel {

class TMemoryFile : public TAbstractFile {
public:
    using TAbstractFile::TAbstractFile;
    ~TMemoryFile() override;

    // Grows the buffer (never shrinks it); 0 frees it.
    void SetBufferSize(std::int64_t size);

    std::int32_t CreateNew() override;
    std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override;
    std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count) override;
    bool IsInMemory() const override { return true; }

    std::int64_t Capacity() const { return capacity_; }

private:
    char* buffer_ = nullptr;
    std::int64_t capacity_ = 0;
};

}  // namespace vantrel
