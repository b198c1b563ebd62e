#pragma once
// Valuation by condition: the eight conditions of the condition list, the
// share of the guide value each copy is estimated to be worth, its high
// and low values, and the explanatory labels of the "Values" page.
//
// The guide value is that of a near-mint copy, which is worth 95 percent of
// a mint one, so every percentage of mint is scaled by 100/95 (20/19). The
// add-range dialog applies the same table to the issues it creates.
#include <string>

namespace dataset {
class TDataSet;
}

namespace panelvault {

inline constexpr int kConditionCount = 8;
// The condition the list falls back to when nothing is selected.
inline constexpr int kNearMint = 1;

struct TConditionRule {
    const char* Name;  // the text stored in `Condition`
    int DefaultOfMint;  // percent of a mint copy's value
    int HighOfMint;
    int LowOfMint;
};

// The rule of the condition at `index` (0 Mint ... 7 Poor); index must be
// within [0, kConditionCount).
const TConditionRule& ConditionRule(int index);
// The index of the condition named exactly `name`; -1 for any other text.
int ConditionIndex(const std::string& name);
// The condition a text typed into the condition box stands for: the first
// whose name, or else whose abbreviation in brackets ("VF" of "Very Fine
// (VF)"), is the text or begins with it, in any case; -1 when none does
// and for an empty text.
int TypedCondition(const std::string& typed);

struct TValuation {
    double PercBookVal = 0;  // percent of the guide value
    double BookValue = 0;    // estimated actual worth
    double HighValue = 0;
    double LowValue = 0;
};

// PercBookVal of the condition: the nearest double to default x 20/19.
double ConditionPercent(int index);
// The estimated worth of a copy at `percent` of the guide value `worth`.
double BookValueOf(double worth, double percent);
// All four values of the condition at `index` for the guide value `worth`.
// The high and low factors are applied in extended precision and the
// products rounded to double, as the stored fields are.
TValuation ValueByCondition(int index, double worth);

// The valuation written into the issue being edited or inserted in
// `issues` (comic.dat), from its guide value `Worth` (null counts as 0):
// by condition, all four values (PercBookVal, HighValue, LowValue and
// BookValue); by a percentage typed over the condition's, BookValue alone.
void ValueIssueByCondition(dataset::TDataSet& issues, int index);
void ValueIssueByPercent(dataset::TDataSet& issues, double percent);

// The captions of the "Values" page for a condition; empty texts clear the
// label. `Cond` holds two lines.
struct TConditionLabels {
    std::string Cond, High, Low, PercMT, ONERec;
};
TConditionLabels ConditionLabels(int index);

}  // namespace panelvault
