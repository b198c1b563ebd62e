/*
 * Holds one index page in memory and converts it to and from its 4096-byte image. Load checks the
 * header and counts, unpacks each entry into a fixed-stride slot (rebuilding a compressed leaf's
 * keys from their predecessors) and, on damage, clears the page and raises through Corrupt. Store
 * packs the slots back. Edits shift slots within one buffer or between two pages. While a
 * compressed leaf's forms are current, edits adjust packedBytes_ by repacking only entries whose
 * predecessor changed; otherwise they repack all. Load reads KeySize and Compression, so
 * SetIndexAttributes must come first.
 */
#include "engine/storage/index/page.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "engine/storage/table/data_file.h"
#include "engine/storage/index/index_file.h"
#include "engine/support/core/byte_fields.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/text/key_encoding.h"

namespace vantrel {

namespace {

// Entry buffers grow in blocks and are never shrunk; pages go back to the
// pool with theirs. One block holds every entry an uncompressed page can
// have before it splits (at most 7,605 bytes), so such a page takes its
// buffer once; a compressed leaf's buffer at least doubles each time it
// grows, so that filling it moves its entries about once, not once for
// every few dozen keys.
constexpr std::int64_t kEntryBlock = 8192;

// Zero bytes at the end of p[0..count).
std::int32_t TrailingZeros(const std::uint8_t* p, std::int32_t count) {
    // Counts from the end; the word loop returns at the first word holding a nonzero byte, so the
    // byte loop below only finishes a tail shorter than eight bytes.
    std::int32_t n = 0;
    // Eight bytes at a time: a key's last text field is mostly zeros.
    for (; n + 8 <= count; n += 8) {
        std::uint64_t word;
        // The eight bytes ending n bytes before the end.
        std::memcpy(&word, p + count - n - 8, 8);
        if (word == 0) continue;
        // On a little-endian machine the last byte in memory is the word's most significant, so
        // leading zero bits count trailing zero bytes: last three bytes zero and the fifth 0x41
        // give 24 + 1 = 25 bits, 25 / 8 = 3.
        if constexpr (std::endian::native == std::endian::little) return n + std::countl_zero(word) / 8;
        // On a big-endian machine the last byte is least significant, so trailing zero bits count
        // instead.
        return n + std::countr_zero(word) / 8;
    }
    while (n < count && p[count - 1 - n] == 0) ++n;
    return n;
}

}  // namespace

// The buffer comes from realloc in Reserve; free of a never-grown null buffer does nothing.
TPage::~TPage() { std::free(entries_); }

// Declared noreturn, so a caller that clears the page before this leaves it cleared and never goes
// on.
void TPage::Corrupt() const { IndexFile->RaisePagesCorrupt(); }

void TPage::SetIndexAttributes(std::int32_t slot, const TIndexDescriptor& descriptor) {
    Slot = slot;
    KeySize = descriptor.KeySize;
    Descending = descriptor.Descending != 0;
    Unique = descriptor.Unique != 0;
    Compression = descriptor.Compression;
}

// Keeps the entry buffer and the index attributes, so the page can be reloaded without
// reallocating.
void TPage::Clear() {
    DropEntries();
    PrevPage = 0;
    NextPage = 0;
    PageType = ptRootBranch;
    Free = false;
    Dirty = false;
    std::memset(RawHeader, 0, sizeof RawHeader);
}

void TPage::DropEntries() {
    KeyCount = 0;
    BytesUsed = 0;
    packedBytes_ = 0;
    // With no entries the packed total of zero is exact.
    packingCurrent_ = true;
}

// Not zero-filled: every entry is written whole (loaded, inserted or moved
// in) before it is read, and a page taken for each miss of a large cache
// would otherwise clear its buffer for nothing.
void TPage::Reserve(std::int32_t count) {
    // At least one slot's room. With KeySize 20 (stride 32) and count 101: 3,232 bytes; from
    // capacity 0 that rounds up to one 8,192-byte block, and a later need past it asks for at
    // least 16,384.
    const std::int64_t size = static_cast<std::int64_t>(std::max(count, 1)) * Stride();
    if (size <= entriesCapacity_) return;
    const std::int64_t wanted = std::max(size, 2 * entriesCapacity_);
    const std::int64_t rounded = (wanted + kEntryBlock - 1) / kEntryBlock * kEntryBlock;
    void* grown = std::realloc(entries_, static_cast<std::size_t>(rounded));
    // On failure realloc leaves the old buffer in place, so entries_ and entriesCapacity_ still
    // match.
    if (grown == nullptr) RaiseEngineError(err::OutOfMemory);
    entries_ = static_cast<std::uint8_t*>(grown);
    entriesCapacity_ = rounded;
}

std::int32_t TPage::Capacity() const {
    // The divisors are two bytes above the stored entry sizes (key + 4 in a leaf, key + 8 in a
    // branch), so a page at Capacity always fits its room: KeySize 10 gives 4083 / 16 = 255 leaf
    // entries and 4083 / 20 = 204 branch entries.
    return IsLeaf() ? kPageEntryRoom / (KeySize + 6) : kPageEntryRoom / (KeySize + 10);
}

bool TPage::Overfull() const {
    // BytesUsed is capped at 0xFFFF, well above 4083, so the cap never hides an overfull leaf.
    if (IsCompressedLeaf()) return BytesUsed > kPageEntryRoom;
    return KeyCount > Capacity();
}

// Header: type at byte 0, entry count at 1, previous page at 3, next page at 7, bytes used at 11.
void TPage::Load(const std::uint8_t* image, bool headerOnly) {
    Clear();
    std::memcpy(RawHeader, image, kPageHeaderSize);
    PageType = image[0];
    const std::int32_t count = LoadUInt16(image + 1);
    PrevPage = LoadInt32(image + 3);
    NextPage = LoadInt32(image + 7);
    const std::uint16_t bytesUsed = LoadUInt16(image + 11);
    KeyCount = count;
    // Type and links are kept; the count is read but no entries are unpacked.
    if (headerOnly) {
        KeyCount = 0;
        return;
    }
    // Checked before KeySize sizes any buffer or copy.
    if (PageType > ptRootLeaf || KeySize < 1 || KeySize > kMaxKeySize) {
        Clear();
        Corrupt();
    }
    const std::uint8_t* p = image + kPageHeaderSize;
    const std::uint8_t* const end = p + kPageEntryRoom;
    if (!IsCompressedLeaf()) {
        // Keeps the copy loop inside the page's entry room, since Capacity divides by more than
        // each stored entry takes.
        if (count > Capacity()) {
            Clear();
            Corrupt();
        }
        Reserve(count + 1);
        const std::int32_t stored = KeySize + (IsLeaf() ? 4 : 8);
        for (std::int32_t i = 1; i <= count; ++i, p += stored) {
            std::uint8_t* e = Entry(i);
            // Slots are zeroed first so that prefix and trailing fields read 0; a leaf's
            // records-below field is then set to 1, and a branch's comes from its stored eight
            // bytes after the key.
            std::memset(e, 0, Stride());
            std::memcpy(e, p, stored);
            if (IsLeaf()) StoreInt32(e + KeySize + 4, 1);
        }
        if (!IsLeaf()) CheckBranchCounts();
        // Forms are tracked for compressed leaves only; a nonempty uncompressed page starts marked
        // not current, as RepackAll leaves it.
        packingCurrent_ = KeyCount == 0;
        return;
    }
    // Compressed leaf: rebuild each key from the previous one. An entry takes
    // at least 6 packed bytes.
    const std::int32_t k = KeySize;
    const std::int32_t suffix = SuffixStart();
    // 4083 / 6 = 680 entries at most.
    if (count > kPageEntryRoom / 6 || bytesUsed > kPageEntryRoom) {
        Clear();
        Corrupt();
    }
    Reserve(count + 1);
    for (std::int32_t i = 1; i <= count; ++i) {
        std::int32_t prefix = 0, trailing = 0;
        // Entry header per compression: a 2-byte prefix length, a 2-byte trailing-zero count, or
        // otherwise one byte of each. With fewer than two bytes left both stay 0, and the length
        // check below then fails.
        switch (Compression) {
            case kCompressDuplicates:
                if (end - p < 2) break;
                prefix = LoadUInt16(p);
                p += 2;
                break;
            case kCompressTrailing:
                if (end - p < 2) break;
                trailing = LoadUInt16(p);
                p += 2;
                break;
            default:
                if (end - p < 2) break;
                prefix = p[0];
                trailing = p[1];
                p += 2;
                break;
        }
        // The first entry has no predecessor, so any stored prefix is ignored.
        if (i == 1) prefix = 0;
        const std::int32_t middle = k - prefix - trailing;
        // The stored middle must not be negative, the copied prefix must end before the zeroed
        // run, and the image must still hold the middle and the 4-byte value.
        if (middle < 0 || (trailing > 0 && prefix > suffix - trailing) || end - p < middle + 4) {
            Clear();
            Corrupt();
        }
        std::uint8_t* e = Entry(i);
        std::memset(e, 0, Stride());
        // Entry i - 1 is already rebuilt, so its leading bytes are the shared prefix.
        if (prefix > 0) std::memcpy(e, Entry(i - 1), prefix);
        if (trailing == 0) {
            std::memcpy(e + prefix, p, middle);
        } else {
            // The zeros sit just before the suffix: with KeySize 24 and a non-unique index, suffix
            // is 20; prefix 3 and trailing 10 give a middle of 11, of which 7 bytes fill 3..9 and
            // 4 fill 20..23, leaving 10..19 zero from the memset.
            const std::int32_t head = suffix - trailing - prefix;
            std::memcpy(e + prefix, p, head);
            std::memcpy(e + suffix, p + head, k - suffix);
        }
        p += middle;
        // Value, a records-below count of 1, and the prefix and trailing lengths as read.
        std::memcpy(e + k, p, 4);
        p += 4;
        StoreInt32(e + k + 4, 1);
        StoreUInt16(e + k + 8, static_cast<std::uint16_t>(prefix));
        StoreUInt16(e + k + 10, static_cast<std::uint16_t>(trailing));
    }
    // The bytes consumed must match the header's bytes used exactly.
    if (p - (image + kPageHeaderSize) != bytesUsed) {
        Clear();
        Corrupt();
    }
    BytesUsed = bytesUsed;
    packedBytes_ = bytesUsed;
    packingCurrent_ = true;
    // Stops at the first entry whose stored form differs from the one PackEntry would give; the
    // first edit then repacks the whole page.
    for (std::int32_t i = 1; i <= count && packingCurrent_; ++i) packingCurrent_ = PackedAsOwn(i);
}

bool TPage::PackedAsOwn(std::int32_t pos) const {
    const std::int32_t k = KeySize;
    const std::int32_t suffix = SuffixStart();
    const std::uint8_t* e = Entry(pos);
    const std::int32_t prefix = LoadUInt16(e + k + 8);
    const std::int32_t trailing = LoadUInt16(e + k + 10);
    // Any other compression value never counts as current.
    if (Compression != kCompressDuplicates && Compression != kCompressTrailing && Compression != kCompressBoth)
        return false;
    // Decoding copied the prefix from the entry before and zeroed the
    // trailing bytes, so only the bytes next to them can make either longer.
    if (Compression == kCompressTrailing || pos == 1) {
        // These forms take no prefix.
        if (prefix != 0) return false;
    } else if (prefix != k && e[prefix] == Entry(pos - 1)[prefix] && !(Compression == kCompressBoth && prefix == 255)) {
        // The prefix could have been one longer, unless Both mode had already capped it at 255.
        return false;
    }
    // The zero run must cover the whole span or stop at a nonzero byte; decoding already zeroed
    // the run itself.
    if (Compression == kCompressTrailing) return trailing == suffix || e[suffix - trailing - 1] != 0;
    // Both mode counts zeros only when at least 1 (unique) or 5 bytes follow the prefix, and caps
    // the count at 255.
    if (Compression == kCompressBoth && k - prefix >= (Unique ? 1 : 5))
        return trailing == 255 || trailing == suffix - prefix || e[suffix - trailing - 1] != 0;
    // Duplicates mode, and Both below that threshold, store no zero run.
    return trailing == 0;
}

void TPage::Store(std::uint8_t* image) {
    // Bytes past the last entry are written as zeros.
    std::memset(image, 0, kIndexPageSize);
    // A free page is written with its header and no entries.
    const std::int32_t count = Free ? 0 : KeyCount;
    // For an uncompressed page this sets BytesUsed to 0, which is what its header then stores.
    if (!Free && !PackingCurrent()) RecomputeBytesUsed();
    // Unlike in Load, the page is not cleared before raising.
    if (!Free && (IsCompressedLeaf() ? BytesUsed > kPageEntryRoom : KeyCount > Capacity())) Corrupt();
    image[0] = PageType;
    StoreUInt16(image + 1, static_cast<std::uint16_t>(count));
    StoreInt32(image + 3, PrevPage);
    StoreInt32(image + 7, NextPage);
    StoreUInt16(image + 11, BytesUsed);
    std::uint8_t* p = image + kPageHeaderSize;
    const std::int32_t k = KeySize;
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::uint8_t* e = Entry(i);
        if (!IsCompressedLeaf()) {
            const std::int32_t stored = k + (IsLeaf() ? 4 : 8);
            std::memcpy(p, e, stored);
            p += stored;
            continue;
        }
        const std::int32_t prefix = LoadUInt16(e + k + 8);
        const std::int32_t trailing = LoadUInt16(e + k + 10);
        switch (Compression) {
            case kCompressDuplicates:
                StoreUInt16(p, static_cast<std::uint16_t>(prefix));
                break;
            case kCompressTrailing:
                StoreUInt16(p, static_cast<std::uint16_t>(trailing));
                break;
            default:
                p[0] = static_cast<std::uint8_t>(prefix);
                p[1] = static_cast<std::uint8_t>(trailing);
                break;
        }
        p += 2;
        // The same layout Load reads: header, the bytes between prefix and zero run, the suffix,
        // then the 4-byte value.
        if (trailing == 0) {
            std::memcpy(p, e + prefix, k - prefix);
        } else {
            const std::int32_t suffix = SuffixStart();
            std::memcpy(p, e + prefix, suffix - trailing - prefix);
            std::memcpy(p + (suffix - trailing - prefix), e + suffix, k - suffix);
        }
        p += k - prefix - trailing;
        std::memcpy(p, e + k, 4);
        p += 4;
    }
    // RawHeader now matches the image just written.
    std::memcpy(RawHeader, image, kPageHeaderSize);
    Dirty = false;
}

