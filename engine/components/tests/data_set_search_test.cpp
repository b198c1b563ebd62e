// Editing, key searches, ranges, filters, Locate and Lookup of the data-set
// component on a titles table of about a thousand generated records, and
// Locate on prices, days and times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_set_fixture.h"
#include "engine/storage/tests/peer_process.h"
#include "engine/support/core/engine_error.h"
#include "platform/dataset/fields/blob_fields.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exception_handler.h"

namespace vantrel {
namespace {

using namespace dataset;
using rtl::Variant;

// A data set that tells which Locate path ran: no ask for a lookup cursor
// is the data set's own index, an ask answered with none is the filter.
class TProbeTable : public TTestTable {
public:
    using TTestTable::TTestTable;
    // Counts how often Locate asked for a lookup cursor. Tests reset it to zero before each
    // Locate.
    int LookupAsks = 0;
    // Exposes ApplyKeyRange. Its result tells whether applying the current range changed the
    // cursor, which RangesWithAndWithoutBounds reads.
    bool ApplyAgain() { return ApplyKeyRange(); }

protected:
    // Counts the ask and answers with no cursor, so Locate on a table without a fitting index
    // falls back to a filter.
    TDataCursor* GetLookupCursor(const std::string&, bool) override {
        ++LookupAsks;
        return nullptr;
    }
};

// CreateBooks adds one more title after these, so an unfiltered books table holds kTitles + 1
// records.
constexpr int kTitles = 1000;

// Pads the number to four digits so text order matches number order: 7 gives "Title 0007" and 1000
// gives "Title 1000".
std::string TitleName(int i) {
    std::string number = std::to_string(i);
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    return "Title " + number;
}

// Title i gets kPublishers[i % 4]: title 42 gets Image and 321 gets DC.
const char* const kPublishers[] = {"Marvel", "DC", "Image", "Dark Horse"};

class DataSetSearchTest : public DataSetTest {
protected:
    // ID (auto-increment, primary), Books, Publisher, Volume; main on
    // Books;Volume (case-insensitive), Stats on Books;Publisher;Volume.
    // Generated titles first, then one with a quote.
    void CreateBooks() {
        TFieldDefs fields;
        fields.Add("ID", ftAutoInc);
        fields.Add("Books", ftString, 50, true);
        fields.Add("Publisher", ftString, 30);
        fields.Add("Volume", ftInteger);
        TIndexDefs indexes;
        indexes.Add("", "ID", ixPrimary | ixUnique);
        indexes.Add("main", "Books;Volume", ixCaseInsensitive);
        indexes.Add("Stats", "Books;Publisher;Volume", 0);
        CreateFromDefs("books", fields, indexes, true);
        auto table = Books();
        table->Open();
        // Title i gets volume i % 5 + 1, so each volume from 1 to 5 appears 200 times among the
        // 1000 titles.
        for (int i = 1; i <= kTitles; ++i) AddBook(*table, TitleName(i), kPublishers[i % 4], i % 5 + 1);
        // In the main index this title sorts before every generated one ("Ta" before "Ti"), which
        // the open-start range case relies on.
        AddBook(*table, "Tales of O'Brien", "Marvel", 1);
    }

    static void AddBook(TTestTable& table, const std::string& name, const std::string& publisher, int volume) {
        table.Append();
        table.FieldByName("Books").SetAsString(name);
        table.FieldByName("Publisher").SetAsString(publisher);
        table.FieldByName("Volume").SetAsInteger(volume);
        table.Post();
    }

    // Like the fixture's Table, but makes a TProbeTable on books. An empty index name opens the
    // primary index on ID.
    TComponentPtr<TProbeTable> Books(const std::string& index = {}) {
        auto table = MakeComponent<TProbeTable>();
        table->SetDatabaseName(dir_.Dir());
        table->TableName = "books";
        table->IndexName = index;
        return table;
    }

