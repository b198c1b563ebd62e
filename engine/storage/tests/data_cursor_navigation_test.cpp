// Walking a collection-shaped table through cursors: the order of every
// index against a sorted reference, the ends, record numbers and counts,
// key search, ranges and bookmarks, in index and in physical order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "cursor_fixture.h"
#include "engine/support/text/collation.h"

namespace vantrel {
namespace {

// Table size shared by the tests: ids run 1..400, so the record numbers probed below (333, 399,
// 400) all exist, and with every 53rd and 37th issue altered, 7 issues have no title and 10 have
// no issue number.
constexpr int kIssueCount = 400;

// Deterministic issues; titles differ in case and accents, some values null.
std::vector<TIssue> MakeIssues(int count) {
    // Indexes 0/1 and 7/8 differ only in case, so the case-blind title index treats each pair as
    // one key and orders the pair by issue number and then id. Indexes 5 and 6 differ only in
    // their first byte.
    static const char* const titles[] = {"Batman",  "batman",  "X-Men",   "Avengers", "spawn",
                                         "\xC9lan", "\xE9lan", "Sandman", "sandman",  "Saga"};
    static const char* const publishers[] = {"DC", "Marvel", "Image", "Vertigo"};
    std::vector<TIssue> issues;
    // A fixed-seed linear congruential generator, so every run and every fixture instance builds
    // the same issues, and the reference orders can be recomputed from issues_ alone.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // Each draw keeps bits 8..23 of the new state, a value in 0..65535, before the caller
        // takes its modulus.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 1; i <= count; ++i) {
        TIssue issue;
        // A skipped title also skips a draw, so every later field of the sequence shifts; the data
        // stays deterministic but differs from a table without the null titles.
        if (i % 53 != 0) issue.Title = titles[next() % 10];
        issue.Publisher = publishers[next() % 4];
        // next() % 60 gives 0..59, so issue numbers run from -5 to 54, and the descending
        // publisher order meets negative values.
        if (i % 37 != 0) issue.IssueNo = static_cast<std::int32_t>(next() % 60) - 5;
        // Prices are whole cents from 0.00 to 9.99, so a search for 5.005 can never match a stored
        // price exactly.
        issue.Price = static_cast<double>(next() % 1000) / 100.0;
        issues.push_back(issue);
    }
    return issues;
}

// Uppercases byte by byte through kAnsiUpperCase, so the reference order compares titles the way
// the case-blind index is checked to; a multibyte character is mapped one byte at a time.
std::string Upper(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = static_cast<char>(kAnsiUpperCase[static_cast<std::uint8_t>(c)]);
    return u;
}

// Strings compared as unsigned bytes.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Record ids (1-based positions in `issues`) in the order of an index.
std::vector<std::int32_t> ReferenceOrder(const std::vector<TIssue>& issues, const std::string& index) {
    std::vector<std::int32_t> ids;
    // Ids start in insertion order, which is the primary order: a name that no branch below
    // matches, such as "", returns this list unsorted.
    for (std::int32_t id = 1; id <= static_cast<std::int32_t>(issues.size()); ++id) ids.push_back(id);
    auto at = [&](std::int32_t id) -> const TIssue& { return issues[static_cast<std::size_t>(id - 1)]; };
    // Key for ByTitle: has_value() is false for an untitled issue, so all 7 untitled issues sort
    // first; a missing issue number likewise sorts before any number. The id breaks every
    // remaining tie, e.g. "Batman" #3 id 40 before "batman" #3 id 90.
    auto byTitle = [&](std::int32_t id) {
        const TIssue& i = at(id);
        return std::make_tuple(i.Title.has_value(), Bytes(Upper(i.Title.value_or(""))), i.IssueNo.has_value(),
                               i.IssueNo.value_or(0), id);
    };
    // !has_value() is false when a number is present, so numbered issues come first; negating the
    // number puts 54 before -5, while ids stay ascending.
    auto byPublisher = [&](std::int32_t id) {
        const TIssue& i = at(id);
        // The issue number is a descending field: nulls after the values.
        return std::make_tuple(Bytes(i.Publisher), !i.IssueNo.has_value(), -i.IssueNo.value_or(0), id);
    };
    if (index == "ByTitle") {
        std::sort(ids.begin(), ids.end(), [&](auto a, auto b) { return byTitle(a) < byTitle(b); });
    } else if (index == "ByPublisher") {
        std::sort(ids.begin(), ids.end(), [&](auto a, auto b) { return byPublisher(a) < byPublisher(b); });
    } else if (index == "ByPrice") {
        // A descending index orders its whole key downwards, record id included.
        std::sort(ids.begin(), ids.end(),
                  [&](auto a, auto b) { return std::make_tuple(at(a).Price, a) > std::make_tuple(at(b).Price, b); });
    }
    return ids;
}

class CursorNavigation : public CursorTest {
protected:
    // Every test starts from the issue table created here; it holds no records until Fill.
    void SetUp() override {
        CursorTest::SetUp();
        CreateIssues();
    }

