/*
 * Settles an interrupted restore or conversion at program start and sweeps away what dead runs
 * left behind. FinishInterruptedRuns walks the swap kinds in table order and hands each intent
 * record and its scope to os::RecoverFileSetSwap. It turns the outcome into the user message, and
 * a refused or failed recovery returns at once. Each scope's Refusal callback checks one recorded
 * step against the layout its writer produces: an empty string accepts the step. Leftovers are
 * deleted only after every record has been settled.
 */
#include "shared/backup/interrupted_runs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "platform/os/file_system.h"
#include "platform/os/folder.h"
#include "shared/schema/collection_files.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

// The only folder a swap may write into; IsDataFile requires exactly this folder plus one file
// name.
constexpr const char* kDataFolder = "data";
// mkdtemp's "XXXXXX": letters and digits.
constexpr std::size_t kUniquePartLength = 6;

// One row per swap: the record's file name, the factory of the scope that vets its steps, and the
// messages for finished, undone and unsettled.
struct TSwapKind {
    const char* Record;
    os::FileSwapScope (*Scope)();
    const char* Finished;
    const char* Undone;
    const char* Failed;
};

// Order matters: an unsettled restore record stops the start before the conversion record is read.
constexpr TSwapKind kSwaps[] = {
    {kRestoreSwapRecord, &RestoreSwapScope,
     "A restore that was interrupted has been finished: the data directory holds the restored files.",
     "A restore that was interrupted could not be finished and was undone: the data directory is as it was before it.",
     "A restore that was interrupted could not be finished or undone"},
    {kConversionSwapRecord, &ConversionSwapScope,
     "A conversion that was interrupted has been finished: the new tables are in place and the old ones removed.",
     "A conversion that was interrupted could not be finished and was undone: the old tables are kept. Run Panelporter "
     "again.",
     "A conversion that was interrupted could not be finished or undone"},
};

// True only for the prefix followed by exactly six letters or digits, e.g. ".pvrestore-a1B2c3"; a
// longer or shorter tail, or any other character in it, does not count.
bool IsStagingName(const std::string& name, const char* prefix) {
    const std::string start = prefix;
    return name.size() == start.size() + kUniquePartLength && name.rfind(start, 0) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Digits only, and at least one; this is the numbered level of a restore's staging path.
bool IsNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool IsDataFile(const std::vector<std::string>& path) { return path.size() == 2 && path[0] == kDataFolder; }

bool HasExtension(const std::string& name, const char* extension) {
    // Both sides go through NameCaseKey, so letter case is ignored; the name must be longer than
    // the extension, so ".JNL" alone is no journal.
    const std::string key = os::NameCaseKey(name);
    const std::string wanted = os::NameCaseKey(extension);
    return key.size() > wanted.size() && key.compare(key.size() - wanted.size(), wanted.size(), wanted) == 0;
}

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> components;
    os::SplitPlainPath(path, components);
    return components;
}

// Accepts only the deletion of a journal directly in data/, or a move from
// ".pvrestore-XXXXXX/f/<digits>/<name>" onto data/<name> in any letter case. Anything else gets
// the scope's Outside text or a specific reason.
std::string RestoreRefusal(const os::FileSwapScope& scope, const os::FileSwapStep& step) {
    const std::vector<std::string> source = Split(step.Source);
    // Its old files are replaced or deleted, never kept under other names.
    if (step.Action == os::FileSwapStep::Kind::Retire) return scope.Outside(step.Target);
    if (step.Action == os::FileSwapStep::Kind::Delete) {
        if (!IsDataFile(source)) return scope.Outside(step.Source);
        if (!HasExtension(source[1], ".JNL"))
            return "deletes a file that a restore never deletes (" + os::ShownPath(step.Source) + ")";
        return {};
    }
    if (source.size() != 4 || !IsStagingName(source[0], kRestoreStagingPrefix) || source[1] != "f" ||
        !IsNumber(source[2]))
        return scope.Outside(step.Source);
    const std::vector<std::string> target = Split(step.Target);
    if (!IsDataFile(target)) return scope.Outside(step.Target);
    // Names are compared by case key, so ".../Books.DAT" may land on data/books.dat but not on
    // data/other.dat.
    if (os::NameCaseKey(source[3]) != os::NameCaseKey(target[1]))
        return "moves a restored file onto another name (" + os::ShownPath(step.Target) + ")";
    return {};
}

