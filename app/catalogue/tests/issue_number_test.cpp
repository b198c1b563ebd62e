// The issue number as the issue editor saves it: the rules as a table, and
// over a real issues table the stored byte of "½", its place among a
// title's issues, and an overflowing number that changes nothing.
#include <gtest/gtest.h>

#include <optional>

#include "app/catalogue/issue_number.h"
#include "app/tests/collection_fixture.h"
#include "platform/dataset/fields/string_field.h"
#include "platform/rtl/exception.h"

namespace panelvault {
namespace {

TEST(IssueNumberTest, TextAndNumberRules) {
    const struct {
        const char* Typed;
        std::optional<std::int32_t> Previous;
        const char* Text;
        std::int32_t Number;
    } cases[] = {
        {"12", std::nullopt, "12", 12},
        {"12a", std::nullopt, "12a", 12},
        {"#3", 7, "#3", 3},
        {"1.5", std::nullopt, "1.5", 0},
        {"0.5", std::nullopt, "\xC2\xBD", 0},
        {"1/2", 4, "\xC2\xBD", 0},
        {"\xC2\xBD", 4, "\xC2\xBD", 0},
        {" 1/2", std::nullopt, " 1/2", 12},  // not exactly a half: its digits count
        {"00.5", std::nullopt, "00.5", 0},
        {"", std::nullopt, "", 0},
        {"", 9, "", 9},
        {"Ashcan", 9, "Ashcan", 9},
        {"Ashcan", std::nullopt, "Ashcan", 0},
        {"2147483647", std::nullopt, "2147483647", 2147483647},
        {"0007", std::nullopt, "0007", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        const std::string text = NormalIssueText(c.Typed);
        EXPECT_EQ(text, c.Text);
        EXPECT_EQ(IssueNumberOf(text, c.Previous), c.Number);
    }
    EXPECT_THROW(IssueNumberOf("2147483648", std::nullopt), rtl::Exception);
    EXPECT_THROW(IssueNumberOf("1-99999999999", std::nullopt), rtl::Exception);
    EXPECT_EQ(TypeLetter("Issue"), "A");
    EXPECT_EQ(TypeLetter("Annual"), "M");
    EXPECT_EQ(TypeLetter("Special"), "Z");
    EXPECT_EQ(TypeLetter("annual"), std::nullopt);
    EXPECT_EQ(TypeLetter(""), std::nullopt);
}

class IssueNumberTableTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        issues_ = OpenTable("comic.dat", "BookIndex");
    }
    void TearDown() override {
        issues_->Close();
        CollectionTest::TearDown();
    }
    void Save(const std::string& typed, const std::string& type = "Issue") {
        issues_->Append();
        issues_->FieldByName("Books").SetAsString("Alpha");
        issues_->FieldByName("IssueNoV").SetAsString(typed);
        issues_->FieldByName("Type").SetAsString(type);
        NormaliseIssueNumber(*issues_);
        issues_->Post();
    }
    std::vector<std::string> Order() {
        std::vector<std::string> order;
        for (issues_->First(); !issues_->Eof(); issues_->Next())
            order.push_back(issues_->FieldByName("TypeL").AsString() + ":" +
                            std::to_string(issues_->FieldByName("IssueNo").AsInteger()) + ":" +
                            issues_->FieldByName("IssueNoV").AsString());
        return order;
    }

    dataset::TComponentPtr<vantrel::TVantrelTable> issues_;
};

TEST_F(IssueNumberTableTest, HalfIsStoredAsByte189AndSortsWithTheNumberZeroIssues) {
    Save("1/2");
    std::string stored;
    ASSERT_TRUE(static_cast<dataset::TStringField&>(issues_->FieldByName("IssueNoV")).GetAnsiValue(stored));
    EXPECT_EQ(stored, "\xBD");
    Save("2");
    Save("0");
    Save("");
    Save("1", "Annual");
    Save("1", "Special");
    EXPECT_EQ(Order(), (std::vector<std::string>{"A:0:", "A:0:0", "A:0:\xC2\xBD", "A:2:2", "M:1:1", "Z:1:1"}));
}

TEST_F(IssueNumberTableTest, EditedIssueWithoutDigitsKeepsItsNumber) {
    Save("5");
    issues_->Edit();
    issues_->FieldByName("IssueNoV").SetAsString("Ashcan");
    issues_->FieldByName("Type").SetAsString("Preview");
    issues_->FieldByName("TypeL").SetAsString("Q");
    NormaliseIssueNumber(*issues_);
    issues_->Post();
    EXPECT_EQ(issues_->FieldByName("IssueNo").AsInteger(), 5);
    EXPECT_EQ(issues_->FieldByName("TypeL").AsString(), "Q") << "an unknown type leaves the letter";
}

TEST_F(IssueNumberTableTest, OverflowingNumberLeavesTheIssueInEditState) {
    issues_->Append();
    issues_->FieldByName("IssueNoV").SetAsString("9999999999");
    issues_->FieldByName("Type").SetAsString("Annual");
    EXPECT_THROW(NormaliseIssueNumber(*issues_), rtl::Exception);
    EXPECT_EQ(issues_->State(), dataset::dsInsert);
    EXPECT_EQ(issues_->FieldByName("IssueNoV").AsString(), "9999999999");
    EXPECT_TRUE(issues_->FieldByName("IssueNo").IsNull());
    EXPECT_TRUE(issues_->FieldByName("TypeL").IsNull());
    issues_->Cancel();
}

}  // namespace
}  // namespace panelvault
