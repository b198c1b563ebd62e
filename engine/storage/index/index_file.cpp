/*
 * Keeps an index file's header in memory (one descriptor per slot, the end of pages and the record
 * count) along with a cache of fixed-size pages for each slot. GetPage either extends the file at
 * EndOfPages or reads a page and caches it pinned; callers unpin it with ReleasePage. NewPage and
 * FreePage maintain per-slot chains of free pages, and a slot whose chain is empty can borrow from
 * the slots in sharedSlots_. FlushSlots writes dirty pages back in offset order, as runs of
 * neighbouring pages, and WriteHeader writes the header whole, bumping the ChangeCounter that
 * ChangedOnDisk compares. Below keptEnd_, which a rebuild leaves behind, WritePages compares each
 * page with the bytes on disk and writes only the pages that differ.
 */
#include "engine/storage/index/index_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/support/core/engine_error.h"
#include "engine/support/core/engine_settings.h"
#include "engine/support/files/scrambler.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {

namespace {

// Size reserved for the buffer GetPage reads one page into; FlushSlots also never makes the write
// buffer smaller than this.
constexpr std::int64_t kReadBufferSize = 16384;
constexpr std::int64_t kWriteBufferBlock = 32767;
// The largest piece of neighbouring dirty pages written back at once.
constexpr std::int64_t kWriteBackPieceBytes = std::int64_t{256} << 10;
// A single write-back piece must stay within the engine's limit on one write-back.
static_assert(kWriteBackPieceBytes <= kMaxWriteBackBytes);

// Holds the shared file object's lock around a seek and its read or write.
class TAccessGuard {
public:
    // The lock is taken on construction and released on destruction, so a Seek, Read or Write that
    // throws still unlocks.
    explicit TAccessGuard(TFileHandler& file) : file_(file) { file_.BeginAccess(); }
    ~TAccessGuard() { file_.EndAccess(); }
    TAccessGuard(const TAccessGuard&) = delete;
    TAccessGuard& operator=(const TAccessGuard&) = delete;

private:
    TFileHandler& file_;
};

}  // namespace

TIndexFile::~TIndexFile() {
    // A destructor must not throw, so a failing Close is swallowed; the buffers are freed either
    // way.
    try {
        Close();
    } catch (...) {
    }
    EngineFreeMem(readBuffer_);
    EngineFreeMem(writeBuffer_);
}

// Errors name the linked table, or the file itself when no table is linked.
std::string TIndexFile::TableName() const { return Link != nullptr ? Link->TableName() : FileName(); }

void TIndexFile::RaisePagesCorrupt() const { RaiseEngineError(err::IndexPagesCorrupt, TableName()); }

void TIndexFile::CheckSlot(std::int32_t slot) const {
    // Any slot outside the header's range raises IndexLimits.
    if (slot < 0 || slot >= kIndexSlotCount) RaiseEngineError(err::IndexLimits, TableName());
}

// ---- Header -------------------------------------------------------------

void TIndexFile::Open() {
    // Opening a file that is already open does nothing.
    if (IsOpen()) return;
    TFileHandler::Open();
    try {
        ReadHeader();
        // More secondaries than the slots could hold means the header is corrupt.
        if (header_.SecondaryCount > 32) RaiseEngineError(err::HeaderCorrupt, TableName());
    } catch (...) {
        // A failed header read closes the file again, so a failed Open leaves it closed.
        TFileHandler::Close();
        throw;
    }
    Statistics = {};
}

void TIndexFile::Close() {
    // Cached pages are dropped without being written back, so any flush must come before Close.
    keptEnd_ = 0;
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) DropSlot(slot);
    TFileHandler::Close();
}

void TIndexFile::CreateNew() {
    TFileHandler::CreateNew();
    keptEnd_ = 0;
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) DropSlot(slot);
    // EndOfPages starts at the header's size, so the first page appended lies right after the
    // header.
    std::memset(&header_, 0, sizeof header_);
    header_.Version = kIndexFileVersion;
    header_.EndOfPages = kIndexHeaderSize;
    // The system slot gets its fixed name and key size and no compression; every other slot stays
    // zero.
    TIndexDescriptor& sys = header_.Slots[kSysDeletedSlot];
    sys.Name.Set(kSysDeletedName);
    sys.KeySize = kSysDeletedKeySize;
    sys.Compression = kCompressNone;
    // Only marks the header, so the next WriteHeader puts it on disk.
    headerChanged_ = true;
}

