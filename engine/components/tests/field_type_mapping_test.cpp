// The framework-to-engine field-type table and its way back, the size rules,
// the restructure definition lists with their messages and the descriptor
// fillers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/components/data_set/field_type_mapping.h"
#include "engine/components/data_set/restructure_defs.h"
#include "platform/rtl/exception.h"

namespace vantrel {
namespace {

using namespace dataset;

// Returns the message of an EDatabaseError, or an empty string when the action completes. Other
// exceptions pass through.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const rtl::EDatabaseError& e) {
        return e.Message();
    }
    return {};
}

// Each framework type has its engine type and subtype and the type that pair reads back as.
// Several types share 3/0 and read back as ftBlob. ftFixedChar (1/31) reads back as ftString.
// ftCursor maps out to 17 but not back.
TEST(FieldTypeMapping, BothTablesInFull) {
    struct Row {
        TFieldType type;
        std::uint8_t engineType, subType;
        // What the engine pair reads back as; ftUnknown: no definition.
        TFieldType back;
    };
    const Row rows[] = {
        {ftUnknown, 0, 0, ftUnknown},      {ftString, 1, 0, ftString},
        {ftSmallint, 5, 0, ftSmallint},    {ftInteger, 6, 0, ftInteger},
        {ftWord, 12, 0, ftWord},           {ftBoolean, 4, 0, ftBoolean},
        {ftFloat, 7, 0, ftFloat},          {ftCurrency, 7, 21, ftCurrency},
        {ftBCD, 8, 0, ftBCD},              {ftDate, 2, 0, ftDate},
        {ftTime, 10, 0, ftTime},           {ftDateTime, 11, 0, ftDateTime},
        {ftBytes, 9, 0, ftBytes},          {ftVarBytes, 15, 0, ftVarBytes},
        {ftAutoInc, 6, 29, ftAutoInc},     {ftBlob, 3, 0, ftBlob},
        {ftMemo, 3, 22, ftMemo},           {ftGraphic, 3, 26, ftGraphic},
        {ftFmtMemo, 3, 24, ftFmtMemo},     {ftParadoxOle, 3, 0, ftBlob},
        {ftDBaseOle, 3, 0, ftBlob},        {ftTypedBinary, 3, 28, ftTypedBinary},
        {ftCursor, 17, 0, ftUnknown},      {ftFixedChar, 1, 31, ftString},
        {ftWideString, 1, 32, ftString},   {ftLargeint, 18, 0, ftLargeint},
        {ftADT, 20, 0, ftADT},             {ftArray, 21, 0, ftArray},
        {ftReference, 22, 0, ftReference}, {ftDataSet, 23, 0, ftDataSet},
        {ftOraBlob, 3, 0, ftBlob},         {ftOraClob, 3, 0, ftBlob},
        {ftVariant, 0, 0, ftUnknown},      {ftInterface, 0, 0, ftUnknown},
        {ftIDispatch, 0, 0, ftUnknown},    {ftGuid, 1, 0, ftString},
    };
    // The row count must equal kFieldTypeCount, so every framework type has exactly one row.
    static_assert(std::size(rows) == kFieldTypeCount);
    for (const Row& row : rows) {
        SCOPED_TRACE(FieldTypeName(row.type));
        EXPECT_EQ(EngineFieldType(row.type), (TEngineTypePair{row.engineType, row.subType}));
        TFieldType back = ftUnknown;
        // FrameworkFieldType returns whether a definition exists. The type it writes is checked
        // only then.
        EXPECT_EQ(FrameworkFieldType(row.engineType, row.subType, back), row.back != ftUnknown);
        if (row.back != ftUnknown) {
            EXPECT_EQ(back, row.back);
        }
    }

    // The engine pairs no framework type maps to.
    struct Reverse {
        std::uint8_t engineType, subType;
        TFieldType back;  // ftUnknown: none
    };
    // An unknown subtype of 3 (here 23, 25, 27 and 99) still reads back as ftBlob. A subtype read
    // back under another base type gives that base type. 6/21 gives ftInteger, while currency is
    // 7/21; 7/29 gives ftFloat, while autoinc is 6/29.
    const Reverse reverse[] = {
        {3, 23, ftBlob}, {3, 25, ftBlob}, {3, 27, ftBlob}, {3, 99, ftBlob}, {6, 21, ftInteger},
        {7, 29, ftFloat}, {13, 0, ftInteger}, {19, 0, ftLargeint}, {14, 0, ftUnknown}, {16, 0, ftUnknown},
        {24, 0, ftUnknown}, {200, 0, ftUnknown},
    };
    for (const Reverse& row : reverse) {
        SCOPED_TRACE(std::to_string(row.engineType) + "/" + std::to_string(row.subType));
        TFieldType back = ftUnknown;
        EXPECT_EQ(FrameworkFieldType(row.engineType, row.subType, back), row.back != ftUnknown);
        if (row.back != ftUnknown) {
            EXPECT_EQ(back, row.back);
        }
    }
}

