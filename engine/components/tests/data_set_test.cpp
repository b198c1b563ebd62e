// The data-set component on real tables: field definitions read from the
// table, values through fields and as stored bytes, browsing, bookmarks and
// record numbers, opening failures and the database reference the data set
// holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_set_fixture.h"
#include "engine/support/core/engine_error.h"
#include "platform/dataset/fields/bcd_field.h"
#include "platform/rtl/date_time.h"

namespace vantrel {
namespace {

using namespace dataset;

TEST_F(DataSetTest, EveryStorableTypeReadsBackAsItsDefinition) {
    struct Row {
        const char* name;
        TFieldType type;
        int size;
        TFieldType readsAs;
    };
    const Row rows[] = {
        {"AString", ftString, 40, ftString},        {"ASmall", ftSmallint, 0, ftSmallint},
        {"AnInteger", ftInteger, 0, ftInteger},     {"AWord", ftWord, 0, ftWord},
        {"ABoolean", ftBoolean, 0, ftBoolean},      {"AFloat", ftFloat, 0, ftFloat},
        {"ACurrency", ftCurrency, 0, ftCurrency},   {"ABCD", ftBCD, 3, ftBCD},
        {"ADate", ftDate, 0, ftDate},               {"ATime", ftTime, 0, ftTime},
        {"AStamp", ftDateTime, 0, ftDateTime},      {"ABytes", ftBytes, 12, ftBytes},
        {"AVarBytes", ftVarBytes, 20, ftVarBytes},  {"AnAutoInc", ftAutoInc, 0, ftAutoInc},
        {"ABlob", ftBlob, 0, ftBlob},               {"AMemo", ftMemo, 0, ftMemo},
        {"AGraphic", ftGraphic, 0, ftGraphic},      {"AFmtMemo", ftFmtMemo, 0, ftFmtMemo},
        {"AnOle", ftParadoxOle, 0, ftBlob},
        {"AFixed", ftFixedChar, 8, ftString},       {"AWide", ftWideString, 6, ftString},
    };
    TFieldDefs fields;
    // Required is set only on the date field, so the check at 60 tells one required definition
    // apart from all the others.
    for (const Row& row : rows) fields.Add(row.name, row.type, row.size, row.type == ftDate);
    // The index definitions are empty, so the table's field definitions are the only thing read
    // back.
    CreateFromDefs("every", fields, TIndexDefs(), false);

    auto table = Table("every");
    table->Open();
    // This is an assertion rather than an expectation so that the loop below never indexes past
    // the end of rows when the counts differ.
    ASSERT_EQ(table->FieldDefs().Count(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < table->FieldDefs().Count(); ++i) {
        const Row& row = rows[i];
        const TFieldDef& def = table->FieldDefs()[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(def.Name, row.name);
        EXPECT_EQ(def.DataType, row.readsAs);
        // Only strings, bytes and BCD hand their size to the engine: a fixed
        // or wide character definition makes a string of size 0.
        const bool sizeKept = row.type != ftFixedChar && row.type != ftWideString;
        EXPECT_EQ(def.Size, sizeKept ? row.size : 0);
        // FieldNo counts from 1 in declaration order, so the first row reads 1 and the last row
        // reads the row count.
        EXPECT_EQ(def.FieldNo, i + 1);
        EXPECT_EQ(def.Required, row.type == ftDate);
        // BCD reads back a precision of 20 even though its definition asked for size 3; every
        // other type reads back precision 0.
        EXPECT_EQ(def.Precision, row.type == ftBCD ? 20 : 0);
        EXPECT_EQ(table->Fields(i)->DataType(), row.readsAs) << "a field of each type was made";
    }
    EXPECT_EQ(static_cast<TBCDField&>(table->FieldByName("ABCD")).Precision(), 20);
}

TEST_F(DataSetTest, RepeatedDescriptorNamesGetSuffixes) {
    CreateIssues();
    auto table = Table();
    table->Open();
    TFieldDescriptor title = MakeField(2, "Title", eftString, 40);
    // Adding the same descriptor twice gives a repeated name, which the data set has to make
    // unique.
    table->AddDefinition(title);
    table->AddDefinition(title);
    // This overload passes a raw type code that maps to no field type, so it must add no
    // definition; that keeps the count at 10.
    table->AddDefinition(MakeField(9, "Unknown", 24));
    const TFieldDefs& defs = table->FieldDefs();
    ASSERT_EQ(defs.Count(), 10) << "eight fields, two repeats, nothing for an unmapped type";
    EXPECT_EQ(defs[8].Name, "Title_1");
    EXPECT_EQ(defs[9].Name, "Title_2");
    // The repeat keeps its descriptor's field number, 2, rather than its position, 10.
    EXPECT_EQ(defs[9].FieldNo, 2);
}

// The value part of a field in a record as the cursor stores it.
std::vector<std::uint8_t> StoredValue(TDataCursor& cursor, const std::uint8_t* record, const std::string& name,
                                      std::size_t size) {
    // The presence byte sits at the descriptor's Offset and the value bytes follow it, so a field
    // of size N occupies N+1 bytes in the record.
    TFieldDescriptor d;
    cursor.FindFieldDesc(name, d);
    const std::uint8_t* at = record + d.Offset;
    EXPECT_EQ(at[0], 1) << name << " is present";
    return {at + 1, at + 1 + size};
}

TEST_F(DataSetTest, ValuesWrittenThroughFieldsAreStoredInTheEngineForms) {
    CreateIssues();
    auto table = Table();
    table->Open();
    table->Append();
    // RecNo goes from -1 while appending to 1 after Post.
    EXPECT_EQ(table->RecNo(), -1) << "a new record has no number until posted";
    table->FieldByName("Title").SetAsString("Café ½");
    table->FieldByName("Number").SetAsInteger(-7);
    table->FieldByName("Price").SetAsFloat(12.5);
    table->FieldByName("Released").SetAsDateTime(rtl::EncodeDate(2000, 1, 1));
    table->FieldByName("Notes").SetAsString("Première");
    table->Post();
    EXPECT_EQ(table->RecNo(), 1);
    // Closing and reopening makes the reads below come from stored data rather than the edit
    // buffer.
    table->Close();

    table->Open();
    // Id reads 1 although it was never set.
    EXPECT_EQ(table->FieldByName("Id").AsInteger(), 1);
    EXPECT_EQ(table->FieldByName("Title").AsString(), "Café ½");
    EXPECT_EQ(table->FieldByName("Number").AsInteger(), -7);
    // Price was written as a float and reads back as currency, and its text is "12.5".
    EXPECT_EQ(table->FieldByName("Price").AsCurrency(), rtl::Currency::FromDouble(12.5));
    EXPECT_EQ(table->FieldByName("Price").AsString(), "12.5");
    EXPECT_EQ(table->FieldByName("Released").AsDateTime(), rtl::EncodeDate(2000, 1, 1));
    EXPECT_EQ(table->FieldByName("Notes").AsString(), "Première");
    // Fields that were never set stay null after the round trip.
    EXPECT_TRUE(table->FieldByName("Publisher").IsNull());
    EXPECT_TRUE(table->FieldByName("Cover").IsNull());

    // The same record as the engine holds it.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(table->RecordSize()));
    ASSERT_TRUE(table->GetCurrentRecord(record.data()));
    TDataCursor& cursor = *table->Cursor();
    // The expected stored bytes are these integers' own in-memory bytes, taken through
    // reinterpret_cast, so the comparison is byte for byte against the host's layout.
    const std::int64_t bcd = 12502;
    const std::int32_t day = 730120;
    const std::int32_t number = -7;
    EXPECT_EQ(StoredValue(cursor, record.data(), "Price", 8),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&bcd),
                                        reinterpret_cast<const std::uint8_t*>(&bcd) + 8));
    EXPECT_EQ(StoredValue(cursor, record.data(), "Released", 4),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&day),
                                        reinterpret_cast<const std::uint8_t*>(&day) + 4));
    EXPECT_EQ(StoredValue(cursor, record.data(), "Number", 4),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&number),
                                        reinterpret_cast<const std::uint8_t*>(&number) + 4));
    const std::string title = "Caf\xE9 \xBD";
    // One byte beyond the text is read so that the terminator after the stored title can be
    // checked as well.
    const std::vector<std::uint8_t> stored = StoredValue(cursor, record.data(), "Title", title.size() + 1);
    EXPECT_EQ(std::string(stored.begin(), stored.end() - 1), title) << "stored single-byte";
    EXPECT_EQ(stored.back(), 0);
}

