// One issue's rules over a real collection: a new issue's defaults from its
// title, the tie to the current title on every post, when an issue can be
// added at all, and the money values' two decimals.
#include <gtest/gtest.h>

#include "app/catalogue/issue_rules.h"
#include "app/tests/collection_fixture.h"

namespace panelvault {
namespace {

class IssueRulesTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        titles_ = OpenTable("books.dat", "Stats");
        issues_ = OpenTable("comic.dat", "BookIndex");
    }
    void TearDown() override {
        issues_->Close();
        titles_->Close();
        CollectionTest::TearDown();
    }
    dataset::TField& Issue(const char* name) { return issues_->FieldByName(name); }

    dataset::TComponentPtr<vantrel::TVantrelTable> titles_;
    dataset::TComponentPtr<vantrel::TVantrelTable> issues_;
};

TEST_F(IssueRulesTest, NewIssueTakesItsTitlesDefaults) {
    AddRecord(*titles_, {{"Books", "Alpha"}, {"Volume", "2"}, {"Publisher", "DC"}, {"CurrentCover", "2.99"},
                         {"Imprint", "Vertigo"}});
    issues_->Insert();
    FillNewIssue(*titles_, *issues_);
    EXPECT_EQ(Issue("Books").AsString(), "Alpha");
    EXPECT_EQ(Issue("Volume").AsInteger(), 2);
    EXPECT_EQ(Issue("Publisher").AsString(), "DC");
    EXPECT_EQ(Issue("Imprint").AsString(), "Vertigo");
    EXPECT_DOUBLE_EQ(Issue("CoverPrice").AsFloat(), 2.99);
    EXPECT_EQ(Issue("Printing").AsInteger(), 1);
    EXPECT_EQ(Issue("Pages").AsInteger(), 22);
    EXPECT_EQ(Issue("Qty").AsInteger(), 1);
    EXPECT_FALSE(Issue("Autographed").IsNull());
    EXPECT_FALSE(Issue("Autographed").AsBoolean());
    EXPECT_EQ(Issue("Index").AsInteger(), 0);
    issues_->Cancel();

    // A title without those values leaves them empty.
    AddRecord(*titles_, {{"Books", "Beta"}});
    issues_->Insert();
    FillNewIssue(*titles_, *issues_);
    for (const char* empty : {"Volume", "Publisher", "Imprint", "CoverPrice"})
        EXPECT_TRUE(Issue(empty).IsNull()) << empty;
    issues_->Cancel();
}

TEST_F(IssueRulesTest, EveryPostTiesTheIssueToTheCurrentTitleAsTheIssuesStoreIt) {
    const std::string longName = std::string(50, 'L') + " and more";
    AddRecord(*titles_, {{"Books", longName}});
    issues_->Insert();
    Issue("Books").SetAsString("Elsewhere");
    Issue("Index").SetAsInteger(7);
    TieIssueToTitle(*titles_, *issues_);
    EXPECT_EQ(Issue("Books").AsString(), std::string(50, 'L'));
    EXPECT_EQ(Issue("Index").AsInteger(), 0);
    issues_->Cancel();
}

TEST_F(IssueRulesTest, AnIssueNeedsACurrentTitle) {
    EXPECT_FALSE(HasCurrentTitle(*titles_)) << "no title yet";
    AddRecord(*titles_, {{"Books", "Alpha"}, {"Publisher", "DC"}});
    EXPECT_TRUE(HasCurrentTitle(*titles_));
    titles_->SetFilter("Publisher = 'Marvel'");
    titles_->SetFiltered(true);
    EXPECT_FALSE(HasCurrentTitle(*titles_)) << "the filter shows none";
    titles_->SetFiltered(false);
    titles_->Delete();
    EXPECT_FALSE(HasCurrentTitle(*titles_)) << "the last title deleted";
    titles_->Close();
    EXPECT_FALSE(HasCurrentTitle(*titles_));
    titles_->Open();
}

TEST_F(IssueRulesTest, MoneyShowsTwoDecimalsAndEditsTheWholeValue) {
    ShowMoneyWithTwoDecimals(*issues_);
    issues_->Append();
    Issue("Books").SetAsString("Alpha");
    const struct {
        const char* Field;
        double Value;
        const char* Shown;
    } cases[] = {{"CoverPrice", 2.5, "2.50"},       {"Worth", 7.3684210526315788, "7.37"},
                 {"BookValue", 1234.006, "1234.01"}, {"PurchPrice", 0, "0.00"},
                 {"HighValue", 8.421, "8.42"},       {"LowValue", 100, "100.00"}};
    for (const auto& c : cases) Issue(c.Field).SetAsFloat(c.Value);
    issues_->Post();
    for (const auto& c : cases) {
        EXPECT_EQ(Issue(c.Field).DisplayText(), c.Shown) << c.Field;
        EXPECT_EQ(Issue(c.Field).AsFloat(), c.Value) << c.Field << ": the stored value is unchanged";
        EXPECT_EQ(Issue(c.Field).Text(), Issue(c.Field).AsString()) << c.Field << ": an edit shows it whole";
    }
    issues_->Edit();
    Issue("Worth").Clear();
    EXPECT_EQ(Issue("Worth").DisplayText(), "");
    Issue("PercBookVal").SetAsFloat(1400.0 / 19);
    EXPECT_EQ(Issue("PercBookVal").DisplayText(), Issue("PercBookVal").AsString()) << "a percentage is no money";
    issues_->Cancel();
}

}  // namespace
}  // namespace panelvault