// String, bytes and varbytes sizes go into Size. A BCD size goes into Decimals, with Size 0.
// Integer and memo keep neither, even with 240 given.
TEST(FieldTypeMapping, SizesGoWhereTheTypeKeepsThem) {
    struct Case {
        TFieldType type;
        int size;
        std::uint8_t declared, decimals;
    };
    const Case cases[] = {
        {ftString, 40, 40, 0}, {ftBytes, 16, 16, 0}, {ftVarBytes, 250, 250, 0},
        {ftBCD, 2, 0, 2},      {ftInteger, 4, 0, 0}, {ftMemo, 240, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.type));
        TFieldDescriptor d;
        // Filling with 0xAB makes any byte the filler leaves unwritten show up.
        std::memset(&d, 0xAB, sizeof d);
        FillFieldDescriptor(d, "Title", c.size, c.type);
        EXPECT_EQ(int(d.Size), int(c.declared));
        EXPECT_EQ(int(d.Decimals), int(c.decimals));
        EXPECT_EQ(d.Name.Get(), "Title");
        EXPECT_EQ(int(d.FieldNumber), 0);
        EXPECT_EQ(d.Reserved[100], 0) << "all other bytes zero";
        // And back: the size the framework definition gets.
        EXPECT_EQ(FieldDefSizeOf(d), c.declared + c.decimals);
    }
    TFieldDescriptor longName{};
    // A 40-character name is cut to 30.
    FillFieldDescriptor(longName, std::string(40, 'x'), 0, ftInteger);
    EXPECT_EQ(longName.Name.Get(), std::string(30, 'x'));
}

TEST(RestructureFieldDefs, SizeRulesAndListMessages) {
    struct Case {
        TFieldType type;
        int size;
        bool valid;
    };
    // Read from the cases: string sizes run from 1 to 250, ftBytes refuses 0, BCD sizes run from 0
    // to 8, ftInteger takes only 0 and ftMemo refuses 1.
    const Case cases[] = {
        {ftString, 0, false}, {ftString, 1, true},   {ftString, 250, true}, {ftString, 251, false},
        {ftBytes, 0, false},  {ftVarBytes, 250, true}, {ftBCD, 0, true},    {ftBCD, 8, true},
        {ftBCD, 9, false},    {ftBCD, -1, false},    {ftInteger, 0, true},  {ftInteger, 4, false},
        {ftMemo, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(FieldTypeName(c.type)) + " " + std::to_string(c.size));
        TRestructureFieldDefs defs;
        EXPECT_EQ(ErrorOf([&] { defs.Add("F", c.type, c.size); }), c.valid ? "" : "Invalid field size");
        EXPECT_EQ(defs.Count(), c.valid ? 1 : 0);
    }

    TRestructureFieldDefs defs;
    defs.SetLoaded(true);
    // Any successful Add clears the loaded mark.
    defs.Add("Title", ftString, 40, true, "none", "", "", "The title", 2, 3);
    EXPECT_FALSE(defs.Loaded()) << "a change drops the loaded mark";
    EXPECT_EQ(ErrorOf([&] { defs.Add("", ftString, 10); }), "Field name missing");
    // The duplicate check ignores case. The message quotes the name as it was given.
    EXPECT_EQ(ErrorOf([&] { defs.Add("TITLE", ftInteger); }), "Duplicate field name 'TITLE'");
    // Find throws for an unknown name, while IndexOf returns -1.
    EXPECT_EQ(ErrorOf([&] { defs.Find("Issue"); }), "Field 'Issue' not found");
    EXPECT_EQ(defs.IndexOf("title"), 0);
    EXPECT_EQ(defs.IndexOf("Issue"), -1);
    EXPECT_EQ(defs.Count(), 1) << "refused definitions are not added";

    TRestructureIndexDefs indexes;
    indexes.Add("", "Title", ixPrimary);
    indexes.Add("ByTitle", "Title", ixCaseInsensitive, kCompressBoth);
    // Index names clash regardless of case too.
    EXPECT_EQ(ErrorOf([&] { indexes.Add("bytitle", "Title", 0); }), "Duplicate index name 'bytitle'");
    TRestructureIndexDefs copy;
    copy.Add("Old", "Title", 0);
    // Assign replaces the list rather than appending to it, so "Old" is gone.
    copy.Assign(indexes);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(1).Name, "ByTitle");
    EXPECT_EQ(copy.Items(1).Compression, kCompressBoth);
}