std::int32_t TPage::PackedEntrySize(std::int32_t pos) const {
    const std::uint8_t* e = Entry(pos);
    // Header, kept key bytes and value: KeySize 24, prefix 3 and trailing 10 give 2 + 11 + 4 = 17.
    // It reads the stored fields, so they must come from PackEntry or Load.
    return 2 + KeySize - LoadUInt16(e + KeySize + 8) - LoadUInt16(e + KeySize + 10) + 4;
}

std::int32_t TPage::PackEntry(std::int32_t pos) {
    const std::int32_t k = KeySize;
    const std::int32_t suffix = SuffixStart();
    std::uint8_t* e = Entry(pos);
    std::int32_t prefix = 0, trailing = 0;
    // The prefix is measured against the predecessor's key bytes, not its packed form.
    if (Compression != kCompressTrailing && pos > 1) prefix = CommonPrefixLength(Entry(pos - 1), e, k);
    // Both mode keeps each length in one byte.
    if (Compression == kCompressBoth) prefix = std::min(prefix, 255);
    if (Compression == kCompressTrailing) {
        // In trailing mode zeros are counted over bytes 0..suffix-1; in Both mode only past the
        // prefix, so prefix and zero run never overlap, as Load requires.
        trailing = TrailingZeros(e, suffix);
    } else if (Compression == kCompressBoth && k - prefix >= (Unique ? 1 : 5)) {
        trailing = std::min(TrailingZeros(e + prefix, suffix - prefix), 255);
    }
    StoreUInt16(e + k + 8, static_cast<std::uint16_t>(prefix));
    StoreUInt16(e + k + 10, static_cast<std::uint16_t>(trailing));
    return PackedEntrySize(pos);
}