// A field's old value is the stored record's under an edit (what a
// before-post handler or OnValidate compares the new value with), nothing
// for a new record or without a record, and cannot be written.
TEST_F(DataSetTest, OldValuesAreTheStoredRecordsAndCannotBeWritten) {
    CreateIssues();
    auto table = Table();
    table->Open();
    // Reading an old value with no record at all gives null and does not raise.
    EXPECT_TRUE(table->FieldByName("Title").OldValue().IsNull()) << "an empty table";
    AddIssue(*table, "Maus", 1, 4.5);
    // AddIssue leaves the new record current, so this edit changes the same record and its stored
    // Notes become the old value seen later.
    table->Edit();
    table->FieldByName("Notes").SetAsString("Old notes");
    table->Post();

    table->Edit();
    table->FieldByName("Title").SetAsString("Saga");
    table->FieldByName("Number").Clear();
    table->FieldByName("Publisher").SetAsString("Image");
    table->FieldByName("Notes").SetAsString("New notes");
    std::vector<std::string> seen;
    table->BeforePost = [&](dataset::TDataSet& dataSet) {
        for (const char* name : {"Title", "Number", "Publisher", "Price", "Notes"}) {
            const dataset::TField& field = dataSet.FieldByName(name);
            seen.push_back(std::string(name) + ": " + (field.OldValue().IsNull() ? "-" : field.OldValue().AsString()) +
                           " -> " + (field.IsNull() ? "-" : field.AsString()));
        }
    };
    dataset::TField& number = table->FieldByName("Number");
    // Writing in the old-value state raises an error that names the field.
    EXPECT_EQ(DatabaseErrorOf([&] { table->SetStateFieldValue(dataset::dsOldValue, number, rtl::Variant(9)); }),
              "Field 'Number' cannot be modified");
    number.SetDisplayLabel("Issue No");
    // After SetDisplayLabel the same error uses the label, so messages follow the display name
    // rather than the field name.
    EXPECT_EQ(DatabaseErrorOf([&] { table->SetStateFieldValue(dataset::dsOldValue, number, rtl::Variant(9)); }),
              "Field 'Issue No' cannot be modified") << "named as messages name it";
    EXPECT_EQ(table->State(), dataset::dsEdit);
    // The rejected write changes neither the state nor the cleared Number in the edit buffer.
    EXPECT_TRUE(number.IsNull()) << "the edit is untouched";
    table->Post();
    // The cleared Number shows "1 -> -", the never-set Publisher shows "- -> Image" and the
    // untouched Price shows the same value on both sides.
    EXPECT_EQ(seen, (std::vector<std::string>{"Title: Maus -> Saga", "Number: 1 -> -", "Publisher: - -> Image",
                                              "Price: 4.5 -> 4.5", "Notes: Old notes -> New notes"}));
    // After the post the stored record is the new one.
    EXPECT_EQ(table->FieldByName("Title").OldValue().AsString(), "Saga");

    // OnValidate sees the value being set as the field's value, the stored one as its old value.
    std::string validated;
    // OnValidate runs inside SetAsString. At that point AsString already returns the incoming
    // value and OldValue still returns the posted one.
    table->FieldByName("Title").OnValidate = [&](dataset::TField& field) {
        validated = field.OldValue().AsString() + " -> " + field.AsString();
    };
    table->Edit();
    table->FieldByName("Title").SetAsString("Bone");
    EXPECT_EQ(validated, "Saga -> Bone");
    table->Cancel();
    // Clearing the handler stops later SetAsString calls from overwriting validated.
    table->FieldByName("Title").OnValidate = nullptr;

    // A new record has no old values, whatever record the buffer held before.
    table->Append();
    table->FieldByName("Title").SetAsString("Akira");
    // The buffer last held Saga, yet in an appended record every old value is null.
    EXPECT_TRUE(table->FieldByName("Title").OldValue().IsNull());
    EXPECT_TRUE(table->FieldByName("Notes").OldValue().IsNull());
    table->Cancel();
    EXPECT_EQ(table->State(), dataset::dsBrowse);
    // After Cancel the data set is browsing again, so the old value is simply the record being
    // shown.
    EXPECT_EQ(table->FieldByName("Title").OldValue().AsString(), "Saga") << "browsing: the record shown";

    // Once the last record is gone there is no old value left to read.
    table->Delete();
    ASSERT_TRUE(table->IsEmpty());
    // Deleting the only record empties the table, and the old value goes back to null.
    EXPECT_TRUE(table->FieldByName("Title").OldValue().IsNull());
}