TEST(RestructureFieldDefs, UpdateReloadsOnlyAfterAChange) {
    TRestructureFieldDefs defs;
    int loads = 0;
    // The handler itself calls Add, yet Loaded ends true, so Update sets the mark after the
    // handler runs.
    defs.OnUpdate = [&] {
        ++loads;
        defs.Clear();
        defs.Add("Title", ftString, 40);
    };
    defs.Update();
    // The second Update does not call the handler, since the list is still marked loaded.
    defs.Update();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(defs.Loaded());
    // This Add clears the loaded mark, so the next Update reloads and Clear drops "Extra".
    defs.Add("Extra", ftInteger);
    defs.Update();
    EXPECT_EQ(loads, 2) << "Update after a change reloads and drops the change";
    EXPECT_EQ(defs.Count(), 1);
}

TEST(RestructureFieldDefs, FromDescriptorsByTheReverseMapping) {
    struct Case {
        std::uint8_t type, subType, size, decimals;
        TFieldType expected;  // ftUnknown: no definition
        int expectedSize;
    };
    // A descriptor becomes a definition through the reverse mapping. 1/31 and 1/32 become ftString
    // with their size, and BCD takes its size from Decimals. 14/0 and 24/0 add nothing.
    const Case cases[] = {
        {3, 22, 0, 0, ftMemo, 0},       {6, 29, 0, 0, ftAutoInc, 0}, {7, 21, 0, 0, ftCurrency, 0},
        {1, 31, 12, 0, ftString, 12},   {1, 32, 8, 0, ftString, 8},  {8, 0, 0, 2, ftBCD, 2},
        {14, 0, 0, 0, ftUnknown, 0},    {24, 0, 0, 0, ftUnknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.subType));
        TFieldDescriptor d = MakeField(4, "Field", c.type, c.size, c.subType);
        d.Decimals = c.decimals;
        TRestructureFieldDefs defs;
        defs.AddFromDescriptor(d, true, 4, 1, "d", "min", "max", "desc");
        ASSERT_EQ(defs.Count(), c.expected == ftUnknown ? 0 : 1);
        if (c.expected == ftUnknown) continue;
        const TRestructureFieldDef& def = defs.Items(0);
        EXPECT_EQ(def.DataType, c.expected);
        EXPECT_EQ(def.Size, c.expectedSize);
        EXPECT_TRUE(def.Required);
        EXPECT_EQ(def.FieldNo, 4);
        EXPECT_EQ(def.CharCase, 1);
        EXPECT_EQ(def.Maximum, "max");
    }
}

