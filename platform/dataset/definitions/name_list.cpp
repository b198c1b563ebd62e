/*
 * Splits ';'-separated name lists and compares names ignoring case using std::tolower.
 */
#include "platform/dataset/definitions/name_list.h"

#include <algorithm>
#include <cctype>

namespace dataset {

std::vector<std::string> SplitFieldNames(const std::string& names) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // `<=` lets the piece after the last ';' be read. Example: " A ; ;B" gives ["A", "B"], with
    // blanks trimmed and empty pieces dropped.
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
        while (!name.empty() && blank(static_cast<unsigned char>(name.back()))) name.pop_back();
        name.erase(name.begin(), std::find_if_not(name.begin(), name.end(), blank));
        if (!name.empty()) result.push_back(name);
        start = end + 1;
    }
    return result;
}

bool SameName(const std::string& a, const std::string& b) {
    // Names of different lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace dataset
