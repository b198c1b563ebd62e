// The data file's header and descriptors byte for byte, the size rule, the
// record header of cached records, limits and the scrambled areas.
#include <gtest/gtest.h>

#include "engine/storage/table/data_file.h"
#include "engine/storage/table/record.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/scrambler.h"
#include "engine/support/core/system_list.h"
#include "storage_fixture.h"

namespace vantrel {
namespace {

// Strings take one byte more than their declared length (30 gives 31). Fixed-width types have set
// sizes of 2, 4, 8 or 10. Byte types, eftNone and an unknown code such as 99 keep the declared
// size.
TEST(FieldRules, PhysicalSizeByType) {
    struct Case {
        std::uint8_t type;
        std::int32_t declared;
        std::int32_t size;
    } cases[] = {{eftString, 30, 31}, {eftBlob, 0, 8},    {eftFloat, 0, 8},    {eftBCD, 0, 8},
                 {eftTimeStamp, 0, 8}, {eftBoolean, 0, 2}, {eftSmallInt, 0, 2}, {eftWord, 0, 2},
                 {eftDate, 0, 4},      {eftInteger, 0, 4}, {eftTime, 0, 4},     {eftCardinal, 0, 4},
                 {eftExtended, 0, 10}, {eftBytes, 17, 17}, {eftVarBytes, 9, 9}, {eftNone, 3, 3},
                 {99, 5, 5}};
    for (const auto& c : cases) EXPECT_EQ(PhysicalFieldSize(c.type, c.declared), c.size) << int(c.type);
}

TEST(FieldRules, OffsetsSkipAutoIncrementAndExpressionColumns) {
    auto fields = Layout({MakeField(1, "Id", eftInteger, 0, efsAutoIncrement), MakeField(2, "Title", eftString, 30),
                          MakeField(3, "Issued", eftDate), MakeField(4, "Calc", eftFloat),
                          MakeField(5, "Notes", eftBlob)});
    // The fourth column, marked as an expression column, gets no storage.
    fields[3].ExpressionColumn = 1;
    // Stored fields follow a 9-byte record header, and each takes its physical size plus one byte.
    // The auto-increment Id takes no room and sits at offset 5. So Title is at 9 (31+1=32), Issued
    // at 41 (4+1), Notes at 46 (8+1), and the record length is 55.
    const std::int32_t length = AssignFieldOffsets(fields.data(), 5);
    EXPECT_EQ(fields[0].Offset, 5);
    EXPECT_EQ(fields[1].Offset, 9);
    EXPECT_EQ(fields[1].PhysicalSize, 31);
    EXPECT_EQ(fields[2].Offset, 9 + 32);
    EXPECT_EQ(fields[4].Offset, 9 + 32 + 5);
    EXPECT_EQ(length, 9 + 32 + 5 + 9);
}

class DataFileFormat : public LibraryTest {
protected:
    std::vector<TFieldDescriptor> Fields() {
        auto fields = Layout({MakeField(1, "Id", eftInteger, 0, efsAutoIncrement),
                              MakeField(2, "Title", eftString, 30), MakeField(3, "Issued", eftDate),
                              MakeField(4, "Notes", eftBlob, 0, efsMemo)});
        // Title carries a required flag, a char case and four text properties, so each descriptor
        // slot can be checked byte by byte.
        fields[1].Required = 1;
        fields[1].CharCase = 2;
        fields[1].Description.Set("Series title");
        fields[1].MinValue.Set("A");
        fields[1].MaxValue.Set("zz");
        fields[1].DefaultValue.Set("Untitled");
        return fields;
    }
    // Creates the file and writes header and descriptors as a write-back does.
    void Create(TDataFile& file, bool encrypted, const std::vector<TFieldDescriptor>& fields,
                const std::string& password = "Secret") {
        file.SetFileName(dir_.Path("BOOKS.DAT"));
        // The numeric arguments are read back at header offsets 103 to 109 in HeaderBytes.
        file.CreateNewTable(1033, 7, encrypted, password, "Comics", static_cast<std::int32_t>(fields.size()),
                            fields.data(), 0, 3, 9);
        // The header is written as a write-back writes it, so the write counter at offset 0 starts
        // at 1.
        file.WriteHeader(false);
        file.WriteFieldDescriptors();
    }
    std::string Image() { return dir_.ReadFile("BOOKS.DAT"); }
};

TEST_F(DataFileFormat, HeaderBytes) {
    TDataFile file;
    Create(file, false, Fields());
    const std::string image = Image();
    // The image is the 127-byte header followed by one 768-byte descriptor per field, with no
    // records yet.
    ASSERT_EQ(image.size(), 127u + 4 * 768);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 0), 1);  // first write-back
    EXPECT_EQ(ReadLE<std::uint32_t>(image, 4), 0u);
    EXPECT_EQ(ByteAt(image, 8), 4);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 9), 0);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 13), 1);
    // Offset 17 holds the last record id, still 0 here.
    EXPECT_EQ(ReadLE<std::int32_t>(image, 17), 0);
    // Offset 21 holds the record length from AssignFieldOffsets, offset 23 the field count, and
    // offset 25 the number of BLOB fields (only Notes).
    EXPECT_EQ(ReadLE<std::uint16_t>(image, 21), 9 + 32 + 5 + 9);
    EXPECT_EQ(ReadLE<std::uint16_t>(image, 23), 4);
    EXPECT_EQ(ReadLE<std::int16_t>(image, 25), 1);
    // Days since 30 December 1899, less 693594: a date of this century.
    const double stamped = ReadLE<double>(image, 27) + 693594.0;
    EXPECT_GT(stamped, 44000.0);
    EXPECT_LT(stamped, 80000.0);
    // The description is a counted string: one length byte, then the text.
    EXPECT_EQ(image.substr(35, 7), std::string("\x06") + "Comics");
    // Offset 86 is the encryption flag and offset 87 the password length.
    EXPECT_EQ(ByteAt(image, 86), 0);
    EXPECT_EQ(ByteAt(image, 87), 0);  // no password unless encrypted
    EXPECT_EQ(ReadLE<std::int16_t>(image, 103), 1033);
    EXPECT_EQ(ReadLE<std::int16_t>(image, 105), 7);
    EXPECT_EQ(ReadLE<std::uint16_t>(image, 107), 3);
    EXPECT_EQ(ReadLE<std::uint16_t>(image, 109), 9);
    // This byte is 1 after the first write. A forced write with nothing pending clears it, as
    // HeaderWritesRaiseTheCounterOnce shows.
    EXPECT_EQ(ByteAt(image, 111), 1);
    // Offset 112 holds the last BLOB id, as the Empty test shows.
    EXPECT_EQ(ReadLE<std::int32_t>(image, 112), 0);
    // Offset 116 holds a nonzero value. The older-engine test zeroes these eight bytes to make the
    // file read as version 0.
    EXPECT_EQ(ReadLE<std::int64_t>(image, 116), 20800);
    EXPECT_EQ(image.substr(124, 3), std::string(3, '\0'));
}

