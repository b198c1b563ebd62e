// The title and publisher lists: what the publisher filter offers, the
// quick-pick lists after a title is added or renamed, and the captions the
// title list shows.
#include <gtest/gtest.h>

#include "app/catalogue/captions.h"
#include "app/catalogue/title_lists.h"
#include "app/options.h"
#include "app/quick_lists.h"
#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/settings/settings_store.h"

namespace panelvault {
namespace {

class TitleListsTest : public CollectionTest {
protected:
    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
};

TEST_F(TitleListsTest, AddedAndRenamedTitlesKeepTheListsInStep) {
    EXPECT_TRUE(PublisherList(ini_).empty());
    RememberAddedTitle(ini_, {"Alpha", "DC", 1});
    RememberAddedTitle(ini_, {"Beta", "dc", std::nullopt});  // a publisher in another case is the same
    RememberAddedTitle(ini_, {"Gamma", "Kid's Press", std::nullopt});
    EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(PublisherList(ini_), (std::vector<std::string>{"DC", "Kid's Press"}));

    // "Alpha" renamed while another title keeps the name, then the last one.
    auto titles = OpenTable("books.dat", "Stats");
    AddRecord(*titles, {{"Books", "Alpha"}});
    titles->Close();
    auto query = dataset::MakeComponent<vantrel::TVantrelQuery>();
    query->SetDatabaseName(dir_.Dir());
    RememberEditedTitle(ini_, *query, "Alpha", {"Alpha Prime", "Image", std::nullopt});
    EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", "Beta", "Gamma", "Alpha Prime"}));
    RememberEditedTitle(ini_, *query, "Beta", {"Delta", "DC", std::nullopt});
    EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", "Gamma", "Alpha Prime", "Delta"}));
    EXPECT_EQ(PublisherList(ini_), (std::vector<std::string>{"DC", "Kid's Press", "Image"}));
}

TEST(CaptionsTest, TitlesAndIssuesAsTheListNamesThem) {
    const struct {
        const char* Books;
        std::optional<int> Volume;
        const char* Caption;
    } titles[] = {
        {"Gamma", std::nullopt, "Gamma"},
        {"Gamma", 1, "Gamma"},
        {"Gamma", 2, "Gamma (V. 2)"},
        {"Gamma (Vol. 2)", 2, "Gamma (Vol. 2)"},
        {"Gamma (Vol. 2)", 3, "Gamma (Vol. 2) (V. 3)"},
        {"Gamma (Vol. 12)", 2, "Gamma (Vol. 12) (V. 2)"},
    };
    for (const auto& t : titles) EXPECT_EQ(TitleCaption(t.Books, t.Volume), t.Caption) << t.Books;
    EXPECT_EQ(IssueCaption("Issue", "7"), "7");
    EXPECT_EQ(IssueCaption("Annual", "1"), "Annual 1");
    EXPECT_EQ(IssueCaption("Special", "\xC2\xBD"), "Special \xC2\xBD");
    EXPECT_EQ(IssueCaption("", "3"), "3");
    EXPECT_EQ(IssueInText("Issue", "7"), "issue 7");
    EXPECT_EQ(IssueInText("Annual", "1"), "Annual 1");
    EXPECT_EQ(IssueInText("Issue", ""), "the issue without a number");
    EXPECT_EQ(TitleForVolume("X (Vol. 2) (Vol. 3)", 4), "X (Vol. 2) (Vol. 4)") << "only the mark at the end";
    EXPECT_EQ(TitleForVolume("X", std::nullopt), "X");
    EXPECT_EQ(TitleForVolume("X", 2), "X" + VolumeMark(2));
}

}  // namespace
}  // namespace panelvault
