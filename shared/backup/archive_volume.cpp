#include "shared/backup/archive_volume.h"

namespace panelvault {
namespace {
constexpr std::size_t kVolumeBufferSize = 64 * 1024;
}  // namespace

TArchiveVolume::TBuffer::TBuffer() : data_(kVolumeBufferSize) {}

bool TArchiveVolume::TBuffer::OpenForReading(const std::string& name) {
    Close();
    os::OpenOptions options;
    options.Sequential = true;
    options.Mode = os::Access::Read;
    if (file_.Open(name, options) != 0) return false;
    Start(false);
    return true;
}

int TArchiveVolume::TBuffer::OpenNew(const std::string& name) {
    Close();
    os::OpenOptions options;
    options.Sequential = true;
    options.MustBeNew = true;
    options.NoFollow = true;
    if (const int error = file_.Create(name, options)) return error;
    Start(true);
    return 0;
}

void TArchiveVolume::TBuffer::Start(bool writing) {
    writing_ = writing;
    failed_ = false;
    position_ = 0;
    if (writing) {
        setp(data_.data(), data_.data() + data_.size());
    } else {
        setg(data_.data(), data_.data(), data_.data());
    }
}

bool TArchiveVolume::TBuffer::Flush() {
    const std::int64_t count = pptr() - pbase();
    if (count > 0 && !failed_) {
        std::int64_t done = 0;
        failed_ = file_.WriteAt(position_, pbase(), count, done) != 0 || done != count;
        position_ += done;
    }
    setp(data_.data(), data_.data() + data_.size());
    return !failed_;
}

bool TArchiveVolume::TBuffer::Close() {
    bool ok = true;
    // A volume reaches the disk before it takes its name: a power cut then
    // never leaves a named archive with nothing in it.
    if (file_.IsOpen() && writing_) ok = Flush() && file_.Sync() == 0;
    file_.Close();
    setp(nullptr, nullptr);
    setg(nullptr, nullptr, nullptr);
    writing_ = false;
    return ok;
}

TArchiveVolume::TBuffer::int_type TArchiveVolume::TBuffer::overflow(int_type c) {
    if (!writing_ || !Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int TArchiveVolume::TBuffer::sync() { return !writing_ || Flush() ? 0 : -1; }

TArchiveVolume::TBuffer::int_type TArchiveVolume::TBuffer::underflow() {
    if (writing_ || !file_.IsOpen()) return traits_type::eof();
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::int64_t done = 0;
    if (file_.ReadAt(position_, data_.data(), static_cast<std::int64_t>(data_.size()), done) != 0 || done == 0) {
        return traits_type::eof();
    }
    position_ += done;
    setg(data_.data(), data_.data(), data_.data() + done);
    return traits_type::to_int_type(*gptr());
}

TArchiveVolume::TArchiveVolume() : std::iostream(nullptr) { rdbuf(&buffer_); }

TArchiveVolume::~TArchiveVolume() { buffer_.Close(); }

int TArchiveVolume::CreateNew(const std::string& name) {
    clear();
    const int error = buffer_.OpenNew(name);
    if (error != 0) setstate(std::ios::failbit);
    return error;
}

bool TArchiveVolume::OpenForReading(const std::string& name) {
    clear();
    if (!buffer_.OpenForReading(name)) setstate(std::ios::failbit);
    return good();
}

bool TArchiveVolume::Close() {
    const bool ok = buffer_.Close() && !bad();
    clear();
    return ok;
}

}  // namespace panelvault