TEST_F(DataSetTest, BrowsingThreeRecordsAndAnEmptyTable) {
    CreateIssues();
    {
        auto table = Table();
        table->Open();
        AddIssue(*table, "Zorro", 1, 3.0);
        AddIssue(*table, "amazing", 2, 1.5);
        AddIssue(*table, "Batman", 3, 2.25);
    }
    struct Case {
        const char* index;
        std::vector<std::string> titles;
    };
    // With no index the order is insertion order. ByTitle ignores case, so "amazing" sorts before
    // "Batman". ByPriceDown orders by price from 3.0 through 2.25 to 1.5.
    const Case cases[] = {
        {"", {"Zorro", "amazing", "Batman"}},
        {"ByTitle", {"amazing", "Batman", "Zorro"}},
        {"ByPriceDown", {"Zorro", "Batman", "amazing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        auto table = Table("issues", c.index);
        table->Open();
        EXPECT_EQ(table->RecordCount(), 3);
        // A freshly opened data set starts at Bof, positioned on its first record.
        EXPECT_TRUE(table->Bof());
        std::vector<std::string> seen;
        std::vector<int> numbers;
        while (!table->Eof()) {
            seen.push_back(table->FieldByName("Title").AsString());
            numbers.push_back(table->RecNo());
            table->Next();
        }
        EXPECT_EQ(seen, c.titles);
        // RecNo counts position in the active index order, so every case reads 1, 2, 3.
        EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
        table->Next();  // past the end: an answer, not an error
        EXPECT_TRUE(table->Eof());
        table->Last();
        table->Prior();
        table->Prior();
        table->Prior();
        EXPECT_TRUE(table->Bof());
        EXPECT_EQ(table->FieldByName("Title").AsString(), c.titles[0]);
        // SetRecNo also follows the index order: record 2 is the second title of the case.
        table->SetRecNo(2);
        EXPECT_EQ(table->FieldByName("Title").AsString(), c.titles[1]);
    }

    CreateIssues("empty");
    auto empty = Table("empty");
    empty->Open();
    // An empty table is at Bof and Eof at once, and moving in any direction neither raises nor
    // changes that.
    EXPECT_TRUE(empty->Bof());
    EXPECT_TRUE(empty->Eof());
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_EQ(empty->RecordCount(), 0);
    empty->Next();
    empty->Prior();
    empty->Last();
    EXPECT_TRUE(empty->Eof());
    EXPECT_TRUE(empty->FieldByName("Title").IsNull());
    // Without the check, reading the missing current record returns grError. With the check it
    // throws NoCurrentRecord.
    EXPECT_EQ(empty->ReadCurrent(false), grError);
    try {
        empty->ReadCurrent(true);
        ADD_FAILURE() << "reading the current record of an empty table with the check asked raises";
    } catch (const EVantrelEngineError& e) {
        EXPECT_EQ(e.GetError(0).ErrorCode, err::NoCurrentRecord);
    }
}

TEST_F(DataSetTest, BookmarksAndIndexSwitching) {
    CreateIssues();
    auto table = Table();
    table->Open();
    AddIssue(*table, "Zorro", 1, 3.0);
    AddIssue(*table, "amazing", 2, 1.5);
    AddIssue(*table, "Batman", 3, 2.25);

    table->First();
    table->Next();
    // In insertion order the second record is "amazing".
    const TBookmark second = table->GetBookmark();
    table->Last();
    const TBookmark last = table->GetBookmark();
    EXPECT_LT(table->CompareBookmarks(second, last), 0);
    EXPECT_GT(table->CompareBookmarks(last, second), 0);
    EXPECT_EQ(table->CompareBookmarks(second, second), 0);
    EXPECT_EQ(table->CompareBookmarks({}, {}), 0);
    // An empty bookmark compares after every real one, and two empty bookmarks compare equal.
    EXPECT_GT(table->CompareBookmarks({}, second), 0) << "no bookmark sorts after any other";
    EXPECT_LT(table->CompareBookmarks(second, {}), 0);
    table->GotoBookmark(second);
    EXPECT_EQ(table->FieldByName("Title").AsString(), "amazing");
    EXPECT_TRUE(table->BookmarkValid(last));
    // Validity checks the bookmark's length first, so a three-element bookmark is rejected for
    // this table.
    EXPECT_FALSE(table->BookmarkValid(TBookmark(3, 0))) << "a bookmark of another size";

    table->UseIndex("ByTitle");
    // After the switch the bookmark size follows the new index's key size.
    EXPECT_EQ(table->BookmarkSize(), table->Cursor()->GetKeySize());
    // ByTitle has two fields, Title and Number, so Number counts as an index field and Price does
    // not.
    EXPECT_EQ(table->IndexFieldCount(), 2);
    EXPECT_TRUE(table->IndexCaseInsensitive());
    EXPECT_TRUE(table->IsIndexField(table->FieldByName("Number")));
    EXPECT_FALSE(table->IsIndexField(table->FieldByName("Price")));
    // Switching index keeps the current record, whose position in the new order is the first.
    EXPECT_EQ(table->FieldByName("Title").AsString(), "amazing") << "the active record stays";
    table->First();
    EXPECT_EQ(table->FieldByName("Title").AsString(), "amazing");
    table->Next();
    EXPECT_EQ(table->FieldByName("Title").AsString(), "Batman");
    // RecNo 2 is measured in ByTitle order, where Batman comes second.
    EXPECT_EQ(table->RecNo(), 2);
}

TEST_F(DataSetTest, AFailedOpenLeavesTheDatabaseReleased) {
    Default().SetKeepConnections(false);
    struct Case {
        const char* name;
        bool noCursor;
        const char* table;
    };
    const Case cases[] = {
        {"missing table", false, "missing"},
        {"no cursor", true, "issues"},
    };
    CreateIssues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = Table(c.table);
        table->NoCursor = c.noCursor;
        // Each case fails in Open, on a table that does not exist or on a forced failure to create
        // the cursor.
        const std::string message = DatabaseErrorOf([&] { table->Open(); });
        EXPECT_FALSE(message.empty());
        if (c.noCursor) {
            EXPECT_EQ(message, "Error creating table handle.");
        }
        EXPECT_FALSE(table->Active());
        EXPECT_EQ(table->Database(), nullptr);
        // Besides staying inactive, the data set must drop its database reference and clear
        // dbfOpened, so a later Open starts again from nothing.
        EXPECT_FALSE(table->DBFlag(dbfOpened));
        EXPECT_EQ(Default().DatabaseCount(), 0) << "the temporary database is gone";
    }
    // And the same data set opens once the table is there.
    auto table = Table();
    table->Open();
    ASSERT_NE(table->Database(), nullptr);
    EXPECT_EQ(table->Database()->RefCount(), 1);
    EXPECT_EQ(table->Database()->DataSetCount(), 1);
    table->Close();
    // Close releases the last reference, and with keep-connections off the database count goes
    // back to zero.
    EXPECT_EQ(Default().DatabaseCount(), 0);
}

TEST_F(DataSetTest, ClosingTheDatabaseClosesTheDataSet) {
    CreateIssues();
    struct Case {
        const char* name;
        bool declared;
        bool keep;
    };
    // The three cases cover a temporary and a declared database, with and without keeping the
    // connection. In every case Database Close must close the data set.
    const Case cases[] = {
        {"temporary, not kept", false, false},
        {"temporary, kept", false, true},
        {"declared, not kept", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Default().SetKeepConnections(c.keep);
        dataset::TComponentPtr<TVantrelDatabase> declared;
        auto table = Table();
        if (c.declared) {
            declared = Declare("Comics");
            declared->SetKeepConnection(c.keep);
            table->SetDatabaseName("Comics");
        }
        table->Open();
        AddIssue(*table, "Zorro", 1, 3.0);
        TVantrelDatabase* database = table->Database();
        ASSERT_NE(database, nullptr);
        // Closing the database from its own side must deactivate the table and clear its database
        // reference.
        database->Close();
        EXPECT_FALSE(table->Active());
        EXPECT_EQ(table->Database(), nullptr);
        EXPECT_FALSE(table->DBFlag(dbfOpened));
        // A declared database also ends disconnected and keeps no data sets.
        if (c.declared) {
            EXPECT_FALSE(declared->Connected());
            EXPECT_EQ(declared->DataSetCount(), 0);
        }
        // Reopening has to work after the database was closed underneath the table.
        table->Open();
        EXPECT_EQ(table->RecordCount(), 1) << "the data set opens again";
        // The table is created only once, before the loop. Deleting the record keeps it empty for
        // the next case, so every case expects exactly one record.
        table->Delete();
        table->Close();
    }
}

}  // namespace
}  // namespace vantrel
