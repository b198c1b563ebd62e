#include "engine/storage/table/table_journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "engine/storage/table/journal_format.h"
#include "engine/support/core/engine_error.h"
#include "platform/os/file_system.h"

namespace vantrel {
using namespace journal_format;

namespace {

// A closer removing an idle journal holds it unshared for a few system
// calls; an opener meeting that waits this many times a millisecond.
constexpr int kOpenAttempts = 200;

// A salt no earlier journal of the file is likely to have had: drawn at
// random rather than from the clock, which a test may hold still (and which
// two processes may read alike), and apart within the process by the count.
std::uint64_t NewSalt() {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device random;
    const std::uint64_t drawn = (std::uint64_t{random()} << 32) ^ random();
    return drawn * 0x2545F4914F6CDD1Dull + ++counter;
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
    CloseFile();
    if (!remove || path_.empty()) return;
    // Only a journal that undoes nothing goes, and only while nobody else
    // holds it: held unshared, no other opener can come between the look
    // and the removal (an opener meanwhile fails its share mode and tries
    // again). Whatever fails leaves the file for a later closer.
    os::File file;
    os::OpenOptions options;
    options.Mode = os::Access::ReadWrite;
    options.Exclusive = true;
    options.NoFollow = true;
    if (file.Open(path_, options) != 0) return;
    if (!ValidHeader(file, nullptr)) file.RemoveHeld();
}

void TTableJournal::CloseFile() {
    journal_.Close();
    nameDurable_ = false;
}

// The journal file is made at the first write-back (or the first look, see
// MakeIdle) and then kept, open while the table is: a write-back costs
// writes to an open file, not a file made and removed. A link at the name
// is refused, never followed: it would write the journal wherever it leads;
// so is a file with another name (a hard link), which the journal's writes
// would change too.
bool TTableJournal::OpenFile(bool create, bool* created) {
    if (created) *created = false;
    if (journal_.IsOpen()) return true;
    if (path_.empty()) return false;
    os::OpenOptions options;
    options.Mode = os::Access::ReadWrite;
    options.WriteThrough = writeThrough_;
    options.NoFollow = true;
    options.SoleName = true;
    for (int attempt = 1;; ++attempt) {
        bool made = false;
        const int error = create ? journal_.OpenOrCreate(path_, options, made) : journal_.Open(path_, options);
        if (error == 0) {
            if (created) *created = made;
            if (made && writeThrough_) MakeNameDurable();
            return true;
        }
        if (!create && error == ENOENT) return false;
        // Another opener removing an idle journal holds it for a moment.
        if (error != os::kSharingViolation || attempt >= kOpenAttempts) Fail(error);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    bool created = false;
    try {
        if (!OpenFile(true, &created)) return false;
    } catch (const EVantrelEngineError&) {
        return false;
    }
    if (created) {
        const unsigned char zeros[kHeaderSize] = {};
        std::int64_t done = 0;
        // A file shorter than a header is still a valid "none"; it is only
        // looked at through reads instead of the mapping.
        (void)journal_.WriteAt(0, zeros, kHeaderSize, done);
    }
    return true;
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
        written_[i] = false;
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

std::int32_t TTableJournal::FileIndex(const TFileHandler& file) const {
    const auto found = std::find(files_.begin(), files_.end(), &file);
    return found == files_.end() ? -1 : static_cast<std::int32_t>(found - files_.begin());
}

void TTableJournal::KnownOriginal(TFileHandler& file, std::int64_t offset, const void* bytes, std::int64_t count) {
    if (undoing_ || path_.empty() || count <= 0) return;
    const std::int32_t index = FileIndex(file);
    if (index < 0) return;
    if (!active_) Begin();
    const std::int64_t end = std::min(offset + count, originalSize_[static_cast<std::size_t>(index)]);
    if (offset < end) Save(index, offset, end, static_cast<const std::uint8_t*>(bytes), offset);
}

void TTableJournal::BeforeWrite(TFileHandler& file, std::int64_t offset, std::int64_t count) {
    if (undoing_ || path_.empty()) return;
    const std::int32_t index = FileIndex(file);
    if (index < 0) return;
    if (!active_) Begin();
    written_[static_cast<std::size_t>(index)] = true;
    const std::int64_t original = originalSize_[static_cast<std::size_t>(index)];
    // Bytes past the original end need no saving: the rollback cuts them off.
    const std::int64_t end = count == 0 ? original : std::min(offset + count, original);
    if (offset < end) Save(index, offset, end);
}

// Saves the parts of [start, end) not saved yet in this write-back: only a
// byte's first original counts.
void TTableJournal::Save(std::int32_t file, std::int64_t start, std::int64_t end, const std::uint8_t* source,
                         std::int64_t sourceStart) {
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
        for (std::int64_t from = gap.Start, length = 0; from < gap.End; from += length) {
            length = std::min(kMaxEntryBytes, gap.End - from);
            buffer_.resize(static_cast<std::size_t>(kEntryHeaderSize + length));
            if (source) {
                std::memcpy(buffer_.data() + kEntryHeaderSize, source + (from - sourceStart),
                            static_cast<std::size_t>(length));
            } else {
                files_[static_cast<std::size_t>(file)]->ReadAt(from, buffer_.data() + kEntryHeaderSize, length, false);
            }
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
// to its header, never shorter (see Exists), and only once its header is
// invalid: cut first, a kill in between would leave a valid header without
// its entries, which would cut the whole new files back to the old sizes
// with their new headers. Written through, the journal's writes reach the
// disk in order too. A cut that fails leaves a long journal that undoes
// nothing: the write-back stands, and a later one cuts it.
void TTableJournal::Invalidate() {
    const char zeros[sizeof kMagic] = {};
    std::int64_t done = 0;
    if (const int error = journal_.WriteAt(0, zeros, sizeof zeros, done)) Fail(error);
    if (end_ > kShrinkAbove) (void)journal_.Truncate(kHeaderSize);
}

void TTableJournal::Complete() {
    if (!active_) return;
    if (writeThrough_) {
        // The new state is on the disk before the journal that undoes it goes.
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (written_[i] && files_[i]->IsOpen()) files_[i]->Flush();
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
    return Undo();
}

void TTableJournal::Discard() {
    if (active_) return;
    CloseFile();
    if (path_.empty() || !os::PathExists(path_)) return;
    if (const int error = os::DeleteFile(path_)) Fail(error);
}

// A journal is applied only when it is one this engine could have written
// for these files: each entry lies inside its file's original size, and
// every byte between a file's present end and its original end is in an
// entry (a write-back saves what it cuts off before it cuts). Anything else
// is refused whole, before a byte is written: a header claiming sizes the
// entries do not account for would otherwise grow the files.
bool TTableJournal::Plan(os::File& file, TJournalPlan& plan) {
    TJournalHeader header{};
    if (!ValidHeader(file, &header)) return false;
    for (std::size_t i = 0; i < files_.size(); ++i) plan.Size[i] = header.Size[i];
    std::array<std::int64_t, 3> present{};
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const std::int64_t size = header.Size[i];
        if (size < -1) return Refuse("an original size is negative");
        if (size < 0) continue;
        if (!files_[i]->IsOpen()) return Refuse("it names a file the table does not have");
        present[i] = files_[i]->GetSize();
    }
    std::array<std::vector<TRange>, 3> saved;
    std::int64_t position = kHeaderSize;
    std::vector<std::uint8_t> bytes;
    for (;;) {
        // A torn or stale entry ends the journal.
        TEntryHeader entry{};
        std::int64_t done = 0;
        if (file.ReadAt(position, &entry, kEntryHeaderSize, done) != 0 || done != kEntryHeaderSize) break;
        if (entry.Marker != kEntryMarker || entry.Length <= 0 || entry.Length > kMaxEntryBytes) break;
        bytes.resize(static_cast<std::size_t>(entry.Length));
        if (file.ReadAt(position + kEntryHeaderSize, bytes.data(), entry.Length, done) != 0 || done != entry.Length) {
            break;
        }
        if (entry.Check != Check(Check(header.Salt, &entry, kEntryHeaderSize - 8), bytes.data(), entry.Length)) break;
        if (entry.File >= files_.size()) return Refuse("an entry names no file");
        const std::int64_t original = header.Size[entry.File];
        if (entry.Offset < 0 || original < 0 || entry.Offset > original - entry.Length) {
            return Refuse("an entry lies outside its file's original size");
        }
        plan.Entries.push_back({position, entry.File, entry.Offset, entry.Length});
        saved[entry.File].push_back({entry.Offset, entry.Offset + entry.Length});
        position += kEntryHeaderSize + entry.Length;
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (header.Size[i] < 0 || present[i] >= header.Size[i]) continue;
        std::sort(saved[i].begin(), saved[i].end(), [](const TRange& a, const TRange& b) { return a.Start < b.Start; });
        std::int64_t covered = present[i];
        for (const TRange& range : saved[i]) {
            if (range.Start > covered) break;
            covered = std::max(covered, range.End);
        }
        if (covered < header.Size[i]) return Refuse("its entries do not account for an original size");
    }
    return true;
}

bool TTableJournal::Refuse(const std::string& why) {
    refusal_ = "The journal " + path_ + " was not applied: " + why + ".";
    return false;
}

// Every entry is applied (a range saved twice holds the same original
// both times), then each file is cut to its original size; the files are
// flushed before the journal is made invalid. A failure leaves the journal
// in place for whoever takes the locks next. A journal refused (see Plan)
// is made invalid untouched and the files stay as they are.
bool TTableJournal::Undo() {
    struct TUndoing {
        bool& flag;
        explicit TUndoing(bool& f) : flag(f) { flag = true; }
        ~TUndoing() { flag = false; }
    } undoing(undoing_);
    active_ = false;
    for (auto& saved : saved_) saved.clear();
    TJournalPlan plan;
    const bool valid = Plan(journal_, plan);
    if (valid) Apply(journal_, plan);
    end_ = std::max(end_, kShrinkAbove + 1);  // cut back: an undo is rare
    Invalidate();
    return valid;
}

void TTableJournal::Apply(os::File& file, const TJournalPlan& plan) {
    std::vector<std::uint8_t> bytes;
    for (const TPlannedEntry& entry : plan.Entries) {
        bytes.resize(static_cast<std::size_t>(entry.Length));
        std::int64_t done = 0;
        const int error = file.ReadAt(entry.Position + kEntryHeaderSize, bytes.data(), entry.Length, done);
        if (error != 0 || done != entry.Length) Fail(error != 0 ? error : EIO);
        files_[entry.File]->WriteAt(entry.Offset, bytes.data(), entry.Length);
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (plan.Size[i] >= 0) files_[i]->WriteAt(plan.Size[i], nullptr, 0);
    }
    for (TFileHandler* target : files_) {
        if (target->IsOpen()) target->Flush();
    }
}

}  // namespace vantrel
