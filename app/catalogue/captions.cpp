#include "app/catalogue/captions.h"

#include <regex>

namespace panelvault {
std::string VolumeMark(int volume) { return " (Vol. " + std::to_string(volume) + ")"; }

std::string TitleForVolume(const std::string& title, std::optional<int> volume) {
    if (!volume || *volume <= 1) return title;
    static const std::regex kMark(R"( \(Vol\. [0-9]+\)$)");
    return std::regex_replace(title, kMark, "") + VolumeMark(*volume);
}

std::string TitleCaption(const std::string& books, std::optional<int> volume) {
    if (!volume || *volume <= 1 || books.ends_with(VolumeMark(*volume))) return books;
    return books + " (V. " + std::to_string(*volume) + ")";
}

std::string IssueCaption(const std::string& type, const std::string& number) {
    return type == "Annual" || type == "Special" ? type + " " + number : number;
}

std::string IssueInText(const std::string& type, const std::string& number) {
    if (number.empty()) return "the issue without a number";
    const std::string caption = IssueCaption(type, number);
    return caption == number ? "issue " + number : caption;
}

}  // namespace panelvault
