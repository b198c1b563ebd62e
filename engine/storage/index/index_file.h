#pragma once
// The index file of a table (".IDX"): a 4096-byte header with the 33 index
// descriptor slots, then 4096-byte B-tree pages of every index, mixed. This
// class keeps the header image, adds and removes index descriptors, and keeps
// one page cache per slot with its free-page chain handling; the tree
// algorithms that use the pages are TIndexTree.
//
// Owns: every TPage of its caches and its pool, and the read and write
// buffers. The table link, when set, belongs to the open table.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/cache/entry_cache.h"
#include "engine/storage/index/index_file_header.h"
#include "engine/storage/index/index_table_link.h"
#include "engine/storage/index/page.h"
#include "engine/storage/index/page_stack.h"
#include "engine/storage/table/repair_log.h"
#include "engine/support/files/file_handler.h"

namespace vantrel {

class TDataFile;

class TIndexFile : public TFileHandler {
public:
    static constexpr std::int32_t kInitialCacheCapacity = 15;
    static constexpr std::int32_t kCacheGrowth = 64;
    // Pages of all slots together that a write-locked or rebuilding file
    // keeps before it reuses clean ones (16 MiB of pages on disk).
    static constexpr std::int32_t kWriteLockedCachePages = 4096;
    static constexpr std::int32_t kMaxEndOfPages = 2000000000;

    TIndexFile() = default;
    ~TIndexFile() override;

    // Header and descriptors.
    void Open() override;
    void Close() override;
    // Creates the file and a fresh header image with "Sys Deleted" in slot 31;
    // the header reaches the disk at the next write-back.
    void CreateNew() override;
    void ReadHeader();
    void WriteHeader(bool force);
    // Takes the header from disk when its change counter moved; True then.
    bool HeaderChangedOnDisk();
    // Whether the counter on disk moved, the header image kept as it is.
    bool ChangedOnDisk();
    void BumpChangeCounter();
    // See TDataFile::RestoreChangeCounter.
    void RestoreChangeCounter(std::int32_t value) { header_.ChangeCounter = value; }
    // A dirty page of any index or a changed header waits to be written.
    bool HasUnwrittenChanges() const;
    // Truncates to the header; descriptors stay, every index becomes empty.
    void Empty();
    // The same for indexes about to be rebuilt from the records, without
    // cutting the file: the rebuilt pages mostly come out as the pages on
    // disk are, and a page is written only where its bytes change (so the
    // journal saves no other). The file is cut at the end of pages at the
    // first write-back once the rebuild is over (SetRebuilding).
    void EmptyForRebuild();
    // The checks of a table's first open against the table's fields (12035,
    // else 8961).
    void CheckHeader(const TDataFile& data) const;
    // Keeps each slot whose definition still describes a key of the fields,
    // fixing names and key sizes; removes the others. One log line per fix.
    void RepairHeader(const TDataFile& data, const TRepairLog& log);

    void AddPrimaryIndex(const TIndexDescriptor& descriptor);
    void AddSecondaryIndex(const TIndexDescriptor& descriptor);
    // With shift, the secondary indexes after slot move down one slot and the
    // removed descriptor (with its free pages) goes to the first unused slot.
    void RemoveIndex(std::int32_t slot, bool shift);
    void ClearDescriptor(std::int32_t slot);
    void SetIndexDescriptor(std::int32_t slot, const TIndexDescriptor& descriptor);
    void SetIndexNameAndFields(std::int32_t slot, const TIndexDescriptor& descriptor);
    void GetIndexDescriptor(std::int32_t slot, TIndexDescriptor& buffer) const;
    void GetIndexFieldNumbers(std::int32_t slot, std::int16_t* buffer) const;  // 16 entries
    const TIndexDescriptor& Descriptor(std::int32_t slot) const { return header_.Slots[slot]; }

    std::int32_t RootPage(std::int32_t slot) const { return header_.Slots[slot].RootPage; }
    void SetRootPage(std::int32_t slot, std::int32_t offset);
    // The first free page of the slot, or the end of pages when there is none.
    std::int32_t FreeChainHead(std::int32_t slot) const;
    void SetFreeChainHead(std::int32_t slot, std::int32_t offset);
    std::int32_t EndOfPages() const { return header_.EndOfPages; }
    bool NoPrimaryIndex() const { return header_.NoPrimaryIndex != 0; }
    void SetNoPrimaryIndex(bool value);
    std::int32_t SecondaryCount() const { return header_.SecondaryCount; }
    void SetSecondaryCount(std::int32_t count);
    std::int32_t RecordCount() const { return header_.RecordCount; }
    void SetRecordCount(std::int32_t count);
    void IncRecordCount() { SetRecordCount(header_.RecordCount + 1); }
    void DecRecordCount() { SetRecordCount(header_.RecordCount - 1); }
    std::int32_t ChangeCounter() const { return header_.ChangeCounter; }
    bool HeaderChanged() const { return headerChanged_; }
    const TIndexFileHeader& Header() const { return header_; }

