// Deleting a title's issues, the arc total and the publisher filter over a
// real collection: names with quotes are data, never SQL or filter text,
// and one of two same-named titles takes only its own issues.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/catalogue_queries.h"
#include "collection_fixture.h"
#include "engine/components/query/vantrel_query.h"

namespace panelvault {
namespace {

using Issues = std::multiset<std::string>;

class CatalogueQueriesTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        query_->SetDatabaseName(dir_.Dir());
        auto issues = OpenTable("comic.dat", "BookIndex");
        for (const auto& [books, volume, no, arc] : std::vector<std::tuple<std::string, std::string, std::string,
                                                                           std::string>>{
                 {kQuoted, "1", "1", "Crisis"},
                 {kQuoted, "1", "2", ""},
                 {"Alpha", "1", "1", "Crisis"},
                 {"Alpha", "2", "1", "Crisis"},
                 {"Alpha", "", "9", "Crisis's End"},
                 {"Beta", "1", "1", "Crisis"}})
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

    static constexpr const char* kQuoted = "O'Brien's \"Best\"";
    dataset::TComponentPtr<vantrel::TVantrelQuery> query_ = dataset::MakeComponent<vantrel::TVantrelQuery>();
};

TEST_F(CatalogueQueriesTest, QuotedTitleIsDeletedWithAllItsIssues) {
    AddTitle(kQuoted, "1");
    EXPECT_EQ(DeleteTitleIssues(*query_, kQuoted, 1), 2);
    EXPECT_EQ(Left(), (Issues{"Alpha/1/1/2", "Alpha/2/1/2", "Alpha//9/2", "Beta/1/1/2"}));
    EXPECT_TRUE(query_->SQL().Text().empty()) << "the query is left without text";
}

TEST_F(CatalogueQueriesTest, SameNamedTitlesKeepEachOthersIssues) {
    AddTitle("Alpha", "1");
    AddTitle("Alpha", "2");
    EXPECT_EQ(DeleteTitleIssues(*query_, "Alpha", 2), 1);
    EXPECT_EQ(Left(), (Issues{kQuoted + std::string("/1/1/2"), kQuoted + std::string("/1/2/2"), "Alpha/1/1/2",
                              "Alpha//9/2", "Beta/1/1/2"}));
    EXPECT_EQ(DeleteTitleIssues(*query_, "Alpha", std::nullopt), 1) << "a title without volume takes those without";
    EXPECT_EQ(Left().count("Alpha/1/1/2"), 1u);
}

TEST_F(CatalogueQueriesTest, SingleTitleTakesItsIssuesOfEveryVolume) {
    AddTitle("Alpha", "1");
    EXPECT_EQ(DeleteTitleIssues(*query_, "Alpha", 1), 3);
    EXPECT_EQ(Left().size(), 3u);
}

TEST_F(CatalogueQueriesTest, ArcTotalChangesEveryTitlesIssuesOfThatArcOnly) {
    EXPECT_EQ(UpdateArcTotal(*query_, "Crisis", 6), 4);
    EXPECT_EQ(UpdateArcTotal(*query_, "Crisis's End", 3), 1);
    EXPECT_EQ(Left(), (Issues{kQuoted + std::string("/1/1/6"), kQuoted + std::string("/1/2/2"), "Alpha/1/1/6",
                              "Alpha/2/1/6", "Alpha//9/3", "Beta/1/1/6"}));
}

TEST_F(CatalogueQueriesTest, PublisherFilterTakesQuotesAsData) {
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
