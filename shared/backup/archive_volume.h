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

    // Creates a volume under a name that must be new (a link at the name is
    // not followed); 0 or the errno value, EEXIST when the name is taken.
    int CreateNew(const std::string& name);
    bool OpenForReading(const std::string& name);
    bool IsOpen() const { return buffer_.IsOpen(); }
    // Device and inode of the open volume, false when there is none.
    bool Identity(std::uint64_t& device, std::uint64_t& inode) { return buffer_.Identity(device, inode); }
    // Writes what is buffered, flushes it to the disk and closes; false when
    // a write or the flush failed, now or before. Closing a closed volume is
    // true.
    bool Close();

private:
    class TBuffer : public std::streambuf {
    public:
        TBuffer();
        bool OpenForReading(const std::string& name);
        int OpenNew(const std::string& name);
        bool IsOpen() const { return file_.IsOpen(); }
        bool Identity(std::uint64_t& device, std::uint64_t& inode) { return file_.GetIdentity(device, inode) == 0; }
        bool Close();

    protected:
        int_type overflow(int_type c) override;
        int sync() override;
        int_type underflow() override;

    private:
        bool Flush();
        void Start(bool writing);
        os::File file_;
        std::vector<char> data_;
        std::int64_t position_ = 0;  // of the file, after the bytes buffered so far
        bool writing_ = false;
        bool failed_ = false;
    };
    TBuffer buffer_;
};

}  // namespace panelvault