void TIndexFile::ReadImage(std::int64_t offset, std::uint8_t* buffer, std::int32_t length, bool allowShort) {
    std::int64_t got;
    {
        TAccessGuard guard(*this);
        Seek(offset, 0);
        got = Read(buffer, length, allowShort);
    }
    // A short read leaves the rest of the buffer zero, so a page past the end of the file reads as
    // all zeros.
    if (got < length) std::memset(buffer + got, 0, static_cast<std::size_t>(length - got));
    // The whole length is unscrambled, outside the lock, including any zero-filled tail.
    if (Encrypted) UnscrambleBuffer(buffer, static_cast<std::uint32_t>(length), EngineSettings().PageSeeds);
}

void TIndexFile::ReadHeader() {
    TIndexFileHeader image;
    // No short read is allowed here: the header must be present in full.
    ReadImage(0, reinterpret_cast<std::uint8_t*>(&image), kIndexHeaderSize, false);
    header_ = image;
    headerChanged_ = false;
}

void TIndexFile::WriteHeader(bool force) {
    // With force the header is written even when unchanged, and the counter still rises.
    if (!force && !headerChanged_) return;
    header_.HeaderChanged = headerChanged_ ? 1 : 0;
    // Each write raises the counter, which is how ChangedOnDisk in another opener sees this write.
    ++header_.ChangeCounter;
    ReserveBuffer(kIndexHeaderSize, kWriteBufferBlock, writeBuffer_, writeCapacity_);
    std::memcpy(writeBuffer_, &header_, kIndexHeaderSize);
    if (Encrypted) ScrambleBuffer(writeBuffer_, kIndexHeaderSize, EngineSettings().PageSeeds);
    {
        TAccessGuard guard(*this);
        Seek(0, 0);
        Write(writeBuffer_, kIndexHeaderSize);
    }
    headerChanged_ = false;
}

bool TIndexFile::ChangedOnDisk() {
    // A cheap counter check comes first; the full header is read only when the counters differ.
    if (ChangeCounterOnDisk(Encrypted) == header_.ChangeCounter) return false;
    TIndexFileHeader image;
    ReadImage(0, reinterpret_cast<std::uint8_t*>(&image), kIndexHeaderSize, false);
    return image.ChangeCounter != header_.ChangeCounter;
}

bool TIndexFile::HeaderChangedOnDisk() {
    // Unlike ChangedOnDisk, this adopts the header found on disk and drops any unsaved header
    // changes.
    if (ChangeCounterOnDisk(Encrypted) == header_.ChangeCounter) return false;
    TIndexFileHeader image;
    ReadImage(0, reinterpret_cast<std::uint8_t*>(&image), kIndexHeaderSize, false);
    if (image.ChangeCounter == header_.ChangeCounter) return false;
    header_ = image;
    headerChanged_ = false;
    return true;
}

void TIndexFile::BumpChangeCounter() {
    // The raise is made in memory only and reaches disk with the next WriteHeader.
    ++header_.ChangeCounter;
    if (Link != nullptr) Link->MarkWrittenTo();
}

void TIndexFile::Empty() {
    EmptyForRebuild();
    // Clearing keptEnd_ stops pages from being compared with the old contents.
    keptEnd_ = 0;
    // A zero-length write at the end of the header, as FlushPages uses to cut off what lies past
    // the pages, leaves only the header.
    WriteRun(kIndexHeaderSize, nullptr, 0);
}