TEST_F(DataFileFormat, DescriptorBytes) {
    TDataFile file;
    Create(file, false, Fields());
    const std::string image = Image();
    // Each descriptor uses fixed slots. The number is at 0, the name and description are counted
    // strings in 31- and 51-byte slots, and the type, subtype, declared size, physical size and
    // offset are at 84, 85, 86, 88 and 90. Required and char case are at 92 and 93, then come
    // 51-byte slots for min, max and default, the expression flag at 247, and zeros to the end of
    // the 768 bytes.
    const std::size_t d = 127 + 768;  // the second field
    EXPECT_EQ(ReadLE<std::uint16_t>(image, d + 0), 2);
    EXPECT_EQ(image.substr(d + 2, 6), std::string("\x05") + "Title");
    EXPECT_EQ(image.substr(d + 33, 13), std::string("\x0c") + "Series title");
    EXPECT_EQ(ByteAt(image, d + 84), eftString);
    EXPECT_EQ(ByteAt(image, d + 85), 0);
    EXPECT_EQ(ByteAt(image, d + 86), 30);
    EXPECT_EQ(ByteAt(image, d + 87), 0);
    EXPECT_EQ(ByteAt(image, d + 88), 31);
    EXPECT_EQ(ByteAt(image, d + 89), 0);
    EXPECT_EQ(ReadLE<std::uint16_t>(image, d + 90), 9);
    EXPECT_EQ(ByteAt(image, d + 92), 1);
    EXPECT_EQ(ByteAt(image, d + 93), 2);
    EXPECT_EQ(image.substr(d + 94, 2), std::string("\x01") + "A");
    EXPECT_EQ(image.substr(d + 145, 3), std::string("\x02") + "zz");
    EXPECT_EQ(image.substr(d + 196, 9), std::string("\x08") + "Untitled");
    EXPECT_EQ(ByteAt(image, d + 247), 0);
    EXPECT_EQ(ReadLE<std::uint32_t>(image, d + 248), 0u);
    EXPECT_EQ(ByteAt(image, d + 252), 0);
    EXPECT_EQ(ByteAt(image, d + 253), 0);
    EXPECT_EQ(image.substr(d + 254, 514), std::string(514, '\0'));
    // The auto-increment field sits on the record id; the BLOB after the date.
    EXPECT_EQ(ReadLE<std::uint16_t>(image, 127 + 90), 5);
    // The fourth descriptor's subtype byte holds the memo flag.
    EXPECT_EQ(ByteAt(image, 127 + 3 * 768 + 85), efsMemo);
    EXPECT_EQ(ReadLE<std::uint16_t>(image, 127 + 3 * 768 + 90), 9 + 32 + 5);
}