    // Physical order is set before Open, and SwitchToIndex is only called for an indexed cursor,
    // since a physical cursor walks records by position; the name "" selects the primary index.
    TDataCursor& OpenOn(const std::string& index, bool physical = false) {
        TDataCursor& c = NewCursor();
        c.SetPhysicalOrder(physical);
        c.Open();
        if (!physical) c.SwitchToIndex(index);
        return c;
    }

    // The tests below treat an id of 0 as the cursor standing on no record.
    std::int32_t CurrentId(const TDataCursor& c) const { return RecordId(c.WorkRecord()); }

    // A key buffer: a record holding the values the search names.
    std::vector<std::uint8_t> Search(const TDataCursor& c, const TIssue& issue) const { return IssueRecord(c, issue); }

    // A zeroed record holding only the id, copied as 4 raw bytes at offset 5; this is the key
    // buffer for searches on the primary index and for finding a record to delete.
    std::vector<std::uint8_t> IdRecord(const TDataCursor& c, std::int32_t id) const {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()), 0);
        std::memcpy(record.data() + 5, &id, 4);
        return record;
    }

    // Ids of the records in the cursor's range, walking forward.
    static std::vector<std::int32_t> Walk(TDataCursor& c) { return WalkIds(c); }

    // Rebuilt for each test, with the same content every time thanks to the fixed seed.
    std::vector<TIssue> issues_ = MakeIssues(kIssueCount);
};

TEST_F(CursorNavigation, EveryIndexWalksInKeyOrderBothWays) {
    Fill(issues_);
    // "" is the primary index, whose reference order is plain id order.
    for (const std::string index : {"", "ByTitle", "ByPrice", "ByPublisher"}) {
        SCOPED_TRACE("index '" + index + "'");
        TDataCursor& c = OpenOn(index);
        const std::vector<std::int32_t> expected = ReferenceOrder(issues_, index);
        EXPECT_EQ(c.GetRecordCount(), kIssueCount);
        EXPECT_EQ(Walk(c), expected);
        std::vector<std::int32_t> backwards;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        // After Last, the first Prior returns the last record; the loop ends on the first nonzero
        // code, then reversing gives forward order for comparison.
        c.Last();
        while (c.Prior(record.data()) == 0) backwards.push_back(RecordId(record.data()));
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, expected);
        // Covers both ends (1 and 400) and the middle pair 199/200; record n maps to expected[n -
        // 1].
        for (const std::int32_t n : {1, 2, 77, 199, 200, 333, kIssueCount}) {
            c.MoveToRecordNumber(n);
            EXPECT_EQ(c.GetRecordNumber(), n);
            EXPECT_EQ(CurrentId(c), expected[static_cast<std::size_t>(n - 1)]);
        }
        // 100 moved by -37 gives record 63, which is expected[62] in the zero-based list.
        c.MoveToRecordNumber(100);
        c.MoveBy(-37);
        EXPECT_EQ(c.GetRecordNumber(), 63);
        EXPECT_EQ(CurrentId(c), expected[62]);
        // From 63, a move of 400 overshoots: the cursor reports EOF but the work record holds the
        // last record rather than being cleared.
        c.MoveBy(kIssueCount);
        EXPECT_TRUE(c.AtEOF());
        EXPECT_EQ(CurrentId(c), expected.back()) << "the move ends on the last record";
    }
}