void TIndexFile::EmptyForRebuild() {
    // Every cached page lies past the new end of pages.
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) DropSlot(slot);
    // Keeps the larger of any earlier kept end and the file size rounded down to whole pages (a
    // file 2.5 pages long keeps 2). Pages written below this are first compared with the disk, and
    // FlushPages cuts the tail only once the rebuilt pages are all written.
    keptEnd_ = std::max<std::int64_t>(keptEnd_, GetSize() / kIndexPageSize * kIndexPageSize);
    header_.Version = kIndexFileVersion;
    header_.EndOfPages = kIndexHeaderSize;
    header_.RecordCount = 0;
    // Free chains of every slot point into the pages given up, not only
    // those of the slots in use: a later index in an unused slot would take
    // them.
    for (auto& slot : header_.Slots) {
        slot.RootPage = 0;
        slot.FreePageChain = 0;
    }
    headerChanged_ = true;
}

void TIndexFile::CheckKeyFields(const TIndexDescriptor& descriptor, const std::string& indexName) const {
    if (Link == nullptr) return;
    // FieldCount is a byte and may exceed the array, so the loop is bounded by kMaxIndexFields
    // too.
    for (std::int32_t i = 0; i < descriptor.FieldCount && i < kMaxIndexFields; ++i) {
        if (Link->IsBlobField(descriptor.FieldNumbers[i]))
            RaiseEngineError(err::InvalidIndexFieldType, TableName(), {}, indexName);
    }
}

// Copies only the definition: RootPage, FreePageChain, RebuildMark and Reserved keep whatever the
// slot held.
void TIndexFile::StoreDefinition(std::int32_t slot, const TIndexDescriptor& descriptor) {
    TIndexDescriptor& d = header_.Slots[slot];
    d.Name = descriptor.Name;
    d.KeySize = descriptor.KeySize;
    d.Descending = descriptor.Descending;
    d.CaseInsensitive = descriptor.CaseInsensitive;
    d.Unique = descriptor.Unique;
    d.Compression = descriptor.Compression;
    d.FieldCount = descriptor.FieldCount;
    std::memcpy(d.FieldDescending, descriptor.FieldDescending, sizeof d.FieldDescending);
    std::memcpy(d.FieldNumbers, descriptor.FieldNumbers, sizeof d.FieldNumbers);
}

void TIndexFile::AddPrimaryIndex(const TIndexDescriptor& descriptor) {
    // A nonzero key size marks the primary slot as taken.
    if (header_.Slots[kPrimarySlot].KeySize != 0) RaiseEngineError(err::PrimaryIndexExists, TableName());
    if (descriptor.FieldCount > kMaxIndexFields) RaiseEngineError(err::IndexLimits, TableName(), {}, "Primary");
    // Zero fields means a table without a primary index, so slot 0 is zeroed rather than stored.
    if (descriptor.FieldCount == 0) {
        SetNoPrimaryIndex(true);
        return;
    }
    CheckKeyFields(descriptor, "Primary");
    SetNoPrimaryIndex(false);
    StoreDefinition(kPrimarySlot, descriptor);
    TIndexDescriptor& d = header_.Slots[kPrimarySlot];
    d.Name.Set({});
    // The primary index is always unique and unnamed, whatever the descriptor says.
    d.Unique = 1;
    d.RootPage = 0;
    SetChanged();
}

void TIndexFile::AddSecondaryIndex(const TIndexDescriptor& descriptor) {
    const std::string name = descriptor.Name.Get();
    if (header_.SecondaryCount >= kMaxSecondaryIndexes || descriptor.FieldCount > kMaxIndexFields)
        RaiseEngineError(err::IndexLimits, TableName(), {}, name);
    if (name.empty()) RaiseEngineError(err::IndexNameMissing, TableName());
    if (!IsIdentStartChar(name[0])) RaiseEngineError(err::InvalidIndexName, TableName(), {}, name);
    // Names clash after trimming blanks and ignoring case, so "Cust " and "cust" are the same
    // index.
    const std::string trimmed = TrimBlanks(name);
    for (std::int32_t slot = 1; slot <= header_.SecondaryCount; ++slot) {
        if (SameTextIgnoreCase(TrimBlanks(header_.Slots[slot].Name.Get()), trimmed))
            RaiseEngineError(err::IndexExists, TableName(), {}, name);
    }
    CheckKeyFields(descriptor, name);
    // Secondary slots 1..SecondaryCount stay dense, so the new index takes the slot right after
    // the last one.
    const std::int32_t slot = header_.SecondaryCount + 1;
    // The slot keeps its free chain: a new index takes over the free pages of
    // the index last removed from this slot.
    StoreDefinition(slot, descriptor);
    header_.Slots[slot].RootPage = 0;
    header_.SecondaryCount = static_cast<std::uint8_t>(slot);
    SetChanged();
}