TEST_F(DataFileFormat, ReopenReadsWhatWasWritten) {
    {
        TDataFile file;
        Create(file, false, Fields());
    }
    TDataFile file;
    // The name in another letter case still finds the file written as BOOKS.DAT.
    file.SetFileName(dir_.Path("books.dat"));
    file.Open();
    EXPECT_EQ(file.FieldCount(), 4);
    EXPECT_EQ(file.RecordLength(), 55);
    EXPECT_EQ(file.BlobBlockSize(), 512u);  // 0 in the header
    EXPECT_EQ(file.GetDescription(), "Comics");
    EXPECT_EQ(file.GetPassword(), "");
    TFieldDescriptor d{};
    // Lookup by name ignores case.
    file.GetFieldDescriptorByName("ISSUED", d);
    EXPECT_EQ(d.FieldNumber, 3);
    TFieldDescriptor untouched = MakeField(77, "x", 0);
    // An unknown field number leaves the output descriptor as it was rather than clearing it.
    file.GetFieldDescriptorByNumber(99, untouched);
    EXPECT_EQ(untouched.FieldNumber, 77);
    // Reading a header does not mark it as changed.
    EXPECT_FALSE(file.HeaderChanged());
}

TEST_F(DataFileFormat, EncryptedAreasAreScrambledAndReadBack) {
    const auto fields = Fields();
    {
        TDataFile file;
        Create(file, true, fields, "Sesame-password-too-long");
    }
    const std::string image = Image();
    // The encryption flag is set.
    EXPECT_EQ(ByteAt(image, 86), 1);
    std::string password = image.substr(88, ByteAt(image, 87));
    ASSERT_EQ(password.size(), 15u);  // cut to 15
    // The stored password and the description text are scrambled with the text seeds. The
    // description's length byte stays plain, which is why the text starts at 36.
    UnscrambleBuffer(password.data(), 15, EngineSettings().TextSeeds);
    EXPECT_EQ(password, "Sesame-password");
    std::string description = image.substr(36, 6);
    EXPECT_NE(description, "Comics");
    UnscrambleBuffer(description.data(), 6, EngineSettings().TextSeeds);
    EXPECT_EQ(description, "Comics");
    // The whole descriptor area is scrambled as one buffer with the page seeds. Once unscrambled,
    // the second slot equals the in-memory descriptor bit for bit.
    std::string area = image.substr(127, 4 * 768);
    UnscrambleBuffer(area.data(), static_cast<std::uint32_t>(area.size()), EngineSettings().PageSeeds);
    EXPECT_EQ(std::memcmp(area.data() + 768, &fields[1], 768), 0);

    TDataFile file;
    file.SetFileName(dir_.Path("BOOKS.DAT"));
    // Open unscrambles the password, the description and the descriptors.
    file.Open();
    EXPECT_EQ(file.GetPassword(), "Sesame-password");
    EXPECT_EQ(file.GetDescription(), "Comics");
    EXPECT_EQ(std::memcmp(&file.FieldDescriptor(2), &fields[1], 768), 0);
}

