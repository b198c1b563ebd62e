#include "app/catalogue/issue_number.h"

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/number_text.h"

namespace panelvault {
namespace {

constexpr const char* kHalf = "\xC2\xBD";  // "½" in UTF-8

}  // namespace

std::string NormalIssueText(const std::string& typed) {
    return typed == "0.5" || typed == "1/2" ? std::string(kHalf) : typed;
}

std::int32_t IssueNumberOf(const std::string& text, std::optional<std::int32_t> previous) {
    std::string digits;
    for (char ch : text)
        if (ch >= '0' && ch <= '9') digits += ch;
    std::int32_t number = previous.value_or(0);
    if (!digits.empty()) number = rtl::StrToInt(digits);
    if (text.find('.') != std::string::npos || text.find(kHalf) != std::string::npos) number = 0;
    return number;
}

std::optional<std::string> TypeLetter(const std::string& type) {
    if (type == "Issue") return "A";
    if (type == "Annual") return "M";
    if (type == "Special") return "Z";
    return std::nullopt;
}

void NormaliseIssueNumber(dataset::TDataSet& issues) {
    dataset::TField& text = issues.FieldByName("IssueNoV");
    dataset::TField& number = issues.FieldByName("IssueNo");
    const std::string normal = NormalIssueText(text.AsString());
    const std::optional<std::int32_t> previous =
        number.IsNull() ? std::nullopt : std::optional<std::int32_t>(number.AsInteger());
    // Computed before anything is written, so an overflow changes nothing.
    const std::int32_t value = IssueNumberOf(normal, previous);
    const std::optional<std::string> letter = TypeLetter(issues.FieldByName("Type").AsString());
    if (normal != text.AsString()) text.SetAsString(normal);
    number.SetAsInteger(value);
    if (letter) issues.FieldByName("TypeL").SetAsString(*letter);
}

}  // namespace panelvault