TEST_F(CursorNavigation, TheEndsOfTheWalk) {
    TDataCursor& empty = OpenOn("ByTitle");
    // Filled with 0xAA so that the all-zero check below proves a failed Next or Prior clears the
    // caller's buffer.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(empty.RecordSize()), 0xAA);
    EXPECT_EQ(empty.Next(record.data()), err::EndOfFile);
    EXPECT_EQ(empty.Prior(record.data()), err::BeginningOfFile);
    EXPECT_EQ(std::count(record.begin(), record.end(), 0), static_cast<long>(record.size())) << "cleared";
    EXPECT_EQ(empty.GetRecordNumber(), 0);
    EXPECT_EQ(empty.GetRecordCount(), 0);
    empty.Close(false);

    // By title these are Avengers (id 2), Batman (id 1), Saga (id 3), so ids 2 and 3 mark the two
    // ends.
    Fill({{"Batman", "DC", 1, 1.0}, {"Avengers", "Marvel", 1, 2.0}, {"Saga", "Image", 1, 3.0}});
    TDataCursor& opened = NewCursor();
    opened.Open();
    EXPECT_TRUE(opened.AtBOF()) << "an opened cursor stands before the first record";
    EXPECT_FALSE(opened.AtEOF());
    TDataCursor& c = OpenOn("ByTitle");
    // First leaves the cursor before the first record: the Next that follows returns Avengers
    // rather than skipping it.
    c.First();
    ASSERT_EQ(c.Next(record.data()), 0);
    EXPECT_EQ(RecordId(record.data()), 2) << "Avengers";
    ASSERT_EQ(c.Next(record.data()), 0);
    ASSERT_EQ(c.Next(record.data()), 0);
    EXPECT_EQ(RecordId(record.data()), 3) << "Saga";
    EXPECT_EQ(c.Next(record.data()), err::EndOfFile);
    EXPECT_EQ(std::count(record.begin(), record.end(), 0), static_cast<long>(record.size()));
    EXPECT_EQ(c.Next(record.data()), err::EndOfFile) << "stays at the end";
    c.Last();
    ASSERT_EQ(c.Prior(record.data()), 0);
    EXPECT_EQ(RecordId(record.data()), 3);
    // Record number 0 puts the cursor at BOF, so Next returns the first record; on a 3-record
    // table, number 4 (one past the count) puts it at EOF.
    c.MoveToRecordNumber(0);
    EXPECT_TRUE(c.AtBOF());
    ASSERT_EQ(c.Next(record.data()), 0);
    EXPECT_EQ(RecordId(record.data()), 2);
    c.MoveToRecordNumber(4);
    EXPECT_TRUE(c.AtEOF());
    EXPECT_EQ(c.Next(record.data()), err::EndOfFile);
    // EngineErrorOf runs the call and yields the engine error code it raised; an unknown index
    // name is refused with InvalidIndexName.
    EXPECT_EQ(EngineErrorOf([&] { c.SwitchToIndex("NoSuchIndex"); }, "NoSuchIndex"), err::InvalidIndexName);
    c.SwitchToIndex("");
    EXPECT_EQ(c.CurrentIndex(), 0) << "the empty name is the primary index";
}