void TPage::SetPackedBytes(std::int64_t total) {
    packedBytes_ = total;
    // packedBytes_ keeps the exact total for the neighbour arithmetic; the cap keeps BytesUsed
    // from wrapping when a leaf has grown far past 4083.
    BytesUsed = static_cast<std::uint16_t>(std::min<std::int64_t>(total, 0xFFFF));
}

void TPage::RecomputeBytesUsed() {
    if (!IsCompressedLeaf()) {
        BytesUsed = 0;
        return;
    }
    std::int64_t total = 0;
    for (std::int32_t i = 1; i <= KeyCount; ++i) total += PackEntry(i);
    SetPackedBytes(total);
    packingCurrent_ = true;
}

void TPage::RepackAll() {
    if (IsCompressedLeaf()) {
        RecomputeBytesUsed();
    } else {
        // A later edit of this page then repacks it all again.
        packingCurrent_ = false;  // forms are kept for compressed leaves only
    }
}

std::int32_t TPage::ValueAt(std::int32_t pos) const { return LoadInt32(Entry(pos) + KeySize); }

std::int32_t TPage::BelowAt(std::int32_t pos) const {
    // Leaves report 1 whatever their slot holds.
    return IsLeaf() ? 1 : LoadInt32(Entry(pos) + KeySize + 4);
}

