#include "app/catalogue/issue_rules.h"

#include "app/catalogue/title_issues.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/float_format.h"

namespace panelvault {
namespace {

constexpr const char* kMoneyFields[] = {"CoverPrice", "Worth", "BookValue", "PurchPrice", "HighValue", "LowValue"};

}  // namespace

bool HasCurrentTitle(const dataset::TDataSet& titles) { return titles.Active() && !titles.IsEmpty(); }

void FillNewIssue(const dataset::TDataSet& titles, dataset::TDataSet& issues) {
    issues.FieldByName("Books").SetAsString(IssueTitleOf(titles.FieldByName("Books").AsString()));
    for (const auto& [from, to] : {std::pair{"Volume", "Volume"}, std::pair{"Publisher", "Publisher"},
                                   std::pair{"Imprint", "Imprint"}, std::pair{"CurrentCover", "CoverPrice"}}) {
        const dataset::TField& value = titles.FieldByName(from);
        if (!value.IsNull()) issues.FieldByName(to).SetValue(value.Value());
    }
    issues.FieldByName("Printing").SetAsInteger(1);
    issues.FieldByName("Pages").SetAsInteger(22);
    issues.FieldByName("Qty").SetAsInteger(1);
    issues.FieldByName("Autographed").SetAsBoolean(false);
    issues.FieldByName("Index").SetAsInteger(0);
}

void TieIssueToTitle(const dataset::TDataSet& titles, dataset::TDataSet& issues) {
    if (!HasCurrentTitle(titles)) rtl::DatabaseError(kNoTitleForIssue);
    issues.FieldByName("Books").SetAsString(IssueTitleOf(titles.FieldByName("Books").AsString()));
    issues.FieldByName("Index").SetAsInteger(0);
}

void ShowMoneyWithTwoDecimals(dataset::TDataSet& issues) {
    for (const char* name : kMoneyFields)
        issues.FieldByName(name).OnGetText = [](dataset::TField& field, std::string& text, bool displayText) {
            if (field.IsNull()) text.clear();
            else if (displayText) text = rtl::FormatFloat("0.00", field.AsFloat(), rtl::FormatSettings());
            else text = field.AsString();
        };
}

}  // namespace panelvault
