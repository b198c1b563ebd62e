// Valuation by condition: the figures and labels of every condition, and
// the four values written into an issue being edited.
#include <gtest/gtest.h>

#include "app/catalogue/valuation.h"
#include "app/tests/collection_fixture.h"
#include "app/tests/expect_near.h"

namespace panelvault {
namespace {

struct ConditionCase {
    const char* Name;
    double Percent, High, Low;  // for a guide value of 19
    const char* Cond;
    const char* LblHigh;
    const char* LblLow;
    const char* PercMT;
    const char* ONERec;
};

// High and low for a guide value of 19 are the factors' numerators.
const ConditionCase kConditions[] = {
    {"Mint (MT)", 2000.0 / 19, 20, 20, "100% of MT\n\r(Default: 100%)", "", "", "% of MT: 100", "Range: 100-98"},
    {"Near Mint (NM)", 100, 20, 18, "90-100% of MT\n\r(Default: 95%)", "High %: 100", "Low %: 90", "% of MT: 95",
     "Range: 97-90"},
    {"Very Fine (VF)", 1400.0 / 19, 16, 12, "60-80% of MT\n\r(Default: 70%)", "High %: 80", "Low %: 60",
     "% of MT: 70", "Range: 89-75"},
    {"Fine (FN)", 1000.0 / 19, 11, 9, "45-55% of MT\n\r(Default: 50%)", "High %: 55", "Low %: 45", "% of MT: 50",
     "Range: 74-55"},
    {"Very Good (VG)", 700.0 / 19, 8, 6, "30-40% of MT\n\r(Default: 35%)", "High %: 40", "Low %: 30",
     "% of MT: 35", "Range: 54-35"},
    {"Good (GD)", 400.0 / 19, 5, 3, "15-25% of MT\n\r(Default: 20%)", "High %: 25", "Low %: 15", "% of MT: 20",
     "Range: 34-15"},
    {"Fair (FR)", 200.0 / 19, 2, 2, "10% of MT\n\r(Default: 10%)", "", "", "% of MT: 10", "Range: 14-5"},
    {"Poor (PR)", 100.0 / 19, 1, 1, "5% of MT\n\r(Default: 5%)", "", "", "% of MT: 5", "Range: 0-4"},
};

TEST(ValuationTest, EveryConditionsFiguresAndLabels) {
    for (int i = 0; i < kConditionCount; ++i) {
        const ConditionCase& c = kConditions[i];
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ConditionIndex(c.Name), i);
        EXPECT_EQ(ConditionRule(i).Name, std::string(c.Name));
        // The stored percentage is the nearest double to the fraction.
        EXPECT_EQ(ConditionPercent(i), c.Percent);
        const TValuation value = ValueByCondition(i, 19);
        ExpectNear(value.HighValue, c.High, "high");
        ExpectNear(value.LowValue, c.Low, "low");
        ExpectNear(value.BookValue, 19 * c.Percent / 100, "book value");
        const TConditionLabels labels = ConditionLabels(i);
        EXPECT_EQ(labels.Cond, c.Cond);
        EXPECT_EQ(labels.High, c.LblHigh);
        EXPECT_EQ(labels.Low, c.LblLow);
        EXPECT_EQ(labels.PercMT, c.PercMT);
        EXPECT_EQ(labels.ONERec, c.ONERec);
    }
    for (const char* other : {"", "Mint", "mint (mt)", "Near Mint (NM) "}) EXPECT_EQ(ConditionIndex(other), -1) << other;
    EXPECT_THROW(ConditionRule(kConditionCount), std::out_of_range);
    EXPECT_THROW(ConditionRule(-1), std::out_of_range);
}

// A typed text finds the condition whose name, or else whose bracketed
// abbreviation, it is or begins, in any case.
TEST(ValuationTest, TypedTextFindsItsConditionByNameOrAbbreviation) {
    const std::pair<const char*, int> cases[] = {
        {"Very Fine (VF)", 2}, {"Very F", 2}, {"very", 2}, {"VF", 2},  {"vf", 2}, {"V", 2},  {"VG", 4},
        {"Very G", 4},         {"nm", 1},     {"N", 1},    {"MT", 0},  {"m", 0},  {"FN", 3}, {"F", 3},
        {"FR", 6},             {"Fa", 6},     {"gd", 5},   {"Good", 5}, {"PR", 7}, {"", -1}, {"Like new", -1},
        {"VFF", -1},           {"(VF)", -1},  {"Very Fine (VF) ", -1},
    };
    for (const auto& [typed, index] : cases) EXPECT_EQ(TypedCondition(typed), index) << typed;
}

TEST(ValuationTest, MintIsWorthMoreThanTheGuideAndEmptyWorthGivesZero) {
    const TValuation mint = ValueByCondition(0, 10);
    EXPECT_GT(mint.BookValue, 10);
    ExpectNear(mint.HighValue, 200.0 / 19, "high");
    ExpectNear(mint.LowValue, 200.0 / 19, "low");
    const TValuation none = ValueByCondition(3, 0);
    EXPECT_EQ(none.BookValue, 0);
    EXPECT_EQ(none.HighValue, 0);
    EXPECT_EQ(none.LowValue, 0);
}

using ValuationTableTest = CollectionTest;

TEST_F(ValuationTableTest, IssueTakesTheConditionsValuesThenATypedPercentage) {
    auto issues = OpenTable("comic.dat", "");
    issues->Append();
    issues->FieldByName("Worth").SetAsFloat(10);
    ValueIssueByCondition(*issues, 2);  // Very Fine (VF)
    ExpectNear(issues->FieldByName("PercBookVal").AsFloat(), 1400.0 / 19, "percent");
    ExpectNear(issues->FieldByName("BookValue").AsFloat(), 140.0 / 19, "book value");
    ExpectNear(issues->FieldByName("HighValue").AsFloat(), 160.0 / 19, "high");
    ExpectNear(issues->FieldByName("LowValue").AsFloat(), 120.0 / 19, "low");
    ValueIssueByPercent(*issues, 80);
    ExpectNear(issues->FieldByName("BookValue").AsFloat(), 8, "book value at 80 percent");
    ExpectNear(issues->FieldByName("HighValue").AsFloat(), 160.0 / 19, "high unchanged");

    issues->FieldByName("Worth").Clear();
    ValueIssueByCondition(*issues, 0);
    for (const char* field : {"BookValue", "HighValue", "LowValue"})
        EXPECT_EQ(issues->FieldByName(field).AsFloat(), 0) << field;
    issues->Cancel();
    issues->Close();
}

}  // namespace
}  // namespace panelvault