TEST_F(CursorNavigation, KeySearchExactNearestAndPartial) {
    Fill(issues_);
    TDataCursor& primary = OpenOn("");
    std::vector<std::uint8_t> out(static_cast<std::size_t>(primary.RecordSize()));
    // Arguments as used here: field count 1, no nearest, no partial length, and a buffer for the
    // found record. A hit moves the cursor, so the record number becomes 123, which is also its id
    // in primary order.
    EXPECT_TRUE(primary.FindKey(false, IdRecord(primary, 123).data(), 1, false, 0, out.data()));
    EXPECT_EQ(RecordId(out.data()), 123);
    EXPECT_EQ(primary.GetRecordNumber(), 123);
    // Id 5000 exceeds the 400 ids; an exact search that fails returns false and leaves the cursor
    // on record 123.
    EXPECT_FALSE(primary.FindKey(false, IdRecord(primary, 5000).data(), 1, false, 0, nullptr));
    EXPECT_EQ(CurrentId(primary), 123) << "a failed exact search keeps the position";
    // With nearest set, a key above every key still returns false, but it fills the buffer with
    // the last record and does not leave the cursor at EOF.
    EXPECT_FALSE(primary.FindKey(false, IdRecord(primary, 5000).data(), 1, true, 0, out.data()));
    EXPECT_EQ(RecordId(out.data()), kIssueCount) << "nearest beyond every key: the last record";
    EXPECT_FALSE(primary.AtEOF());

    TDataCursor& titles = OpenOn("ByTitle");
    const std::vector<std::int32_t> order = ReferenceOrder(issues_, "ByTitle");
    // Returns the first id in title order that satisfies the predicate; the result is
    // dereferenced, so the predicate must match at least one issue.
    auto firstWhere = [&](auto predicate) {
        return *std::find_if(order.begin(), order.end(),
                             [&](std::int32_t id) { return predicate(issues_[static_cast<std::size_t>(id - 1)]); });
    };
    // One field of two, in another case: the first of either spelling.
    EXPECT_TRUE(titles.FindKey(false, Search(titles, {"BATMAN", "", 0, 0}).data(), 1, false, 0, out.data()));
    // Only the title field is compared, and case-blind, so "BATMAN" lands on the first record
    // spelled either "Batman" or "batman".
    EXPECT_EQ(RecordId(out.data()), firstWhere([](const TIssue& i) { return i.Title && Upper(*i.Title) == "BATMAN"; }));
    // All fields of a non-unique index: the first of the equal records.
    const TIssue& sample = issues_[static_cast<std::size_t>(order[200] - 1)];
    // order[200] lies past the 7 untitled issues at order[0..6], so the sample has a title. With
    // two fields, the first record with an equal title and issue number is expected, which may be
    // another id than the sample.
    EXPECT_TRUE(titles.FindKey(false, Search(titles, sample).data(), 2, false, 0, out.data()));
    EXPECT_EQ(RecordId(out.data()), firstWhere([&](const TIssue& i) {
                  return i.Title && Upper(*i.Title) == Upper(*sample.Title) && i.IssueNo == sample.IssueNo;
              }));
    // The first two characters of the first field.
    EXPECT_TRUE(titles.FindKey(false, Search(titles, {"sAxx", "", 0, 0}).data(), 0, false, 2, out.data()));
    // Field count 0 with partial length 2 compares only "SA" of "sAxx", case-blind, so any of
    // Saga, Sandman or sandman can match, whichever comes first in title order.
    EXPECT_EQ(RecordId(out.data()),
              firstWhere([](const TIssue& i) { return i.Title && Upper(*i.Title).rfind("SA", 0) == 0; }));
    // Not there: nearest goes to the next title, exact reports false.
    EXPECT_FALSE(titles.FindKey(false, Search(titles, {"Robin", "", 0, 0}).data(), 1, true, 0, out.data()));
    // No title is "ROBIN": nearest lands on the first title above it in title order, and the
    // exact-match result is false.
    EXPECT_EQ(RecordId(out.data()), firstWhere([](const TIssue& i) { return i.Title && Upper(*i.Title) > "ROBIN"; }));

    TDataCursor& prices = OpenOn("ByPrice");
    const std::vector<std::int32_t> byPrice = ReferenceOrder(issues_, "ByPrice");
    // On a descending index the entry after 5.005 in key order is the highest price below it, for
    // instance 5.00 if it exists.
    EXPECT_FALSE(prices.FindKey(false, Search(prices, {"", "", 0, 5.005}).data(), 1, true, 0, out.data()));
    const std::int32_t below = *std::find_if(byPrice.begin(), byPrice.end(), [&](std::int32_t id) {
        return issues_[static_cast<std::size_t>(id - 1)].Price < 5.005;
    });
    EXPECT_EQ(RecordId(out.data()), below) << "descending: the nearest entry is the next lower price";
    const double price = issues_[99].Price;
    // issues_[99] is record 100. Equal prices are ordered by descending id, so the hit is the
    // highest id carrying that price, not necessarily record 100.
    EXPECT_TRUE(prices.FindKey(false, Search(prices, {"", "", 0, price}).data(), 1, false, 0, out.data()));
    EXPECT_EQ(RecordId(out.data()), *std::find_if(byPrice.begin(), byPrice.end(), [&](std::int32_t id) {
                  return issues_[static_cast<std::size_t>(id - 1)].Price == price;
              }));

    TDataCursor& physical = OpenOn("", true);
    // A physical-order cursor finds nothing by key, even the existing id 1.
    EXPECT_FALSE(physical.FindKey(false, IdRecord(physical, 1).data(), 1, false, 0, nullptr));
}

