// A title and its issues over a real collection: deleting a title's issues,
// carrying a rename into them, the arc total and the publisher filter. Names
// are data, never statement or filter text, and are compared as the tables
// store them; one of two same-named titles takes only its own issues.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "app/catalogue/statement.h"
#include "app/catalogue/title_issues.h"
#include "app/catalogue/title_lists.h"
#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/exception.h"

namespace panelvault {
namespace {

using Issues = std::multiset<std::string>;

class TitleIssuesTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        query_->SetDatabaseName(dir_.Dir());
    }

    void AddIssues(const std::vector<std::tuple<std::string, std::string, std::string, std::string>>& rows) {
        auto issues = OpenTable("comic.dat", "BookIndex");
        for (const auto& [books, volume, no, arc] : rows)
            AddRecord(*issues, {{"Books", books}, {"Volume", volume}, {"IssueNoV", no}, {"Crossover", arc},
                                {"CrossTot", "2"}});
        issues->Close();
    }
    void AddTitle(const std::string& books, const std::string& volume, const std::string& publisher = "DC") {
        auto titles = OpenTable("books.dat", "Stats");
        AddRecord(*titles, {{"Books", books}, {"Volume", volume}, {"Publisher", publisher}});
        titles->Close();
    }

    // "Books/Volume/IssueNoV/CrossTot" of every issue left.
    Issues Left() {
        auto issues = OpenTable("comic.dat", "");
        Issues left;
        for (issues->First(); !issues->Eof(); issues->Next())
            left.insert(issues->FieldByName("Books").AsString() + "/" + issues->FieldByName("Volume").AsString() + "/" +
                        issues->FieldByName("IssueNoV").AsString() + "/" + issues->FieldByName("CrossTot").AsString());
        issues->Close();
        return left;
    }

    dataset::TComponentPtr<vantrel::TVantrelQuery> query_ = dataset::MakeComponent<vantrel::TVantrelQuery>();
};

// Titles named alike and quoted, with an arc shared across titles.
class SampleIssuesTest : public TitleIssuesTest {
protected:
    void SetUp() override {
        TitleIssuesTest::SetUp();
        AddIssues({{kQuoted, "1", "1", "Crisis"},
                   {kQuoted, "1", "2", ""},
                   {"Alpha", "1", "1", "Crisis"},
                   {"Alpha", "2", "1", "Crisis"},
                   {"Alpha", "", "9", "Crisis's End"},
                   {"Beta", "1", "1", "Crisis"}});
    }
    static constexpr const char* kQuoted = "O'Brien's \"Best\"";
};

TEST_F(SampleIssuesTest, QuotedTitleIsDeletedWithAllItsIssues) {
    AddTitle(kQuoted, "1");
    EXPECT_EQ(CountTitleIssues(*query_, kQuoted, 1), 2);
    EXPECT_EQ(DeleteTitleIssues(*query_, kQuoted, 1), 2);
    EXPECT_EQ(Left(), (Issues{"Alpha/1/1/2", "Alpha/2/1/2", "Alpha//9/2", "Beta/1/1/2"}));
    EXPECT_TRUE(query_->SQL().Text().empty()) << "the query is left without text";
}

TEST_F(SampleIssuesTest, SameNamedTitlesKeepEachOthersIssues) {
    AddTitle("Alpha", "1");
    AddTitle("Alpha", "2");
    EXPECT_EQ(CountTitleIssues(*query_, "Alpha", 2), 1);
    EXPECT_EQ(DeleteTitleIssues(*query_, "Alpha", 2), 1);
    EXPECT_EQ(Left(), (Issues{kQuoted + std::string("/1/1/2"), kQuoted + std::string("/1/2/2"), "Alpha/1/1/2",
                              "Alpha//9/2", "Beta/1/1/2"}));
    EXPECT_EQ(DeleteTitleIssues(*query_, "Alpha", std::nullopt), 1) << "a title without volume takes those without";
    EXPECT_EQ(Left().count("Alpha/1/1/2"), 1u);
}

