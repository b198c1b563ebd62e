#include "engine/storage/table/rebuild/table_file_swap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/files/physical_file.h"
#include "platform/os/file_handle.h"
#include "engine/support/text/string_utils.h"
#include "platform/os/file_set_swap.h"
#include "platform/os/file_system.h"
#include "platform/os/folder.h"

namespace vantrel {
namespace {
struct TExtensions {
    const char* Table;
    const char* Backup;
};
constexpr TExtensions kExtensions[] = {{".DAT", ".DBK"}, {".IDX", ".IBK"}, {".BLB", ".BBK"}};
constexpr const char* kRecordExt = ".SWP";
constexpr const char* kClaimExt = ".SWL";
// The table's own files that a swap may name: its files, their backups
// and its journal.
constexpr const char* kOwnExtensions[] = {".DAT", ".IDX", ".BLB", ".JNL", ".DBK", ".IBK", ".BBK"};
// A staged name is a temporary table's: digits only.
constexpr std::size_t kMaxStagedDigits = 10;
// Far beyond a path: a larger claim is no claim of ours.
constexpr std::int64_t kMaxClaimSize = 4096;

[[noreturn]] void RaiseOsError(int error, const std::string& name) {
    RaiseEngineError(static_cast<TEngineErrorCode>(MapOsError(error)), name);
}

[[noreturn]] void RaiseSwapError(const std::string& table, const std::string& why) {
    RaiseEngineError(err::FileSwap, table, {}, {}, why);
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char* extension) { return SameTextIgnoreCase(name.substr(dot), extension); });
}

// The name GetTempTableName gives the new files beside the table.
bool IsStagedBase(const std::string& base) {
    return !base.empty() && base.size() <= kMaxStagedDigits &&
           std::all_of(base.begin(), base.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the record of a swap of `table` (its base name) may name: only
// plain names in the record's own folder; deletions and move targets of
// the table's own files, move sources of those or of the staged new files.
std::string TableSwapRefusal(const os::FileSwapScope& scope, const std::string& table, const os::FileSwapStep& step) {
    auto plain = [](const std::string& path) { return path.find('/') == std::string::npos; };
    auto own = [&](const std::string& path) {
        return plain(path) && SameTextIgnoreCase(RemoveFileExt(path), table) &&
               std::any_of(std::begin(kOwnExtensions), std::end(kOwnExtensions),
                           [&](const char* extension) { return HasExtension(path, {extension}); });
    };
    auto staged = [&](const std::string& path) {
        return plain(path) && IsStagedBase(RemoveFileExt(path)) && HasExtension(path, {".DAT", ".IDX", ".BLB"});
    };
    if (step.Action == os::FileSwapStep::Kind::Delete)
        return own(step.Source) ? std::string() : scope.Outside(step.Source);
    if (!own(step.Source) && !staged(step.Source)) return scope.Outside(step.Source);
    return own(step.Target) ? std::string() : scope.Outside(step.Target);
}

os::FileSwapScope TableSwapScope(const std::string& record) {
    const std::string table = RemoveFileExt(FileName(record));
    os::FileSwapScope scope{"the files of table " + table, {}};
    scope.Refusal = [outside = scope, table](const os::FileSwapStep& step) {
        return TableSwapRefusal(outside, table, step);
    };
    return scope;
}

// The renames done so far, undone in reverse order when a later one fails.
class TRenames {
public:
    explicit TRenames(bool inMemory) : inMemory_(inMemory) {}
    void Rename(const std::string& from, const std::string& to) {
        const std::int32_t result = RequireFileList().RenameFile(from, inMemory_, to);
        if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), from);
        done_.push_back({from, to});
    }
    void Delete(const std::string& name) {
        const std::int32_t result = RequireFileList().DeleteFile(name, inMemory_);
        if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), name);
    }
    bool Exists(const std::string& name) const { return RequireFileList().FileExists(name, inMemory_); }
    void Undo() noexcept {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            // Best effort: the step that failed is the error reported.
            RequireFileList().RenameFile(it->second, inMemory_, it->first);
        }
        done_.clear();
    }

private:
    bool inMemory_;
    std::vector<std::pair<std::string, std::string>> done_;
};

// An in-memory table dies with the process: renames undone on failure do.
// The old files are retired under other names until the new ones are in.
void ReplaceInMemory(const std::string& newBase, const std::string& tableBase) {
    TRenames renames(true);
    std::vector<std::string> retired;
    try {
        for (const TExtensions& e : kExtensions) {
            if (!renames.Exists(tableBase + e.Table)) continue;
            retired.push_back(newBase + "_old" + e.Table);
            renames.Rename(tableBase + e.Table, retired.back());
        }
        for (const TExtensions& e : kExtensions) {
            if (renames.Exists(newBase + e.Table)) renames.Rename(newBase + e.Table, tableBase + e.Table);
        }
    } catch (...) {
        renames.Undo();
        throw;
    }
    for (const std::string& name : retired) RequireFileList().DeleteFile(name, true);
}

