/*
 * Tests for the field and index definition lists: numbering, lookup by name that ignores case, and
 * refused additions. Lazy filling through OnUpdate, and Assign replacing what a list held. Index
 * search ranks an equal field list above a prefix, honours case sensitivity and skips descending
 * indexes. Each test builds its own lists, and refusals are checked by the exact message that
 * Error captures.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dataset/definitions/field_defs.h"
#include "platform/dataset/definitions/index_defs.h"
#include "platform/rtl/exception.h"

namespace dataset {
namespace {

// Runs the action and returns the message of the rtl::EDatabaseError it throws, or an empty string
// when nothing was thrown; any other exception escapes and fails the test.
std::string Error(const std::function<void()>& action) {
    try {
        action();
    } catch (const rtl::EDatabaseError& e) {
        return e.Message();
    }
    return "";
}

TEST(FieldDefs, AddFindAndTheirRules) {
    TFieldDefs defs;
    int changes = 0;
    // Only the three Adds that succeed reach this counter, which is why changes is 3 both here and
    // after the refused calls.
    defs.OnChange = [&] { ++changes; };
    defs.Add("Books", ftString, 60, true);
    defs.Add("Number", ftSmallint);
    // Add returns a reference to the stored definition, so price can be changed in place and
    // compared by address with the result of Find.
    TFieldDef& price = defs.Add("Price", ftBCD, 2);
    price.Precision = 20;
    EXPECT_EQ(defs.Count(), 3);
    // FieldNo counts from 1: the first definition gets 1 and the third gets 3.
    EXPECT_EQ(defs[0].FieldNo, 1);
    EXPECT_EQ(price.FieldNo, 3);
    // Name lookup ignores case: "NUMBER" finds the definition added as "Number" at index 1.
    EXPECT_EQ(defs.IndexOf("NUMBER"), 1);
    EXPECT_EQ(defs.IndexOf("Issue"), -1);
    EXPECT_EQ(&defs.Find("price"), &price);
    EXPECT_TRUE(defs[0].Required);
    EXPECT_EQ(changes, 3);

    struct {
        std::function<void()> action;
        const char* message;
    } const refused[] = {
        {[&] { defs.Find("Issue"); }, "Field 'Issue' not found"},
        {[&] { defs.Add("", ftInteger); }, "Field name missing"},
        {[&] { defs.Add("BOOKS", ftInteger); }, "Duplicate field name 'BOOKS'"},
        {[&] { defs[3]; }, "List index out of bounds (3)"},
    };
    // Every refused call must throw with this exact text. The count and change counter checked
    // next show that a refusal adds nothing and fires no OnChange.
    for (const auto& c : refused) EXPECT_EQ(Error(c.action), c.message);
    EXPECT_EQ(defs.Count(), 3);
    EXPECT_EQ(changes, 3);

    // After the delete the list holds two entries, so "Title" lands at index 2.
    defs.Delete(0);
    EXPECT_EQ(defs[0].Name, "Number");
    EXPECT_EQ(defs.Add("Title", ftString, 40).FieldNo, 3);  // position + 1
}

TEST(FieldDefs, UpdateFillsOnceUntilMarkedStale) {
    TFieldDefs defs;
    int loads = 0;
    // The handler rebuilds the list itself; Clear keeps the count at 1 across repeated loads.
    defs.OnUpdate = [&] {
        ++loads;
        defs.Clear();
        defs.Add("Books", ftString, 60);
    };
    // The second Update makes no call because the list is marked updated; SetUpdated(false) makes
    // the next Update load again.
    defs.Update();
    defs.Update();
    EXPECT_EQ(loads, 1);
    defs.SetUpdated(false);
    defs.Update();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(defs.Count(), 1);

    TFieldDefs copy;
    copy.Add("Old", ftInteger);
    // Assign replaces rather than merges: "Old" is gone and the copy carries Books' name and size
    // 60.
    copy.Assign(defs);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy[0].Name, "Books");
    EXPECT_EQ(copy[0].Size, 60);
}

class IndexSearch : public ::testing::Test {
protected:
    // Order matters: where two indexes qualify equally, the earlier one wins. The primary index
    // has an empty name, which Found reports as "primary".
    IndexSearch() {
        defs.Add("", "Books;Number", ixPrimary | ixUnique);
        defs.Add("ByTitleDesc", "Title", ixDescending);
        defs.Add("ByTitle", "Title;Year", 0);
        defs.Add("ByTitleCI", "Title", ixCaseInsensitive);
        defs.Add("ByPublisher", "Publisher;Books", 0);
        defs.Add("ByPublisherCI", "publisher;books", ixCaseInsensitive);
    }
    // Maps the search result to text: null gives "none", an empty name gives "primary", otherwise
    // the index name.
    std::string Found(const std::string& fields, bool caseInsensitive) {
        TIndexDef* def = defs.GetIndexForFields(fields, caseInsensitive);
        return def == nullptr ? "none" : def->Name.empty() ? "primary" : def->Name;
    }
    TIndexDefs defs;
};

TEST_F(IndexSearch, EqualFieldListsWinThenPrefixes) {
    struct {
        const char* fields;
        bool caseInsensitive;
        const char* expected;
    } const cases[] = {
        {"Books;Number", false, "primary"},
        {"books ; NUMBER", false, "primary"},     // names ignore case and blanks
        {"Books", false, "primary"},              // prefix of the primary index
        {"Title", false, "ByTitleCI"},           // an equal list beats the earlier prefix "Title;Year"
        {"Title", true, "ByTitleCI"},
        {"Title;Year", false, "ByTitle"},
        {"Title;Year", true, "none"},            // only case-insensitive indexes qualify
        {"Publisher;Books", false, "ByPublisher"},
        {"Publisher", true, "ByPublisherCI"},
        {"Number", false, "none"},               // not a prefix of any index
        {"Books;Number;Extra", false, "none"},
        {"Tit", false, "none"},                  // whole names, not text prefixes
        {"", false, "none"},
    };
    // The field list is streamed into the failure message so a failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(Found(c.fields, c.caseInsensitive), c.expected) << c.fields;
}

TEST_F(IndexSearch, DescendingIndexesAreSkipped) {
    TIndexDefs only;
    only.Add("Desc", "Title", ixDescending);
    // The only index is descending, so the lookup gives nullptr, and the Find form turns that into
    // an error.
    EXPECT_EQ(only.GetIndexForFields("Title", false), nullptr);
    EXPECT_EQ(Error([&] { only.FindIndexForFields("Title"); }), "No index for fields 'Title'");
    // The case-sensitive search for "Publisher" picks the object at position 4 ("ByPublisher"),
    // checked by address rather than name.
    EXPECT_EQ(&defs.FindIndexForFields("Publisher"), &defs[4]);
}

TEST_F(IndexSearch, DefinitionRules) {
    // Duplicate index names are detected regardless of case: "bytitle" clashes with "ByTitle".
    EXPECT_EQ(Error([&] { defs.Add("bytitle", "Year", 0); }), "Duplicate index name 'bytitle'");
    EXPECT_EQ(Error([&] { defs.Find("ByYear"); }), "Index 'ByYear' not found");
    EXPECT_EQ(defs.IndexOf("BYTITLECI"), 3);
    TIndexDefs copy;
    // The copy gets its own entries, with options and field lists carried over; clearing it leaves
    // the source's six indexes.
    copy.Assign(defs);
    ASSERT_EQ(copy.Count(), defs.Count());
    EXPECT_EQ(copy[0].Options, ixPrimary | ixUnique);
    EXPECT_EQ(copy[2].Fields, "Title;Year");
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(defs.Count(), 6);
}

}  // namespace
}  // namespace dataset
