// The collection's tables as CreateDataTables leaves them: the files, the
// header and descriptor bytes the other programs rely on, the first ids,
// and what it does with tables that exist already or were left half made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/components/table/vantrel_table.h"
#include "engine/components/tests/session_fixture.h"
#include "platform/dataset/component/component.h"
#include "shared/schema/create_data_tables.h"
#include "shared/schema/tests/table_file_bytes.h"

namespace panelvault {
namespace {

using namespace dataset;
using vantrel::TVantrelTable;
using testing_support::Int;
using testing_support::ReadBytes;
using testing_support::ShortString;

std::map<std::string, std::vector<std::uint8_t>> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadBytes(entry.path());
    return files;
}

constexpr std::size_t kHeader = 127;
constexpr std::size_t kDescriptor = 768;
constexpr std::size_t kIndexSlots = 14;
constexpr std::size_t kIndexSlot = 120;

class CreateDataTablesTest : public vantrel::SessionTest {
protected:
    std::filesystem::path Dir() const { return dir_.Dir(); }

    // Adds one empty record and returns the id it got.
    std::int32_t FirstId(const std::string& table, const std::string& idField) {
        auto component = MakeComponent<TVantrelTable>();
        component->SetDatabaseName(dir_.Dir());
        component->SetTableName(table);
        component->Open();
        component->Append();
        component->Post();
        const std::int32_t id = component->FieldByName(idField).AsInteger();
        component->Close();
        return id;
    }
};

TEST_F(CreateDataTablesTest, AnEmptyDirectoryGetsExactlyTheEightTableFiles) {
    CreateDataTables(dir_.Dir());
    std::set<std::string> names;
    for (const auto& [name, bytes] : Snapshot(Dir())) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"books.BLB", "books.DAT", "books.IDX", "comic.BLB", "comic.DAT",
                                            "comic.IDX", "trades.DAT", "trades.IDX"}));
}

TEST_F(CreateDataTablesTest, HeadersAndDescriptorsHoldTheFixedStructure) {
    CreateDataTables(dir_.Dir());
    const auto trades = ReadBytes(Dir() / "trades.DAT");
    const auto comic = ReadBytes(Dir() / "comic.DAT");
    const auto books = ReadBytes(Dir() / "books.DAT");
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& file;
        std::size_t offset;
        int width;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"trades block size", trades, 4, 4, 512},
        {"trades last id", trades, 17, 4, 67},
        {"trades field count", trades, 23, 2, 16},
        {"trades blob fields", trades, 25, 2, 0},
        {"trades encrypted", trades, 86, 1, 0},
        {"trades language", trades, 103, 2, 0},
        {"trades sort", trades, 105, 2, 0},
        {"trades major", trades, 107, 2, 4},
        {"trades minor", trades, 109, 2, 1},
        {"comic block size", comic, 4, 4, 512},
        {"comic last id", comic, 17, 4, 3690},
        {"comic field count", comic, 23, 2, 58},
        {"comic blob fields", comic, 25, 2, 5},
        {"comic major", comic, 107, 2, 4},
        {"comic minor", comic, 109, 2, 3},
        {"books last id", books, 17, 4, 363},
        {"books field count", books, 23, 2, 17},
        {"books blob fields", books, 25, 2, 1},
        {"books major", books, 107, 2, 4},
        {"books minor", books, 109, 2, 3},
        // books.ID is the one required field.
        {"books ID required", books, kHeader + 92, 1, 1},
        {"books Books required", books, kHeader + kDescriptor + 92, 1, 0},
        {"comic ID required", comic, kHeader + 92, 1, 0},
        // comic.Pages (field 25): integer, no declared size.
        {"comic Pages number", comic, kHeader + 24 * kDescriptor, 2, 25},
        {"comic Pages type", comic, kHeader + 24 * kDescriptor + 84, 1, 6},
        {"comic Pages declared size", comic, kHeader + 24 * kDescriptor + 86, 1, 0},
        // comic.IssueNoV (field 19): string(10).
        {"comic IssueNoV type", comic, kHeader + 18 * kDescriptor + 84, 1, 1},
        {"comic IssueNoV size", comic, kHeader + 18 * kDescriptor + 86, 1, 10},
        // comic.FormatNotes (20) formatted memo, CoverImageBlob (21) graphic.
        {"comic FormatNotes subtype", comic, kHeader + 19 * kDescriptor + 85, 1, 24},
        {"comic CoverImageBlob subtype", comic, kHeader + 20 * kDescriptor + 85, 1, 26},
        {"books Comments subtype", books, kHeader + 15 * kDescriptor + 85, 1, 22},
        {"trades IDNo subtype", trades, kHeader + 85, 1, 29},
    };
    for (const Case& c : cases) EXPECT_EQ(Int(c.file, c.offset, c.width), c.expected) << c.what;

    EXPECT_EQ(ShortString(trades, 35), "Trades v4.1");
    EXPECT_EQ(ShortString(comic, 35), "Comics v4.3");
    EXPECT_EQ(ShortString(books, 35), "Books v4.3");
    EXPECT_EQ(ShortString(comic, kHeader + 24 * kDescriptor + 2), "Pages");
    EXPECT_EQ(ShortString(comic, kHeader + 24 * kDescriptor + 33), "Number of pages");
    EXPECT_EQ(ShortString(comic, kHeader + 57 * kDescriptor + 2), "Events");
    EXPECT_EQ(ShortString(books, kHeader + 8 * kDescriptor + 33), "Currently actively collected?");
    EXPECT_EQ(ShortString(trades, kHeader + 15 * kDescriptor + 33), "Pages");
    EXPECT_EQ(ShortString(trades, kHeader + 14 * kDescriptor + 33), "");
}