TEST(RestructureFieldDefs, FillsTheRestructureDescriptor) {
    TRestructureFieldDefs defs;
    const std::string long60(60, 'd');
    // The last argument, 7, is the FieldNo that becomes the descriptor's FieldNumber. The
    // 60-character default tests the 50-character cut.
    defs.Add("Price", ftBCD, 2, true, long60, "0", "999", "Cover price", 0, 7);
    TFieldDescriptor d;
    std::memset(&d, 0xAB, sizeof d);
    FillRestructureFieldDescriptor(d, defs.Items(0));
    EXPECT_EQ(int(d.FieldNumber), 7);
    // BCD is engine type 8, with its size of 2 kept in Decimals and Size 0.
    EXPECT_EQ(int(d.FieldType), 8);
    EXPECT_EQ(int(d.Decimals), 2);
    EXPECT_EQ(int(d.Size), 0);
    EXPECT_EQ(int(d.Required), 1);
    EXPECT_EQ(d.DefaultValue.Get(), std::string(50, 'd')) << "texts are cut at 50 characters";
    EXPECT_EQ(d.MinValue.Get(), "0");
    EXPECT_EQ(d.MaxValue.Get(), "999");
    EXPECT_EQ(d.Description.Get(), "Cover price");
    EXPECT_EQ(int(d.Offset), 0);
}

TEST(IndexDescriptors, FieldListsFlagsAndTheSixteenFieldLimit) {
    TFieldDefs fieldDefs;
    TRestructureFieldDefs restructure;
    std::string seventeen;
    for (int i = 1; i <= 17; ++i) {
        const std::string name = "F" + std::to_string(i);
        fieldDefs.Add(name, ftInteger);
        restructure.Add(name, ftInteger, 0, false, "", "", "", "", 0, 100 + i);
        // Builds "F1;F2;...;F17", one name more than an index descriptor holds.
        seventeen += (i > 1 ? ";" : "") + name;
    }
    TIndexDescriptor d;
    std::memset(&d, 0xAB, sizeof d);
    FillIndexDescriptor(d, "Wide", ixDescending | ixUnique, seventeen, fieldDefs);
    EXPECT_EQ(d.Name.Get(), "Wide");
    EXPECT_EQ(int(d.FieldCount), 16) << "only the first 16 names are stored";
    // With plain field definitions, a name's field number is its position counted from 1. F16
    // gives 16.
    EXPECT_EQ(int(d.FieldNumbers[15]), 16);
    EXPECT_EQ(int(d.Descending), 1);
    for (std::uint8_t flag : d.FieldDescending) EXPECT_EQ(flag, 1) << "every field descending";
    EXPECT_EQ(int(d.Unique), 1);
    EXPECT_EQ(int(d.CaseInsensitive), 0);
    EXPECT_EQ(int(d.Compression), 0);
    EXPECT_EQ(int(d.RootPage), 0);

    TRestructureIndexDefs indexes;
    // The blank after the semicolon is skipped when the names are split.
    indexes.Add("ByTwo", "F2; F1", ixCaseInsensitive | ixPrimary, kCompressTrailing);
    // d is reused without clearing, so the zero flags below show that this filler writes them
    // rather than keeping the earlier values.
    FillRestructureIndexDescriptor(d, indexes.Items(0), restructure);
    EXPECT_EQ(int(d.FieldCount), 2);
    EXPECT_EQ(int(d.FieldNumbers[0]), 102) << "restructure definitions give their FieldNo";
    EXPECT_EQ(int(d.FieldNumbers[1]), 101);
    EXPECT_EQ(int(d.CaseInsensitive), 1);
    EXPECT_EQ(int(d.Descending), 0);
    EXPECT_EQ(d.FieldDescending[0], 0);
    EXPECT_EQ(int(d.Compression), int(kCompressTrailing));

    // An unknown name in the list is refused with the field's name, from either filler.
    EXPECT_EQ(ErrorOf([&] { FillIndexDescriptor(d, "Bad", 0, "F1;Nope", fieldDefs); }), "Field 'Nope' not found");
    indexes.Add("Bad", "Nope", 0);
    EXPECT_EQ(ErrorOf([&] { FillRestructureIndexDescriptor(d, indexes.Items(1), restructure); }),
              "Field 'Nope' not found");
}

}  // namespace
}  // namespace vantrel