    // Walks from First to Eof, so it moves the active record and shows only records that pass the
    // current filter and range.
    static std::vector<std::string> Names(TDataSet& table) {
        std::vector<std::string> names;
        for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("Books").AsString());
        return names;
    }
};

// ---------------------------------------------------------------- Locate and Lookup

TEST_F(DataSetSearchTest, LocatePathsAgreeOnEveryQuestion) {
    CreateBooks();
    struct Question {
        const char* what;
        const char* fields;
        Variant values;
        TLocateOptions options;
        const char* expect;  // Books of the record found; null: none
    };
    // Partial matches take the first key in index order with that prefix: "Title 073" finds "Title
    // 0730". The quoted-and-OR value must be compared as one whole text, and so matches no record.
    const Question questions[] = {
        {"exact", "Books", Variant("Title 0500"), {}, "Title 0500"},
        {"case-insensitive", "Books", Variant("tITLE 0500"), {.caseInsensitive = true}, "Title 0500"},
        {"case differs", "Books", Variant("title 0500"), {}, nullptr},
        {"partial", "Books", Variant("Title 073"), {.partialKey = true}, "Title 0730"},
        {"partial with asterisk", "Books", Variant("Title 073*"), {.partialKey = true}, "Title 0730"},
        {"prefix without partial", "Books", Variant("Title 073"), {}, nullptr},
        {"several fields", "Books;Publisher", rtl::VarArrayOf({"Title 0042", "Image"}), {}, "Title 0042"},
        {"several fields, one wrong", "Books;Publisher", rtl::VarArrayOf({"Title 0042", "DC"}), {}, nullptr},
        {"a quote", "Books", Variant("Tales of O'Brien"), {}, "Tales of O'Brien"},
        {"a quote, case-insensitive", "Books", Variant("TALES OF O'BRIEN"), {.caseInsensitive = true},
         "Tales of O'Brien"},
        {"text that would end a literal", "Books", Variant("x' OR Books <> 'x"), {}, nullptr},
        {"no match", "Books", Variant("Title 9999"), {}, nullptr},
    };
    // An index whose case flag matches serves the question; the primary
    // index never does.
    auto caseInsensitive = Books("main");
    auto caseSensitive = Books("Stats");
    auto filtered = Books();
    caseInsensitive->Open();
    caseSensitive->Open();
    filtered->Open();
    for (const Question& q : questions) {
        SCOPED_TRACE(q.what);
        // Case-insensitive questions go to main, whose key ignores case. The others go to Stats,
        // which is case-sensitive and starts with Books and Publisher, so it also serves the
        // two-field questions.
        TProbeTable& indexed = q.options.caseInsensitive ? *caseInsensitive : *caseSensitive;
        for (TProbeTable* table : {&indexed, filtered.get()}) {
            // Each Locate starts from the first record, so a failed one must leave RecNo at 1.
            table->First();
            table->LookupAsks = 0;
            const bool found = table->Locate(q.fields, q.values, q.options);
            EXPECT_EQ(found, q.expect != nullptr);
            if (found) EXPECT_EQ(table->FieldByName("Books").AsString(), q.expect);
            else EXPECT_EQ(table->RecNo(), 1) << "a failed Locate keeps the active record";
        }
        EXPECT_EQ(indexed.LookupAsks, 0) << "the own index served";
        EXPECT_EQ(filtered->LookupAsks, 1) << "no index: a lookup cursor was asked for, then the filter";
        EXPECT_EQ(filtered->Cursor()->FilterCount(), 0) << "the locate filter is dropped";
    }
}

TEST_F(DataSetSearchTest, LookupLeavesTheActiveRecord) {
    CreateBooks();
    // Run once on the primary index and once on main, whose key starts with Books.
    for (const char* index : {"", "main"}) {
        SCOPED_TRACE(index);
        auto table = Books(index);
        table->Open();
        // MoveBy(9) from the first record. The record reached here is remembered and must be
        // active again after every Lookup.
        table->MoveBy(9);
        const std::string before = table->FieldByName("Books").AsString();
        int scrolls = 0;
        // Counts scrolls, because a Lookup must not fire AfterScroll.
        table->AfterScroll = [&](TDataSet&) { ++scrolls; };
        // 321 % 4 = 1, so the publisher is DC.
        EXPECT_EQ(table->Lookup("Books", Variant("Title 0321"), "Publisher").AsString(), kPublishers[321 % 4]);
        const Variant both = table->Lookup("Books", Variant("Title 0322"), "Publisher;Volume");
        ASSERT_TRUE(both.IsArray());
        EXPECT_EQ(both[0].AsString(), "Image");
        // 322 % 5 + 1 = 3.
        EXPECT_EQ(both[1].AsInteger(), 322 % 5 + 1);
        // The result is null even on main, whose index ignores case, so Lookup compares with case.
        EXPECT_TRUE(table->Lookup("Books", Variant("TITLE 0322"), "Publisher").IsNull()) << "case-sensitive";
        EXPECT_TRUE(table->Lookup("Books", Variant("Title 9999"), "Publisher").IsNull());
        EXPECT_EQ(table->FieldByName("Books").AsString(), before);
        EXPECT_EQ(scrolls, 0);
        table->Next();
        EXPECT_NE(table->FieldByName("Books").AsString(), before) << "browsing goes on from the active record";
    }
}

// Prices, days, times and time stamps: each question asked on an index
// over the field (the data set's own) and with none (the built filter).
TEST_F(DataSetSearchTest, LocateOnBcdDateAndTimeFieldsAgreesOnBothPaths) {
    TFieldDefs fields;
    fields.Add("ID", ftAutoInc);
    fields.Add("Price", ftBCD, 2);
    fields.Add("Released", ftDate);
    fields.Add("Opens", ftTime);
    fields.Add("Stamp", ftDateTime);
    fields.Add("Note", ftString, 20);
    TIndexDefs indexes;
    indexes.Add("", "ID", ixPrimary | ixUnique);
    indexes.Add("ByPrice", "Price", 0);
    indexes.Add("ByReleased", "Released", 0);
    indexes.Add("ByOpens", "Opens", 0);
    indexes.Add("ByStamp", "Stamp", 0);
    indexes.Add("ByNote", "Note", 0);
    CreateFromDefs("sales", fields, indexes, true);
    // day + n adds whole days, and EncodeTime values are fractions of a day, so they add onto a
    // date.
    const rtl::TDateTime day = rtl::EncodeDate(2024, 1, 5);
    const rtl::TDateTime nine30 = rtl::EncodeTime(9, 30, 0, 0);
    const rtl::TDateTime stamp = day + rtl::EncodeTime(9, 30, 15, 250);
    struct Row {
        double price;
        rtl::TDateTime released, opens, stamp;
        const char* note;  // null: no value
    };
    // Prices that a wrong scale would mix up: 12.34 and 1234, 12.3 absent.
    const Row rows[] = {
        {12.34, day, nine30, stamp, "first"},
        {12.35, day + 1, nine30 + rtl::EncodeTime(0, 1, 0, 0), stamp + 1, nullptr},
        {1234, day - 5, rtl::EncodeTime(21, 0, 0, 0), stamp - 1, "third"},
        {0.5, day + 30, rtl::EncodeTime(0, 0, 0, 1), stamp + rtl::EncodeTime(0, 0, 0, 1), "fourth"},
    };
    {
        auto table = Table("sales");
        table->Open();
        // Rows get IDs 1 to 4 in this order, which expectId refers to. The second row's Note stays
        // null.
        for (const Row& r : rows) {
            table->Append();
            table->FieldByName("Price").SetAsFloat(r.price);
            table->FieldByName("Released").SetAsDateTime(r.released);
            table->FieldByName("Opens").SetAsDateTime(r.opens);
            table->FieldByName("Stamp").SetAsDateTime(r.stamp);
            if (r.note != nullptr) table->FieldByName("Note").SetAsString(r.note);
            table->Post();
        }
    }
    struct Question {
        const char* what;
        const char* field;
        const char* index;
        Variant value;
        int expectId;  // 0: none
    };
    // The question "the time part ignored" matches row 3, whose day is day - 5. "A millisecond
    // later" matches row 4, and "another day" matches row 2, whose stamp is a day later.
    const Question questions[] = {
        {"price", "Price", "ByPrice", Variant(12.34), 1},
        {"price as currency", "Price", "ByPrice", Variant(rtl::Currency::FromDouble(1234)), 3},
        {"price not stored", "Price", "ByPrice", Variant(12.3), 0},
        {"price below a cent", "Price", "ByPrice", Variant(0.5), 4},
        {"day", "Released", "ByReleased", Variant::FromDateTime(day + 1), 2},
        {"day, the time part ignored", "Released", "ByReleased", Variant::FromDateTime(day - 5 + 0.75), 3},
        {"day not stored", "Released", "ByReleased", Variant::FromDateTime(day + 2), 0},
        {"time", "Opens", "ByOpens", Variant::FromDateTime(rtl::EncodeTime(21, 0, 0, 0)), 3},
        {"one millisecond", "Opens", "ByOpens", Variant::FromDateTime(rtl::EncodeTime(0, 0, 0, 1)), 4},
        {"time not stored", "Opens", "ByOpens", Variant::FromDateTime(rtl::EncodeTime(9, 30, 1, 0)), 0},
        {"time stamp", "Stamp", "ByStamp", Variant::FromDateTime(stamp), 1},
        {"time stamp a millisecond later", "Stamp", "ByStamp",
         Variant::FromDateTime(stamp + rtl::EncodeTime(0, 0, 0, 1)), 4},
        {"time stamp of another day", "Stamp", "ByStamp", Variant::FromDateTime(stamp + 1), 2},
    };
    auto filtered = Table("sales");
    filtered->Open();
    for (const Question& q : questions) {
        SCOPED_TRACE(q.what);
        // A new table per question opens on the index over the asked field, so the data set's own
        // index answers. Filtered has only the primary index and takes the filter path.
        auto indexed = Table("sales", q.index);
        indexed->Open();
        for (TTestTable* table : {indexed.get(), filtered.get()}) {
            // Starting from the last record shows that a match on row 1 is still found, so the
            // search covers the whole table.
            table->Last();
            const bool found = table->Locate(q.field, q.value, {});
            EXPECT_EQ(found, q.expectId != 0) << (table == indexed.get() ? "index" : "filter");
            if (found) {
                EXPECT_EQ(table->FieldByName("ID").AsInteger(), q.expectId);
            }
        }
    }
    // An empty text asks for no value.
    ASSERT_TRUE(filtered->Locate("Note", Variant(""), {}));
    // Row 2 is the one whose Note was never set.
    EXPECT_EQ(filtered->FieldByName("ID").AsInteger(), 2);
}

// Wraps the text in single quotes and doubles each quote inside: two quotes become four, and six
// with the wrapping.
TEST(QuoteFilterLiteral, DoublesEveryQuote) {
    EXPECT_EQ(QuoteFilterLiteral(""), "''");
    EXPECT_EQ(QuoteFilterLiteral("O'Brien"), "'O''Brien'");
    EXPECT_EQ(QuoteFilterLiteral("''"), "''''''");
}

// ---------------------------------------------------------------- filters

TEST_F(DataSetSearchTest, TextFilterFollowsFilteredAndQuotesValues) {
    CreateBooks();
    auto table = Books("main");
    // The filter text and Filtered are set before Open, and the open applies them.
    table->SetFilter("Books = " + QuoteFilterLiteral("Tales of O'Brien"));
    table->SetFiltered(true);
    table->Open();
    EXPECT_EQ(Names(*table), std::vector<std::string>{"Tales of O'Brien"}) << "set before opening";
    table->SetFiltered(false);
    EXPECT_EQ(static_cast<int>(Names(*table).size()), kTitles + 1);
    table->SetFilter("Books = " + QuoteFilterLiteral("x' OR Books <> 'x"));
    EXPECT_EQ(static_cast<int>(Names(*table).size()), kTitles + 1) << "stored inactive while not filtered";
    table->SetFiltered(true);
    EXPECT_TRUE(Names(*table).empty()) << "the value stays a literal";
    // Filtered is still true, so the new options and text take effect at once. With
    // case-insensitive options, "TITLE 0007" matches "Title 0007".
    table->SetFilterOptions({.caseInsensitive = true});
    table->SetFilter("Books = 'TITLE 0007'");
    EXPECT_EQ(Names(*table), std::vector<std::string>{"Title 0007"});
    // Setting Filtered to true while it is already true still moves back to the first record.
    table->SetFiltered(true);
    EXPECT_TRUE(table->Bof()) << "filtering again moves to the first record";
    table->SetFilter("");
    EXPECT_EQ(static_cast<int>(Names(*table).size()), kTitles + 1) << "no text, no filter";
}

TEST_F(DataSetSearchTest, FilterHandlerThatRaisesDoesNotStopTheScan) {
    CreateBooks();
    int shown = 0;
    // Counts the exceptions reported to the scoped handler instead of escaping the scan.
    rtl::TScopedExceptionHandler handler([&](rtl::TObject*, std::exception_ptr) { ++shown; });
    auto table = Books("main");
    table->Open();
    // Accepts volumes 2 and 3. For volume 3 it sets accept before throwing, so the record stays
    // accepted.
    table->SetOnFilterRecord([](TDataSet& dataSet, bool& accept) {
        const int volume = dataSet.FieldByName("Volume").AsInteger();
        accept = volume == 2 || volume == 3;
        if (volume == 3) throw rtl::Exception("handler failed");
    });
    EXPECT_EQ(shown, 0) << "not filtered: the handler is not run";
    table->SetFiltered(true);
    const std::vector<std::string> names = Names(*table);
    // Volumes 2 and 3 are each 200 of the 1000 titles, so 400 = kTitles * 2 / 5. The quoted title
    // has volume 1 and is left out.
    EXPECT_EQ(static_cast<int>(names.size()), kTitles * 2 / 5) << "accepted as Accept stood";
    EXPECT_GT(shown, 0);
    // Removing the handler while Filtered is still true shows every record again.
    table->SetOnFilterRecord({});
    EXPECT_EQ(static_cast<int>(Names(*table).size()), kTitles + 1);
}

TEST_F(DataSetSearchTest, FindFirstAndNextUseTheFiltersOnlyWhileSearching) {
    CreateBooks();
    auto table = Books("main");
    table->Open();
    // Filtered stays false, so only FindFirst and FindNext use this text. The first match in main
    // order is Title 0005 (5 % 4 = 1 gives DC, and 5 % 5 + 1 = 1).
    table->SetFilter("Publisher = 'DC' AND Volume = 1");
    ASSERT_TRUE(table->FindFirst());
    const std::string first = table->FieldByName("Books").AsString();
    EXPECT_EQ(table->FieldByName("Publisher").AsString(), "DC");
    // FindNext reaches the next match, Title 0025, which sorts later.
    ASSERT_TRUE(table->FindNext());
    EXPECT_GT(table->FieldByName("Books").AsString(), first);
    // One filter stays registered on the cursor after the search.
    EXPECT_EQ(table->Cursor()->FilterCount(), 1);
    // From Title 0005, Next moves to Title 0006, which is Image volume 2.
    table->Next();
    EXPECT_NE(table->FieldByName("Publisher").AsString() + std::to_string(table->FieldByName("Volume").AsInteger()),
              "DC1")
        << "browsing is not filtered";
}

TEST_F(DataSetSearchTest, AnAbsentFilterIsNeverEveryFilter) {
    CreateBooks();
    auto table = Books("main");
    // Volume 2 is i % 5 == 1: 200 titles.
    table->SetFilter("Volume = 2");
    table->SetFiltered(true);
    table->Open();
    ASSERT_EQ(static_cast<int>(Names(*table).size()), kTitles / 5);
    // Putting the first handler in place replaces no record filter: the
    // text filter stays, and so does its condition.
    table->SetOnFilterRecord([](TDataSet& dataSet, bool& accept) {
        accept = dataSet.FieldByName("Books").AsString() < "Title 0500";
    });
    // Both conditions hold for i from 1 to 496 with i % 5 == 1: 100 titles.
    EXPECT_EQ(static_cast<int>(Names(*table).size()), 100);
    table->SetOnFilterRecord({});
    // Clearing the text and setting a new one while Filtered is still true applies it; volume 3 is
    // another 200 titles.
    table->SetFilter("");
    table->SetFilter("Volume = 3");
    EXPECT_EQ(static_cast<int>(Names(*table).size()), kTitles / 5);
}

// ---------------------------------------------------------------- keys and ranges

TEST_F(DataSetSearchTest, KeySearches) {
    CreateBooks();
    auto table = Books("main");
    table->Open();
    // SetKey enters key editing, and Post stores the key and goes back to browse without writing a
    // record.
    table->SetKey();
    table->FieldByName("Books").SetAsString("title 0100");
    table->Post();
    EXPECT_EQ(table->State(), dsBrowse);
    // main ignores case, so "title 0100" finds "Title 0100".
    ASSERT_TRUE(table->GotoKey());
    EXPECT_EQ(table->FieldByName("Books").AsString(), "Title 0100");

    table->EditKey();
    table->FieldByName("Books").SetAsString("nothing");
    table->Cancel();
    ASSERT_TRUE(table->GotoKey()) << "a cancelled key edit keeps the key";

    // FindKey takes values for main's fields in order, Books then Volume. Title 200 has volume 200
    // % 5 + 1 = 1, so (Title 0200, 2) has no match.
    EXPECT_TRUE(table->FindKey({Variant("Title 0200"), Variant(1)}));
    EXPECT_EQ(table->FieldByName("Books").AsString(), "Title 0200");
    EXPECT_FALSE(table->FindKey({Variant("Title 0200"), Variant(2)}));
    EXPECT_EQ(table->FieldByName("Books").AsString(), "Title 0200") << "not found: not moved";

    // "Title 0300x" sorts after "Title 0300" and before "Title 0301", so the nearest record is
    // 0301.
    table->FindNearest({Variant("Title 0300x")});
    EXPECT_EQ(table->FieldByName("Books").AsString(), "Title 0301");
    // "zzz" sorts past every key. FindNearest raises no database error and stops at the last
    // record.
    EXPECT_EQ(DatabaseErrorOf([&] { table->FindNearest({Variant("zzz")}); }), "");
    EXPECT_EQ(table->FieldByName("Books").AsString(), "Title 1000") << "beyond the last key: the end";

    // main has two fields, Books and Volume, so the counting of IndexField stops at 1.
    EXPECT_EQ(DatabaseErrorOf([&] { table->IndexField(2); }), "Field index out of range");
    auto primary = Books();
    primary->Open();
    // On the primary index the key is ID, and ID 5 is found.
    EXPECT_EQ(DatabaseErrorOf([&] { primary->FindKey({Variant(5)}); }), "");
    EXPECT_EQ(primary->FieldByName("ID").AsInteger(), 5);
}

TEST_F(DataSetSearchTest, RangesWithAndWithoutBounds) {
    CreateBooks();
    auto table = Books("main");
    table->Open();
    struct Case {
        const char* what;
        std::vector<Variant> start, end;
        bool startSet, endSet;
        int first, last;  // title numbers; 0: the quoted title
    };
    const Case cases[] = {
        {"both bounds", {Variant("Title 0100")}, {Variant("Title 0109")}, true, true, 100, 109},
        {"start only", {Variant("Title 0995")}, {}, true, false, 995, 1000},
        {"end only", {}, {Variant("Title 0003")}, false, true, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetRangeStart and SetRangeEnd enter key editing. Posting with no field set leaves that
        // end of the range open.
        if (c.startSet) {
            table->SetRangeStart();
            table->FieldByName("Books").SetAsString(c.start[0].AsString());
            table->Post();
        } else {
            table->SetRangeStart();
            table->Post();
        }
        if (c.endSet) {
            table->SetRangeEnd();
            table->FieldByName("Books").SetAsString(c.end[0].AsString());
            table->Post();
        } else {
            table->SetRangeEnd();
            table->Post();
        }
        // The range takes effect only here, after both ends are posted.
        table->ApplyRange();
        const std::vector<std::string> names = Names(*table);
        std::vector<std::string> expected;
        // A first of 0 stands for the quoted title. It sorts first in main, so an open start
        // includes it.
        if (c.first == 0) expected.push_back("Tales of O'Brien");
        for (int i = std::max(c.first, 1); i <= c.last; ++i) expected.push_back(TitleName(i));
        EXPECT_EQ(names, expected);
        EXPECT_FALSE(table->ApplyAgain()) << "the same range again leaves the cursor";
        // CancelRange brings back every record.
        table->CancelRange();
        EXPECT_EQ(static_cast<int>(Names(*table).size()), kTitles + 1);
    }
    // SetRange sets both ends and applies them in one call.
    table->SetRange({Variant("Title 0500")}, {Variant("Title 0501")});
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"Title 0500", "Title 0501"}));
    // Locate inside a range sees only the records within it.
    EXPECT_TRUE(table->Locate("Books", Variant("Title 0501"), {.caseInsensitive = true}));
    EXPECT_FALSE(table->Locate("Books", Variant("Title 0502"), {.caseInsensitive = true})) << "outside the range";
}