void TIndexFile::RemoveIndex(std::int32_t slot, bool shift) {
    CheckSlot(slot);
    if (slot == kPrimarySlot) {
        // Removing the primary zeroes slot 0 and touches no pages.
        SetNoPrimaryIndex(true);
        SetChanged();
        return;
    }
    const std::int32_t count = header_.SecondaryCount;
    // Without shift, or for a slot past the count, only the header is marked changed and the
    // descriptor stays put.
    if (shift && slot <= count) {
        // Only secondary slots move; "Sys Deleted" keeps slot 31. The pages
        // cached for the moved slots would be found under the wrong slot.
        FlushSlots(slot, count, false);
        for (std::int32_t s = slot; s <= count; ++s) DropSlot(s);
        const TIndexDescriptor removed = header_.Slots[slot];
        for (std::int32_t s = slot; s < count; ++s) header_.Slots[s] = header_.Slots[s + 1];
        // For example, with a count of 3 and slot 1 removed, slots 2 and 3 move to 1 and 2, the
        // removed descriptor lands in slot 3 and the count becomes 2. It keeps its free chain
        // there for the next index added.
        header_.Slots[count] = removed;
        header_.SecondaryCount = static_cast<std::uint8_t>(count - 1);
    }
    SetChanged();
}

void TIndexFile::ClearDescriptor(std::int32_t slot) {
    CheckSlot(slot);
    // The whole slot, free chain included: pages of a cleared index are
    // nobody's, and a chain left here would hand them to a later index.
    std::memset(&header_.Slots[slot], 0, sizeof(TIndexDescriptor));
    SetChanged();
}

void TIndexFile::SetIndexDescriptor(std::int32_t slot, const TIndexDescriptor& descriptor) {
    CheckSlot(slot);
    StoreDefinition(slot, descriptor);
    TIndexDescriptor& d = header_.Slots[slot];
    // The index starts empty; its free chain is kept.
    d.RootPage = 0;
    d.RebuildMark = 0;
    std::memset(d.Reserved, 0, sizeof d.Reserved);
    SetChanged();
}

void TIndexFile::SetIndexNameAndFields(std::int32_t slot, const TIndexDescriptor& descriptor) {
    CheckSlot(slot);
    TIndexDescriptor& d = header_.Slots[slot];
    // Only the name and field numbers change; key size, order and root stay.
    d.Name = descriptor.Name;
    std::memcpy(d.FieldNumbers, descriptor.FieldNumbers, sizeof d.FieldNumbers);
    SetChanged();
}

void TIndexFile::GetIndexDescriptor(std::int32_t slot, TIndexDescriptor& buffer) const {
    // The getters check the slot, but the root and free-chain setters below do not.
    CheckSlot(slot);
    buffer = header_.Slots[slot];
}

void TIndexFile::GetIndexFieldNumbers(std::int32_t slot, std::int16_t* buffer) const {
    CheckSlot(slot);
    std::memcpy(buffer, header_.Slots[slot].FieldNumbers, sizeof header_.Slots[slot].FieldNumbers);
}

void TIndexFile::SetRootPage(std::int32_t slot, std::int32_t offset) {
    // Each setter skips SetChanged when the value is unchanged, so an untouched header is not
    // rewritten.
    if (header_.Slots[slot].RootPage == offset) return;
    header_.Slots[slot].RootPage = offset;
    SetChanged();
}

std::int32_t TIndexFile::FreeChainHead(std::int32_t slot) const {
    const std::int32_t head = header_.Slots[slot].FreePageChain;
    // A zero chain means no free page: the head is EndOfPages, and taking it extends the file.
    return head == 0 ? header_.EndOfPages : head;
}

