#include "engine/storage/table/table_journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "engine/support/core/engine_error.h"
#include "platform/os/file_system.h"

namespace vantrel {
namespace {

// On disk, in this machine's byte order (a journal is read back only by the
// machine that wrote the table it lies beside):
//   header: magic, salt, the three original sizes (-1: file not open), check
//   entry:  marker, file, offset, length, check, then `length` bytes
// Each check covers the salt and everything before it in its record (an
// entry's also its bytes), so a torn tail and the bytes of an older journal
// both read as the journal's end.
constexpr char kMagic[8] = {'V', 'T', 'J', 'R', 'N', 'L', '0', '1'};
constexpr std::uint32_t kEntryMarker = 0x4A52454E;
// Bigger ranges (a file cut short by much) go in several entries.
constexpr std::int64_t kMaxEntryBytes = std::int64_t{1} << 20;

struct TJournalHeader {
    char Magic[8];
    std::uint64_t Salt;
    std::int64_t Size[3];
    std::uint64_t Check;
};

struct TEntryHeader {
    std::uint32_t Marker;
    std::uint32_t File;
    std::int64_t Offset;
    std::int64_t Length;
    std::uint64_t Check;
};

constexpr std::int64_t kHeaderSize = sizeof(TJournalHeader);
constexpr std::int64_t kEntryHeaderSize = sizeof(TEntryHeader);

// A fast 64-bit mix of the bytes, word by word; it guards against torn and
// stale records, not against tampering.
std::uint64_t Check(std::uint64_t seed, const void* data, std::int64_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t h = seed ^ 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(count);
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < count; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ (h >> 32);
}

std::uint64_t NewSalt() {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now * 0x2545F4914F6CDD1Dull + ++counter;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

TTableJournal::TTableJournal(std::array<TFileHandler*, 3> files) : files_(files) {}

TTableJournal::~TTableJournal() {
    // A write-back still under way when its table goes is undone; failing
    // that, the journal stays for the next opener.
    if (Active()) {
        try {
            RollBack();
        } catch (...) {
        }
    }
}

void TTableJournal::Fail(int error) const {
    (void)error;
    RaiseEngineError(err::WriteError, path_);
}

bool TTableJournal::Exists() const { return !path_.empty() && os::PathExists(path_); }

void TTableJournal::Begin() {
    TJournalHeader header{};
    std::memcpy(header.Magic, kMagic, sizeof kMagic);
    salt_ = NewSalt();
    header.Salt = salt_;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        originalSize_[i] = files_[i]->IsOpen() ? files_[i]->GetSize() : -1;
        header.Size[i] = originalSize_[i];
        saved_[i].clear();
    }
    header.Check = Check(salt_, &header, kHeaderSize - 8);
    os::OpenOptions options;
    options.WriteThrough = writeThrough_;
    options.MustBeNew = true;  // a journal left behind is never overwritten...
    int error = journal_.Create(path_, options);
    os::FileAttributes attributes;
    if (error == EEXIST && os::GetAttributes(path_, attributes) == 0 && attributes.Size == 0) {
        // ...unless it is an emptied one (Complete), which undoes nothing.
        options.MustBeNew = false;
        error = journal_.Create(path_, options);
    }
    if (error != 0) Fail(error);
    end_ = 0;
    try {
        Append(&header, kHeaderSize);
        // The journal's name must outlive a power loss before any table byte changes.
        if (writeThrough_) {
            if (const int error = os::SyncDirectory(DirectoryOf(path_))) Fail(error);
        }
    } catch (...) {
        Remove();
        throw;
    }
}

void TTableJournal::Append(const void* bytes, std::int64_t count) {
    std::int64_t done = 0;
    if (const int error = journal_.WriteAt(end_, bytes, count, done)) Fail(error);
    end_ += count;
}

void TTableJournal::BeforeWrite(TFileHandler& file, std::int64_t offset, std::int64_t count) {
    if (undoing_ || path_.empty()) return;
    const auto found = std::find(files_.begin(), files_.end(), &file);
    if (found == files_.end()) return;
    const auto index = static_cast<std::int32_t>(found - files_.begin());
    if (!Active()) Begin();
    const std::int64_t original = originalSize_[static_cast<std::size_t>(index)];
    // Bytes past the original end need no saving: the rollback cuts them off.
    const std::int64_t end = count == 0 ? original : std::min(offset + count, original);
    if (offset < end) Save(index, offset, end);
}

// Saves the parts of [start, end) not saved yet in this write-back: only a
// byte's first original counts.
void TTableJournal::Save(std::int32_t file, std::int64_t start, std::int64_t end) {
    auto& saved = saved_[static_cast<std::size_t>(file)];
    std::vector<TRange> gaps;
    std::int64_t position = start;
    auto it = saved.upper_bound(start);
    if (it != saved.begin()) {
        auto before = std::prev(it);
        if (before->second > position) position = before->second;
    }
    for (; position < end; ++it) {
        const std::int64_t next = it == saved.end() ? end : std::min(it->first, end);
        if (next > position) gaps.push_back({position, next});
        if (it == saved.end()) break;
        position = std::max(position, it->second);
    }
    for (const TRange& gap : gaps) {
        for (std::int64_t from = gap.Start; from < gap.End; from += kMaxEntryBytes) {
            const std::int64_t length = std::min(kMaxEntryBytes, gap.End - from);
            buffer_.resize(static_cast<std::size_t>(kEntryHeaderSize + length));
            files_[static_cast<std::size_t>(file)]->ReadAt(from, buffer_.data() + kEntryHeaderSize, length, false);
            TEntryHeader entry{kEntryMarker, static_cast<std::uint32_t>(file), from, length, 0};
            entry.Check = Check(Check(salt_, &entry, kEntryHeaderSize - 8), buffer_.data() + kEntryHeaderSize, length);
            std::memcpy(buffer_.data(), &entry, kEntryHeaderSize);
            Append(buffer_.data(), kEntryHeaderSize + length);
        }
    }
    // Merge [start, end) into the saved ranges.
    std::int64_t mergedStart = start;
    std::int64_t mergedEnd = end;
    it = saved.upper_bound(start);
    if (it != saved.begin() && std::prev(it)->second >= start) --it;
    while (it != saved.end() && it->first <= mergedEnd) {
        mergedStart = std::min(mergedStart, it->first);
        mergedEnd = std::max(mergedEnd, it->second);
        it = saved.erase(it);
    }
    saved.emplace(mergedStart, mergedEnd);
}

void TTableJournal::Complete() {
    if (!Active()) return;
    if (writeThrough_) {
        // The new state is on the disk before the journal that undoes it goes.
        for (TFileHandler* file : files_) {
            if (file->IsOpen()) file->Flush();
        }
    }
    // A journal that cannot be removed is emptied, which undoes nothing.
    int error = os::DeleteFile(path_);
    if (error != 0 && journal_.Truncate(0) == 0) error = 0;
    if (error != 0) Fail(error);
    journal_.Close();
    if (writeThrough_) os::SyncDirectory(DirectoryOf(path_));
    for (auto& saved : saved_) saved.clear();
}

void TTableJournal::RollBack() {
    if (!Active()) return;
    Undo(journal_);
}

bool TTableJournal::Recover() {
    if (!Exists()) return false;
    os::File file;
    os::OpenOptions options;
    options.Mode = os::Access::ReadWrite;
    if (const int error = file.Open(path_, options)) {
        if (!Exists()) return false;  // another opener put it right meanwhile
        Fail(error);
    }
    Undo(file);
    return true;
}

void TTableJournal::Discard() {
    if (Active() || !Exists()) return;
    if (const int error = os::DeleteFile(path_)) Fail(error);
}

void TTableJournal::Remove() {
    journal_.Close();
    os::DeleteFile(path_);
    for (auto& saved : saved_) saved.clear();
}

// Every valid entry is applied (a range saved twice holds the same original
// both times), then each file is cut to its original size; the files are
// flushed before the journal goes. A failure leaves the journal in place.
void TTableJournal::Undo(os::File& file) {
    struct TUndoing {
        bool& flag;
        explicit TUndoing(bool& f) : flag(f) { flag = true; }
        ~TUndoing() { flag = false; }
    } undoing(undoing_);
    try {
        Apply(file);
    } catch (...) {
        // Left on disk for whoever opens the table next.
        file.Close();
        throw;
    }
    file.Close();
    if (const int error = os::DeleteFile(path_)) {
        if (error != ENOENT) Fail(error);
    }
    if (writeThrough_) os::SyncDirectory(DirectoryOf(path_));
    for (auto& saved : saved_) saved.clear();
}

void TTableJournal::Apply(os::File& file) {
    TJournalHeader header{};
    std::int64_t done = 0;
    const bool valid = file.ReadAt(0, &header, kHeaderSize, done) == 0 && done == kHeaderSize &&
                       std::memcmp(header.Magic, kMagic, sizeof kMagic) == 0 &&
                       header.Check == Check(header.Salt, &header, kHeaderSize - 8);
    if (valid) {
        std::int64_t position = kHeaderSize;
        std::vector<std::uint8_t> bytes;
        for (;;) {
            TEntryHeader entry{};
            if (file.ReadAt(position, &entry, kEntryHeaderSize, done) != 0 || done != kEntryHeaderSize) break;
            if (entry.Marker != kEntryMarker || entry.File >= files_.size() || entry.Offset < 0 ||
                entry.Length <= 0 || entry.Length > kMaxEntryBytes) {
                break;
            }
            bytes.resize(static_cast<std::size_t>(entry.Length));
            if (file.ReadAt(position + kEntryHeaderSize, bytes.data(), entry.Length, done) != 0 ||
                done != entry.Length) {
                break;
            }
            if (entry.Check != Check(Check(header.Salt, &entry, kEntryHeaderSize - 8), bytes.data(), entry.Length)) {
                break;
            }
            TFileHandler* target = files_[entry.File];
            if (!target->IsOpen()) Fail(EBADF);
            target->WriteAt(entry.Offset, bytes.data(), entry.Length);
            position += kEntryHeaderSize + entry.Length;
        }
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (header.Size[i] < 0) continue;
            if (!files_[i]->IsOpen()) Fail(EBADF);
            files_[i]->WriteAt(header.Size[i], nullptr, 0);
        }
        for (TFileHandler* target : files_) {
            if (target->IsOpen()) target->Flush();
        }
    }
}

}  // namespace vantrel