TEST_F(DataSetSearchTest, AnotherIndexEndsTheRange) {
    CreateBooks();
    auto table = Books("main");
    table->Open();
    table->SetRange({Variant("Title 0100")}, {Variant("Title 0109")});
    ASSERT_EQ(Names(*table).size(), 10u);
    // UseIndex switches the index and resynchronises, and the range is dropped.
    table->UseIndex("");
    EXPECT_EQ(static_cast<int>(Names(*table).size()), kTitles + 1);
    // Switching back to main does not bring the range back.
    table->UseIndex("main");
    EXPECT_EQ(static_cast<int>(Names(*table).size()), kTitles + 1);
    table->SetRange({Variant("Title 0100")}, {Variant("Title 0109")});
    EXPECT_EQ(Names(*table).size(), 10u) << "the same range once more";
    table->UseIndex("");
    // On the primary index the range values are IDs. IDs 5 to 7 are titles 5 to 7, which were
    // added in that order.
    table->SetRange({Variant(5)}, {Variant(7)});
    EXPECT_EQ(Names(*table), (std::vector<std::string>{TitleName(5), TitleName(6), TitleName(7)}));
}

// ---------------------------------------------------------------- editing

TEST_F(DataSetSearchTest, FailedPostKeepsStateAndValues) {
    TFieldDefs fields;
    fields.Add("Code", ftInteger);
    fields.Add("Name", ftString, 20, true);
    TIndexDefs indexes;
    indexes.Add("", "Code", ixPrimary | ixUnique);
    // Code is the unique primary key and Name is required, which gives the two errors below.
    CreateFromDefs("codes", fields, indexes, true);
    auto table = Table("codes");
    table->Open();
    for (int code : {1, 2}) {
        table->Append();
        table->FieldByName("Code").SetAsInteger(code);
        table->FieldByName("Name").SetAsString("n" + std::to_string(code));
        table->Post();
    }
    struct Case {
        const char* what;
        bool insert;
        int code;
        const char* name;  // null: left empty
        TEngineErrorCode error;
        int fixedCode;
    };
    // Traced over the cases: records 1 and 2 gain 7 and then 8, and the edit of the last record,
    // 8, fails as 1 and is posted as 9.
    const Case cases[] = {
        {"insert, duplicate key", true, 2, "dup", err::DuplicateKey, 7},
        {"insert, required value missing", true, 3, nullptr, err::RequiredValue, 8},
        {"edit, duplicate key", false, 1, "renamed", err::DuplicateKey, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->Last();
        if (c.insert) table->Insert();
        else table->Edit();
        table->FieldByName("Code").SetAsInteger(c.code);
        if (c.name) table->FieldByName("Name").SetAsString(c.name);
        else table->FieldByName("Name").Clear();
        TEngineErrorCode code = 0;
        try {
            table->Post();
        } catch (const EVantrelEngineError& e) {
            code = e.GetError(0).ErrorCode;
        }
        EXPECT_EQ(code, c.error);
        // A failed Post keeps the state and the entered values, so they can be corrected and
        // posted again.
        EXPECT_EQ(table->State(), c.insert ? dsInsert : dsEdit);
        EXPECT_EQ(table->FieldByName("Code").AsInteger(), c.code);
        EXPECT_EQ(table->FieldByName("Name").AsString(), c.name ? c.name : "");
        table->FieldByName("Code").SetAsInteger(c.fixedCode);
        table->FieldByName("Name").SetAsString("fixed");
        table->Post();
        EXPECT_EQ(table->State(), dsBrowse);
    }
    // The records are 1, 2, 7 and 9: three posts, one of which renamed 8 to 9.
    EXPECT_EQ(table->RecordCount(), 4);
}

TEST_F(DataSetSearchTest, CopyOnAppendStartsTheNewRecordFromTheActiveOne) {
    CreateIssues();
    auto table = Table();
    table->Open();
    table->SetCopyOnAppend(true);
    table->Append();  // nothing to copy from
    EXPECT_EQ(table->FieldByName("Title").AsString(), "");
    table->FieldByName("Title").SetAsString("Saga");
    table->FieldByName("Number").SetAsInteger(1);
    table->FieldByName("Price").SetAsFloat(2.99);
    table->FieldByName("Notes").SetAsString("first printing");
    // Ten bytes with a zero byte inside, hence the explicit length.
    static_cast<TBlobField&>(table->FieldByName("Cover")).SetBytes(std::string("\x89PNG\0cover", 10));
    table->Post();
    AddIssue(*table, "Maus", 7, 1.5);

    // Insert on the first record, with copying on, starts the new record from that record's
    // values, BLOBs included.
    table->First();
    table->Insert();
    EXPECT_EQ(table->FieldByName("Title").AsString(), "Saga");
    EXPECT_EQ(table->FieldByName("Number").AsInteger(), 1);
    EXPECT_EQ(table->FieldByName("Price").AsString(), "2.99");
    EXPECT_EQ(table->FieldByName("Notes").AsString(), "first printing");
    EXPECT_EQ(static_cast<TBlobField&>(table->FieldByName("Cover")).GetBytes(), std::string("\x89PNG\0cover", 10));
    table->FieldByName("Number").SetAsInteger(2);
    table->FieldByName("Notes").SetAsString("second printing");
    table->Post();
    // IDs 1 and 2 are taken, and the auto-increment value is not copied.
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3) << "a number of its own";

    // The copy's BLOBs are its own: the original keeps its values.
    table->First();
    EXPECT_EQ(table->FieldByName("Notes").AsString(), "first printing");
    EXPECT_EQ(table->RecordCount(), 3);

    // In ID order the last record is the copy with ID 3 and Number 2, so the new record copies it.
    table->Last();
    table->Append();
    EXPECT_EQ(table->FieldByName("Title").AsString(), "Saga") << "appended after the last record, a copy of it";
    EXPECT_EQ(table->FieldByName("Number").AsInteger(), 2);
    table->FieldByName("Number").SetAsInteger(3);
    table->Post();
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);
    table->Prior();
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3) << "the order around the new record holds";

    // With copying off, a new record starts empty.
    table->SetCopyOnAppend(false);
    table->First();
    table->Insert();
    EXPECT_EQ(table->FieldByName("Title").AsString(), "");
    EXPECT_TRUE(table->FieldByName("Notes").IsNull());
    table->Cancel();
    // Cancel goes back to the record Insert was called on.
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(table->RecordCount(), 4);
}