// A search by key lands anywhere: it reads only the record it lands on,
// in index and in physical order, and stepping on from there reads ahead.
TEST_F(CursorNavigation, ASearchByKeyReadsOnlyItsRecordAndAStepReadsAhead) {
    Fill(issues_);
    TDataCursor& primary = OpenOn("");
    TDataCursor& titles = OpenOn("ByTitle");
    TDataCursor& physical = OpenOn("", true);
    TDataFile& data = *primary.Table()->DataFile();
    // More than 100 records read ahead, so one step brings in far more than the single record a
    // search reads.
    ASSERT_GT(data.ReadAheadCount(), 100);
    const TIssue sample = issues_[250];
    // A title-index bookmark is GetKeySize() bytes long, taken at the first record matching the
    // sample on both fields.
    std::vector<std::uint8_t> titleMark(static_cast<std::size_t>(titles.GetKeySize()));
    ASSERT_TRUE(titles.FindKey(false, Search(titles, sample).data(), 2, false, 0, nullptr));
    titles.GetBookmark(titleMark.data());
    // A physical-order bookmark is a 4-byte record number, as the GetBookmark call in the bookmark
    // test shows; 300 names record 300.
    std::int32_t recordMark = 300;
    struct TCase {
        const char* Name;
        TDataCursor& Cursor;
        std::function<void()> Search;
    };
    // Six ways to land: exact, partial and nearest key search, both kinds of bookmark, and syncing
    // to the primary cursor left on id 200 by the first case.
    const std::vector<TCase> cases = {
        {"exact", primary, [&] { ASSERT_TRUE(primary.FindKey(false, IdRecord(primary, 200).data(), 1, false, 0, nullptr)); }},
        {"partial", titles, [&] { titles.FindKey(false, Search(titles, {"sAxx", "", 0, 0}).data(), 0, false, 2, nullptr); }},
        {"nearest", titles, [&] { titles.FindKey(false, Search(titles, {"Robin", "", 0, 0}).data(), 1, true, 0, nullptr); }},
        {"bookmark", titles, [&] { ASSERT_TRUE(titles.GotoBookmark(titleMark.data(), false, false)); }},
        {"record bookmark", physical,
         [&] { ASSERT_TRUE(physical.GotoBookmark(reinterpret_cast<std::uint8_t*>(&recordMark), false, false)); }},
        {"other cursor", titles, [&] { ASSERT_EQ(titles.SyncToCursor(primary), 0); }},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        // Emptying the cache before each landing makes every read count, so exactly one record
        // read and one cached record prove that nothing was read ahead.
        data.DropRecords();
        const std::int64_t read = data.RecordsRead;
        k.Search();
        EXPECT_EQ(data.RecordsRead - read, 1);
        EXPECT_EQ(data.CachedCount(), 1);
        ASSERT_NE(CurrentId(k.Cursor), 0);
        // Physical neighbours of the found record, uncached, come in with one step.
        data.DropRecords();
        // read was taken before the search, so more than 2 means the step read at least two more
        // records beyond the search's one.
        ASSERT_EQ(k.Cursor.Next(nullptr), 0);
        EXPECT_GT(data.RecordsRead - read, 2) << "a step reads ahead";
    }
}