TEST_F(SampleIssuesTest, SingleTitleTakesItsIssuesOfEveryVolume) {
    AddTitle("Alpha", "1");
    EXPECT_EQ(CountTitleIssues(*query_, "Alpha", 1), 3);
    EXPECT_EQ(DeleteTitleIssues(*query_, "Alpha", 1), 3);
    EXPECT_EQ(Left().size(), 3u);
}

TEST_F(SampleIssuesTest, DeletedTitleTakesItsRecordAndItsIssues) {
    AddTitle("Beta", "1");
    AddTitle("Alpha", "1");
    auto titles = OpenTable("books.dat", "");
    titles->Last();  // Alpha, the last added
    ASSERT_EQ(titles->FieldByName("Books").AsString(), "Alpha");
    EXPECT_EQ(DeleteTitle(*query_, *titles), 3);
    EXPECT_EQ(titles->RecordCount(), 1);
    EXPECT_EQ(titles->FieldByName("Books").AsString(), "Beta");
    titles->Close();
    EXPECT_EQ(Left().size(), 3u);
}

TEST_F(SampleIssuesTest, ArcTotalChangesEveryTitlesIssuesOfThatArcOnly) {
    EXPECT_EQ(UpdateArcTotal(*query_, "Crisis", 6), 4);
    EXPECT_EQ(UpdateArcTotal(*query_, "Crisis's End", 3), 1);
    EXPECT_EQ(Left(), (Issues{kQuoted + std::string("/1/1/6"), kQuoted + std::string("/1/2/2"), "Alpha/1/1/6",
                              "Alpha/2/1/6", "Alpha//9/3", "Beta/1/1/6"}));
}

TEST(RenameBetweenTest, OnlyARenameReachesTheIssues) {
    const TTitleValues before{"Alpha", "DC", 2};
    EXPECT_FALSE(RenameBetween(before, {"Alpha", "Marvel", 3})) << "publisher and volume alone stay the title's";
    const std::optional<TTitleRename> same = RenameBetween(before, {"Beta", "DC", 2});
    ASSERT_TRUE(same);
    EXPECT_EQ(std::tie(same->OldBooks, same->NewBooks, same->OldVolume), std::tie(before.Books, "Beta", before.Volume));
    EXPECT_FALSE(same->NewPublisher);
    EXPECT_FALSE(same->NewVolume);
    const std::optional<TTitleRename> all = RenameBetween(before, {"Beta", "Marvel", std::nullopt});
    EXPECT_EQ(all->NewPublisher, "Marvel");
    EXPECT_EQ(all->NewVolume, 1) << "no volume gives the issues volume 1";
    EXPECT_FALSE(RenameBetween({"A", "", std::nullopt}, {"B", "", 0})->NewVolume) << "none and 0 are alike";
}

TEST(StoredTextTest, CutToTheFieldThenWithoutTrailingBlanks) {
    EXPECT_EQ(StoredText("Tail ", 50), "Tail");
    EXPECT_EQ(StoredText("  ", 50), "");
    EXPECT_EQ(StoredText("abcdef", 3), "abc");
    EXPECT_EQ(StoredText("ab cd", 3), "ab") << "a blank the cut leaves at the end goes too";
    EXPECT_EQ(StoredText("\xC3\x84pfel", 2), "\xC3\x84p") << "characters, not bytes";
    EXPECT_EQ(IssueTitleOf(std::string(61, 'x')), std::string(kIssueTitleLength, 'x'));
}

