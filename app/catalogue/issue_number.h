#pragma once
// The issue number as the issue editor saves it: the typed text
// (`IssueNoV`) stays as typed but for halves, which become the single
// character "½" (byte 189 in the tables); the numeric number (`IssueNo`)
// that orders a title's issues is made of the text's digits; the sort
// letter (`TypeL`) follows the type.
#include <cstdint>
#include <optional>
#include <string>

namespace dataset {
class TDataSet;
}

namespace panelvault {

// "0.5" and "1/2" (exactly) become "½"; other texts stay. UTF-8 text.
std::string NormalIssueText(const std::string& typed);
// The number of a normalised text: its decimal digits read as one number,
// 0 for a text with a full stop or a half, `previous` (or 0 when that is
// null) for a text without digits. A digit run beyond the 32-bit range
// raises the framework's conversion error.
std::int32_t IssueNumberOf(const std::string& text, std::optional<std::int32_t> previous);
// "A", "M" or "Z" for "Issue", "Annual" and "Special" (exact); none else.
std::optional<std::string> TypeLetter(const std::string& type);

// Applies the three rules to the issue being edited or inserted in
// `issues` (fields IssueNoV, IssueNo, Type, TypeL). On a conversion error
// nothing is changed and the data set stays in its edit state.
void NormaliseIssueNumber(dataset::TDataSet& issues);

}  // namespace panelvault
