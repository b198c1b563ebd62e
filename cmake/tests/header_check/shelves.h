#pragma once
#include <map>
#include <string>

// Uses std::optional without its include, which its siblings have: the
// check must fail on it.
struct ShelvesIndex {
    std::map<std::string, int> byName;
    std::optional<std::string> selected;
};