// The lengths the catalogue assumes are the tables' own.
TEST_F(TitleIssuesTest, NameLengthsAreThoseOfTheTables) {
    auto titles = OpenTable("books.dat", "");
    auto issues = OpenTable("comic.dat", "");
    EXPECT_EQ(titles->FieldByName("Books").Size(), kTitleLength);
    EXPECT_EQ(titles->FieldByName("Publisher").Size(), kPublisherLength);
    EXPECT_EQ(issues->FieldByName("Books").Size(), kIssueTitleLength);
    EXPECT_EQ(issues->FieldByName("Publisher").Size(), kPublisherLength);
    EXPECT_EQ(issues->FieldByName("Crossover").Size(), kArcLength);
    titles->Close();
    issues->Close();
}

// Names that a statement or a filter could mistake for something else, each
// beside a decoy title it could be confused with. Every catalogue function
// touches the named title's issues (two) and never the decoy's (one).
struct HostileName {
    const char* What;
    std::string Name;
    std::string Decoy;
};

const HostileName kHostileNames[] = {
    {"quotes", "O'Brien's \"Best\"", "O'Brien"},
    {"doubled quote", "It''s", "It's"},
    {"backslash", "C:\\Comics\\", "C:/Comics/"},
    {"percent", "100%", "1000"},
    {"underscore", "A_C", "ABC"},
    {"asterisk at the end", "X*", "X-Men"},
    {"asterisk inside", "A*Team", "A*Team Two"},
    {"trailing blank", "Tail ", "Tails"},
    {"61 characters", std::string(47, 'N') + "+61 characters", std::string(47, 'N') + "-decoy"},
    {"umlaut", "\xC3\x84pfel", "Apfel"},
    {"half", "\xC2\xBD", "1/2"},
    {"statement", "X' OR 'a'='a'; DELETE FROM comic; --", "X"},
};

TEST_F(TitleIssuesTest, HostileNamesTouchOnlyTheirOwnTitlesIssues) {
    for (const HostileName& c : kHostileNames) {
        SCOPED_TRACE(c.What);
        ExecuteStatement(*query_, "DELETE FROM comic");
        ExecuteStatement(*query_, "DELETE FROM books");
        AddTitle(c.Decoy, "1", c.Decoy);
        AddTitle(c.Name, "1", c.Name);
        AddIssues({{c.Name, "1", "1", c.Name}, {c.Name, "1", "2", c.Name}, {c.Decoy, "1", "1", c.Decoy}});
        const std::string decoyIssue = IssueTitleOf(c.Decoy) + "/1/1/";

        EXPECT_EQ(CountTitles(*query_, c.Name), 1);
        EXPECT_EQ(CountTitleIssues(*query_, c.Name, 1), 2);

        EXPECT_EQ(UpdateArcTotal(*query_, c.Name, 9), 2);
        EXPECT_EQ(Left().count(decoyIssue + "2"), 1u) << "the decoy's arc total stays";

        auto titles = OpenTable("books.dat", "Stats");
        FilterByPublisher(*titles, c.Name);
        ASSERT_EQ(titles->RecordCount(), 1);
        EXPECT_EQ(titles->FieldByName("Books").AsString(), StoredText(c.Name, kTitleLength));
        titles->Close();

        EXPECT_EQ(RenameTitleIssues(*query_, {c.Name, "Renamed", 1, "Other", 3}), 2);
        EXPECT_EQ(Left(), (Issues{"Renamed/3/1/9", "Renamed/3/2/9", decoyIssue + "2"}));
        EXPECT_EQ(RenameTitleIssues(*query_, {"Renamed", c.Name, 1, std::nullopt, 1}), 2) << "and back";

        titles = OpenTable("books.dat", "");
        titles->Last();  // the named title, added last
        EXPECT_EQ(DeleteTitle(*query_, *titles), 2);
        titles->Close();
        EXPECT_EQ(Left(), Issues{decoyIssue + "2"});
        EXPECT_EQ(CountTitles(*query_, c.Decoy), 1);
    }
}