TEST_F(CursorNavigation, RangesInclusiveBetweenKeysOpenAndCompound) {
    Fill(issues_);
    TDataCursor& c = OpenOn("ByTitle");
    const std::vector<std::int32_t> order = ReferenceOrder(issues_, "ByTitle");
    auto idsWhere = [&](auto predicate) {
        std::vector<std::int32_t> ids;
        for (const std::int32_t id : order) {
            if (predicate(issues_[static_cast<std::size_t>(id - 1)])) ids.push_back(id);
        }
        return ids;
    };
    auto title = [](const TIssue& i) { return i.Title ? Upper(*i.Title) : std::string(); };

    // One field of two, both ends equal: every issue of the title.
    c.SetRange(false, Search(c, {"batman", "", 0, 0}).data(), 1, Search(c, {"Batman", "", 0, 0}).data(), 1);
    // Both ends name the same title in different cases, so the one-field range takes every issue
    // of either spelling, in title order.
    auto expected = idsWhere([&](const TIssue& i) { return title(i) == "BATMAN"; });
    EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(Walk(c), expected);
    // Numbers count from the start of the range: number 2 is the second Batman issue, expected[1].
    c.MoveToRecordNumber(2);
    EXPECT_EQ(c.GetRecordNumber(), 2) << "numbers count inside the range";
    EXPECT_EQ(CurrentId(c), expected[1]);

    // Bounds that are no key of the table.
    c.SetRange(false, Search(c, {"Bat", "", 0, 0}).data(), 1, Search(c, {"Sb", "", 0, 0}).data(), 1);
    // Neither bound is a stored title; the range takes titles from "BAT" up to "SB" inclusive, and
    // no title equals "SB", so the reference uses <. Untitled issues sort below "BAT" and stay
    // out.
    expected = idsWhere([&](const TIssue& i) { return i.Title && title(i) >= "BAT" && title(i) < "SB"; });
    EXPECT_EQ(Walk(c), expected);

    // Both fields: an issue-number window of one title, ends included.
    c.SetRange(false, Search(c, {"Sandman", "", 10, 0}).data(), 2, Search(c, {"SANDMAN", "", 20, 0}).data(), 2);
    // Two fields give a window inside one title: Sandman issues numbered 10 through 20, both
    // spellings, both ends included.
    expected = idsWhere(
        [&](const TIssue& i) { return title(i) == "SANDMAN" && i.IssueNo && *i.IssueNo >= 10 && *i.IssueNo <= 20; });
    // Guards against a window with no records, which would make the walk check trivially true.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Walk(c), expected);
    EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(expected.size()));

    // Open ends.
    c.SetRange(false, nullptr, 0, Search(c, {"Batman", "", 0, 0}).data(), 1);
    // A null start with 0 fields runs from the first entry, so the untitled issues, mapped to ""
    // by title(), are included.
    expected = idsWhere([&](const TIssue& i) { return title(i) <= "BATMAN"; });
    EXPECT_EQ(Walk(c), expected) << "from the start, the untitled issues included";
    c.SetRange(false, Search(c, {"X-Men", "", 0, 0}).data(), 1, nullptr, 0);
    expected = idsWhere([&](const TIssue& i) { return i.Title && title(i) >= "X-MEN"; });
    EXPECT_EQ(Walk(c), expected);

    // Start above end: nothing.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.RecordSize()));
    // Saga lies above Avengers, so the range is empty: the count is 0 and Next hits EOF at once.
    c.SetRange(false, Search(c, {"Saga", "", 0, 0}).data(), 1, Search(c, {"Avengers", "", 0, 0}).data(), 1);
    EXPECT_EQ(c.GetRecordCount(), 0);
    c.First();
    EXPECT_EQ(c.Next(out.data()), err::EndOfFile);
    // CancelRange brings back all 400 records.
    c.CancelRange();
    EXPECT_EQ(c.GetRecordCount(), kIssueCount);

    // A descending index: its range runs from the higher value down.
    TDataCursor& prices = OpenOn("ByPrice");
    // On the descending price index the range starts at the higher price 8.0 and ends at 2.0, both
    // ends included.
    prices.SetRange(false, Search(prices, {"", "", 0, 8.0}).data(), 1, Search(prices, {"", "", 0, 2.0}).data(), 1);
    expected.clear();
    for (const std::int32_t id : ReferenceOrder(issues_, "ByPrice")) {
        const double p = issues_[static_cast<std::size_t>(id - 1)].Price;
        if (p <= 8.0 && p >= 2.0) expected.push_back(id);
    }
    EXPECT_EQ(Walk(prices), expected);

    TDataCursor& physical = OpenOn("", true);
    // Setting a range on a physical-order cursor leaves all 400 records counted.
    physical.SetRange(false, Search(physical, {"Saga", "", 0, 0}).data(), 1, nullptr, 0);
    EXPECT_EQ(physical.GetRecordCount(), kIssueCount) << "physical order has no ranges";
}