TEST_F(DataFileFormat, DescriptorAreaOf256FieldsStaysPlain) {
    const auto fields = Layout(NumberedFields(256, "F", eftSmallInt));
    {
        TDataFile file;
        Create(file, true, fields);
    }
    const std::string image = Image();
    // The area is 256 × 768 = 196608 bytes. Its last slot reads as the plain descriptor even in an
    // encrypted file, and Open still yields field 256's name.
    EXPECT_EQ(std::memcmp(image.data() + 127 + 255 * 768, &fields[255], 768), 0);
    TDataFile file;
    file.SetFileName(dir_.Path("BOOKS.DAT"));
    file.Open();
    EXPECT_EQ(file.FieldDescriptor(256).Name.Get(), "F256");
}

TEST_F(DataFileFormat, OlderEngineScrambledTheAreaModulo65536) {
    const auto fields = Layout(NumberedFields(100, "F", eftSmallInt));
    {
        TDataFile file;
        Create(file, true, fields);
    }
    // Rewrite the file as the older engine left it: version 0, area scrambled
    // over its length modulo 65536 only.
    std::string image = Image();
    std::string area(reinterpret_cast<const char*>(fields.data()), 100 * 768);
    // ScrambleBuffer is given a length of 76800 % 65536 = 11264, so only the first 14 slots are
    // scrambled and the rest stay plain.
    ScrambleBuffer(area.data(), (100 * 768) % 65536, EngineSettings().PageSeeds);
    image.replace(127, area.size(), area);
    const std::int64_t zero = 0;
    // Zeroing the eight bytes at offset 116 is what marks the file as the older version.
    image.replace(116, 8, reinterpret_cast<const char*>(&zero), 8);
    dir_.WriteFile("BOOKS.DAT", image);

    TDataFile file;
    file.SetFileName(dir_.Path("BOOKS.DAT"));
    // F1 lies in the scrambled part and F100 at byte 76032 in the plain part. Both read back only
    // if Open applies the older length rule.
    file.Open();
    EXPECT_EQ(file.FieldDescriptor(100).Name.Get(), "F100");
    EXPECT_EQ(file.FieldDescriptor(1).Name.Get(), "F1");
}

TEST_F(DataFileFormat, HeaderWritesRaiseTheCounterOnce) {
    TDataFile file;
    Create(file, false, Fields());
    file.WriteHeader(false);  // unchanged: nothing written
    EXPECT_EQ(ReadLE<std::int32_t>(Image(), 0), 1);
    // A forced write goes out and raises the counter even with no change pending.
    file.WriteHeader(true);
    EXPECT_EQ(ReadLE<std::int32_t>(Image(), 0), 2);
    EXPECT_EQ(ByteAt(Image(), 111), 0);  // written forced, with no change pending
    // A pending change makes an unforced write go out once. The counter becomes 3, 41 lands at
    // offset 17, and the file then reports no header change on disk.
    file.SetLastRecordId(41);
    file.WriteHeader(false);
    EXPECT_EQ(ReadLE<std::int32_t>(Image(), 0), 3);
    EXPECT_EQ(ReadLE<std::int32_t>(Image(), 17), 41);
    EXPECT_FALSE(file.HeaderChangedOnDisk());
}

