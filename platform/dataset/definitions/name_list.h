#pragma once
// Field lists written as names separated by ';' ("Books;Number"), as index
// definitions, Locate and master links name their fields.
#include <string>
#include <vector>

namespace dataset {

// The names without the blanks around them; empty names are left out.
std::vector<std::string> SplitFieldNames(const std::string& names);
// ASCII letters compared without case.
bool SameName(const std::string& a, const std::string& b);

}  // namespace dataset
