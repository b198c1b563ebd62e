#include "app/catalogue/issue_ranges.h"

#include "app/catalogue/issue_number.h"
#include "app/catalogue/valuation.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"

namespace panelvault {

std::string RangeCoverFile(const std::string& directory, const std::string& mask, int number) {
    std::string wanted = directory;
    if (wanted.empty() || wanted.back() != '/') wanted += '/';
    wanted += mask + std::to_string(number) + ".jpg";
    const std::string found = os::ResolveName(wanted);
    return os::FileExists(found) ? found : std::string();
}

std::int64_t RangeIssueCount(const TIssueRange& range) {
    const std::int64_t count = std::int64_t{range.End} - range.Start + 1;
    return count > 0 ? count : 0;
}

std::optional<std::string> LargeRangeQuestion(const TIssueRange& range, const std::string& books) {
    const std::int64_t count = RangeIssueCount(range);
    if (count <= kRangeAskAbove) return std::nullopt;
    const std::string issues = rtl::FormatFloat("#,##0", static_cast<double>(count), rtl::FormatSettings());
    return "Add " + issues + " issues to '" + books + "'?";
}

int AddIssueRange(dataset::TDataSet& comics, const TRangeTitle& title, const TIssueRange& range,
                  const std::function<void(int percent)>& progress) {
    const std::optional<std::string> typeLetter = TypeLetter(range.Type);
    if (!typeLetter) throw rtl::Exception("'" + range.Type + "' is not an issue type.");
    const std::string condition = range.Condition.empty() ? kRangeDefaultCondition : range.Condition;
    const int conditionIndex = ConditionIndex(condition);
    if (conditionIndex < 0) throw rtl::Exception("'" + condition + "' is not a condition.");
    const TValuation value = ValueByCondition(conditionIndex, range.Worth);
    int part = range.StartPart && range.EndPart ? *range.StartPart : -1;
    const int lastPart = range.StartPart && range.EndPart ? *range.EndPart : -1;
    const std::int64_t count = RangeIssueCount(range);
    int added = 0;
    // Counted rather than compared with End: an End of the largest integer
    // would never be passed.
    for (std::int64_t done = 0; done < count; ++done) {
        const int number = static_cast<int>(range.Start + done);
        comics.Append();
        const auto set = [&comics](const char* name) -> dataset::TField& { return comics.FieldByName(name); };
        set("Books").SetAsString(title.Books);
        set("Publisher").SetAsString(title.Publisher);
        if (title.Volume) set("Volume").SetAsInteger(*title.Volume);
        if (title.Imprint) set("Imprint").SetAsString(*title.Imprint);
        set("IssueNo").SetAsInteger(number);
        set("IssueNoV").SetAsString(std::to_string(number));
        set("Type").SetAsString(range.Type);
        set("TypeL").SetAsString(*typeLetter);
        for (std::size_t i = 0; i < kRangeTextFields.size(); ++i) set(kRangeTextFields[i]).SetAsString(range.Texts[i]);
        if (part > 0 && part <= lastPart) set("CrossNo").SetAsInteger(part++);
        if (range.TotalParts) set("CrossTot").SetAsInteger(*range.TotalParts);
        set("CoverPrice").SetAsFloat(range.CoverPrice);
        set("PurchPrice").SetAsFloat(range.PurchasePrice);
        set("Worth").SetAsFloat(range.Worth);
        if (!range.PriceGuide.empty()) set("PriceGuide").SetAsString(range.PriceGuide);
        set("Condition").SetAsString(condition);
        if (range.Printing) set("Printing").SetAsInteger(*range.Printing);
        if (range.Pages) set("Pages").SetAsInteger(*range.Pages);
        if (const std::string cover = RangeCoverFile(range.CoverDirectory, range.CoverMask, number); !cover.empty())
            set("CoverImage").SetAsString(cover);
        set("PercBookVal").SetAsFloat(value.PercBookVal);
        set("BookValue").SetAsFloat(value.BookValue);
        set("HighValue").SetAsFloat(value.HighValue);
        set("LowValue").SetAsFloat(value.LowValue);
        set("Qty").SetAsInteger(1);
        set("Index").SetAsInteger(0);
        comics.Post();
        ++added;
        if (progress) progress(static_cast<int>((done + 1) * 100 / count));
    }
    return added;
}

}  // namespace panelvault
