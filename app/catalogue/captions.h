#pragma once
// How titles and issues are named to the user: the volume mark a title's
// name carries, the title list's captions and an issue's short name.
#include <optional>
#include <string>

namespace panelvault {

// The mark of a volume in a title's name: " (Vol. N)".
std::string VolumeMark(int volume);

// `title` carrying the mark of `volume`: a volume above 1 ends the title in
// exactly one " (Vol. N)", replacing a mark of another volume at its end;
// a volume of 0, 1 or none leaves the title as it is.
std::string TitleForVolume(const std::string& title, std::optional<int> volume);

// A title as the title list shows it: a volume above 1 is added as
// " (V. N)", unless the name already ends in that volume's mark.
std::string TitleCaption(const std::string& books, std::optional<int> volume);

// An issue by its type and number: an annual or a special as "Annual 1",
// an ordinary issue by its bare number.
std::string IssueCaption(const std::string& type, const std::string& number);
// The same within a sentence: "issue 7", "Annual 1", "the issue without a
// number".
std::string IssueInText(const std::string& type, const std::string& number);

}  // namespace panelvault