TEST_F(DataSetSearchTest, EditConflictsBetweenDataSetsOfOneSession) {
    CreateIssues();
    auto first = Table();
    first->Open();
    AddIssue(*first, "Saga", 1, 2.5);
    auto second = Table();
    second->Open();
    // second is another data set in the same session. Its Edit is refused with RecordInUse while
    // first holds the record.
    first->Edit();
    TEngineErrorCode code = 0;
    try {
        second->Edit();
    } catch (const EVantrelEngineError& e) {
        code = e.GetError(0).ErrorCode;
    }
    EXPECT_EQ(code, err::RecordInUse);
    EXPECT_EQ(second->State(), dsBrowse);
    // Once first cancels, second can edit, and first sees the change after Refresh.
    first->Cancel();
    second->Edit();
    second->FieldByName("Title").SetAsString("Saga II");
    second->Post();
    first->Refresh();
    EXPECT_EQ(first->FieldByName("Title").AsString(), "Saga II");
}

// The error events see the engine's error and decide: try again once the
// cause is gone, or give up quietly.
TEST_F(DataSetSearchTest, EngineFailuresReachTheErrorEvents) {
    CreateIssues();
    auto first = Table();
    first->Open();
    AddIssue(*first, "Saga", 1, 2.5);
    auto second = Table();
    second->Open();
    std::vector<std::string> seen;
    // Gives the first engine error code, or 0 when the error did not come from the engine.
    auto codeOf = [](rtl::EDatabaseError& error) {
        auto* engine = dynamic_cast<EVantrelEngineError*>(&error);
        return engine != nullptr ? engine->GetError(0).ErrorCode : 0;
    };

    first->Edit();
    // The handler ends first's edit, which frees the record, and asks for a retry, so second's
    // Edit succeeds.
    second->OnEditError = [&](TDataSet&, rtl::EDatabaseError& error, TDataAction& action) {
        seen.push_back("edit " + std::to_string(codeOf(error)));
        first->Cancel();
        action = daRetry;
    };
    second->Edit();
    EXPECT_EQ(second->State(), dsEdit);
    second->Cancel();

    first->Edit();
    // daAbort turns the failed Delete into EAbort, and the record stays.
    second->OnDeleteError = [&](TDataSet&, rtl::EDatabaseError& error, TDataAction& action) {
        seen.push_back("delete " + std::to_string(codeOf(error)));
        action = daAbort;
    };
    EXPECT_THROW(second->Delete(), rtl::EAbort);
    first->Cancel();
    EXPECT_EQ(second->RecordCount(), 1);

    // An appended record without a Title fails with RequiredValue. The handler sets a Title and
    // retries.
    second->Append();
    second->OnPostError = [&](TDataSet& dataSet, rtl::EDatabaseError& error, TDataAction& action) {
        seen.push_back("post " + std::to_string(codeOf(error)));
        dataSet.FieldByName("Title").SetAsString("Maus");
        action = daRetry;
    };
    second->Post();
    EXPECT_EQ(second->RecordCount(), 2);
    // One event per failure, in the order the failures happened.
    EXPECT_EQ(seen, (std::vector<std::string>{"edit " + std::to_string(err::RecordInUse),
                                              "delete " + std::to_string(err::RecordInUse),
                                              "post " + std::to_string(err::RequiredValue)}));
}