// A name is free for a title unless another title's issues are stored
// under the name it would give its own.
TEST_F(TitleIssuesTest, NamesStoredAlikeAreRefused) {
    const std::string fifty(50, 'F');
    AddTitle("Saga", "1");
    AddTitle(fifty + "-first", "1");
    AddTitle("X'\"Y", "1");
    int sagaId = 0;
    ForEachRow(*query_, "SELECT ID FROM books WHERE Books = 'Saga'", {},
               [&](const dataset::TDataSet& row) { sagaId = row.FieldByName("ID").AsInteger(); });
    ASSERT_NE(sagaId, 0);
    struct Case {
        std::string Name;
        std::optional<int> Self;
        const char* Taken;  // the title refused, or null for a free name
    };
    const std::string firstFifty = fifty + "-first";
    const Case cases[] = {
        {"Saga", std::nullopt, "Saga"},
        {"Saga ", std::nullopt, "Saga"},
        {"Saga", sagaId, nullptr},
        {"Saga ", sagaId, nullptr},
        {"saga", std::nullopt, nullptr},
        {" Saga", std::nullopt, nullptr},
        {"Saga 2", std::nullopt, nullptr},
        {fifty, std::nullopt, firstFifty.c_str()},
        {fifty + "-second", std::nullopt, firstFifty.c_str()},
        {fifty.substr(1), std::nullopt, nullptr},
        {"X'\"Y", std::nullopt, "X'\"Y"},
        {"X'Y", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::string> taken = TitlesStoredAs(*query_, c.Name, c.Self);
        try {
            CheckIssueNameFree(*query_, c.Name, c.Self);
            EXPECT_EQ(c.Taken, nullptr);
            EXPECT_TRUE(taken.empty());
        } catch (const rtl::Exception& e) {
            ASSERT_NE(c.Taken, nullptr) << e.Message();
            EXPECT_EQ(taken, std::vector<std::string>{c.Taken});
            EXPECT_EQ(e.Message(), "\"" + c.Name + "\" is stored under the same name as the title \"" + c.Taken +
                                       "\", whose issues it would share. Choose another name.");
        }
    }
}

// Two titles alike in their first 50 characters (from before the dialogs
// refused such names): deleting one leaves the other's issues.
TEST_F(TitleIssuesTest, TitlesStoredAlikeKeepEachOthersIssues) {
    const std::string fifty(50, 'F');
    AddTitle(fifty + "-first", "1");
    AddTitle(fifty + "-second", "2");
    AddIssues({{fifty, "1", "1", ""}, {fifty, "2", "1", ""}, {fifty, "2", "2", ""}});
    EXPECT_EQ(CountTitleIssues(*query_, fifty + "-second", 2), 2);
    auto titles = OpenTable("books.dat", "");
    titles->Last();  // the second
    EXPECT_EQ(DeleteTitle(*query_, *titles), 2);
    titles->Close();
    EXPECT_EQ(Left(), Issues{fifty + "/1/1/2"});
}

TEST_F(TitleIssuesTest, PublisherFilterTakesQuotesAsData) {
    AddTitle("Alpha", "1", "DC");
    AddTitle("Beta", "1", "Kid's Press");
    AddTitle("Gamma", "1", "Kid's Press' = 'x");
    auto titles = OpenTable("books.dat", "Stats");
    auto names = [&] {
        std::set<std::string> shown;
        for (titles->First(); !titles->Eof(); titles->Next()) shown.insert(titles->FieldByName("Books").AsString());
        return shown;
    };
    FilterByPublisher(*titles, "Kid's Press");
    EXPECT_EQ(names(), (std::set<std::string>{"Beta"}));
    FilterByPublisher(*titles, "Kid's Press' = 'x");
    EXPECT_EQ(names(), (std::set<std::string>{"Gamma"}));
    FilterByPublisher(*titles, kAllPublishers);
    EXPECT_FALSE(titles->Filtered());
    EXPECT_EQ(names(), (std::set<std::string>{"Alpha", "Beta", "Gamma"}));
    titles->Close();
}

}  // namespace
}  // namespace panelvault
