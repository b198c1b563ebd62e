#include "engine/storage/table/rebuild/rebuild_files.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/files/physical_file.h"
#include "engine/support/text/string_utils.h"
#include "platform/os/file_system.h"
#include "platform/rtl/clock.h"

namespace vantrel {
namespace {
constexpr const char* kClaimExt = ".LCK";
// A file that nobody has held for this long, without a claim, is no live
// restructure's: without a claim only the moment between the reservation
// of the names and the claim leaves them unheld.
constexpr std::int64_t kUnclaimedAgeSeconds = 60;

// "<digits>.<ext>" as temporary tables are named, and the extension.
bool IsRebuildFileName(const std::string& name, std::string& base, std::string& ext) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot > 10) return false;
    if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    base = name.substr(0, dot);
    ext = name.substr(dot);
    for (const char* known : {".DAT", ".IDX", ".BLB", ".JNL", kClaimExt}) {
        if (SameTextIgnoreCase(ext, known)) return true;
    }
    return false;
}

bool IsClaim(const std::string& ext) { return SameTextIgnoreCase(ext, kClaimExt); }
}  // namespace

void TRebuildFiles::Claim(const std::string& workBase, bool inMemory) {
    workBase_ = workBase;
    inMemory_ = inMemory;
    if (inMemory) return;
    os::OpenOptions options;
    options.NoFollow = true;
    options.Private = true;
    options.MustBeNew = true;
    int error = claim_.Create(workBase + kClaimExt, options);
    if (error == EEXIST) {
        // Left by a restructure that died before it could remove it: taken
        // over when nobody holds it.
        options.Exclusive = true;
        options.RegularOnly = true;
        error = claim_.Open(workBase + kClaimExt, options);
    }
    if (error != 0) RaiseEngineError(static_cast<TEngineErrorCode>(MapOsError(error)), workBase + kClaimExt);
}

TRebuildFiles::~TRebuildFiles() {
    if (!kept_) {
        for (const char* ext : {".DAT", ".IDX", ".BLB", ".JNL"}) {
            // What cannot go now is a leftover for the sweep.
            if (!workBase_.empty() && EngineFileExists(workBase_ + ext, inMemory_))
                RequireFileList().DeleteFile(workBase_ + ext, inMemory_);
        }
    }
    if (claim_.IsOpen()) claim_.RemoveHeld();
}

void RemoveLeftoverRebuildFiles(const std::string& directory) {
    std::vector<os::DirectoryEntry> entries;
    if (os::ListDirectory(directory, entries) != 0) return;
    // The files of each temporary table, its claim first.
    std::map<std::string, std::vector<std::string>> groups;
    for (const os::DirectoryEntry& entry : entries) {
        std::string base;
        std::string ext;
        if (!entry.Regular || !IsRebuildFileName(entry.Name, base, ext)) continue;
        std::vector<std::string>& names = groups[base];
        names.insert(IsClaim(ext) ? names.begin() : names.end(), entry.Name);
    }
    const std::int64_t now = rtl::UnixTimeMs() / 1000;
    for (const auto& [base, names] : groups) {
        std::vector<std::unique_ptr<os::File>> held;
        bool claimed = false;
        bool young = false;
        for (const std::string& name : names) {
            auto file = std::make_unique<os::File>();
            os::OpenOptions options;
            options.Mode = os::Access::ReadWrite;
            options.Exclusive = true;
            options.NoFollow = true;
            options.RegularOnly = true;
            // A claim held is a live restructure: its other files are not
            // even opened, as it may be about to open them itself.
            if (file->Open(AddTrailingBackslash(directory) + name, options) != 0) break;
            std::string ignored;
            std::string ext;
            IsRebuildFileName(name, ignored, ext);
            claimed = claimed || IsClaim(ext);
            std::int64_t changed = 0;
            if (file->GetModifyTime(changed) != 0 || now - changed < kUnclaimedAgeSeconds) young = true;
            held.push_back(std::move(file));
        }
        if (held.size() != names.size() || (!claimed && young)) continue;
        // The claim goes last, so that a sweep cut short leaves the rest
        // still marked as a dead restructure's.
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->RemoveHeld();
    }
}

}  // namespace vantrel