TEST_F(DataFileFormat, PropertiesAndIds) {
    TDataFile file;
    Create(file, false, Fields());
    // For an unencrypted file the password argument is dropped. The description and last record id
    // take effect, so NextRecordId gives 10 + 1 = 11 and the header is marked changed.
    file.SetTableProperties("ignored", "Comic books", 10, 4, 1);
    EXPECT_EQ(file.GetPassword(), "");
    EXPECT_EQ(file.GetDescription(), "Comic books");
    EXPECT_EQ(file.NextRecordId(), 11);
    EXPECT_TRUE(file.HeaderChanged());

    TFieldDescriptor changed = file.FieldDescriptor(2);
    changed.Name.Set("Series");
    changed.DefaultValue.Set("");
    changed.Size = 99;  // not a property: stays
    // Only the property fields are copied: name and default change, while Size keeps 30.
    file.SetFieldProperties(2, changed);
    EXPECT_TRUE(file.DescriptorsChanged());
    EXPECT_EQ(file.FieldDescriptor(2).Name.Get(), "Series");
    EXPECT_EQ(file.FieldDescriptor(2).DefaultValue.Get(), "");
    EXPECT_EQ(file.FieldDescriptor(2).Size, 30);

    // At kMaxRecordId there is no next id, so TableFull is raised.
    file.SetLastRecordId(kMaxRecordId);
    EXPECT_EQ(EngineErrorOf([&] { file.NextRecordId(); }), err::TableFull);
}

TEST_F(DataFileFormat, CreationLimits) {
    const auto blobs = Layout(NumberedFields(65, "B", eftBlob));
    TDataFile file;
    file.SetFileName(dir_.Path("BLOBS.DAT"));
    // With these zero arguments, 65 BLOB fields raise BlobBlockSize while 64 are accepted.
    EXPECT_EQ(EngineErrorOf([&] { file.CreateNewTable(0, 0, false, "", "", 65, blobs.data(), 0, 0, 0); }),
              err::BlobBlockSize);
    EXPECT_EQ(EngineErrorOf([&] { file.CreateNewTable(0, 0, false, "", "", 64, blobs.data(), 0, 0, 0); }), 0);

    // 9 + 263 × 252 = 66285 bytes, more than the two-byte record length at offset 21 can hold.
    // Creation raises RecordSizeExceeded and leaves no file behind.
    const auto wide = Layout(NumberedFields(263, "S", eftString, 250));  // 9 + 263 x 252 bytes
    TDataFile big;
    big.SetFileName(dir_.Path("WIDE.DAT"));
    EXPECT_EQ(EngineErrorOf([&] { big.CreateNewTable(0, 0, false, "", "", 263, wide.data(), 0, 0, 0); }),
              err::RecordSizeExceeded);
    EXPECT_FALSE(EngineFileExists(dir_.Path("WIDE.DAT"), false));
}

TEST_F(DataFileFormat, TooManyFieldsInAnOpenedHeader) {
    {
        TDataFile file;
        Create(file, false, Fields());
    }
    std::string image = Image();
    const std::uint16_t count = 1025;
    // The field count at offset 23 is set to 1025. Open refuses it with HeaderCorrupt and the file
    // stays closed.
    image.replace(23, 2, reinterpret_cast<const char*>(&count), 2);
    dir_.WriteFile("BOOKS.DAT", image);
    TDataFile file;
    file.SetFileName(dir_.Path("BOOKS.DAT"));
    EXPECT_EQ(EngineErrorOf([&] { file.Open(); }), err::HeaderCorrupt);
    EXPECT_FALSE(file.IsOpen());
}

