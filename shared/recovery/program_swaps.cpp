#include "shared/recovery/program_swaps.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os/file_system.h"
#include "shared/schema/collection_files.h"

namespace panelvault {
namespace {

constexpr const char* kDataFolder = "data";
// What os::CreateUniqueDirectory fills in: six letters or digits.
constexpr std::string_view kUniquePart = "XXXXXX";
// The folder of a restore's staging folder that holds the numbered ones.
constexpr const char* kRestoreFilesFolder = "f";

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> components;
    os::SplitPlainPath(path, components);
    return components;
}

bool IsDataFile(const std::vector<std::string>& path) { return path.size() == 2 && path[0] == kDataFolder; }

bool HasExtension(const std::string& name, const char* extension) {
    const std::string key = os::NameCaseKey(name);
    const std::string wanted = os::NameCaseKey(extension);
    return key.size() > wanted.size() && key.compare(key.size() - wanted.size(), wanted.size(), wanted) == 0;
}

bool IsJournal(const std::string& name) { return HasExtension(name, ".JNL"); }

bool IsOldFormatFile(const std::string& name) {
    const std::string key = os::NameCaseKey(name);
    return std::any_of(kOldFormatFiles.begin(), kOldFormatFiles.end(),
                       [&](const char* old) { return os::NameCaseKey(old) == key; });
}

bool SameNameInAnyCase(const std::string& staged, const std::string& target) {
    return os::NameCaseKey(staged) == os::NameCaseKey(target);
}

bool SameName(const std::string& staged, const std::string& target) { return staged == target; }

// What a run's record may name: moves of its staged files onto names in
// data/, and deletions there.
struct TRunRules {
    // The staged file's name; empty for a path the run does not stage at.
    std::string (*StagedName)(const std::string& path);
    // The files directly in data/ that the run deletes.
    bool (*Deletes)(const std::string& name);
    const char* DeletesNot;  // the words for another deletion
    // Whether a staged file may go onto `target` in data/.
    bool (*Replaces)(const std::string& staged, const std::string& target);
    const char* ReplacesNot;  // the words for a move onto another name
};

constexpr TRunRules kRestoreRules = {&RestoreStagedName, &IsJournal, "deletes a file that a restore never deletes",
                                     &SameNameInAnyCase, "moves a restored file onto another name"};
constexpr TRunRules kConversionRules = {&ConversionStagedName, &IsOldFormatFile,
                                        "deletes a file that a conversion never deletes", &SameName,
                                        "moves a new table file onto another name"};

std::string RunRefusal(const TRunRules& rules, const os::FileSwapScope& scope, const os::FileSwapStep& step) {
    // Its old files are replaced or deleted, never retired.
    if (step.Action == os::FileSwapStep::Kind::Retire) return scope.Outside(step.Target);
    if (step.Action == os::FileSwapStep::Kind::Delete) {
        const std::vector<std::string> source = Split(step.Source);
        if (!IsDataFile(source)) return scope.Outside(step.Source);
        return rules.Deletes(source[1]) ? std::string() : os::RefusedStepText(rules.DeletesNot, step.Source);
    }
    const std::string name = rules.StagedName(step.Source);
    if (name.empty()) return scope.Outside(step.Source);
    const std::vector<std::string> target = Split(step.Target);
    if (!IsDataFile(target)) return scope.Outside(step.Target);
    return rules.Replaces(name, target[1]) ? std::string() : os::RefusedStepText(rules.ReplacesNot, step.Target);
}

os::FileSwapScope CollectionScope(const TRunRules& rules) {
    os::FileSwapScope scope{"the collection", {}};
    scope.Refusal = [outside = scope, &rules](const os::FileSwapStep& step) {
        return RunRefusal(rules, outside, step);
    };
    return scope;
}

}  // namespace

std::string StagingFolderPattern(const std::filesystem::path& programDir, const char* prefix) {
    return (programDir / (std::string(prefix) + std::string(kUniquePart))).string();
}

bool IsStagingFolderName(const std::string& name, const char* prefix) {
    const std::string start = prefix;
    return name.size() == start.size() + kUniquePart.size() && name.starts_with(start) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string RestoreStagedPath(const std::string& stagingFolder, std::size_t folder, const std::string& name) {
    return stagingFolder + "/" + kRestoreFilesFolder + "/" + std::to_string(folder) + "/" + name;
}

std::string RestoreStagedName(const std::string& path) {
    const std::vector<std::string> parts = Split(path);
    std::size_t folder = 0;
    if (parts.size() != 4 || !IsStagingFolderName(parts[0], kRestoreStagingPrefix) ||
        std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), folder).ec != std::errc())
        return {};
    return RestoreStagedPath(parts[0], folder, parts[3]) == path ? parts[3] : std::string();
}

std::string ConversionStagedPath(const std::string& stagingFolder, const std::string& name) {
    return stagingFolder + "/" + name;
}

std::string ConversionStagedName(const std::string& path) {
    const std::vector<std::string> parts = Split(path);
    if (parts.size() != 2 || !IsStagingFolderName(parts[0], kConversionStagingPrefix)) return {};
    return ConversionStagedPath(parts[0], parts[1]) == path ? parts[1] : std::string();
}

os::FileSwapScope RestoreSwapScope() { return CollectionScope(kRestoreRules); }

os::FileSwapScope ConversionSwapScope() { return CollectionScope(kConversionRules); }

}  // namespace panelvault
