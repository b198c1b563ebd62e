#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Uses std::optional without its include: it compiles only after its
// siblings' includes, so the check must fail on it.
struct ShelvesIndex {
    std::map<std::string, std::vector<int>> byName;
    std::optional<std::string> selected;
    std::unique_ptr<std::function<void()>> onChange;
};