void TIndexFile::SetFreeChainHead(std::int32_t slot, std::int32_t offset) {
    if (header_.Slots[slot].FreePageChain == offset) return;
    header_.Slots[slot].FreePageChain = offset;
    SetChanged();
}

void TIndexFile::SetNoPrimaryIndex(bool value) {
    // True zeroes slot 0 (only if it is not zero already) and sets the flag; false only clears the
    // flag.
    if (value) {
        // A table without a primary index has slot 0 all zero.
        static const TIndexDescriptor kEmpty{};
        if (std::memcmp(&header_.Slots[kPrimarySlot], &kEmpty, sizeof kEmpty) != 0) {
            header_.Slots[kPrimarySlot] = kEmpty;
            SetChanged();
        }
    }
    if ((header_.NoPrimaryIndex != 0) == value) return;
    header_.NoPrimaryIndex = value ? 1 : 0;
    SetChanged();
}

void TIndexFile::SetSecondaryCount(std::int32_t count) {
    if (header_.SecondaryCount == count) return;
    header_.SecondaryCount = static_cast<std::uint8_t>(count);
    SetChanged();
}

void TIndexFile::SetRecordCount(std::int32_t count) {
    if (header_.RecordCount == count) return;
    header_.RecordCount = count;
    SetChanged();
}

// ---- Page cache -----------------------------------------------------------

TPage* TIndexFile::TakeCacheSlot(std::int32_t slot, std::int32_t offset) {
    // Finds a page for the slot's cache. Pages come from the pool while the cache is under
    // capacity. Past that, the cache grows while the total stays under WriteLockedCachePages and
    // the file is write-locked or rebuilding. Otherwise the oldest clean unpinned page is reused.
    TPageCache& cache = caches_[slot];
    TPage* page = nullptr;
    if (cache.Pages.Count() < cache.Pages.Capacity()) {
        page = pool_.Pop(this);
    } else if (const std::int32_t room = WriteLockedCachePages - CachedPages();
               room > 0 && (WriteLocked() || rebuilding_)) {
        // Under a write lock no page needs writing to make room, and a
        // transaction's look-ups come back to the same leaves: they stay
        // until the commit trims the cache. A rebuild comes back to the
        // pages it just made.
        cache.Pages.Grow(std::min(kCacheGrowth, room));
        page = pool_.Pop(this);
    } else {
        for (int attempt = 0; attempt < 2 && page == nullptr; ++attempt) {
            // Without a write lock a dirty cache is flushed, so it is always
            // walked; under one, a cache known to be all dirty just grows.
            if (cache.MaybeClean > 0 || !WriteLocked()) {
                std::int32_t cleanPinned = 0;
                for (TPage* p = cache.Pages.Oldest(); p != nullptr; p = p->Newer) {
                    if (p->Dirty) continue;
                    if (!p->IsPinned()) {
                        page = p;
                        break;
                    }
                    ++cleanPinned;
                }
                // A hit lowers the hint by one; a miss sets it to the clean pages found pinned.
                cache.MaybeClean = page != nullptr ? std::max(cache.MaybeClean - 1, 0) : cleanPinned;
            }
            if (page != nullptr) {
                cache.Pages.Remove(page);
            } else if (WriteLocked()) {
                // Dirty pages must stay in memory until the write-back.
                cache.Pages.Grow(kCacheGrowth);
                page = pool_.Pop(this);
            } else if (attempt == 0) {
                // Without a write lock the first miss flushes every slot, so the second walk finds
                // clean pages; a second miss raises corruption.
                FlushPages();
            }
        }
        if (page == nullptr) RaisePagesCorrupt();
    }
    // The reused page takes this slot's attributes and is cleared, unpinned and set to the offset,
    // then becomes the newest entry in the cache.
    page->SetIndexAttributes(slot, header_.Slots[slot]);
    page->Clear();
    page->ClearPins();
    page->Offset = offset;
    cache.Pages.Insert(page);
    cache.Pages.LinkAtHead(page);
    return page;
}

