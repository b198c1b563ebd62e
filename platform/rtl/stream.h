#pragma once
// TStream: a sequence of bytes with a position. Read and Write move at most
// `count` bytes from the position and return how many they moved; Seek sets
// the position from the beginning, the current position or the end and may
// go beyond the end (a read there moves nothing, a write there fills the
// gap with zeros). ReadBuffer and WriteBuffer are the forms that must move
// everything and raise EReadError / EWriteError when they cannot.
#include <cstdint>

#include "platform/rtl/exception.h"
#include "platform/rtl/object.h"

namespace rtl {

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    // The base finds the size by seeking to the end and back.
    virtual std::int64_t Size();
    // Cuts or extends (with zeros) the stream; the base cannot and raises
    // EStreamError.
    virtual void SetSize(std::int64_t size);

    // "Stream read error" / "Stream write error" when fewer bytes move.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);

    // Copies `count` bytes from the source's position; a count of 0 copies
    // the whole source from its beginning. Raises EReadError when the source
    // ends first. Returns the bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

}  // namespace rtl
