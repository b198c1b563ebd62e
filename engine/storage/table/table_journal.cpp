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
// A journal that grew beyond this is emptied when its write-back ends.
constexpr std::int64_t kShrinkAbove = std::int64_t{1} << 20;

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
    if (active_) {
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

void TTableJournal::SetPath(const std::string& path) {
    if (path == path_) return;
    CloseFile();
    path_ = path;
}

void TTableJournal::Close(bool remove) {
    if (active_) return;
    // Only a journal that undoes nothing goes; the platform refuses to
    // delete it while another opener of the table holds it open.
    const bool idle = remove && OpenFile(false) && !ValidHeader(journal_, nullptr);
    CloseFile();
    if (idle) os::DeleteFile(path_);
}

void TTableJournal::CloseFile() {
    journal_.Close();
    nameDurable_ = false;
}

// The journal file is made at the first write-back (or the first look, see
// MakeIdle) and then kept, open while the table is: a write-back costs
// writes to an open file, not a file made and removed.
bool TTableJournal::OpenFile(bool create) {
    if (journal_.IsOpen()) return true;
    if (path_.empty()) return false;
    // Another opener removes an idle journal when it closes the table; one
    // removed between the look and the open is made again.
    for (int attempt = 0;; ++attempt) {
        bool created = false;
        if (!os::PathExists(path_)) {
            if (!create) return false;
            os::File file;
            os::OpenOptions options;
            options.MustBeNew = true;
            const int error = file.Create(path_, options);
            file.Close();
            if (error != 0 && error != EEXIST && error != os::kSharingViolation) Fail(error);
            created = error == 0;
        }
        os::OpenOptions options;
        options.Mode = os::Access::ReadWrite;
        options.WriteThrough = writeThrough_;
        if (const int error = journal_.Open(path_, options)) {
            if (!os::PathExists(path_)) {
                if (!create) return false;
                if (attempt < 2) continue;
            }
            Fail(error);
        }
        if (created && writeThrough_) MakeNameDurable();
        return true;
    }
}

// The journal's name must outlive a power loss before any table byte
// changes; whoever made the file may not have asked for that.
void TTableJournal::MakeNameDurable() {
    if (nameDurable_) return;
    if (const int error = os::SyncDirectory(DirectoryOf(path_))) Fail(error);
    nameDurable_ = true;
}

// No journal file yet: an idle one (a header of zeros, which undoes
// nothing) is made and kept open, so that later looks read the mapping
// instead of searching the folder for the name at every cache miss. The
// caller holds what keeps every writer away, so nobody is
// writing a journal meanwhile, and a file that appeared in between is
// never overwritten. Where none can be made (a folder without write
// permission, a full disk) the answer stays "none" and the next look
// searches again.
bool TTableJournal::MakeIdle() {
    os::File file;
    os::OpenOptions options;
    options.MustBeNew = true;
    const int error = file.Create(path_, options);
    if (error == 0) {
        const unsigned char zeros[kHeaderSize] = {};
        std::int64_t done = 0;
        const int failure = file.WriteAt(0, zeros, kHeaderSize, done);
        file.Close();
        // A file shorter than a header is still a valid "none"; it is only
        // looked at through reads instead of the mapping.
        (void)failure;
    } else if (error != EEXIST && error != os::kSharingViolation) {
        return false;
    }
    return OpenFile(false);
}

bool TTableJournal::ValidHeader(os::File& file, void* headerOut) const {
    TJournalHeader header{};
    std::int64_t done = 0;
    const bool valid = file.ReadAt(0, &header, kHeaderSize, done) == 0 && done == kHeaderSize &&
                       std::memcmp(header.Magic, kMagic, sizeof kMagic) == 0 &&
                       header.Check == Check(header.Salt, &header, kHeaderSize - 8);
    if (valid && headerOut) std::memcpy(headerOut, &header, kHeaderSize);
    return valid;
}

// Asked at every lock a reader or writer takes: the journal's first bytes
// are looked at through a mapping, so that the usual answer (no journal)
// costs no system call. The file never gets shorter than its header, so
// the mapped bytes stay valid whatever another process does with it.
bool TTableJournal::Exists() { return Look(false); }

bool TTableJournal::ExistsKeepingOpen() { return Look(true); }

bool TTableJournal::Look(bool makeIdle) {
    if (active_) return true;
    if (!OpenFile(false) && (!makeIdle || path_.empty() || !MakeIdle())) return false;
    const unsigned char* head = journal_.MapHead(kHeaderSize);
    if (head != nullptr && std::memcmp(head, kMagic, sizeof kMagic) != 0) return false;
    return ValidHeader(journal_, nullptr);
}

void TTableJournal::Begin() {
    // A journal not undone yet is never overwritten: whoever writes has
    // looked for one under the same locks (Exists).
    OpenFile(true);
    if (writeThrough_) MakeNameDurable();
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
    end_ = 0;
    Append(&header, kHeaderSize);
    active_ = true;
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
    if (!active_) Begin();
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

// The header made invalid undoes nothing; entries of older write-backs that
// stay behind it belong to another salt. A journal grown large is cut back
// to its header, never shorter (see Exists).
void TTableJournal::Invalidate() {
    int error = end_ > kShrinkAbove ? journal_.Truncate(kHeaderSize) : 0;
    if (error == 0) {
        const char zeros[sizeof kMagic] = {};
        std::int64_t done = 0;
        error = journal_.WriteAt(0, zeros, sizeof zeros, done);
    }
    if (error != 0) Fail(error);
}

void TTableJournal::Complete() {
    if (!active_) return;
    if (writeThrough_) {
        // The new state is on the disk before the journal that undoes it goes.
        for (TFileHandler* file : files_) {
            if (file->IsOpen()) file->Flush();
        }
    }
    Invalidate();
    active_ = false;
    for (auto& saved : saved_) saved.clear();
}

void TTableJournal::RollBack() {
    if (!active_) return;
    Undo();
}

bool TTableJournal::Recover() {
    if (active_ || !Exists()) return false;
    end_ = 0;
    Undo();
    return true;
}

void TTableJournal::Discard() {
    if (active_) return;
    CloseFile();
    if (path_.empty() || !os::PathExists(path_)) return;
    if (const int error = os::DeleteFile(path_)) Fail(error);
}

// Every valid entry is applied (a range saved twice holds the same original
// both times), then each file is cut to its original size; the files are
// flushed before the journal is made invalid. A failure leaves the journal
// in place for whoever takes the locks next.
void TTableJournal::Undo() {
    struct TUndoing {
        bool& flag;
        explicit TUndoing(bool& f) : flag(f) { flag = true; }
        ~TUndoing() { flag = false; }
    } undoing(undoing_);
    active_ = false;
    for (auto& saved : saved_) saved.clear();
    Apply(journal_);
    end_ = std::max(end_, kShrinkAbove + 1);  // cut back: an undo is rare
    Invalidate();
}

void TTableJournal::Apply(os::File& file) {
    TJournalHeader header{};
    std::int64_t done = 0;
    const bool valid = ValidHeader(file, &header);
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
