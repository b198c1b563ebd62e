#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Shares its library includes with its siblings: they are precompiled once.
struct PublishersIndex {
    std::map<std::string, std::vector<int>> byName;
    std::optional<std::string> selected;
    std::unique_ptr<std::function<void()>> onChange;
};