TEST_F(CursorNavigation, BookmarksSurviveChangesToOtherRecords) {
    Fill(issues_);
    TDataCursor& reader = OpenOn("ByTitle");
    TDataCursor& writer = OpenOn("");
    const std::vector<std::int32_t> order = ReferenceOrder(issues_, "ByTitle");
    // Record number 150 is order[149], the record the bookmark will name.
    reader.MoveToRecordNumber(150);
    const std::int32_t marked = CurrentId(reader);
    std::vector<std::uint8_t> bookmark(static_cast<std::size_t>(reader.GetKeySize()));
    reader.GetBookmark(bookmark.data());

    // Another cursor of the session adds records on both sides and deletes others.
    for (const TIssue& issue :
         {TIssue{"Aardvark", "DC", 1, 1.0}, TIssue{"Zorro", "DC", 1, 1.0}, TIssue{"Batman", "DC", 0, 1.0}}) {
        // Aardvark sorts before the mark and Zorro after it; Batman #0 sorts among the Batman
        // issues. All are inserted through another cursor.
        writer.InsertRecord(IssueRecord(writer, issue).data(), false);
    }
    // order[148] is the record just before the mark. With three deletes after three inserts the
    // count returns to 400.
    for (const std::int32_t id : {order[10], order[300], order[149 - 1]}) {
        ASSERT_TRUE(writer.FindKey(false, IdRecord(writer, id).data(), 1, false, 0, nullptr));
        writer.DeleteRecord(nullptr, true);
    }
    EXPECT_TRUE(reader.GotoBookmark(bookmark.data(), false, false));
    EXPECT_EQ(CurrentId(reader), marked);
    EXPECT_EQ(reader.GetRecordCount(), kIssueCount + 3 - 3);
    const std::int32_t numberThere = reader.GetRecordNumber();
    const std::vector<std::int32_t> walked = Walk(reader);
    // The record number at the bookmark equals the mark's 1-based position in a fresh walk, so it
    // reflects the inserts and deletes made before the mark.
    EXPECT_EQ(numberThere, std::find(walked.begin(), walked.end(), marked) - walked.begin() + 1)
        << "the record number follows the records added and taken away before it";
    ASSERT_TRUE(reader.GotoBookmark(bookmark.data(), false, false));
    std::vector<std::uint8_t> now(bookmark.size());
    reader.GetBookmark(now.data());
    // A bookmark taken again on the same record compares equal to the old one.
    EXPECT_EQ(reader.CompareBookmarks(now.data(), bookmark.data()), 0);

    // The bookmarked record itself goes: the next one takes its place.
    ASSERT_TRUE(writer.FindKey(false, IdRecord(writer, marked).data(), 1, false, 0, nullptr));
    writer.DeleteRecord(nullptr, true);
    // When the marked record is gone, GotoBookmark returns false and moves the cursor to
    // order[150], the record that followed it in title order.
    EXPECT_FALSE(reader.GotoBookmark(bookmark.data(), false, false));
    EXPECT_EQ(CurrentId(reader), order[150]);
    reader.GetBookmark(now.data());
    // The new position compares greater than the lost bookmark, matching its later place in key
    // order.
    EXPECT_GT(reader.CompareBookmarks(now.data(), bookmark.data()), 0);

    TDataCursor& physical = OpenOn("", true);
    physical.MoveToRecordNumber(20);
    std::int32_t number = 0;
    // The physical bookmark is written into a 4-byte int, 20 here, and GotoBookmark takes the same
    // bytes back.
    physical.GetBookmark(reinterpret_cast<std::uint8_t*>(&number));
    physical.First();
    EXPECT_TRUE(physical.GotoBookmark(reinterpret_cast<std::uint8_t*>(&number), false, false));
    EXPECT_EQ(physical.GetRecordNumber(), 20);
}