void TPage::SetKeyAt(std::int32_t pos, const std::uint8_t* key) {
    const bool current = PackingCurrent();
    std::int64_t total = packedBytes_;
    // Changing this key changes its own form and that of the entry after it, which is packed
    // against it; both old sizes come off.
    if (current) total -= PackedEntrySize(pos) + (pos < KeyCount ? PackedEntrySize(pos + 1) : 0);
    // memmove allows key to lie in this page's own buffer.
    std::memmove(Entry(pos), key, KeySize);
    Dirty = true;
    if (!current) return RepackAll();
    // E.g. old sizes 17 + 20 off a total of 500, new 15 + 22 on: 500 again.
    total += PackEntry(pos) + (pos < KeyCount ? PackEntry(pos + 1) : 0);
    SetPackedBytes(total);
}

// The value is not packed against neighbours, so the packed size does not change.
void TPage::SetValueAt(std::int32_t pos, std::int32_t value) {
    StoreInt32(Entry(pos) + KeySize, value);
    Dirty = true;
}

void TPage::SetBelowAt(std::int32_t pos, std::int32_t below) {
    // Leaves keep no records-below counts, so the call is ignored.
    if (IsLeaf()) return;
    StoreInt32(Entry(pos) + KeySize + 4, below);
    Dirty = true;
}