std::string ConversionRefusal(const os::FileSwapScope& scope, const os::FileSwapStep& step) {
    const std::vector<std::string> source = Split(step.Source);
    // Its old files are replaced or deleted, never kept under other names.
    if (step.Action == os::FileSwapStep::Kind::Retire) return scope.Outside(step.Target);
    if (step.Action == os::FileSwapStep::Kind::Delete) {
        if (!IsDataFile(source)) return scope.Outside(step.Source);
        const std::string key = os::NameCaseKey(source[1]);
        // Only names in the old-format list may be deleted, compared by case key.
        if (std::none_of(kOldFormatFiles.begin(), kOldFormatFiles.end(),
                         [&](const char* old) { return os::NameCaseKey(old) == key; }))
            return "deletes a file that a conversion never deletes (" + os::ShownPath(step.Source) + ")";
        return {};
    }
    // A conversion stages its tables flat: the staging directory and the file name, which must
    // equal the target's name exactly, letter case included.
    if (source.size() != 2 || !IsStagingName(source[0], kConversionStagingPrefix)) return scope.Outside(step.Source);
    const std::vector<std::string> target = Split(step.Target);
    if (!IsDataFile(target)) return scope.Outside(step.Target);
    if (source[1] != target[1]) return "moves a new table file onto another name (" + os::ShownPath(step.Target) + ")";
    return {};
}

// The working files of dead runs, by the names the runs give them, in the
// program directory and its real backup folder.
void RemoveLeftovers(const fs::path& programDir) {
    os::Folder program;
    std::vector<std::string> names;
    // If the program directory cannot be opened or listed, nothing at all is removed.
    if (program.Open(programDir.string()) != 0 || program.List(names) != 0) return;
    for (const std::string& name : names) {
        struct stat st;
        if (!IsStagingName(name, kRestoreStagingPrefix) && !IsStagingName(name, kConversionStagingPrefix)) continue;
        // Anything that Stat does not report as a directory is skipped, even when it has a staging
        // name.
        if (program.Stat(name, st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::error_code ignored;
        fs::remove_all(program.PathOf(name), ignored);
    }
    RemoveArchiveTemporaries(program, TArchiveWriters::Any);
    os::Folder backup;
    // The backup folder is swept only when OpenBelow opens it beneath the program folder's handle.
    if (backup.OpenBelow(program, "backup") == 0) RemoveArchiveTemporaries(backup, TArchiveWriters::Any);
}

}  // namespace

os::FileSwapScope RestoreSwapScope() {
    os::FileSwapScope scope{"the collection", {}};
    // The lambda keeps a copy of the scope made while Refusal was still empty, and passes it on
    // for its Outside texts.
    scope.Refusal = [outside = scope](const os::FileSwapStep& step) { return RestoreRefusal(outside, step); };
    return scope;
}

os::FileSwapScope ConversionSwapScope() {
    os::FileSwapScope scope{"the collection", {}};
    scope.Refusal = [outside = scope](const os::FileSwapStep& step) { return ConversionRefusal(outside, step); };
    return scope;
}

TInterruptedRuns FinishInterruptedRuns(const fs::path& programDir) {
    TInterruptedRuns result;
    for (const TSwapKind& kind : kSwaps) {
        const std::string record = (programDir / kind.Record).string();
        std::string description;
        switch (os::RecoverFileSetSwap(record, kind.Scope(), description)) {
        case os::FileSwapRecovery::None: continue;
        case os::FileSwapRecovery::Finished: result.Message = kind.Finished; break;
        case os::FileSwapRecovery::UndoneToOld: result.Message = kind.Undone; break;
        case os::FileSwapRecovery::Refused:
            // Nothing was touched: what the record names may be anybody's.
            result.Message = std::string(kind.Failed) + ": its record " + record + " " + description +
                             "; it was not carried out. Remove the file to start.";
            result.Failed = true;
            return result;
        case os::FileSwapRecovery::Failed:
            // Its files stay as they are for the next start to try again.
            result.Message = std::string(kind.Failed) + ": " + description + ".";
            result.Failed = true;
            return result;
        }
    }
    // Reached only when no record was refused or failed; Message keeps the text of the last kind
    // that was settled.
    RemoveLeftovers(programDir);
    return result;
}

}  // namespace panelvault
