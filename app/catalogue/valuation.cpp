#include "app/catalogue/valuation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"

namespace panelvault {
namespace {

constexpr std::array<TConditionRule, kConditionCount> kRules{{
    {"Mint (MT)", 100, 100, 100},
    {"Near Mint (NM)", 95, 100, 90},
    {"Very Fine (VF)", 70, 80, 60},
    {"Fine (FN)", 50, 55, 45},
    {"Very Good (VG)", 35, 40, 30},
    {"Good (GD)", 20, 25, 15},
    {"Fair (FR)", 10, 10, 10},
    {"Poor (PR)", 5, 5, 5},
}};

// The span of the ONE grade (1-100) that matches each condition.
constexpr std::array<const char*, kConditionCount> kOneRanges{
    "100-98", "97-90", "89-75", "74-55", "54-35", "34-15", "14-5", "0-4"};

// A mint copy's share of the near-mint guide value.
constexpr int kNearMintOfMint = 95;

}  // namespace

const TConditionRule& ConditionRule(int index) {
    if (index < 0 || index >= kConditionCount) throw std::out_of_range("condition index");
    return kRules[static_cast<std::size_t>(index)];
}

int ConditionIndex(const std::string& name) {
    for (int i = 0; i < kConditionCount; ++i)
        if (name == kRules[static_cast<std::size_t>(i)].Name) return i;
    return -1;
}

namespace {

bool BeginsWith(std::string_view text, std::string_view begun) {
    return begun.size() <= text.size() &&
           std::equal(begun.begin(), begun.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// "VF" of "Very Fine (VF)".
std::string_view Abbreviation(std::string_view name) {
    const std::size_t open = name.rfind('(');
    const std::size_t close = name.rfind(')');
    return open < close && close != std::string_view::npos ? name.substr(open + 1, close - open - 1)
                                                           : std::string_view();
}

}  // namespace

int TypedCondition(const std::string& typed) {
    if (typed.empty()) return -1;
    for (int i = 0; i < kConditionCount; ++i)
        if (BeginsWith(kRules[static_cast<std::size_t>(i)].Name, typed)) return i;
    for (int i = 0; i < kConditionCount; ++i)
        if (BeginsWith(Abbreviation(kRules[static_cast<std::size_t>(i)].Name), typed)) return i;
    return -1;
}

double ConditionPercent(int index) {
    // default x 100 / 95, written so that one division rounds it.
    return ConditionRule(index).DefaultOfMint * 100.0 / kNearMintOfMint;
}

double BookValueOf(double worth, double percent) { return worth * percent / 100; }

TValuation ValueByCondition(int index, double worth) {
    const TConditionRule& rule = ConditionRule(index);
    TValuation value;
    value.PercBookVal = ConditionPercent(index);
    const long double highFactor = static_cast<long double>(rule.HighOfMint) / kNearMintOfMint;
    const long double lowFactor = static_cast<long double>(rule.LowOfMint) / kNearMintOfMint;
    value.HighValue = static_cast<double>(worth * highFactor);
    value.LowValue = static_cast<double>(worth * lowFactor);
    value.BookValue = BookValueOf(worth, value.PercBookVal);
    return value;
}

TConditionLabels ConditionLabels(int index) {
    const TConditionRule& rule = ConditionRule(index);
    const std::string standard = std::to_string(rule.DefaultOfMint);
    const bool hasSpan = rule.HighOfMint != rule.LowOfMint;
    TConditionLabels labels;
    const std::string span = hasSpan ? std::to_string(rule.LowOfMint) + "-" + std::to_string(rule.HighOfMint)
                                     : standard;
    // Line feed, then carriage return: the two lines as the label has always had them.
    labels.Cond = span + "% of MT\n\r(Default: " + standard + "%)";
    if (hasSpan) {
        labels.High = "High %: " + std::to_string(rule.HighOfMint);
        labels.Low = "Low %: " + std::to_string(rule.LowOfMint);
    }
    labels.PercMT = "% of MT: " + standard;
    labels.ONERec = std::string("Range: ") + kOneRanges[static_cast<std::size_t>(index)];
    return labels;
}

namespace {

double WorthOf(const dataset::TDataSet& issues) {
    const dataset::TField& worth = issues.FieldByName("Worth");
    return worth.IsNull() ? 0 : worth.AsFloat();
}

}  // namespace

void ValueIssueByCondition(dataset::TDataSet& issues, int index) {
    const double worth = WorthOf(issues);
    const TValuation value = ValueByCondition(index, worth);
    issues.FieldByName("PercBookVal").SetAsFloat(value.PercBookVal);
    issues.FieldByName("HighValue").SetAsFloat(value.HighValue);
    issues.FieldByName("LowValue").SetAsFloat(value.LowValue);
    issues.FieldByName("BookValue").SetAsFloat(BookValueOf(worth, value.PercBookVal));
}

void ValueIssueByPercent(dataset::TDataSet& issues, double percent) {
    issues.FieldByName("BookValue").SetAsFloat(BookValueOf(WorthOf(issues), percent));
}

}  // namespace panelvault