TEST_F(CreateDataTablesTest, IndexesAreNamedOrderedAndFullyCompressed) {
    CreateDataTables(dir_.Dir());
    struct Index {
        std::string name;
        int caseInsensitive, unique, fieldCount;
        std::vector<int> fields;
    };
    const std::map<std::string, std::vector<Index>> expected{
        {"trades.IDX", {{"", 0, 1, 1, {1}}, {"main", 1, 0, 1, {2}}}},
        {"comic.IDX", {{"", 0, 1, 1, {1}}, {"WantIndex", 0, 0, 3, {3, 5, 14}}, {"BookIndex", 1, 0, 4, {3, 22, 5, 19}}}},
        {"books.IDX", {{"", 0, 1, 1, {1}}, {"main", 1, 0, 2, {2, 6}}, {"Stats", 0, 0, 3, {2, 3, 6}}}},
    };
    for (const auto& [file, indexes] : expected) {
        const auto bytes = ReadBytes(Dir() / file);
        EXPECT_EQ(Int(bytes, 13, 1), static_cast<std::int64_t>(indexes.size() - 1)) << file;
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            const std::size_t slot = kIndexSlots + i * kIndexSlot;
            const Index& index = indexes[i];
            SCOPED_TRACE(file + " slot " + std::to_string(i));
            EXPECT_EQ(ShortString(bytes, slot), index.name);
            EXPECT_EQ(Int(bytes, slot + 34, 1), index.caseInsensitive);
            EXPECT_EQ(Int(bytes, slot + 35, 1), index.unique);
            EXPECT_EQ(Int(bytes, slot + 36, 1), 3) << "compression";
            EXPECT_EQ(Int(bytes, slot + 37, 1), index.fieldCount);
            for (std::size_t f = 0; f < index.fields.size(); ++f)
                EXPECT_EQ(Int(bytes, slot + 54 + 2 * f, 2), index.fields[f]);
        }
    }
}

TEST_F(CreateDataTablesTest, TheFirstRecordsGetTheFixedIds) {
    CreateDataTables(dir_.Dir());
    EXPECT_EQ(FirstId("books.dat", "ID"), 364);
    EXPECT_EQ(FirstId("comic.dat", "ID"), 3691);
    EXPECT_EQ(FirstId("trades.dat", "IDNo"), 68);
}

TEST_F(CreateDataTablesTest, ASecondCallChangesNoByte) {
    CreateDataTables(dir_.Dir());
    const auto before = Snapshot(Dir());
    CreateDataTables(dir_.Dir());
    EXPECT_TRUE(Snapshot(Dir()) == before);
}

TEST_F(CreateDataTablesTest, AnExistingTableIsNeitherExaminedNorChanged) {
    {
        auto comic = MakeComponent<TVantrelTable>();
        comic->SetDatabaseName(dir_.Dir());
        comic->SetTableName("comic.dat");
        comic->FieldDefs().Add("Whatever", ftString, 20);
        comic->CreateTable();
    }
    const auto comicBefore = ReadBytes(Dir() / "comic.DAT");
    CreateDataTables(dir_.Dir());
    EXPECT_EQ(ReadBytes(Dir() / "comic.DAT"), comicBefore);
    EXPECT_TRUE(std::filesystem::exists(Dir() / "books.DAT"));
    EXPECT_TRUE(std::filesystem::exists(Dir() / "trades.DAT"));
}

TEST_F(CreateDataTablesTest, LeftoversOfAnInterruptedRunAreReplacedByWholeTables) {
    // A run stopped after it built the staging table of books and moved its
    // index file, but before the data file followed.
    {
        auto staging = MakeComponent<TVantrelTable>();
        staging->SetDatabaseName(dir_.Dir());
        staging->SetTableName("~books.dat");
        staging->FieldDefs().Add("ID", ftAutoInc);
        staging->CreateTable();
    }
    std::filesystem::copy_file(Dir() / "~books.IDX", Dir() / "books.IDX");
    CreateDataTables(dir_.Dir());
    std::set<std::string> names;
    for (const auto& [name, bytes] : Snapshot(Dir())) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"books.BLB", "books.DAT", "books.IDX", "comic.BLB", "comic.DAT",
                                            "comic.IDX", "trades.DAT", "trades.IDX"}));
    EXPECT_EQ(Int(ReadBytes(Dir() / "books.DAT"), 23, 2), 17);
    EXPECT_EQ(FirstId("books.dat", "ID"), 364);
}

TEST_F(CreateDataTablesTest, AMissingDirectoryRaisesAndCreatesNothing) {
    const std::filesystem::path missing = Dir() / "no-such-folder";
    EXPECT_ANY_THROW(CreateDataTables(missing.string()));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace panelvault