TPage* TIndexFile::GetPage(std::int32_t slot, std::int32_t offset, bool fresh) {
    CheckSlot(slot);
    // Offsets must be positive, page-aligned and at most EndOfPages.
    if (offset <= 0 || offset % kIndexPageSize != 0 || offset > header_.EndOfPages) RaisePagesCorrupt();
    TPageCache& cache = caches_[slot];
    // Asking for EndOfPages appends: the cleared page gets the current end and EndOfPages moves on
    // by one page.
    if (offset == header_.EndOfPages) {
        if (header_.EndOfPages > kMaxEndOfPages) RaiseEngineError(err::TableFull, TableName());
        TPage* page = TakeCacheSlot(slot, offset);
        page->Pin();
        header_.EndOfPages += kIndexPageSize;
        SetChanged();
        return page;
    }
    // The last two pages used answer most look-ups.
    TPage* page = cache.Pages.Find(offset, 2);
    if (page != nullptr) {
        ++Statistics.Hits;
        page->Pin();
        return page;
    }
    ReserveBuffer(kReadBufferSize, kReadBufferSize, readBuffer_, readCapacity_);
    // The table decides whether a page past the end of the file may read as zeros.
    const bool allowShort = Link == nullptr || Link->ShortReadAllowed(Exclusive);
    ReadImage(offset, readBuffer_, kIndexPageSize, allowShort);
    ++Statistics.Reads;
    ++Statistics.PagesRead;
    page = TakeCacheSlot(slot, offset);
    try {
        page->Load(readBuffer_, fresh);
    } catch (...) {
        cache.Pages.Remove(page);
        pool_.Push(page);
        throw;
    }
    // A freshly loaded page is clean, so the eviction hint rises.
    ++cache.MaybeClean;
    // Every page returned is pinned; the caller must call ReleasePage.
    page->Pin();
    return page;
}

void TIndexFile::ReleasePage(TPage* page) {
    if (page != nullptr) page->Unpin();
}

std::int32_t TIndexFile::ChainSuccessor(TPage* head) const {
    // Only a page written as free may be taken from a chain: anything else
    // means the chain runs into live pages.
    std::uint16_t keyCount;
    // Key count is read both from the raw header bytes and from the parsed page; a page not marked
    // free must have both zero.
    std::memcpy(&keyCount, head->RawHeader + 1, 2);
    if (!head->Free && (keyCount != 0 || head->KeyCount != 0)) RaisePagesCorrupt();
    const std::int32_t next = head->NextPage;
    // The next link must be 0 or an aligned offset below EndOfPages and not the page itself, which
    // would loop the chain.
    if (next != 0 && (next % kIndexPageSize != 0 || next >= header_.EndOfPages || next == head->Offset)) {
        RaisePagesCorrupt();
    }
    return next;
}

TPage* TIndexFile::NewPage(std::int32_t slot) {
    const std::int32_t head = FreeChainHead(slot);
    if (head == header_.EndOfPages) {
        // Borrowing happens only when this slot's own chain is empty.
        for (const std::int32_t lender : sharedSlots_) {
            const std::int32_t lent = header_.Slots[lender].FreePageChain;
            if (lender == slot || lent == 0) continue;
            // Through the lender's cache, which may hold the page freed and
            // not yet written; the page leaves that cache, so that no page
            // is cached under two slots.
            TPage* freed = GetPage(lender, lent, true);
            // The pin is dropped at once; the page only has to be read for its successor before it
            // leaves the lender's cache.
            ReleasePage(freed);
            const std::int32_t next = ChainSuccessor(freed);
            caches_[lender].Pages.Remove(freed);
            pool_.Push(freed);
            SetFreeChainHead(lender, next);
            // Cleared like a page past the end, and made dirty by its taker.
            TPage* page = TakeCacheSlot(slot, lent);
            page->Pin();
            return page;
        }
    }
    const bool fromChain = head != header_.EndOfPages;
    // TPinnedPage releases the page if ChainSuccessor throws; Detach hands the pin to the caller.
    TPinnedPage page(GetPage(slot, head, true));
    // An appended page belongs to no chain, so the chain stays empty.
    const std::int32_t next = fromChain ? ChainSuccessor(page.Get()) : 0;
    SetFreeChainHead(slot, next);
    // A freed page may predate the slot's current definition, since a new index takes over the
    // chain, so its attributes are reset.
    page->SetIndexAttributes(slot, header_.Slots[slot]);
    page->Clear();
    // A page past the end is made dirty by its taker at once.
    if (fromChain) ++caches_[slot].MaybeClean;
    return page.Detach();
}

