/*
 * Checks TStringList's change events, line splitting, sorting and copying. Recorder logs each
 * OnChanging and OnChange together with the list's count at that moment. Each expected pair
 * therefore shows the count before and after one change, and an empty log shows that a refused
 * change fired nothing.
 */
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

struct Recorder {
    explicit Recorder(TStringList& list) {
        // The count is read inside the handler, so "changing" records the size before the edit and
        // "change" the size after it.
        list.OnChanging = [this, &list](TObject* sender) {
            EXPECT_EQ(sender, &list);
            events.push_back("changing " + std::to_string(list.Count()));
        };
        list.OnChange = [this, &list](TObject*) { events.push_back("change " + std::to_string(list.Count())); };
    }
    std::vector<std::string> events;
};

TEST(StringList, EveryChangeIsAnnouncedBeforeAndAfter) {
    struct {
        const char* what;
        std::function<void(TStringList&)> change;
        std::vector<std::string> events;
    } const cases[] = {
        {"add", [](TStringList& l) { l.Add("x"); }, {"changing 2", "change 3"}},
        {"insert", [](TStringList& l) { l.Insert(0, "x"); }, {"changing 2", "change 3"}},
        {"put", [](TStringList& l) { l.Put(1, "x"); }, {"changing 2", "change 2"}},
        {"delete", [](TStringList& l) { l.Delete(0); }, {"changing 2", "change 1"}},
        {"clear", [](TStringList& l) { l.Clear(); }, {"changing 2", "change 0"}},
        {"sort", [](TStringList& l) { l.Sort(); }, {"changing 2", "change 2"}},
        {"text: one pair", [](TStringList& l) { l.SetText("a\nb\nc"); }, {"changing 2", "change 3"}},
        {"bracket: one pair",
         [](TStringList& l) {
             // In nested brackets only the outer BeginUpdate and EndUpdate fire. The add, delete
             // and add inside them take the count from 2 to 3 with a single pair of events.
             l.BeginUpdate();
             l.Add("x");
             l.BeginUpdate();
             l.Delete(0);
             l.EndUpdate();
             l.Add("y");
             l.EndUpdate();
         },
         {"changing 2", "change 3"}},
        {"refused index: nothing", [](TStringList& l) { EXPECT_THROW(l.Delete(2), EListError); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStringList list;
        list.Add("b");
        list.Add("a");
        // The recorder is attached after the two Adds so that their events are not logged, and
        // every case starts from the list b, a.
        Recorder recorder(list);
        c.change(list);
        EXPECT_EQ(recorder.events, c.events);
    }
}

TEST(StringList, TextSplitsEveryLineEnd) {
    TStringList list;
    // The text mixes CR LF, a lone CR, LF and an empty line. Text() writes each line back ending
    // in a single line feed, the last line included.
    list.SetText("select distinct Books\r\nfrom Books\rwhere 1\n\nlast");
    const std::vector<std::string> expected = {"select distinct Books", "from Books", "where 1", "", "last"};
    ASSERT_EQ(list.Count(), 5);
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i], expected[static_cast<std::size_t>(i)]);
    EXPECT_EQ(list.Text(), "select distinct Books\nfrom Books\nwhere 1\n\nlast\n");
    list.SetText("");
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, SortIgnoresCaseAndKeepsEqualOrder) {
    TStringList list;
    for (const char* s : {"beta", "Alpha", "alpha", "Gamma", "ALPHA", "b"}) list.Add(s);
    list.Sort();
    // The three spellings of alpha compare equal without case and keep the order they were added
    // in; b sorts before beta because it is a prefix of it.
    EXPECT_EQ(list.Text(), "Alpha\nalpha\nALPHA\nb\nbeta\nGamma\n");
    EXPECT_EQ(list.IndexOf("GAMMA"), 5);
    EXPECT_EQ(list.IndexOf("delta"), -1);
}

TEST(StringList, AssignAndAddStringsToItself) {
    TStringList a;
    a.Add("one");
    // Adding a list to itself appends one copy of its starting lines, not an endless run.
    a.AddStrings(a);
    EXPECT_EQ(a.Text(), "one\none\n");
    TStringList b;
    Recorder recorder(b);
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    // Assign fires one pair of events for the whole copy: count 0 before, 2 after.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changing 0", "change 2"}));
    EXPECT_THROW(a[2], EListError);
}

}  // namespace
}  // namespace rtl