TEST_F(DataSetSearchTest, EditAfterAnotherProcessPostedReportsTheChange) {
    CreateIssues();
    {
        auto table = Table();
        table->Open();
        AddIssue(*table, "Saga", 1, 2.5);
    }
    // The peer process runs this body when asked and returns 0 on success, or otherwise the
    // engine's error code.
    testing_support::PeerProcess peer([&](std::int32_t) -> std::int32_t {
        try {
            auto table = Table();
            table->Open();
            table->Edit();
            table->FieldByName("Number").SetAsInteger(2);
            table->Post();
            return 0;
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).ErrorCode;
        }
    });
    ASSERT_TRUE(peer.Started());
    auto table = Table();
    table->Open();
    ASSERT_EQ(table->FieldByName("Number").AsInteger(), 1);
    // The peer's change comes after this table has read Number 1, so the record this data set
    // holds is out of date.
    ASSERT_EQ(peer.Ask(1), 0);
    TEngineErrorCode code = 0;
    try {
        table->Edit();
    } catch (const EVantrelEngineError& e) {
        code = e.GetError(0).ErrorCode;
    }
    // Edit finds that the stored record changed since it was read, raises RecordChanged, and stays
    // in browse.
    EXPECT_EQ(code, err::RecordChanged);
    EXPECT_EQ(table->State(), dsBrowse);
}

}  // namespace
}  // namespace vantrel