void TIndexFile::FreePage(TPage* page) {
    const std::int32_t slot = page->Slot;
    // Pushes onto the head of the slot's chain: the page links to the old head.
    page->NextPage = header_.Slots[slot].FreePageChain;
    page->DropEntries();
    page->Free = true;
    // Marked free and dirty, so it is written with the free mark that ChainSuccessor checks later.
    page->Dirty = true;
    SetFreeChainHead(slot, page->Offset);
}

bool TIndexFile::SlotInUse(std::int32_t slot, bool withSystemIndex) const {
    // Slot 0 counts as in use even when the table has no primary index; the system slot counts
    // only when asked for.
    return slot <= header_.SecondaryCount || (withSystemIndex && slot == kSysDeletedSlot);
}

void TIndexFile::WritePage(TPage* page, std::uint8_t* image) {
    // The image is scrambled in the write buffer; the cached page keeps its plain contents.
    page->Store(image);
    if (Encrypted) ScrambleBuffer(image, kIndexPageSize, EngineSettings().PageSeeds);
}

bool TIndexFile::FlushPages() {
    // A corrupt secondary count stops the flush entirely.
    if (header_.SecondaryCount > 32) return false;
    const bool written = FlushSlots(0, kIndexSlotCount - 1, true);
    // The kept region ends only after a flush leaves no dirty page anywhere, pinned ones included,
    // and no rebuild is running.
    if (keptEnd_ != 0 && !rebuilding_ &&
        std::none_of(caches_.begin(), caches_.end(), [](const TPageCache& cache) { return cache.Pages.AnyDirty(); })) {
        // The rebuilt indexes are on disk: what lies past their pages goes.
        if (keptEnd_ > header_.EndOfPages) WriteRun(header_.EndOfPages, nullptr, 0);
        keptEnd_ = 0;
        // Frees the comparison buffer along with the kept end.
        onDisk_ = {};
    }
    return written;
}

bool TIndexFile::HasUnwrittenChanges() const {
    // Pinned dirty pages count here even though FlushSlots skips them.
    if (headerChanged_) return true;
    return std::any_of(caches_.begin(), caches_.end(), [](const TPageCache& cache) { return cache.Pages.AnyDirty(); });
}

bool TIndexFile::FlushSlots(std::int32_t firstSlot, std::int32_t lastSlot, bool withSystemIndex) {
    std::vector<TPage*> dirty;
    for (std::int32_t slot = firstSlot; slot <= lastSlot; ++slot) {
        if (!SlotInUse(slot, withSystemIndex)) continue;
        const TPageCache& cache = caches_[slot];
        for (std::int32_t i = 0; i < cache.Pages.Count(); ++i) {
            TPage* page = cache.Pages.At(i);
            // Pinned pages are skipped, so a flush may leave dirty pages behind.
            if (page->Dirty && !page->IsPinned()) dirty.push_back(page);
        }
    }
    if (dirty.empty()) return false;
    std::sort(dirty.begin(), dirty.end(), [](const TPage* a, const TPage* b) { return a->Offset < b->Offset; });
    // Runs of neighbouring pages, a long run in pieces of at most
    // kWriteBackPieceBytes: every piece goes through the one write buffer,
    // and memory a process touches for the first time costs far more than
    // the extra writes of smaller pieces.
    constexpr auto kPagesPerPiece = static_cast<std::size_t>(kWriteBackPieceBytes / kIndexPageSize);
    std::size_t first = 0;
    while (first < dirty.size()) {
        std::size_t last = first;
        // A run grows while the next dirty page directly follows and the piece is not full; dirty
        // pages at offsets 3, 4, 5 and 7 (in pages) give two writes.
        while (last + 1 < dirty.size() && last + 1 - first < kPagesPerPiece &&
               dirty[last + 1]->Offset == dirty[last]->Offset + kIndexPageSize) {
            ++last;
        }
        const std::int64_t bytes = static_cast<std::int64_t>(last - first + 1) * kIndexPageSize;
        // The write buffer grows only when a piece exceeds it.
        if (writeCapacity_ < bytes) {
            ReserveBuffer(std::max<std::int64_t>(bytes, kReadBufferSize), kWriteBufferBlock, writeBuffer_,
                          writeCapacity_);
        }
        for (std::size_t i = first; i <= last; ++i) {
            WritePage(dirty[i], writeBuffer_ + static_cast<std::int64_t>(i - first) * kIndexPageSize);
            // Each written page counts as possibly clean for eviction.
            ++caches_[dirty[i]->Slot].MaybeClean;
        }
        WritePages(dirty[first]->Offset, writeBuffer_, bytes);
        ++Statistics.WriteRuns;
        first = last + 1;
    }
    if (Link != nullptr) Link->MarkWrittenTo();
    // True means something was written.
    return true;
}