// Every value of a record is read and written by its descriptor: a header
// whose descriptors do not describe the record is refused before any record
// is read.
TEST_F(DataFileFormat, DescriptorsThatDoNotFitTheRecordAreRefused) {
    auto fields = Fields();
    fields.push_back(MakeField(5, "Spare", eftBytes, 0));  // a presence byte only
    fields = Layout(fields);
    {
        TDataFile file;
        Create(file, false, fields);
    }
    const std::string good = Image();
    // Gives the file offset of byte offset within the descriptor of the field at that position.
    auto at = [](int position, int offset) { return 127 + (position - 1) * 768 + offset; };
    struct Case {
        const char* What;
        int At;
        std::uint8_t Byte;
    } cases[] = {
        {"string with a physical size past its declared size", at(2, 88), 245},
        {"date with the physical size of a long string", at(3, 88), 245},
        {"BLOB field with a short physical size", at(4, 88), 2},
        {"expression column in a stored table", at(4, 247), 1},
        {"type no engine knows", at(5, 84), 200},
        {"no BLOB field counted beside a memo", 25, 0},
        {"two BLOB fields counted beside one memo", 25, 2},
    };
    // Each case changes one byte of the good image. Open alone accepts the damaged file, and it is
    // CheckHeader that raises HeaderCorrupt.
    for (const Case& c : cases) {
        std::string image = good;
        image[static_cast<std::size_t>(c.At)] = static_cast<char>(c.Byte);
        dir_.WriteFile("BOOKS.DAT", image);
        TDataFile file;
        file.SetFileName(dir_.Path("BOOKS.DAT"));
        file.Open();
        EXPECT_EQ(EngineErrorOf([&] { file.CheckHeader(); }), err::HeaderCorrupt) << c.What;
    }
    // The same steps on the undamaged image raise nothing, so each failure above comes from its
    // one changed byte.
    dir_.WriteFile("BOOKS.DAT", good);
    TDataFile file;
    file.SetFileName(dir_.Path("BOOKS.DAT"));
    file.Open();
    EXPECT_EQ(EngineErrorOf([&] { file.CheckHeader(); }), 0) << "the undamaged header";
}

TEST_F(DataFileFormat, ARepairNeverLaysOutARecordLongerThanItsLengthField) {
    // 9 + 260 x 252 + 3 bytes; declaring the last field 250 long would need
    // more than 65535.
    auto fields = NumberedFields(260, "S", eftString, 250);
    fields.push_back(MakeField(261, "Short", eftString, 2));
    fields = Layout(fields);
    {
        TDataFile file;
        file.SetFileName(dir_.Path("WIDE.DAT"));
        file.CreateNewTable(0, 0, false, "", "", 261, fields.data(), 0, 0, 0);
        file.WriteHeader(false);
        file.WriteFieldDescriptors();
    }
    std::string image = dir_.ReadFile("WIDE.DAT");
    // Raising the last field's declared size from 2 to 250 would need 9 + 261 × 252 = 65781 bytes,
    // more than the length field holds.
    image[127 + 260 * 768 + 86] = static_cast<char>(250);
    dir_.WriteFile("WIDE.DAT", image);
    TDataFile file;
    file.SetFileName(dir_.Path("WIDE.DAT"));
    file.Open();
    EXPECT_EQ(EngineErrorOf([&] { file.CheckHeader(); }), err::HeaderCorrupt);
    // RepairHeader refuses as well and leaves the record length, the descriptors and the change
    // flag as they were.
    EXPECT_EQ(EngineErrorOf([&] { file.RepairHeader({}); }), err::HeaderCorrupt);
    EXPECT_EQ(file.RecordLength(), 9 + 260 * 252 + 4) << "nothing changed";
    EXPECT_EQ(file.FieldDescriptor(261).Size, 250) << "descriptors as they were";
    EXPECT_FALSE(file.HeaderChanged());
}