// The new files were made private to this user in the work directory; in
// the table's place they get the permissions of the files they replace.
void TakeOverPermissions(const std::string& newBase, const std::string& tableBase) {
    os::FileAttributes old;
    if (os::GetAttributes(tableBase + ".DAT", old) != 0) return;
    for (const TExtensions& e : kExtensions) {
        const std::string name = newBase + e.Table;
        if (!os::FileExists(name)) continue;
        if (const int error = os::SetPermissions(name, old.Permissions)) RaiseOsError(error, name);
    }
}

// The name a file of the table has on disk, or the table's spelling when
// there is none.
std::string OnDisk(const std::string& name) { return os::FileExists(name) ? os::ResolveName(name) : name; }

// Held while this process swaps a table's files; an opener that finds the
// record and can hold the claim itself knows the swapper is gone.
class TSwapClaim {
public:
    enum class TUse {
        Swap,     // made, or taken over from a swapper that died; raises when held
        Recover,  // taken when it is there; raises when held
        Tidy,     // taken when it is there and nobody holds it
    };
    // With Swap, `stagedBase` is written into the claim: where the new
    // files wait beside the table before the swap's record is in.
    TSwapClaim(const std::string& path, TUse use, const std::string& stagedBase = {}) {
        os::OpenOptions options;
        options.NoFollow = true;
        options.RegularOnly = true;
        int error = EEXIST;
        if (use == TUse::Swap) {
            options.MustBeNew = true;
            error = file_.Create(path, options);
        }
        if (error == EEXIST) {
            options.Exclusive = true;
            error = file_.Open(path, options);
            if (error == ENOENT && use != TUse::Swap) return;
        }
        if (error == 0 && use == TUse::Swap) {
            std::int64_t done = 0;
            error = file_.Truncate(0);
            if (error == 0) error = file_.WriteAt(0, stagedBase.data(), static_cast<std::int64_t>(stagedBase.size()), done);
        }
        if (error != 0 && use != TUse::Tidy) RaiseOsError(error, path);
    }
    ~TSwapClaim() {
        if (file_.IsOpen()) file_.RemoveHeld();
    }
    TSwapClaim(const TSwapClaim&) = delete;
    TSwapClaim& operator=(const TSwapClaim&) = delete;

    bool Held() const { return file_.IsOpen(); }
    // Lets the claim go and leaves it where it is.
    void Keep() { file_.Close(); }

    // The staged base the claim names ("" when none): a temporary table's
    // name beside the claim. False, with the words for a message, for
    // anything else: a swap of this table stages its files nowhere else.
    bool ReadStaged(std::string& stagedBase, std::string& why) {
        stagedBase.clear();
        std::int64_t size = 0;
        if (!Held() || file_.GetSize(size) != 0 || size == 0) return true;
        if (size > kMaxClaimSize) {
            why = "is too large to be a claim";
            return false;
        }
        std::string text(static_cast<std::size_t>(size), '\0');
        std::int64_t done = 0;
        if (file_.ReadAt(0, text.data(), size, done) != 0 || done != size) {
            why = "cannot be read";
            return false;
        }
        if (Folder(text) != Folder(file_.Path()) || !IsStagedBase(FileName(text))) {
            why = "names files that no swap of this table stages (" + os::ShownPath(text) + ")";
            return false;
        }
        stagedBase = text;
        return true;
    }

    // Removes what a swapper that died left under its staged name: regular
    // files only, in the claim's own folder.
    static void RemoveStaged(const std::string& stagedBase) {
        os::Folder folder;
        if (stagedBase.empty() || folder.Open(Folder(stagedBase)) != 0) return;
        for (const TExtensions& e : kExtensions) {
            const std::string name = FileName(stagedBase) + e.Table;
            struct stat st;
            if (folder.Stat(name, st) == 0 && S_ISREG(st.st_mode)) folder.RemoveFile(name);
        }
    }

private:
    os::File file_;
};

// The old table's files held unshared for the swap: its moves would go on
// under another opener, which finds the table in use meanwhile.
std::vector<std::unique_ptr<os::File>> HoldOldFiles(const std::string& tableBase) {
    std::vector<std::unique_ptr<os::File>> held;
    for (const TExtensions& e : kExtensions) {
        const std::string name = tableBase + e.Table;
        if (!os::FileExists(name)) continue;
        auto file = std::make_unique<os::File>();
        os::OpenOptions options;
        options.Mode = os::Access::Read;
        options.Exclusive = true;
        options.NoFollow = true;
        options.RegularOnly = true;
        if (const int error = file->Open(name, options)) RaiseOsError(error, name);
        held.push_back(std::move(file));
    }
    return held;
}