void TIndexFile::WriteRun(std::int64_t offset, const std::uint8_t* bytes, std::int64_t count) {
    // Seek and write are done under the file lock; a null buffer with count 0 is how the file is
    // cut at offset.
    TAccessGuard guard(*this);
    Seek(offset, 0);
    Write(bytes, count);
}

void TIndexFile::WritePages(std::int64_t offset, const std::uint8_t* images, std::int64_t bytes) {
    // The part of this piece below keptEnd_, between 0 and bytes.
    const std::int64_t kept = std::clamp<std::int64_t>(keptEnd_ - offset, 0, bytes);
    if (kept == 0) return WriteRun(offset, images, bytes);
    onDisk_.resize(static_cast<std::size_t>(kept));
    std::int64_t got;
    {
        TAccessGuard guard(*this);
        Seek(offset, 0);
        got = Read(onDisk_.data(), kept, true);
    }
    // Only whole pages read count as known originals.
    got = got / kIndexPageSize * kIndexPageSize;
    // Runs of pages whose bytes change, each written at once; the journal
    // takes their originals from the read above.
    std::int64_t start = 0;
    // The pass runs to bytes inclusive, so the last run is closed there. With four kept pages
    // where only pages 0 and 3 differ, it writes [0,1) and [3,4) and skips pages 1 and 2.
    for (std::int64_t at = 0; at <= bytes; at += kIndexPageSize) {
        const bool same = at < got && std::memcmp(images + at, onDisk_.data() + at, kIndexPageSize) == 0;
        if (at < bytes && !same) continue;
        if (start < at) {
            // Pages beyond what was read are written without originals.
            const std::int64_t known = std::min(at, got) - start;
            if (WriteObserver != nullptr && known > 0) {
                WriteObserver->KnownOriginal(*this, offset + start, onDisk_.data() + start, known);
            }
            WriteRun(offset + start, images + start, at - start);
        }
        start = at + kIndexPageSize;
    }
}

std::int32_t TIndexFile::CachedPages() const {
    std::int32_t count = 0;
    // The total across slots, compared against WriteLockedCachePages in TakeCacheSlot.
    for (const TPageCache& cache : caches_) count += cache.Pages.Count();
    return count;
}

// Drops the slot's pages, dirty ones unwritten, and resets its capacity.
void TIndexFile::DropSlot(std::int32_t slot) { caches_[slot].Pages.Clear(kInitialCacheCapacity); }

void TIndexFile::DropPages(bool withSystemIndex) {
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
        if (SlotInUse(slot, withSystemIndex)) DropSlot(slot);
    }
}

void TIndexFile::TrimPages(bool withSystemIndex) {
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
        if (SlotInUse(slot, withSystemIndex)) caches_[slot].Pages.Trim(kInitialCacheCapacity);
    }
}

}  // namespace vantrel
