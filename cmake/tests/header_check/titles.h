/*
 * A title's name and optional year, with each standard include it uses.
 */
#pragma once
#include <optional>
#include <string>

struct Title {
    std::string name;
    std::optional<int> year;
};
