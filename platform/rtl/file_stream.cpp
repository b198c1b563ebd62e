/*
 * Wraps an os::File with a position of its own. Each read and write goes through ReadAt/WriteAt at
 * position_ and advances it by the bytes actually moved, so Seek only changes the number. OS calls
 * return an error number, zero on success, which becomes a stream exception carrying strerror's
 * text.
 */
#include "platform/rtl/file_stream.h"

#include <cstring>

namespace rtl {

TFileStream::TFileStream(const std::string& path, TFileMode mode, TFileShare share) : path_(path) {
    os::OpenOptions options;
    options.Exclusive = share == TFileShare::Exclusive;
    if (mode == TFileMode::fmCreate) {
        if (const int error = file_.Create(path, options))
            throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(error));
        // fmCreate returns here, so options.Mode stays at its default for Create.
        return;
    }
    options.Mode = mode == TFileMode::fmOpenRead    ? os::Access::Read
                   : mode == TFileMode::fmOpenWrite ? os::Access::Write
                                                    : os::Access::ReadWrite;
    if (const int error = file_.Open(path, options))
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(error));
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    // A negative position, which Seek allows, reads nothing instead of failing. Near the end a
    // read simply returns fewer bytes.
    if (count <= 0 || position_ < 0) return 0;
    std::int64_t done = 0;
    if (const int error = file_.ReadAt(position_, buffer, count, done))
        throw EReadError("Stream read error. " + std::string(std::strerror(error)));
    position_ += done;
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0 || position_ < 0) return 0;
    std::int64_t done = 0;
    if (const int error = file_.WriteAt(position_, buffer, count, done))
        throw EWriteError("Stream write error. " + std::string(std::strerror(error)));
    position_ += done;
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: position_ = offset; break;
        case TSeekOrigin::soCurrent: position_ += offset; break;
        // soEnd asks the OS for the size, so it can raise EStreamError; offset -10 on a 100-byte
        // file gives 90.
        case TSeekOrigin::soEnd: position_ = Size() + offset; break;
    }
    return position_;
}

std::int64_t TFileStream::Size() {
    std::int64_t size = 0;
    if (const int error = file_.GetSize(size))
        throw EStreamError("Cannot read the size of \"" + path_ + "\". " + std::strerror(error));
    return size;
}

void TFileStream::SetSize(std::int64_t size) {
    if (const int error = file_.Truncate(size))
        throw EStreamError("Cannot change the size of \"" + path_ + "\". " + std::strerror(error));
}

}  // namespace rtl