void TPage::InsertAt(std::int32_t pos, const std::uint8_t* key, std::int32_t value, std::int32_t below) {
    const bool current = PackingCurrent();
    // The entry at pos moves up and gets the new one as its predecessor.
    std::int64_t total = packedBytes_;
    // The entry now at pos moves to pos + 1 and gets the new one as its predecessor; its old size
    // comes off.
    if (current && pos <= KeyCount) total -= PackedEntrySize(pos);
    Reserve(KeyCount + 2);
    std::uint8_t* e = Entry(pos);
    std::memmove(e + Stride(), e, static_cast<std::size_t>(KeyCount - pos + 1) * Stride());
    std::memset(e, 0, Stride());
    std::memcpy(e, key, KeySize);
    StoreInt32(e + KeySize, value);
    // A leaf entry always counts one record, whatever below was passed.
    StoreInt32(e + KeySize + 4, IsLeaf() ? 1 : below);
    ++KeyCount;
    Dirty = true;
    if (!current) return RepackAll();
    // KeyCount has already grown, so pos < KeyCount means the shifted entry exists and is repacked
    // against the new key.
    total += PackEntry(pos) + (pos < KeyCount ? PackEntry(pos + 1) : 0);
    SetPackedBytes(total);
}

void TPage::DeleteAt(std::int32_t pos) {
    const bool current = PackingCurrent();
    std::int64_t total = packedBytes_;
    // The deleted entry's size and its successor's come off; the successor moves into pos with a
    // new predecessor.
    if (current) total -= PackedEntrySize(pos) + (pos < KeyCount ? PackedEntrySize(pos + 1) : 0);
    std::uint8_t* e = Entry(pos);
    std::memmove(e, e + Stride(), static_cast<std::size_t>(KeyCount - pos) * Stride());
    --KeyCount;
    Dirty = true;
    if (!current) return RepackAll();
    // Only when an entry followed the deleted one.
    if (pos <= KeyCount) total += PackEntry(pos);
    SetPackedBytes(total);
}

