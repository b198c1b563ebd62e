// The reader of the old tables, checked against byte sequences worked out by
// hand from the format's descriptions and against files of the separate
// fixture writer: every field type, the table levels, block chains out of
// file order, the three places a memo is kept, two code pages, and damaged
// files, each refused with a clear error and left unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "converter/paradox/code_page_text.h"
#include "converter/paradox/field_values.h"
#include "converter/paradox/paradox_data_set.h"
#include "converter/paradox/paradox_table.h"
#include "paradox_writer.h"
#include "platform/dataset/component/component.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/rtl/ansi_text.h"

namespace {

using namespace paradox;
using paradox_fixture::Cell;
using paradox_fixture::Column;
using paradox_fixture::Kind;
using paradox_fixture::Row;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::uint8_t* Bytes(const std::vector<std::uint8_t>& bytes) { return bytes.data(); }

// --- byte sequences worked out by hand

TEST(ParadoxValues, HandWorkedStoredForms) {
    // 1.0 is 3F F0 00.. in IEEE order; the sign bit is set for storage.
    EXPECT_EQ(DecodeDouble(Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})), 1.0);
    // -54.0 is C0 4B 00..; stored complemented whole.
    EXPECT_EQ(DecodeDouble(Bytes({0x3F, 0xB4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), -54.0);
    // Zero keeps the sign bit and is not null.
    EXPECT_EQ(DecodeDouble(Bytes({0x80, 0, 0, 0, 0, 0, 0, 0})), 0.0);
    EXPECT_EQ(DecodeDouble(Bytes({0, 0, 0, 0, 0, 0, 0, 0})), std::nullopt);
    EXPECT_EQ(DecodeShort(Bytes({0x80, 0x01})), 1);
    EXPECT_EQ(DecodeShort(Bytes({0x7F, 0xFF})), -1);
    EXPECT_EQ(DecodeShort(Bytes({0x00, 0x00})), std::nullopt);
    EXPECT_EQ(DecodeLong(Bytes({0x80, 0x00, 0x00, 0x64})), 100);
    EXPECT_EQ(DecodeLong(Bytes({0x7F, 0xFF, 0xFF, 0x9C})), -100);
    // 1 January 2000 is day 730120 counting 1 January 0001 as day 1.
    EXPECT_EQ(DecodeLong(Bytes({0x80, 0x0B, 0x24, 0x08})), 730120);
    EXPECT_EQ(DecodeLogical(0x81), true);
    EXPECT_EQ(DecodeLogical(0x80), false);
    EXPECT_EQ(DecodeLogical(0x00), std::nullopt);
    // BCD 12.34 with 2 decimals: sign byte 0x82, digits ...1234 at the end.
    std::vector<std::uint8_t> bcd(17, 0);
    bcd[0] = 0x82;
    bcd[15] = 0x12;
    bcd[16] = 0x34;
    bool valid = false;
    EXPECT_EQ(DecodeBcd(bcd.data(), 2, valid), 12.34);
    EXPECT_TRUE(valid);
    // A memo field M15 (leader 5) holding "Hi": in the record only.
    const std::vector<std::uint8_t> memo = {'H', 'i', 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0};
    const TMemoPointer pointer = DecodeMemoPointer(memo.data(), memo.size());
    EXPECT_EQ(pointer.Offset, 0u);
    EXPECT_EQ(pointer.Length, 2u);
    EXPECT_EQ(pointer.Modified, 1);
}

// A level 7 table of one long field "N" and one record holding 5, laid out
// byte by byte from the descriptions.
std::string HandBuiltTable() {
    std::string file(0x800 + 0x1000, '\0');
    auto at = [&file](std::size_t offset, std::initializer_list<int> bytes) {
        for (int b : bytes) file[offset++] = static_cast<char>(b);
    };
    at(0x00, {0x04, 0x00});              // record size 4
    at(0x02, {0x00, 0x08});              // header size 0x800
    at(0x04, {0x02});                    // unkeyed table
    at(0x05, {0x04});                    // 4 KB blocks
    at(0x06, {0x01, 0x00, 0x00, 0x00});  // 1 record
    at(0x0A, {0x01, 0x00});              // blocks in use
    at(0x0C, {0x01, 0x00});              // blocks in the file
    at(0x0E, {0x01, 0x00});              // first block
    at(0x10, {0x01, 0x00});              // last block
    at(0x21, {0x01, 0x00});              // 1 field
    at(0x39, {0x0C});                    // level 7
    at(0x6A, {0xE4, 0x04});              // code page 1252
    at(0x78, {0x04, 0x04});              // long, 4 bytes
    // 0x7A table-name pointer, 0x7E one name pointer, 0x82 the table name
    // (261 bytes), then the field names.
    at(0x82 + 261, {'N', 0});
    at(0x800, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // no next, no previous, last record at 0
    at(0x806, {0x80, 0x00, 0x00, 0x05});
    return file;
}

TEST(ParadoxTableTest, ReadsAHandBuiltFile) {
    testing_support::TempDir dir;
    dir.WriteFile("Hand.DB", HandBuiltTable());
    TParadoxTable table(dir.Path("hand.db"));
    EXPECT_EQ(table.Level(), 70);
    EXPECT_FALSE(table.Keyed());
    EXPECT_EQ(table.BlockSize(), 4096);
    EXPECT_EQ(table.CodePage(), 1252);
    ASSERT_EQ(table.Fields().size(), 1u);
    EXPECT_EQ(table.Fields()[0].Name, "N");
    EXPECT_EQ(table.Fields()[0].Code, TFieldCode::Long);
    ASSERT_EQ(table.RecordCount(), 1u);
    EXPECT_EQ(DecodeLong(table.FieldBytes(0, 0)), 5);
}

// --- the fixture writer's tables through the data set

class ReaderTest : public ::testing::Test {
protected:
    // Writes the table and opens it as a data set.
    dataset::TComponentPtr<TParadoxDataSet> Open(const paradox_fixture::Table& table, const std::string& base = "T") {
        paradox_fixture::WriteTable(dir_.Dir(), base, table);
        auto set = dataset::MakeComponent<TParadoxDataSet>();
        set->SetFileName(dir_.Path(base + ".DB"));
        set->Open();
        return set;
    }
    testing_support::TempDir dir_;
};

// The data form of a field of the current record, or nothing when null.
template <class T>
std::optional<T> DataOf(dataset::TField& field) {
    T value{};
    if (!field.GetData(&value)) return std::nullopt;
    return value;
}

TEST_F(ReaderTest, EveryFieldTypeWithOrdinaryNegativeZeroLargestAndNull) {
    struct Case {
        const char* name;
        Column column;
        std::vector<Cell> cells;
        std::function<void(dataset::TField&, const Cell&)> check;
    };
    auto asInt = [](dataset::TField& field, const Cell& cell) {
        if (std::holds_alternative<std::monostate>(cell)) {
            EXPECT_TRUE(field.IsNull());
            return;
        }
        EXPECT_EQ(field.Value().AsInteger(), std::get<std::int64_t>(cell));
    };
    auto asInt32Data = [](dataset::TField& field, const Cell& cell) {
        if (std::holds_alternative<std::monostate>(cell)) {
            EXPECT_EQ(DataOf<std::int32_t>(field), std::nullopt);
            return;
        }
        EXPECT_EQ(DataOf<std::int32_t>(field), std::get<std::int64_t>(cell));
    };
    auto asDouble = [](dataset::TField& field, const Cell& cell) {
        if (std::holds_alternative<std::monostate>(cell)) {
            EXPECT_EQ(DataOf<double>(field), std::nullopt);
            return;
        }
        EXPECT_EQ(DataOf<double>(field), std::get<double>(cell));
    };
    auto asBytes = [](dataset::TField& field, const Cell& cell) {
        if (std::holds_alternative<std::monostate>(cell)) {
            EXPECT_TRUE(field.IsNull());
            return;
        }
        EXPECT_FALSE(field.IsNull());
        const rtl::Variant value = field.Value();
        const std::string& expected = std::get<std::string>(cell);
        if (value.VarType() == rtl::TVarType::String) EXPECT_EQ(value.AsString(), expected);
        else {
            const auto bytes = value.AsBytes();
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
        }
    };
    const double big = std::numeric_limits<double>::max();
    const std::vector<Case> cases = {
        {"alpha", {"A", Kind::Alpha, 20}, {std::string("Spider-Man"), std::string("-"), std::string("0"),
                                           std::string(20, 'z'), {}}, asBytes},
        {"short", {"S", Kind::Short}, {std::int64_t{12}, std::int64_t{-7}, std::int64_t{0}, std::int64_t{32767},
                                        std::int64_t{-32767}, {}}, asInt},
        {"long", {"L", Kind::Long}, {std::int64_t{123456}, std::int64_t{-9}, std::int64_t{0},
                                      std::int64_t{2147483647}, {}}, asInt},
        {"autoincrement", {"I", Kind::AutoInc}, {std::int64_t{1}, std::int64_t{0}, std::int64_t{2147483647}, {}},
         asInt},
        {"number", {"N", Kind::Number}, {2.5, -54.0, 0.0, big, -big, {}}, asDouble},
        {"money", {"M", Kind::Money}, {1.25, -3.75, 0.0, 1e15, {}}, asDouble},
        {"BCD", {"B", Kind::Bcd, 2}, {12.34, -12.34, 0.0, 9999999999999.99, {}}, asDouble},
        {"logical", {"G", Kind::Logical}, {true, false, {}},
         [](dataset::TField& field, const Cell& cell) {
             if (std::holds_alternative<std::monostate>(cell)) {
            EXPECT_TRUE(field.IsNull());
            return;
        }
             EXPECT_EQ(field.AsBoolean(), std::get<bool>(cell));
         }},
        {"date", {"D", Kind::Date}, {std::int64_t{730120}, std::int64_t{1}, std::int64_t{3652059}, {}}, asInt32Data},
        {"time", {"T", Kind::Time}, {std::int64_t{0}, std::int64_t{45296789}, std::int64_t{86399999}, {}},
         asInt32Data},
        {"timestamp", {"P", Kind::Timestamp}, {730120.0 * 86400000 + 3600000, 86400000.0, {}}, asDouble},
        {"memo", {"E", Kind::Memo, 15}, {std::string("short"), std::string(300, 'm'), {}}, asBytes},
        {"formatted memo", {"F", Kind::FmtMemo, 12}, {std::string("{\\rtf1 x}"), {}}, asBytes},
        {"binary", {"Y", Kind::Binary, 10}, {std::string("\x01\x00\x02", 3), {}}, asBytes},
        {"graphic", {"R", Kind::Graphic, 10}, {std::string(5000, '\x7F'), {}}, asBytes},
        {"OLE", {"O", Kind::Ole, 10}, {std::string("ole"), {}}, asBytes},
        {"bytes", {"Z", Kind::Bytes, 4}, {std::string("\x01\x02\x03\x04", 4), std::string("\xFF\xFF\xFF\xFF", 4), {}},
         [](dataset::TField& field, const Cell& cell) {
             if (std::holds_alternative<std::monostate>(cell)) {
            EXPECT_TRUE(field.IsNull());
            return;
        }
             char data[4];
             ASSERT_TRUE(field.GetData(data));
             EXPECT_EQ(std::string(data, 4), std::get<std::string>(cell));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paradox_fixture::Table table;
        table.columns = {{"Key", Kind::Long}, c.column};
        for (std::size_t i = 0; i < c.cells.size(); ++i) table.rows.push_back({std::int64_t(i + 1), c.cells[i]});
        auto set = Open(table, std::string("T") + std::to_string(&c - cases.data()));
        EXPECT_EQ(set->RecordCount(), static_cast<int>(c.cells.size()));
        dataset::TField& field = set->FieldByName(c.column.name);
        std::size_t row = 0;
        for (set->First(); !set->Eof(); set->Next(), ++row) {
            SCOPED_TRACE(row);
            c.check(field, c.cells.at(row));
        }
        EXPECT_EQ(row, c.cells.size());
    }
}

TEST_F(ReaderTest, HeadersOfEveryTableLevel) {
    const std::pair<std::uint8_t, int> levels[] = {{3, 30}, {4, 35}, {5, 40}, {9, 40}, {10, 50}, {11, 50}, {12, 70}};
    for (auto [version, level] : levels) {
        SCOPED_TRACE(static_cast<int>(version));
        paradox_fixture::Table table;
        table.version = version;
        table.keyed = version % 2 == 0;
        table.blockKb = version == 12 ? 32 : 2;
        table.columns = {{"Name", Kind::Alpha, 10}, {"Count", Kind::Short}, {"Price", Kind::Number}};
        table.rows = {{std::string("one"), std::int64_t{1}, 1.5}, {std::string("two"), {}, -2.0}};
        auto set = Open(table, "L" + std::to_string(version));
        TParadoxTable& read = *set->Table();
        EXPECT_EQ(read.Level(), level);
        EXPECT_EQ(read.Keyed(), table.keyed);
        EXPECT_EQ(read.BlockSize(), table.blockKb * 1024);
        EXPECT_EQ(read.RecordSize(), 10 + 2 + 8);
        ASSERT_EQ(set->FieldCount(), 3);
        EXPECT_EQ(set->Fields(2)->FieldName(), "Price");
        set->Last();
        EXPECT_EQ(set->FieldByName("Name").AsString(), "two");
        EXPECT_TRUE(set->FieldByName("Count").IsNull());
        EXPECT_EQ(set->FieldByName("Price").AsFloat(), -2.0);
    }
}

TEST_F(ReaderTest, FollowsTheBlockChainNotTheFileOrder) {
    for (int rows : {10, 13}) {  // an even and an odd number of blocks
        SCOPED_TRACE(rows);
        paradox_fixture::Table table;
        table.keyed = true;
        table.rowsPerBlock = 3;
        table.blocksOutOfOrder = true;
        table.columns = {{"No", Kind::Long}};
        for (int i = 1; i <= rows; ++i) table.rows.push_back({std::int64_t{i}});
        auto set = Open(table, "C" + std::to_string(rows));
        std::vector<int> seen;
        for (set->First(); !set->Eof(); set->Next()) seen.push_back(set->Fields(0)->AsInteger());
        std::vector<int> expected(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(ReaderTest, MemosInTheRecordInABlockOfTheirOwnAndShared) {
    paradox_fixture::Table table;
    table.columns = {{"Notes", Kind::Memo, 20}};
    const std::vector<std::string> values = {"in the record", std::string(300, 'a') + "end",
                                             std::string(5000, 'b') + "end", std::string(17, 'c'),
                                             std::string(32, 'd'), std::string(2048, 'e')};
    for (const std::string& value : values) table.rows.push_back({value});
    auto set = Open(table, "Memo");
    std::size_t row = 0;
    for (set->First(); !set->Eof(); set->Next(), ++row) EXPECT_EQ(set->Fields(0)->AsString(), values.at(row));
    // The values that did not fit the leader went to shared slots and one
    // block of their own.
    const std::string mb = ReadAll(dir_.Path("Memo.MB"));
    EXPECT_EQ(mb.size(), 4096u * 4);
    EXPECT_EQ(mb[4096], 3);
    EXPECT_EQ(mb[8192], 2);
}

TEST_F(ReaderTest, TextOfEachCodePageInAlphaMemoAndFormattedMemo) {
    struct Case {
        int codePage;
        std::string stored;    // in the table's code page
        std::string expected;  // as the field gives it, in UTF-8
    };
    const std::vector<Case> cases = {
        {1252, "Caf\xE9 r\xE9sum\xE9", "Café résumé"},
        {850, "Pr\x82" "face de l'\x82" "diteur.", "Préface de l'éditeur."},
        {850, "\xB5\xB7\xC6\xD2\xE0\xE6", "ÁÀãÊÓµ"},
        {437, "\x80" "edilla \xA4 \x9C \x9D \xE1", "Çedilla ñ £ ¥ ß"},
        // The micro sign, and control bytes left where they are beside it.
        {437, "5 \xE6m \x1A\x1C\x7F", "5 µm \x1A\x1C\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.expected);
        paradox_fixture::Table table;
        table.codePage = static_cast<std::uint16_t>(c.codePage);
        // Leaders too short for the texts: the memos come from the memo file.
        table.columns = {{"Name", Kind::Alpha, 40}, {"Notes", Kind::Memo, 11}, {"Styled", Kind::FmtMemo, 11}};
        table.rows = {{c.stored, c.stored, c.stored}};
        auto set = Open(table, "CP" + std::to_string(&c - cases.data()));
        EXPECT_EQ(set->Table()->CodePage(), c.codePage);
        set->First();
        EXPECT_EQ(set->FieldByName("Name").AsString(), c.expected);
        EXPECT_EQ(set->FieldByName("Notes").AsString(), c.expected);
        EXPECT_EQ(set->FieldByName("Styled").AsString(), c.expected);
    }
}

// ICU's tables of the two DOS code pages agree with ours on every byte but
// 437's micro sign and the control bytes ICU moves about.
TEST(CodePageTextTest, DosCodePagesAgreeWithIcuBeyondItsOwnChoices) {
    for (int codePage : {437, 850}) {
        SCOPED_TRACE(codePage);
        TCodePageText text(codePage);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* icu = ucnv_open(("cp" + std::to_string(codePage)).c_str(), &status);
        ASSERT_TRUE(U_SUCCESS(status));
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(byte);
            // A byte above 0x80 beside it, so that no shortcut for plain
            // ASCII hides the byte's own mapping.
            const std::string bytes = {static_cast<char>(byte), '\x82'};
            std::string ours;
            const bool kept = text.ToAnsi(bytes, ours);
            if (byte < 0x80) {
                ASSERT_TRUE(kept);
                EXPECT_EQ(ours[0], static_cast<char>(byte));
                continue;
            }
            if (codePage == 437 && byte == 0xE6) {
                EXPECT_EQ(ours, "\xB5\xE9");
                continue;
            }
            const char one = static_cast<char>(byte);
            UChar wide[4];
            status = U_ZERO_ERROR;
            const int32_t length = ucnv_toUChars(icu, wide, 4, &one, 1, &status);
            ASSERT_EQ(length, 1);
            const char32_t character = wide[0];
            if (!kept) {
                EXPECT_GT(character, 0xFFu) << "a character Windows-1252 holds was refused";
                continue;
            }
            const std::string utf8 = rtl::AnsiToUtf8(std::string(1, ours[0]));
            UChar back[4];
            int32_t backLength = 0;
            status = U_ZERO_ERROR;
            u_strFromUTF8(back, 4, &backLength, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
            ASSERT_EQ(backLength, 1);
            EXPECT_EQ(back[0], wide[0]);
        }
        ucnv_close(icu);
    }
}

TEST_F(ReaderTest, ACharacterWindows1252LacksStopsNamingRecordAndField) {
    for (Kind kind : {Kind::Alpha, Kind::Memo, Kind::FmtMemo}) {
        SCOPED_TRACE(static_cast<int>(kind));
        paradox_fixture::Table table;
        table.codePage = 437;
        table.columns = {{"Text", kind, kind == Kind::Alpha ? 20 : 11}};
        table.rows = {{std::string("plain")}, {std::string("box \xB0 drawing")}};
        auto set = Open(table, "Refused" + std::to_string(static_cast<int>(kind)));
        set->First();
        EXPECT_EQ(set->Fields(0)->AsString(), "plain");
        set->Next();
        try {
            set->Fields(0)->AsString();
            ADD_FAILURE() << "the text was kept";
        } catch (const EParadoxError& error) {
            EXPECT_EQ(error.Message(), dir_.Path("Refused" + std::to_string(static_cast<int>(kind)) + ".DB") +
                                           ": record 2, field 'Text': the text has a character that Panelvault "
                                           "cannot keep (code page 437)");
        }
    }
}

// A memo file laid out byte by byte: the header block, then one shared
// block whose slots are described by the cases; the value of slot i starts
// at paragraph 21 + 8 * i.
TEST(ParadoxMemoFileTest, SharedSlotsOfEitherReadingOfTheLastParagraph) {
    struct Case {
        const char* name;
        int paragraphs;
        int lastBytes;            // the slot's bytes used of its last paragraph
        std::uint32_t length;     // the record's pointer
        const char* error;        // nothing: read
    };
    const std::vector<Case> cases = {
        {"16 bytes, last paragraph 0", 1, 0, 16, nullptr},
        {"32 bytes, last paragraph 0", 2, 0, 32, nullptr},
        {"112 bytes, last paragraph 0", 7, 0, 112, nullptr},
        {"32 bytes, last paragraph 16", 2, 16, 32, nullptr},
        {"20 bytes, last paragraph 4", 2, 4, 20, nullptr},
        {"33 bytes in two paragraphs", 2, 0, 33,
         "a memo of 33 bytes finds 32 bytes in memo slot 5 of the block at 4096"},
        {"no paragraphs", 0, 0, 16, "memo slot 6 of the block at 4096 is empty"},
    };
    std::string file(2 * 4096, '\0');
    file[4096] = 3;  // a shared block
    file[4097] = 1;  // of one 4 KB chunk
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::size_t entry = 4096 + 12 + i * 5;
        const std::size_t paragraph = 21 + 8 * i;
        file[entry] = static_cast<char>(paragraph);
        file[entry + 1] = static_cast<char>(cases[i].paragraphs);
        file[entry + 2] = 1;  // modification number
        file[entry + 4] = static_cast<char>(cases[i].lastBytes);
        for (std::size_t b = 0; b < 8 * 16; ++b) file[4096 + paragraph * 16 + b] = static_cast<char>('a' + i);
    }
    testing_support::TempDir dir;
    dir.WriteFile("Hand.MB", file);
    const TParadoxMemoFile memo(dir.Path("Hand.MB"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        TMemoPointer pointer;
        pointer.Offset = 4096 | static_cast<std::uint32_t>(i);
        pointer.Length = c.length;
        if (c.error == nullptr) {
            EXPECT_EQ(memo.Read(pointer), std::string(c.length, static_cast<char>('a' + i)));
            continue;
        }
        try {
            memo.Read(pointer);
            ADD_FAILURE() << "read";
        } catch (const EParadoxError& error) {
            EXPECT_EQ(error.Message(), dir.Path("Hand.MB") + ": " + c.error);
        }
    }
}

// The same through a whole table: memos of whole paragraphs whose slots
// say 0 for their last paragraph, as other writers make them.
TEST_F(ReaderTest, MemosOfWholeParagraphsWithASlotSayingZero) {
    const std::vector<std::size_t> lengths = {16, 32, 2032};
    paradox_fixture::Table table;
    table.memoPlace = paradox_fixture::MemoPlace::Shared;
    table.columns = {{"Notes", Kind::Memo, 11}};
    for (std::size_t length : lengths) table.rows.push_back({std::string(length, 'n')});
    paradox_fixture::Files files = paradox_fixture::Build(table);
    ASSERT_EQ(files.mb[4096], 3);
    for (std::size_t slot = 0; slot < lengths.size(); ++slot) {
        char& lastBytes = files.mb[4096 + 12 + slot * 5 + 4];
        ASSERT_EQ(lastBytes, 16);
        lastBytes = 0;
    }
    dir_.WriteFile("Whole.DB", files.db);
    dir_.WriteFile("Whole.MB", files.mb);
    auto set = dataset::MakeComponent<TParadoxDataSet>();
    set->SetFileName(dir_.Path("Whole.DB"));
    set->Open();
    std::size_t row = 0;
    for (set->First(); !set->Eof(); set->Next(), ++row)
        EXPECT_EQ(set->Fields(0)->AsString(), std::string(lengths.at(row), 'n'));
    EXPECT_EQ(row, lengths.size());
}

TEST_F(ReaderTest, TheDataSetIsReadOnly) {
    paradox_fixture::Table table;
    table.columns = {{"No", Kind::Long}};
    table.rows = {{std::int64_t{1}}};
    auto set = Open(table);
    EXPECT_THROW(set->Edit(), rtl::EDatabaseError);
    EXPECT_THROW(set->Append(), rtl::EDatabaseError);
    EXPECT_THROW(set->Delete(), rtl::EDatabaseError);
    EXPECT_EQ(set->Fields(0)->AsInteger(), 1);
}

// --- damaged files

TEST_F(ReaderTest, DamagedFilesGiveAClearErrorAndStayUnchanged) {
    paradox_fixture::Table base;
    base.rowsPerBlock = 2;
    base.columns = {{"Name", Kind::Alpha, 10}, {"Notes", Kind::Memo, 12}};
    for (int i = 0; i < 5; ++i) base.rows.push_back({std::string("row"), std::string(100, 'x')});
    const paradox_fixture::Files good = paradox_fixture::Build(base);
    const std::size_t headerSize = static_cast<unsigned char>(good.db[2]) | static_cast<unsigned char>(good.db[3]) << 8;
    auto put16 = [](std::string& bytes, std::size_t at, int value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    struct Case {
        const char* name;
        std::function<void(std::string& db, std::string& mb)> damage;
        const char* message;
        bool readAll;  // the error shows when the values are read
    };
    const std::vector<Case> cases = {
        {"header cut short", [](std::string& db, std::string&) { db.resize(0x40); }, "the header is cut short", false},
        {"looping block chain", [&](std::string& db, std::string&) { put16(db, headerSize + 4096, 1); },
         "the chain of data blocks comes back to block 1", false},
        {"block number beyond the file", [&](std::string& db, std::string&) { put16(db, headerSize + 4096, 40); },
         "block 40 lies beyond the end of the file", false},
        {"record size not matching the fields", [&](std::string& db, std::string&) { put16(db, 0, 23); },
         "does not match its fields", false},
        {"memo pointer beyond the memo file",
         [&](std::string& db, std::string&) { db[headerSize + 6 + 10 + 2 + 1] = 0x40; },
         "lies outside the file", true},
        {"unknown field type", [](std::string& db, std::string&) { db[0x78] = 0x33; }, "unknown type 51", false},
        {"password-protected", [](std::string& db, std::string&) { db[0x25] = 0x01; },
         "is password-protected; Panelporter cannot read it.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string db = good.db;
        std::string mb = good.mb;
        c.damage(db, mb);
        testing_support::TempDir dir;
        dir.WriteFile("Comic.DB", db);
        dir.WriteFile("Comic.MB", mb);
        auto set = dataset::MakeComponent<TParadoxDataSet>();
        set->SetFileName(dir.Path("Comic.DB"));
        std::string message;
        try {
            set->Open();
            for (set->First(); !set->Eof(); set->Next()) set->FieldByName("Notes").AsString();
        } catch (const EParadoxError& error) {
            message = error.Message();
        }
        EXPECT_NE(message.find(dir.Path("Comic.")), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(set->Active(), c.readAll);
        set->Close();
        EXPECT_EQ(dir.ReadFile("Comic.DB"), db);
        EXPECT_EQ(dir.ReadFile("Comic.MB"), mb);
    }
}

}  // namespace
