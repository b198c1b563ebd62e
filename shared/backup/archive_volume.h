#pragma once
// One volume file of an archive as a buffered standard stream, read or
// written through the OS layer like every other file. The archive code reads
// and writes volumes and a caller's own streams (":STREAM") the same way.
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/os/file_handle.h"

namespace panelvault {

class TArchiveVolume : public std::iostream {
public:
    TArchiveVolume();
    TArchiveVolume(const TArchiveVolume&) = delete;
    TArchiveVolume& operator=(const TArchiveVolume&) = delete;
    ~TArchiveVolume() override;

    // Creates the volume, or empties an existing one; false when it cannot.
    bool OpenForWriting(const std::string& name);
    bool OpenForReading(const std::string& name);
    bool IsOpen() const { return buffer_.IsOpen(); }
    // Writes what is buffered and closes; false when a write failed, now or
    // before. Closing a closed volume is true.
    bool Close();

private:
    class TBuffer : public std::streambuf {
    public:
        TBuffer();
        bool Open(const std::string& name, bool writing);
        bool IsOpen() const { return file_.IsOpen(); }
        bool Close();

    protected:
        int_type overflow(int_type c) override;
        int sync() override;
        int_type underflow() override;

    private:
        bool Flush();
        os::File file_;
        std::vector<char> data_;
        std::int64_t position_ = 0;  // of the file, after the bytes buffered so far
        bool writing_ = false;
        bool failed_ = false;
    };
    TBuffer buffer_;
};

}  // namespace panelvault
