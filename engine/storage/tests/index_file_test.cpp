/*
 * Checks the index file's on-disk header layout, its index definition rules, slot removal and
 * reuse, emptying, encryption and change tracking. Each check writes through TIndexFile and then
 * either reads the raw bytes back from disk or inspects the trees with CheckIndexFile and
 * FreeChain. Each fixture case starts from CreateNew on comic.IDX in the library test directory,
 * with a test table link attached. Int32At and Int16At read native-endian integers at fixed header
 * offsets, and Definition builds the descriptors passed to the add calls.
 */
#include "engine/storage/index/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/index/index_key.h"
#include "engine/storage/index/index_tree.h"
#include "engine/support/tests/library_fixture.h"
#include "index_checker.h"
#include "index_test_link.h"

namespace vantrel {
namespace {

using testing_support::CheckIndexFile;
using testing_support::FreeChain;

// Copies the four bytes with memcpy instead of casting a pointer, so odd offsets such as 9 or 3974
// are read without a misaligned access; the caller must keep at + 4 within b.
std::int32_t Int32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Two-byte counterpart of Int32At, needed at odd offsets such as sys + 31.
std::int16_t Int16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::int16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Starts from a zero-initialised descriptor. FieldCount keeps the full number of fields even past
// 16, while only the first 16 numbers are copied. This lets the 17-field cases in DefinitionErrors
// reach the limit check without writing past FieldNumbers.
TIndexDescriptor Definition(const std::string& name, std::vector<std::int16_t> fields, std::int16_t keySize) {
    TIndexDescriptor d{};
    d.Name.Set(name);
    d.KeySize = keySize;
    d.FieldCount = static_cast<std::uint8_t>(fields.size());
    for (std::size_t i = 0; i < fields.size() && i < 16; ++i) d.FieldNumbers[i] = fields[i];
    return d;
}

// file_.Link points at link_, whose BlobFields the definition checks in DefinitionErrors depend
// on.
class IndexFileTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        file_.SetFileName(dir_.Path("comic.IDX"));
        file_.Link = &link_;
    }
    // Reads the whole file straight from disk, so it shows only what TIndexFile has actually
    // written, not its cached header or pages.
    std::vector<std::uint8_t> Bytes() {
        std::ifstream in(dir_.Path("comic.IDX"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string SlotName(std::int32_t slot) { return file_.Descriptor(slot).Name.Get(); }
    // Puts `keys` integer keys into the slot's tree through the shared helper; removing 300 of the
    // 600 Sys Deleted keys later leaves a count of 300.
    void Fill(std::int32_t slot, std::int32_t keys) { testing_support::AddIntegerKeys(file_, slot, 0, keys); }

    testing_support::TTestTableLink link_;
    TIndexFile file_;
};

// After CreateNew alone the file is still empty. The first WriteHeader writes one 4096-byte header
// whose only nonzero bytes are the first 14, slot 31's 33-byte descriptor and the flag at 3979. It
// then leaves HeaderChanged false.
TEST_F(IndexFileTest, ANewFileIsOneHeaderWithSysDeletedInSlot31) {
    file_.CreateNew();
    EXPECT_EQ(Bytes().size(), 0u);  // nothing written before the write-back
    file_.WriteHeader(false);
    const auto b = Bytes();
    ASSERT_EQ(b.size(), 4096u);
    EXPECT_EQ(Int32At(b, 0), 1);     // change counter
    EXPECT_EQ(b[8], 4);              // version
    EXPECT_EQ(Int32At(b, 9), 4096);  // end of pages
    EXPECT_EQ(b[13], 0);             // secondary count
    // Descriptors are 120 bytes each, starting at offset 14, so slot 31 begins at 14 + 3720 =
    // 3734.
    const std::size_t sys = 14 + 31 * 120;
    // A count byte of 11 followed by the eleven characters of the name.
    EXPECT_EQ(std::string(b.begin() + sys, b.begin() + sys + 12), std::string("\x0bSys Deleted"));
    EXPECT_EQ(Int16At(b, sys + 31), 5);  // key size
    EXPECT_EQ(b[3979], 1);               // the header-changed flag as it stood
    // Every other byte is zero.
    std::vector<std::uint8_t> expected(4096, 0);
    std::memcpy(expected.data(), b.data(), 14);
    std::memcpy(expected.data() + sys, b.data() + sys, 33);
    expected[3979] = 1;
    EXPECT_EQ(b, expected);
    EXPECT_FALSE(file_.HeaderChanged());
}

// Adds one primary and one secondary index and checks each field at its byte offset in the
// 120-byte descriptors, plus the record count at 3974. It then reopens the file and reads the same
// values back.
TEST_F(IndexFileTest, DescriptorsLandAtTheirOffsets) {
    file_.CreateNew();
    const std::int32_t intSize[] = {4};
    // For one four-byte field, the non-unique key size is four bytes larger than the unique one.
    EXPECT_EQ(IndexKeySize(intSize, false), 9);
    EXPECT_EQ(IndexKeySize(intSize, true), 5);

    // The primary's name and Unique value are not kept: the header shows an empty name and a
    // unique byte of 1.
    TIndexDescriptor primary = Definition("ignored", {3, 1}, 14);
    primary.FieldDescending[1] = 1;
    primary.Unique = 0;  // forced
    file_.AddPrimaryIndex(primary);
    TIndexDescriptor byTitle = Definition("ByTitle", {2}, 40);
    byTitle.Descending = 1;
    byTitle.CaseInsensitive = 1;
    byTitle.Compression = kCompressBoth;
    byTitle.FieldDescending[0] = 1;
    byTitle.RebuildMark = 1;  // never stored
    file_.AddSecondaryIndex(byTitle);
    file_.SetRecordCount(77);
    file_.WriteHeader(false);

    const auto b = Bytes();
    EXPECT_EQ(b[13], 1);
    EXPECT_EQ(Int32At(b, 3974), 77);
    EXPECT_EQ(b[3978], 0);
    const std::size_t p = 14;
    EXPECT_EQ(b[p], 0);  // no name
    EXPECT_EQ(Int16At(b, p + 31), 14);
    EXPECT_EQ(b[p + 35], 1);  // unique
    EXPECT_EQ(b[p + 37], 2);  // field count
    // FieldDescending[1] is stored at p + 39; the field numbers start at p + 54, two bytes each,
    // in the order given (3, then 1).
    EXPECT_EQ(b[p + 38 + 1], 1);
    EXPECT_EQ(Int16At(b, p + 54), 3);
    EXPECT_EQ(Int16At(b, p + 56), 1);
    const std::size_t s = 14 + 120;
    EXPECT_EQ(std::string(b.begin() + s, b.begin() + s + 8), std::string("\x07" "ByTitle"));
    EXPECT_EQ(Int16At(b, s + 31), 40);
    EXPECT_EQ(b[s + 33], 1);  // descending
    EXPECT_EQ(b[s + 34], 1);  // case-insensitive
    EXPECT_EQ(b[s + 35], 0);
    EXPECT_EQ(b[s + 36], 3);  // compression
    EXPECT_EQ(b[s + 37], 1);
    EXPECT_EQ(b[s + 38], 1);
    EXPECT_EQ(Int16At(b, s + 54), 2);
    // A newly added index has no root page yet.
    EXPECT_EQ(Int32At(b, s + 86), 0);  // root
    EXPECT_EQ(b[s + 94], 0);           // rebuild mark

    // The file reads back as written.
    file_.Close();
    // Open reads the header back from disk, so the checks below see the stored values rather than
    // the ones held in memory.
    file_.Open();
    EXPECT_EQ(SlotName(1), "ByTitle");
    EXPECT_EQ(file_.RecordCount(), 77);
    std::int16_t numbers[16];
    file_.GetIndexFieldNumbers(0, numbers);
    EXPECT_EQ(numbers[0], 3);
    EXPECT_EQ(numbers[1], 1);
}

// Only bytes 0 and 5 to 8 of each record prefix reach the keys; byte 1 (7 or 9) appears in
// neither. The record id follows the leading byte with its top bit flipped: 256 becomes 80 00 01
// 00 and -1 becomes 7F FF FF FF, so the keys compare bytewise in signed order.
TEST(IndexKeyTest, AutoIncrementAndSysDeletedKeysComeFromTheRecordPrefix) {
    // Deleted flag, own number, record id 256 (its low byte, byte 5, is 0).
    const std::uint8_t live[9] = {0, 7, 0, 0, 0, 0x00, 0x01, 0x00, 0x00};
    const std::uint8_t deleted[9] = {1, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint8_t key[5];
    BuildAutoIncrementKeyPart(live, key);
    EXPECT_EQ(std::vector<std::uint8_t>(key, key + 5), (std::vector<std::uint8_t>{1, 0x80, 0, 1, 0}));
    BuildSysDeletedKey(live, key);
    EXPECT_EQ(std::vector<std::uint8_t>(key, key + 5), (std::vector<std::uint8_t>{0, 0x80, 0, 1, 0}));
    BuildSysDeletedKey(deleted, key);  // record id -1; deleted records sort after live ones
    EXPECT_EQ(std::vector<std::uint8_t>(key, key + 5), (std::vector<std::uint8_t>{1, 0x7F, 0xFF, 0xFF, 0xFF}));
}

// Each case must fail with its own code and leave the file as it was. Afterwards the secondary
// count is still 2 and slot 0 still has KeySize 0.
TEST_F(IndexFileTest, DefinitionErrors) {
    file_.CreateNew();
    link_.BlobFields = {9};
    struct Case {
        const char* What;
        TIndexDescriptor Descriptor;
        bool Primary;
        TEngineErrorCode Code;
    } cases[] = {
        {"17 fields", Definition("", std::vector<std::int16_t>(17, 1), 20), true, err::IndexLimits},
        {"BLOB field", Definition("", {1, 9}, 20), true, err::InvalidIndexFieldType},
        {"no name", Definition("", {1}, 5), false, err::IndexNameMissing},
        {"digit first", Definition("1st", {1}, 5), false, err::InvalidIndexName},
        {"blank first", Definition(" x", {1}, 5), false, err::InvalidIndexName},
        {"same name", Definition("BYTITLE  ", {1}, 5), false, err::IndexExists},
        {"BLOB field", Definition("ByCover", {9}, 5), false, err::InvalidIndexFieldType},
        {"17 fields", Definition("Wide", std::vector<std::int16_t>(17, 1), 20), false, err::IndexLimits},
    };
    // Existing names for the duplicate check. "BYTITLE  " clashes with ByTitle, so names are
    // compared ignoring case and trailing blanks.
    file_.AddSecondaryIndex(Definition("ByTitle", {2}, 30));
    file_.AddSecondaryIndex(Definition("\xC9" "dition", {3}, 30));  // a character above 128 starts a name
    for (const Case& c : cases) {
        const auto action = [&] {
            c.Primary ? file_.AddPrimaryIndex(c.Descriptor) : file_.AddSecondaryIndex(c.Descriptor);
        };
        // The code the action raised is compared with the case's expected code, and the case name
        // is printed on a mismatch.
        EXPECT_EQ(EngineErrorOf(action, "comic"), c.Code) << c.What;
    }
    EXPECT_EQ(file_.SecondaryCount(), 2);
    EXPECT_EQ(int(file_.Descriptor(0).KeySize), 0);

    // No fields: a table without a primary index; then one, but only once.
    file_.AddPrimaryIndex(Definition("", {}, 0));
    EXPECT_TRUE(file_.NoPrimaryIndex());
    file_.AddPrimaryIndex(Definition("", {1}, 5));
    EXPECT_FALSE(file_.NoPrimaryIndex());
    // Once a primary index with fields exists, a second one is refused.
    EXPECT_EQ(EngineErrorOf([&] { file_.AddPrimaryIndex(Definition("", {1}, 5)); }, "comic"),
              err::PrimaryIndexExists);
}

// Removing slot 2 with shift moves C down to slot 2 and parks B's descriptor, still carrying its
// free chain, in slot 3. The next AddSecondaryIndex takes slot 3 together with that chain, so
// filling D does not move EndOfPages.
TEST_F(IndexFileTest, RemovingTheSecondOfThreeShiftsAndTheNextIndexTakesItsFreePages) {
    file_.CreateNew();
    for (const char* name : {"A", "B", "C"}) file_.AddSecondaryIndex(Definition(name, {1}, 200));
    for (std::int32_t slot = 1; slot <= 3; ++slot) Fill(slot, 60);
    Fill(kSysDeletedSlot, 60);
    const TIndexDescriptor sys = file_.Descriptor(kSysDeletedSlot);
    const std::int32_t end = file_.EndOfPages();

    // The cursor frees the pages first; pages of C are still dirty in its cache.
    TIndexTree(file_, 2).FreeAllPages();
    // Captured before the removal, so it can be compared with slot 3's chain afterwards.
    const auto freed = FreeChain(file_, 2);
    ASSERT_FALSE(freed.empty());
    file_.RemoveIndex(2, true);
    EXPECT_EQ(file_.SecondaryCount(), 2);
    EXPECT_EQ(SlotName(1), "A");
    EXPECT_EQ(SlotName(2), "C");
    EXPECT_EQ(SlotName(3), "B");
    // The shift must leave Sys Deleted's descriptor in slot 31 byte-for-byte unchanged.
    EXPECT_EQ(std::memcmp(&file_.Descriptor(kSysDeletedSlot), &sys, sizeof sys), 0);
    // C's tree is whole in its new slot, read back through the new slot's cache.
    CheckIndexFile(file_, {2, 1, kSysDeletedSlot});
    EXPECT_EQ(TIndexTree(file_, 2).Count(), 60);

    file_.AddSecondaryIndex(Definition("D", {1}, 200));
    EXPECT_EQ(SlotName(3), "D");
    EXPECT_EQ(FreeChain(file_, 3), freed);
    Fill(3, 60);
    // D's 60 keys fit in B's freed pages, so the end of the file stays where it was.
    EXPECT_EQ(file_.EndOfPages(), end);
    CheckIndexFile(file_, {3, 1, 2, kSysDeletedSlot});
}

// Thirty secondaries fill slots 1 to 30, and a 31st is refused with IndexLimits. Removing with
// shift is mirrored by names.erase on the same position, and slot 31 must never move. A final
// removal without shift leaves the slot's name in place.
TEST_F(IndexFileTest, ThirtySecondaryIndexesAddAndRemoveAroundSysDeleted) {
    file_.CreateNew();
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        names.push_back("Ix" + std::to_string(i));
        file_.AddSecondaryIndex(Definition(names.back(), {1}, 9));
    }
    EXPECT_EQ(EngineErrorOf([&] { file_.AddSecondaryIndex(Definition("One more", {1}, 9)); }, "comic"),
              err::IndexLimits);
    Fill(30, 300);
    Fill(kSysDeletedSlot, 600);
    TIndexTree sysTree(file_, kSysDeletedSlot);
    for (std::int32_t i = 0; i < 300; ++i) {  // merges put pages on the free chain
        sysTree.RemoveKey(testing_support::IntegerKey(kSysDeletedKeySize, i).data());
    }
    ASSERT_FALSE(FreeChain(file_, kSysDeletedSlot).empty());
    const TIndexDescriptor sys = file_.Descriptor(kSysDeletedSlot);
    // Each tree's pages are freed before its slot is removed. In order: 30 drops Ix29, 1 drops
    // Ix0, 14 drops Ix14, 27 drops Ix28 and 1 drops Ix1. That leaves 25 names, with Ix1 parked in
    // slot 26.
    for (const std::int32_t slot : {30, 1, 14, 27, 1}) {
        TIndexTree(file_, slot).FreeAllPages();
        file_.RemoveIndex(slot, true);
        names.erase(names.begin() + (slot - 1));
        ASSERT_EQ(file_.SecondaryCount(), static_cast<std::int32_t>(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(SlotName(static_cast<std::int32_t>(i + 1)), names[i]);
        EXPECT_EQ(std::memcmp(&file_.Descriptor(kSysDeletedSlot), &sys, sizeof sys), 0);
        EXPECT_EQ(SlotName(kSysDeletedSlot), "Sys Deleted");
    }
    // The last removed index sits in the first unused slot; slot 31 is still
    // Sys Deleted with its tree, and the indexes fill up again to 30.
    EXPECT_EQ(SlotName(26), "Ix1");
    EXPECT_EQ(sysTree.Count(), 300);
    CheckIndexFile(file_, {kSysDeletedSlot});
    // The five new indexes take slots 26 to 30, bringing the count back to 30 while slot 31 stays
    // Sys Deleted.
    for (int i = 0; i < 5; ++i) file_.AddSecondaryIndex(Definition("New" + std::to_string(i), {1}, 9));
    EXPECT_EQ(file_.SecondaryCount(), 30);
    EXPECT_EQ(SlotName(kSysDeletedSlot), "Sys Deleted");
    for (std::int32_t slot = 26; slot <= 30; ++slot) Fill(slot, 300);
    // No new index shares pages or free pages with Sys Deleted.
    CheckIndexFile(file_, {kSysDeletedSlot, 26, 27, 28, 29, 30});

    // Without shift nothing moves; the primary slot only loses its index.
    file_.RemoveIndex(5, false);
    EXPECT_EQ(SlotName(5), names[4]);
    file_.AddPrimaryIndex(Definition("", {1}, 5));
    // Removing slot 0 only clears the primary index: its KeySize goes back to 0 and NoPrimaryIndex
    // reads true.
    file_.RemoveIndex(0, true);
    EXPECT_TRUE(file_.NoPrimaryIndex());
    EXPECT_EQ(int(file_.Descriptor(0).KeySize), 0);
}

// Empty truncates the file to its header and resets every slot's root and free chain, including
// the chain a removed index left in slot 2, while names survive. ClearDescriptor then wipes a
// slot's chain and key size.
TEST_F(IndexFileTest, ClearingAndEmptyingLeaveNoStaleFreeChain) {
    file_.CreateNew();
    file_.AddSecondaryIndex(Definition("A", {1}, 200));
    file_.AddSecondaryIndex(Definition("B", {1}, 200));
    Fill(1, 80);
    Fill(2, 80);
    TIndexTree(file_, 2).FreeAllPages();
    file_.RemoveIndex(2, true);  // B's free pages wait in slot 2
    ASSERT_NE(int(file_.Descriptor(2).FreePageChain), 0);

    // Emptying truncates the file: no chain may point past it.
    file_.Empty();
    // Pages and header are written before the file size on disk is measured.
    file_.FlushPages();
    file_.WriteHeader(false);
    EXPECT_EQ(Bytes().size(), 4096u);
    EXPECT_EQ(file_.EndOfPages(), 4096);
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
        EXPECT_EQ(file_.RootPage(slot), 0);
        EXPECT_EQ(int(file_.Descriptor(slot).FreePageChain), 0) << slot;
    }
    EXPECT_EQ(SlotName(1), "A");
    file_.AddSecondaryIndex(Definition("C", {1}, 200));
    Fill(2, 80);
    CheckIndexFile(file_, {1, 2});

    TIndexTree(file_, 2).FreeAllPages();
    file_.ClearDescriptor(2);
    EXPECT_EQ(int(file_.Descriptor(2).FreePageChain), 0);
    EXPECT_EQ(int(file_.Descriptor(2).KeySize), 0);
}

// With Encrypted set before CreateNew, neither the version byte nor the Sys Deleted name shows in
// the written bytes. Reopening still restores both the name and all 3000 keys.
TEST_F(IndexFileTest, AnEncryptedFileIsScrambledOnDiskAndReadsBack) {
    file_.Encrypted = true;
    file_.CreateNew();
    file_.AddPrimaryIndex(Definition("", {1}, 5));
    Fill(0, 3000);
    file_.FlushPages();
    file_.WriteHeader(true);
    const auto b = Bytes();
    EXPECT_NE(b[8], 4);
    EXPECT_EQ(std::string(b.begin(), b.end()).find("Sys Deleted"), std::string::npos);
    file_.Close();
    file_.Open();
    EXPECT_EQ(SlotName(kSysDeletedSlot), "Sys Deleted");
    EXPECT_EQ(TIndexTree(file_, 0).Count(), 3000);
    CheckIndexFile(file_, {0});
}

// Two TIndexFile objects share one file. A header write by one bumps the change counter, and the
// other sees that through HeaderChangedOnDisk. A repeated WriteHeader with nothing changed does
// not bump it again.
TEST_F(IndexFileTest, ChangeCountersAndHeaderChecks) {
    file_.CreateNew();
    file_.WriteHeader(false);
    file_.Close();
    file_.Open();
    TIndexFile other;
    other.SetFileName(dir_.Path("comic.IDX"));
    other.Open();
    EXPECT_FALSE(other.HeaderChangedOnDisk());
    file_.SetRecordCount(5);
    file_.WriteHeader(false);
    file_.WriteHeader(false);  // nothing changed: not written again
    // The first write made the counter 1 and the record count change made it 2; the repeated call
    // added nothing.
    EXPECT_EQ(file_.ChangeCounter(), 2);
    EXPECT_TRUE(other.HeaderChangedOnDisk());
    EXPECT_EQ(other.RecordCount(), 5);
    EXPECT_FALSE(other.HeaderChangedOnDisk());
    other.Close();

    // A header that claims more than 32 secondary indexes cannot be opened.
    TIndexFileHeader header = file_.Header();
    header.SecondaryCount = 33;
    // Overwrites the start of the file directly with the altered header, bypassing WriteHeader's
    // own bookkeeping.
    file_.Seek(0, 0);
    file_.Write(&header, sizeof header);
    // A count of 33 makes Open fail with HeaderCorrupt and leaves `other` closed.
    EXPECT_EQ(EngineErrorOf([&] { other.Open(); }, dir_.Path("comic.IDX")), err::HeaderCorrupt);
    EXPECT_FALSE(other.IsOpen());
}

}  // namespace
}  // namespace vantrel
