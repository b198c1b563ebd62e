/*
 * Names mapped to ints and an optional selection, with every include it uses.
 */
#pragma once
#include <map>
#include <optional>
#include <string>

struct AuthorsIndex {
    std::map<std::string, int> byName;
    std::optional<std::string> selected;
};