// The steps that retire the old table's files and put the new ones in
// their place.
std::vector<os::FileSwapStep> SwapSteps(const std::string& newBase, const std::string& tableBase, bool keepBackup) {
    std::vector<os::FileSwapStep> retire;
    std::vector<os::FileSwapStep> promote;
    for (const TExtensions& e : kExtensions) {
        const std::string old = OnDisk(tableBase + e.Table);
        const bool oldThere = os::FileExists(old);
        const bool newThere = os::FileExists(newBase + e.Table);
        if (oldThere && keepBackup) {
            // An older backup is replaced.
            retire.push_back(os::MoveStep(old, OnDisk(tableBase + e.Backup)));
        } else if (oldThere && !newThere) {
            retire.push_back(os::DeleteStep(old));
        }
        if (newThere) promote.push_back(os::MoveStep(newBase + e.Table, old));
    }
    retire.insert(retire.end(), promote.begin(), promote.end());
    return retire;
}
}  // namespace

void MoveTableFiles(const std::string& fromBase, const std::string& toBase, bool inMemory) {
    TRenames renames(inMemory);
    try {
        for (const TExtensions& e : kExtensions) {
            if (renames.Exists(fromBase + e.Table)) renames.Rename(fromBase + e.Table, toBase + e.Table);
        }
    } catch (...) {
        renames.Undo();
        throw;
    }
}

void ReplaceTableFiles(const std::string& newBase, const std::string& stagedBase, const std::string& tableBase,
                       bool keepBackup, bool inMemory) {
    if (inMemory) {
        ReplaceInMemory(newBase, tableBase);
        return;
    }
    const std::string record = ForceFileExt(OnDisk(tableBase + ".DAT"), kRecordExt);
    TSwapClaim claim(ForceFileExt(record, kClaimExt), TSwapClaim::TUse::Swap, stagedBase);
    const std::vector<std::unique_ptr<os::File>> held = HoldOldFiles(tableBase);
    // Beside the old files first (renamed on one file system, copied from
    // another), so that the swap's moves stay within the table's directory.
    MoveTableFiles(newBase, stagedBase, false);
    TakeOverPermissions(stagedBase, tableBase);
    const os::FileSwapResult swapped = os::SwapFileSet(record, SwapSteps(stagedBase, tableBase, keepBackup),
                                                       TableSwapScope(record));
    // What stood in the way has words of its own; a failed step its code.
    if (!swapped.Reason.empty()) RaiseSwapError(tableBase + ".DAT", swapped.Reason);
    if (swapped.Error != 0) RaiseOsError(swapped.Error, tableBase + ".DAT");
}

void FinishInterruptedTableSwap(const std::string& dataFileName) {
    const std::string data = OnDisk(dataFileName);
    std::string record = ForceFileExt(data, kRecordExt);
    // Without its data file the table may be spelt otherwise than the record.
    if (!os::PathExists(record) && !os::PathExists(data)) record = OnDisk(record);
    const std::string claimPath = ForceFileExt(record, kClaimExt);
    const bool recordThere = os::PathExists(record);
    if (!recordThere && !os::PathExists(claimPath)) return;
    // A claim without a record: its swapper died before its record was in
    // or after the swap was whole (what it left goes), or it is about to
    // begin while the old files are still in place.
    TSwapClaim claim(claimPath, recordThere ? TSwapClaim::TUse::Recover : TSwapClaim::TUse::Tidy);
    if (!recordThere && !claim.Held()) return;
    // Both are files others may plant: each is checked whole before a file
    // is touched, and one that is refused stays, with the table unopened.
    std::string stagedBase;
    std::string why;
    if (!claim.ReadStaged(stagedBase, why)) {
        claim.Keep();
        RaiseSwapError(dataFileName, "its swap claim " + FileName(claimPath) + " " + why +
                                         "; it was not carried out. Remove it to open the table");
    }
    std::string description;
    switch (os::RecoverFileSetSwap(record, TableSwapScope(record), description)) {
    case os::FileSwapRecovery::Refused:
        claim.Keep();
        RaiseSwapError(dataFileName, "its swap record " + FileName(record) + " " + description +
                                         "; it was not carried out. Remove it to open the table");
    case os::FileSwapRecovery::Failed: RaiseSwapError(dataFileName, description);
    default: break;
    }
    TSwapClaim::RemoveStaged(stagedBase);
}

}  // namespace vantrel
