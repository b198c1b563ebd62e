#pragma once
// One cached B-tree page of an index file. On disk a page is 4096 bytes: a
// 13-byte header and packed entries (leaves of a compressed index drop
// common prefixes and trailing zero bytes). In memory every entry is
// unpacked to a fixed stride of key size + 12 bytes (key, record number or
// child offset, records below, prefix length, trailing-zero count) so that
// binary search needs no decoding. Positions are 1-based.
//
// Pages belong to their index file, which keeps them in its caches or its
// pool; a cursor operation pins the pages it holds (TPinnedPage).
#include <cstdint>

#include "engine/storage/cache/cache_entry.h"
#include "engine/storage/cache/pinned.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/index/key_comparer.h"

namespace vantrel {

class TIndexFile;

inline constexpr std::int32_t kIndexPageSize = 4096;
inline constexpr std::int32_t kPageHeaderSize = 13;
inline constexpr std::int32_t kPageEntryRoom = kIndexPageSize - kPageHeaderSize;  // 4083

enum TPageType : std::uint8_t {
    ptRootBranch = 0,
    ptBranch = 1,
    ptLeaf = 2,
    ptRootLeaf = 3,
};

class TPage : public TCacheEntry<TPage> {
public:
    explicit TPage(TIndexFile* indexFile) : IndexFile(indexFile) {}
    TPage(const TPage&) = delete;
    TPage& operator=(const TPage&) = delete;
    ~TPage();

    // Takes the index's key size and flags; used when the page is taken for a slot.
    void SetIndexAttributes(std::int32_t slot, const TIndexDescriptor& descriptor);
    // No entries, type 0, links 0, positions 1, neither dirty nor free.
    void Clear();
    // Takes an unscrambled 4096-byte image; with headerOnly the entries are
    // left empty. A damaged image raises 8965 and leaves the page cleared.
    void Load(const std::uint8_t* image, bool headerOnly);
    // Packs the page into a 4096-byte image (to be scrambled by the caller)
    // and clears the dirty flag; 8965 when a compressed leaf does not fit.
    void Store(std::uint8_t* image);

    bool IsLeaf() const { return PageType == ptLeaf || PageType == ptRootLeaf; }
    bool IsRoot() const { return PageType == ptRootBranch || PageType == ptRootLeaf; }
    bool IsCompressedLeaf() const { return IsLeaf() && Compression != kCompressNone; }
    // Entries an uncompressed leaf or a branch can hold; a compressed leaf is
    // bounded by its packed size instead.
    std::int32_t Capacity() const;
    bool Overfull() const;

    // Entry access by position.
    const std::uint8_t* KeyAt(std::int32_t pos) const { return Entry(pos); }
    std::int32_t ValueAt(std::int32_t pos) const;  // record number or child offset
    std::int32_t BelowAt(std::int32_t pos) const;  // 1 in a leaf
    void SetKeyAt(std::int32_t pos, const std::uint8_t* key);
    void SetValueAt(std::int32_t pos, std::int32_t value);
    void SetBelowAt(std::int32_t pos, std::int32_t below);
    // Opens a slot at pos (1..KeyCount+1) holding key, value and records below.
    void InsertAt(std::int32_t pos, const std::uint8_t* key, std::int32_t value, std::int32_t below);
    void DeleteAt(std::int32_t pos);
    // Moves count entries starting at fromPos to dest before its position destPos.
    void MoveEntriesTo(TPage& dest, std::int32_t fromPos, std::int32_t count, std::int32_t destPos);

    std::int32_t RecordsBeforePos(std::int32_t pos) const;
    std::int32_t RecordCount() const;
    // counter += RecordsBeforePos(pos); 8965 when the sum passes the most
    // records a table can hold.
    void AddRecordsBefore(std::int32_t pos, std::int32_t& counter) const;
    // Every change of the entries keeps BytesUsed and the packed forms of a
    // compressed leaf current by repacking only the entries next to the
    // change. This packs them all afresh, as the first change of a loaded
    // page does when its stored forms are not the ones this engine picks.
    void RecomputeBytesUsed();
    // No entries and no bytes used, the rest kept (a page put on the free chain).
    void DropEntries();

    // Leading entries ordered below key over length bytes (0: the key size);
    // with orEqual, those at or below it. A binary search.
    std::int32_t EntriesBelow(const std::uint8_t* key, std::int32_t length, bool orEqual,
                              const TKeyComparer& cmp) const;

    // The page's place in its cache: its offset in the file.
    std::int32_t Position() const { return Offset; }
    // Bytes held for unpacked entries, kept while the page is pooled.
    std::int64_t EntryBufferBytes() const { return entriesCapacity_; }

    TIndexFile* const IndexFile;
    std::int32_t Offset = 0;
    std::uint16_t BytesUsed = 0;
    std::int32_t KeyCount = 0;
    std::int32_t KeySize = 0;
    std::int32_t Slot = 0;
    bool Descending = false;
    bool Unique = false;
    std::uint8_t Compression = kCompressNone;
    std::uint8_t RawHeader[kPageHeaderSize] = {};
    std::int32_t PrevPage = 0;
    std::int32_t NextPage = 0;  // for a free page: the next page of the free chain
    std::uint8_t PageType = ptRootBranch;
    bool Free = false;

private:
    std::int32_t Stride() const { return KeySize + 12; }
    std::uint8_t* Entry(std::int32_t pos) const { return entries_ + static_cast<std::int64_t>(pos - 1) * Stride(); }
    void Reserve(std::int32_t count);
    // 8965 (page cleared) for a branch whose records-below counts are
    // negative or add up past the most records a table can hold.
    void CheckBranchCounts();
    // Bytes before the record-id suffix that trailing-zero counting may touch.
    std::int32_t SuffixStart() const { return Unique ? KeySize : KeySize - 4; }
    std::int32_t PackedEntrySize(std::int32_t pos) const;
    // Gives the entry at pos its packed form against the entry before it;
    // returns its packed size.
    std::int32_t PackEntry(std::int32_t pos);
    // Whether the loaded entry at pos has the form PackEntry would give it,
    // judged from the bytes next to its prefix and trailing zeros alone.
    bool PackedAsOwn(std::int32_t pos) const;
    // Whether the packed forms and bytes used are current, so that a change
    // need repack only its neighbours.
    bool PackingCurrent() const { return packingCurrent_ && IsCompressedLeaf(); }
    void SetPackedBytes(std::int64_t total);
    // After a change the neighbour repacking could not follow.
    void RepackAll();
    [[noreturn]] void Corrupt() const;

    std::uint8_t* entries_ = nullptr;
    std::int64_t entriesCapacity_ = 0;
    bool packingCurrent_ = true;
    std::int64_t packedBytes_ = 0;  // BytesUsed before it is capped at 0xFFFF
};

// A page held for a scope: released on every path out.
using TPinnedPage = TPinned<TPage>;

}  // namespace vantrel