void TPage::MoveEntriesTo(TPage& dest, std::int32_t fromPos, std::int32_t count, std::int32_t destPos) {
    if (count <= 0) return;
    // Entries inside the moved run keep their forms; the first moved one
    // and the ones after each gap get new predecessors.
    const bool current = PackingCurrent() && dest.PackingCurrent() && KeySize == dest.KeySize &&
                         Compression == dest.Compression && Unique == dest.Unique;
    std::int64_t moved = 0, total = packedBytes_, destTotal = dest.packedBytes_;
    if (current) {
        // The moved run's sizes leave the source; the entry after the run loses its predecessor,
        // so it is subtracted too.
        for (std::int32_t i = fromPos; i < fromPos + count; ++i) moved += PackedEntrySize(i);
        total -= moved + (fromPos + count <= KeyCount ? PackedEntrySize(fromPos + count) : 0);
        // The destination gains the run, less the first moved entry's old size and the old size of
        // the entry at destPos, as both get new predecessors.
        destTotal += moved - PackedEntrySize(fromPos) - (destPos <= dest.KeyCount ? dest.PackedEntrySize(destPos) : 0);
    }
    // Only dest's buffer may move here, so d is taken afterwards; dest must be another page, since
    // the run is copied with memcpy between two buffers.
    dest.Reserve(dest.KeyCount + count + 1);
    std::uint8_t* d = dest.Entry(destPos);
    std::memmove(d + static_cast<std::int64_t>(count) * Stride(), d,
                 static_cast<std::size_t>(dest.KeyCount - destPos + 1) * Stride());
    std::memcpy(d, Entry(fromPos), static_cast<std::size_t>(count) * Stride());
    dest.KeyCount += count;
    std::uint8_t* s = Entry(fromPos);
    std::memmove(s, s + static_cast<std::int64_t>(count) * Stride(),
                 static_cast<std::size_t>(KeyCount - fromPos - count + 1) * Stride());
    KeyCount -= count;
    Dirty = true;
    dest.Dirty = true;
    if (!current) {
        RepackAll();
        dest.RepackAll();
        return;
    }
    // The entry that followed the run now sits at fromPos.
    if (fromPos <= KeyCount) total += PackEntry(fromPos);
    SetPackedBytes(total);
    // destPos holds the first moved entry and destPos + count the entry that was at destPos.
    destTotal += dest.PackEntry(destPos) + (destPos + count <= dest.KeyCount ? dest.PackEntry(destPos + count) : 0);
    dest.SetPackedBytes(destTotal);
}

std::int32_t TPage::RecordsBeforePos(std::int32_t pos) const {
    // Each leaf entry is one record: pos 1 gives 0, pos 4 gives 3.
    if (IsLeaf()) return std::max(pos - 1, 0);
    std::int32_t sum = 0;
    // A branch sums its entries' records-below counts: counts 5, 7 and 2 give 12 before position
    // 3.
    for (std::int32_t i = 1; i < pos && i <= KeyCount; ++i) sum += BelowAt(i);
    return sum;
}

std::int32_t TPage::RecordCount() const { return IsLeaf() ? KeyCount : RecordsBeforePos(KeyCount + 1); }

void TPage::CheckBranchCounts() {
    // The counts of a damaged page (a leaf taken for a branch) may be
    // anything; no index holds more entries than a table holds records, so
    // sums of sane counts never overflow.
    std::int64_t total = 0;
    for (std::int32_t i = 1; i <= KeyCount; ++i) {
        const std::int32_t below = BelowAt(i);
        total += below;
        // The 64-bit running total is checked after each entry, so the first negative count or the
        // first sum past kMaxRecords raises.
        if (below < 0 || total > kMaxRecords) {
            Clear();
            Corrupt();
        }
    }
}

void TPage::AddRecordsBefore(std::int32_t pos, std::int32_t& counter) const {
    // Pages that disagree about their counts could add up past any rank.
    const std::int64_t sum = std::int64_t{counter} + RecordsBeforePos(pos);
    if (sum > kMaxRecords) Corrupt();
    counter = static_cast<std::int32_t>(sum);
}

std::int32_t TPage::EntriesBelow(const std::uint8_t* key, std::int32_t length, bool orEqual,
                                 const TKeyComparer& cmp) const {
    // A length below the key size compares leading bytes only, for a search on part of a key.
    const std::int32_t width = length > 0 ? length : KeySize;
    std::int32_t lo = 0;
    std::int32_t hi = KeyCount;
    while (lo < hi) {
        // Rounding mid up lets lo = mid always move; entries 1..lo stay below the key and entries
        // past hi do not. Keys 10, 20, 30 searched for 20 give 1, or 2 with orEqual.
        const std::int32_t mid = lo + (hi - lo + 1) / 2;
        const int c = cmp.Compare(Entry(mid), key, width);
        if (c < 0 || (orEqual && c == 0)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

}  // namespace vantrel