TEST_F(CursorNavigation, RecordNumbersInPhysicalOrderSkipDeletedRecords) {
    Fill(issues_);
    TDataCursor& editor = OpenOn("");
    // Deletes ids 1, 2, 50, 51 and 399, leaving 395 records with gaps at the start, in the middle
    // and near the end.
    for (const std::int32_t id : {1, 2, 50, 51, 399}) {
        ASSERT_TRUE(editor.FindKey(false, IdRecord(editor, id).data(), 1, false, 0, nullptr));
        editor.DeleteRecord(nullptr, true);
    }
    TDataCursor& c = OpenOn("", true);
    EXPECT_TRUE(c.IsPhysicalOrder());
    EXPECT_TRUE(c.AtBOF());
    // Counts in physical order leave out deleted records: 400 - 5 = 395.
    EXPECT_EQ(c.GetRecordCount(), kIssueCount - 5);
    std::vector<std::int32_t> expected;
    for (std::int32_t id = 1; id <= kIssueCount; ++id) {
        if (id != 1 && id != 2 && id != 50 && id != 51 && id != 399) expected.push_back(id);
    }
    std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
    c.First();
    std::vector<std::int32_t> seen;
    while (c.Next(record.data()) == 0) {
        seen.push_back(RecordId(record.data()));
        EXPECT_EQ(c.GetRecordNumber(), static_cast<std::int32_t>(seen.size()));
    }
    EXPECT_EQ(seen, expected);
    c.Last();
    EXPECT_EQ(c.GetRecordNumber(), c.GetRecordCount());
    // Ids 3..49 hold numbers 1..47, so number 48 is id 52; moving back 2 reaches number 46, id 48.
    c.MoveToRecordNumber(48);
    EXPECT_EQ(CurrentId(c), 52) << "records 1, 2, 50 and 51 are gone";
    c.MoveBy(-2);
    EXPECT_EQ(c.GetRecordNumber(), 46);
    EXPECT_EQ(CurrentId(c), 48);

    // An index cursor counts the same 395 live records.
    TDataCursor& indexed = OpenOn("ByTitle");
    indexed.MoveToRecordNumber(10);
    EXPECT_EQ(indexed.GetRecordNumber(), 10);
    EXPECT_EQ(indexed.GetRecordCount(), kIssueCount - 5);
}

TEST_F(CursorNavigation, CountsFollowTheCursorsOwnInsertsAndDeletes) {
    Fill(issues_);
    TDataCursor& ranged = OpenOn("ByTitle");
    // A one-field range from Saga to Saga takes every issue titled Saga in either case.
    ranged.SetRange(false, Search(ranged, {"Saga", "", 0, 0}).data(), 1, Search(ranged, {"Saga", "", 0, 0}).data(), 1);
    const std::int32_t sagas = ranged.GetRecordCount();
    // "saga" falls inside the range; with true the new record (id 401) becomes current and the
    // range count grows by one.
    ranged.InsertRecord(IssueRecord(ranged, {"saga", "Image", 99, 4.0}).data(), true);
    EXPECT_EQ(ranged.GetRecordCount(), sagas + 1);
    EXPECT_EQ(CurrentId(ranged), kIssueCount + 1) << "the new record is current";
    const std::int32_t numberBefore = ranged.GetRecordNumber();
    // With false, Zorro becomes the work record (id 402) but the cursor keeps its index position;
    // Zorro lies outside the range, so the count is unchanged.
    ranged.InsertRecord(IssueRecord(ranged, {"Zorro", "DC", 1, 4.0}).data(), false);
    EXPECT_EQ(ranged.GetRecordCount(), sagas + 1) << "outside the range";
    EXPECT_EQ(CurrentId(ranged), kIssueCount + 2) << "the new record is the work record";
    EXPECT_EQ(ranged.GetRecordNumber(), numberBefore) << "the index position stays";
    // Deletes the work record, Zorro, not the saga the position stands on; the table holds 400 + 1
    // = 401 records.
    ranged.DeleteRecord(nullptr, true);
    EXPECT_EQ(ranged.GetRecordCount(), sagas + 1) << "the new record was deleted, not the saga";
    EXPECT_EQ(ranged.GetTableRecordCount(), kIssueCount + 1);

    TDataCursor& physical = OpenOn("", true);
    physical.MoveToRecordNumber(10);
    // Deleting number 10 in physical order leaves 400 records, and id 11 takes number 10.
    physical.DeleteRecord(nullptr, true);
    EXPECT_EQ(physical.GetRecordCount(), kIssueCount);
    EXPECT_EQ(CurrentId(physical), 11) << "the next record takes the place";
    EXPECT_EQ(physical.GetRecordNumber(), 10);
    // Ids are not reused: 401 and 402 were taken, so the new record gets 403.
    physical.InsertRecord(IssueRecord(physical, {"Saga", "Image", 100, 4.0}).data(), true);
    EXPECT_EQ(physical.GetRecordCount(), kIssueCount + 1);
    EXPECT_EQ(CurrentId(physical), kIssueCount + 3);
    ranged.First();
    // The Saga inserted through the physical cursor reaches the ranged cursor's count only after
    // First, giving sagas + 2.
    EXPECT_EQ(ranged.GetRecordCount(), sagas + 2) << "another cursor sees the change at its next operation";
}

}  // namespace
}  // namespace vantrel