TEST_F(DataFileFormat, EmptyKeepsHeaderAndDescriptorsOnly) {
    TDataFile file;
    Create(file, false, Fields());
    TRecord* record = nullptr;
    // One record is fetched, released, marked dirty and flushed, so the file grows by 55 bytes.
    // NextBlobId takes the BLOB id to 1.
    file.GetRecord(nullptr, 1, false, false, true, record);
    file.ReleaseRecord(record);
    record->Dirty = true;
    file.FlushRecords();
    file.NextBlobId();
    ASSERT_EQ(Image().size(), 127u + 4 * 768 + 55);
    // Empty cuts the file back to header and descriptors. After the header write, offset 13 still
    // holds 1 and the BLOB id at 112 keeps its value.
    file.Empty();
    file.WriteHeader(false);
    const std::string image = Image();
    EXPECT_EQ(image.size(), 127u + 4 * 768);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 13), 1);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 112), 1);  // the BLOB id stays
}

class RecordHeader : public DataFileFormat {};

TEST_F(RecordHeader, NumbersLinksAndPins) {
    TDataFile file;
    Create(file, false, Fields());
    TRecord record(&file);
    EXPECT_EQ(record.RecordLength(), 55);
    record.SetRecordNumber(4);
    // SetRecordNumber writes the number into bytes 1 to 4 of the 9-byte record header.
    EXPECT_EQ(ReadLE<std::int32_t>(std::string(reinterpret_cast<char*>(record.Buffer()), 9), 1), 4);
    record.SetDeleted(true);
    record.SetNextFree(12);
    record.SetRecordNumber(8);  // a deleted record keeps its free-chain link
    EXPECT_EQ(record.NextFree(), 12);
    EXPECT_EQ(record.RecordNumber(), 8);
    // InitRecord(true) clears the deleted flag and the free link and takes a record id, 1 on this
    // fresh file.
    record.InitRecord(true);
    EXPECT_EQ(record.RecordId(), 1);
    EXPECT_FALSE(record.IsDeleted());
    EXPECT_EQ(record.NextFree(), 0);
    // Unpin at zero stays at zero, and each Pin or Unpin moves the count by one.
    record.Unpin();
    EXPECT_EQ(record.PinCount(), 0);
    record.Pin();
    record.Pin();
    record.Unpin();
    EXPECT_EQ(record.PinCount(), 1);
}

TEST_F(RecordHeader, SaveAndLoadThroughTheScrambler) {
    for (const bool encrypted : {false, true}) {
        TDataFile file;
        Create(file, encrypted, Fields());
        TRecord record(&file);
        record.SetRecordNumber(3);
        // The bytes after the 9-byte header get a recognisable pattern.
        for (int i = 9; i < 55; ++i) record.Buffer()[i] = static_cast<std::uint8_t>(i * 7);
        std::vector<std::uint8_t> disk(55);
        record.SaveTo(disk.data());
        // Unencrypted, the disk copy equals the buffer. Encrypted, SaveTo scrambles it so SameData
        // is false, and LoadFrom on a record with the same number restores the buffer.
        EXPECT_EQ(record.SameData(disk.data()), !encrypted);
        TRecord loaded(&file);
        loaded.SetRecordNumber(3);
        loaded.LoadFrom(disk.data());
        EXPECT_EQ(std::memcmp(loaded.Buffer(), record.Buffer(), 55), 0) << encrypted;
    }
}

// The list is kept in ascending record-number order. On a hit, index is the record's position (9
// gives 2). On a miss, it is where the number would be inserted (7 gives 2, 1 gives 0, 10 gives
// 3).
TEST(CacheSearch, InsertionPositionWhenMissing) {
    TSystemList list;
    std::vector<std::unique_ptr<TRecord>> records;
    for (int n : {3, 5, 9}) {
        // Records with no file only carry numbers for the search.
        records.push_back(std::make_unique<TRecord>(nullptr));
        records.back()->SetRecordNumber(n);
        list.Add(records.back().get());
    }
    std::int32_t index = -1;
    EXPECT_FALSE(FindCachedRecord(list, 7, index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(FindCachedRecord(list, 9, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(FindCachedRecord(list, 1, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(FindCachedRecord(list, 10, index));
    EXPECT_EQ(index, 3);
}

}  // namespace
}  // namespace vantrel