    // Pages. Every page returned is pinned until ReleasePage (or until the
    // TPinnedPage that took it goes).
    // The page at offset for slot; offset = end of pages appends a new page.
    TPage* GetPage(std::int32_t slot, std::int32_t offset, bool fresh);
    void ReleasePage(TPage* page);
    // A cleared page from the slot's free chain, else from the chain of a
    // slot sharing its free pages (ShareFreePages), else appended.
    TPage* NewPage(std::int32_t slot);
    // While a restructure rebuilds indexes, the pages that all of its
    // rebuilt and removed indexes let go are taken before the file grows:
    // a slot whose own chain is empty takes from these slots' chains. Empty
    // to share nothing.
    void ShareFreePages(std::vector<std::int32_t> lenders) { sharedSlots_ = std::move(lenders); }
    // Puts the page at the head of its slot's free chain.
    void FreePage(TPage* page);
    // Writes the dirty, unpinned pages in offset order; True when any was written.
    bool FlushPages();
    void DropPages(bool withSystemIndex);
    // Keeps at most 15 pages per slot, dropping clean, unpinned pages with the
    // highest offsets first; dirty and pinned pages always stay. Under a
    // write lock, and while the indexes are rebuilt, a slot's cache grows
    // instead of reusing clean pages until all slots together hold
    // WriteLockedCachePages.
    void TrimPages(bool withSystemIndex);
    // Set while an exclusively held table rebuilds its emptied indexes from
    // its records (the repair): the caches then grow as under a write lock,
    // because every page made is soon changed again, and writing dirty
    // pages back to make room in a cache of 15 would write each one many
    // times. Past the bound, pages are written back to make room as usual.
    void SetRebuilding(bool rebuilding) { rebuilding_ = rebuilding; }
    bool Rebuilding() const { return rebuilding_; }
    std::int32_t CachedPageCount(std::int32_t slot) const { return caches_[slot].Pages.Count(); }

    // 8965 naming the table.
    [[noreturn]] void RaisePagesCorrupt() const;
    std::string TableName() const;

    // Options, set by the owner before use.
    TIndexTableLink* Link = nullptr;
    bool Encrypted = false;
    std::int32_t WriteLockedCachePages = kWriteLockedCachePages;

    // Counters that nothing reads but diagnostics.
    struct TPageStatistics {
        std::int64_t Hits = 0;
        std::int64_t Reads = 0;
        std::int64_t PagesRead = 0;
        std::int64_t WriteRuns = 0;
    } Statistics;

private:
    struct TPageCache {
        explicit TPageCache(TPageStack& pool) : Pages(pool, kInitialCacheCapacity) {}
        // The offsets are mirrored: a search touches no page.
        TEntryCache<TPage, &TPage::Position, TPageStack, true> Pages;
        // At least the clean pages held: raised wherever a cached page turns
        // clean (read, written back, reused from the free chain), so that a
        // long transaction's cache, found all dirty, is not walked again
        // before a page may have turned clean.
        std::int32_t MaybeClean = 0;
    };

    void CheckSlot(std::int32_t slot) const;
    void SetChanged() { headerChanged_ = true; }
    void ReadImage(std::int64_t offset, std::uint8_t* buffer, std::int32_t length, bool allowShort);
    void CheckKeyFields(const TIndexDescriptor& descriptor, const std::string& indexName) const;
    void StoreDefinition(std::int32_t slot, const TIndexDescriptor& descriptor);
    template <std::size_t... Slot>
    static std::array<TPageCache, sizeof...(Slot)> MakePageCaches(TPageStack& pool, std::index_sequence<Slot...>) {
        return {{TPageCache((static_cast<void>(Slot), pool))...}};
    }
    TPage* TakeCacheSlot(std::int32_t slot, std::int32_t offset);
    bool WriteLocked() const { return Link != nullptr && Link->WriteLocked(); }
    // Slots whose pages the flush and drop work on.
    bool SlotInUse(std::int32_t slot, bool withSystemIndex) const;
    std::int32_t CachedPages() const;
    bool FlushSlots(std::int32_t firstSlot, std::int32_t lastSlot, bool withSystemIndex);
    void DropSlot(std::int32_t slot);
    void WritePage(TPage* page, std::uint8_t* image);
    // Writes `bytes` of page images at offset; below keptEnd_ only the
    // pages whose bytes differ from the file's.
    void WritePages(std::int64_t offset, const std::uint8_t* images, std::int64_t bytes);
    // Writes count bytes at offset; a write of nothing cuts the file there.
    void WriteRun(std::int64_t offset, const std::uint8_t* bytes, std::int64_t count);
    // The first page of a free chain, checked to be free, and the next one.
    std::int32_t ChainSuccessor(TPage* head) const;

    TIndexFileHeader header_{};
    bool headerChanged_ = false;
    bool rebuilding_ = false;
    // Since EmptyForRebuild, the end of the pages the file held then; 0
    // otherwise.
    std::int64_t keptEnd_ = 0;
    std::vector<std::uint8_t> onDisk_;
    std::vector<std::int32_t> sharedSlots_;
    // The pool before the caches: a cache gives its pages back to it as it goes.
    TPageStack pool_;
    std::array<TPageCache, kIndexSlotCount> caches_ =
        MakePageCaches(pool_, std::make_index_sequence<kIndexSlotCount>());
    std::uint8_t* readBuffer_ = nullptr;
    std::int64_t readCapacity_ = 0;
    std::uint8_t* writeBuffer_ = nullptr;
    std::int64_t writeCapacity_ = 0;
};

// An index file rebuilding its indexes for a scope (TIndexFile::SetRebuilding).
class TIndexRebuildScope {
public:
    explicit TIndexRebuildScope(TIndexFile& file) : file_(file), outer_(file.Rebuilding()) {
        file_.SetRebuilding(true);
    }
    ~TIndexRebuildScope() { file_.SetRebuilding(outer_); }
    TIndexRebuildScope(const TIndexRebuildScope&) = delete;
    TIndexRebuildScope& operator=(const TIndexRebuildScope&) = delete;

private:
    TIndexFile& file_;
    const bool outer_;
};

}  // namespace vantrel
