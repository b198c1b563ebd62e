#pragma once
// TFileStream: a stream over a file on disk, through the OS layer.
// fmCreate makes the file or empties an existing one; the open modes open
// an existing file (found case-insensitively, as every file here) for
// reading, writing or both, shared or exclusive. A file that cannot be
// made or opened raises EFCreateError "Cannot create file "<path>". <reason>"
// or EFOpenError "Cannot open file "<path>". <reason>".
#include <cstdint>
#include <string>

#include "platform/os/file_handle.h"
#include "platform/rtl/stream.h"

namespace rtl {

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum class TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };
enum class TFileShare { Shared, Exclusive };

class TFileStream : public TStream {
public:
    TFileStream(const std::string& path, TFileMode mode, TFileShare share = TFileShare::Shared);

    // A failing read or write of the file raises EReadError / EWriteError
    // with the system's reason; reaching the end is not a failure.
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t size) override;

    const std::string& FileName() const { return path_; }

private:
    os::File file_;
    std::string path_;
    std::int64_t position_ = 0;
};

}  // namespace rtl
