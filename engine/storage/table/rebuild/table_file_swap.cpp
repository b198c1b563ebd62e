#include "engine/storage/table/rebuild/table_file_swap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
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
constexpr const char* kStagedSuffix = ".pvswap-new";
// What a refused record or claim stands in the way of.
constexpr const char* kToOpen = "open the table";
// How the message of a swap that failed and was undone begins.
const std::string kNotRestructured = "the table was not restructured and is as it was: ";

[[noreturn]] void RaiseOsError(int error, const std::string& name) {
    RaiseEngineError(static_cast<TEngineErrorCode>(MapOsError(error)), name);
}

[[noreturn]] void RaiseSwapError(const std::string& table, const std::string& why) {
    RaiseEngineError(err::FileSwap, table, {}, {}, why);
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The name a new file of the table (`table` its base name, `ext` one of
// kExtensions' Table) waits under beside it until the swap puts it in
// place. No table's file can have it, as every one ends in an extension of
// the engine's, and it names the table it is for: the swap's writer, its
// check and the tidying of a dead swap's files all build it here.
std::string StagedName(const std::string& table, const char* ext) { return "." + table + ext + kStagedSuffix; }

// Which of kExtensions the plain name `name` in the table's folder is, as
// the table's own file (or, with `backup`, its backup); -1 for any other
// name. The base is the table's exactly, letter case included: another
// spelling may be another file; the extension is the engine's in any case.
int OwnKind(const std::string& name, const std::string& table, bool backup) {
    const std::size_t dot = name.rfind('.');
    if (name.find('/') != std::string::npos || dot != table.size() || name.compare(0, dot, table) != 0) return -1;
    for (std::size_t i = 0; i < std::size(kExtensions); ++i) {
        if (SameTextIgnoreCase(name.substr(dot), backup ? kExtensions[i].Backup : kExtensions[i].Table))
            return static_cast<int>(i);
    }
    return -1;
}

// What the record of a swap of `table` (its base name) may name, as
// SwapSteps writes it: a new file moved from its staged name to the
// table's file of its kind, an old file retired to its backup, an old file
// deleted. Anything else is refused.
std::string TableSwapRefusal(const os::FileSwapScope& scope, const std::string& table, const os::FileSwapStep& step) {
    const int kind = OwnKind(step.Renames() ? step.Target : step.Source, table,
                             step.Action == os::FileSwapStep::Kind::Retire);
    if (kind < 0) return scope.Outside(step.Renames() ? step.Target : step.Source);
    switch (step.Action) {
    case os::FileSwapStep::Kind::Delete: return {};
    case os::FileSwapStep::Kind::Retire:
        return OwnKind(step.Source, table, false) == kind ? std::string() : scope.Outside(step.Source);
    case os::FileSwapStep::Kind::Move:
        return step.Source == StagedName(table, kExtensions[kind].Table) ? std::string() : scope.Outside(step.Source);
    }
    return scope.Outside(step.Source);
}

// Every old file that a swap of the table retires to its backup has a new
// one moved into its name later in the record: the table is never left
// under its backup names only. The BLOB file alone may go without one (a
// new structure without BLOB fields has none).
std::string RetireWithoutMove(const std::vector<os::FileSwapStep>& steps) {
    constexpr int kBlobKind = 2;
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        if (step->Action != os::FileSwapStep::Kind::Retire) continue;
        const std::string& retired = step->Source;
        const std::string name = FileName(retired);
        if (SameTextIgnoreCase(name.substr(std::min(name.size(), name.rfind('.'))), kExtensions[kBlobKind].Table))
            continue;
        if (std::none_of(step + 1, steps.end(), [&](const os::FileSwapStep& later) {
                return later.Action == os::FileSwapStep::Kind::Move && later.Target == retired;
            }))
            return os::RefusedStepText("retires a file of the table without a new one taking its place", retired);
    }
    return {};
}

os::FileSwapScope TableSwapScope(const std::string& record) {
    const std::string table = RemoveFileExt(FileName(record));
    os::FileSwapScope scope{"the files of table " + table, {}};
    scope.Refusal = [outside = scope, table](const os::FileSwapStep& step) {
        return TableSwapRefusal(outside, table, step);
    };
    scope.RecordRefusal = &RetireWithoutMove;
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

// The name a file of the table has on disk, or the table's spelling when
// there is none.
std::string OnDisk(const std::string& name) { return os::FileExists(name) ? os::ResolveName(name) : name; }

// The new files of one swap of a table under their staged names beside it
// (StagedName), from their bringing in until the swap took them; what is
// left under those names goes with this object. Only this table's swap
// uses the names, and only while it holds the table's claim.
class TStagedFiles {
public:
    // `diskBase`: the table's data file on disk, as a path without extension.
    explicit TStagedFiles(const std::string& diskBase) : folder_(Folder(diskBase)), table_(FileName(diskBase)) {
        Remove();
    }
    ~TStagedFiles() { Remove(); }
    TStagedFiles(const TStagedFiles&) = delete;
    TStagedFiles& operator=(const TStagedFiles&) = delete;

    std::string Path(const char* ext) const { return folder_ + StagedName(table_, ext); }

    // Empty when every staged name is free (what a dead swap left there is
    // gone by now); else what stands at one, in words for the user.
    std::string InTheWay() const {
        for (const TExtensions& e : kExtensions) {
            struct stat st;
            if (::lstat(Path(e.Table).c_str(), &st) != 0) continue;
            return Path(e.Table) + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "a file that cannot be removed") +
                   ", at the name where the new table waits to take the old one's place; move it away";
        }
        return {};
    }

    // The new table's files at `newBase` (renamed on one file system,
    // copied from another), with the permissions of the old data file
    // `data`: they were made private to this user in the work directory.
    // The engine's error for what failed; 0 when all are here.
    TEngineErrorCode Bring(const std::string& newBase, const std::string& data, std::string& failed) {
        os::FileAttributes old;
        const bool haveOld = os::GetAttributes(data, old) == 0;
        for (const TExtensions& e : kExtensions) {
            if (!EngineFileExists(newBase + e.Table, false)) continue;
            failed = Path(e.Table);
            const std::int32_t result = RequireFileList().RenameFile(newBase + e.Table, false, failed);
            if (result < 0) return static_cast<TEngineErrorCode>(-result);
            const int error = haveOld ? os::SetPermissions(failed, old.Permissions) : 0;
            if (error != 0) return static_cast<TEngineErrorCode>(MapOsError(error));
        }
        return 0;
    }

    // Removes whatever is under the staged names of `diskBase`'s table: a
    // name no table can have, of a swap that is over or died (a link
    // itself, never what it leads to).
    static void RemoveLeft(const std::string& diskBase) { const TStagedFiles left(diskBase); }

private:
    void Remove() const {
        os::Folder folder;
        if (folder.Open(folder_.empty() ? "." : folder_) != 0) return;
        for (const TExtensions& e : kExtensions) {
            const std::string name = StagedName(table_, e.Table);
            struct stat st;
            if (folder.Stat(name, st) == 0 && !S_ISDIR(st.st_mode)) folder.RemoveFile(name);
        }
    }

    std::string folder_;
    std::string table_;
};

// Held while this process swaps a table's files; an opener that finds the
// record and can hold the claim itself knows the swapper is gone. The
// claim is empty: what a swap stages is named after the table.
class TSwapClaim {
public:
    enum class TUse {
        Swap,     // made, or taken over from a swapper that died; raises when held
        Recover,  // taken when it is there; raises when held
        Tidy,     // taken when it is there and nobody holds it
    };
    TSwapClaim(const std::string& path, TUse use) {
        os::OpenOptions options;
        options.NoFollow = true;
        options.RegularOnly = true;
        // One taken over is emptied: never a file with another name.
        options.SoleName = true;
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
        std::int64_t size = 0;
        if (error == 0 && use == TUse::Swap && (error = file_.GetSize(size)) == 0 && size > 0)
            error = file_.Truncate(0);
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

    // False, with the words for a message, for a claim that holds
    // anything: it names nothing that a swap of this table stages.
    bool IsEmpty(std::string& why) {
        std::int64_t size = 0;
        if (!Held() || (file_.GetSize(size) == 0 && size == 0)) return true;
        std::string text(static_cast<std::size_t>(std::min<std::int64_t>(size, 64)), '\0');
        std::int64_t done = 0;
        file_.ReadAt(0, text.data(), static_cast<std::int64_t>(text.size()), done);
        why = "names files that no swap of this table stages (" + os::ShownPath(text.substr(0, done)) + ")";
        return false;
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

// The steps that retire the old table's files (to their backups, or away
// when no backup is kept and no new file takes their name) and move the
// staged new ones into their place.
std::vector<os::FileSwapStep> SwapSteps(const TStagedFiles& staged, const std::string& diskBase, bool keepBackup) {
    std::vector<os::FileSwapStep> retire;
    std::vector<os::FileSwapStep> promote;
    for (const TExtensions& e : kExtensions) {
        const std::string old = OnDisk(diskBase + e.Table);
        const bool oldThere = os::FileExists(old);
        const bool newThere = os::FileExists(staged.Path(e.Table));
        if (oldThere && keepBackup) {
            // An older backup is replaced.
            retire.push_back(os::RetireStep(old, OnDisk(diskBase + e.Backup)));
        } else if (oldThere && !newThere) {
            retire.push_back(os::DeleteStep(old));
        }
        if (newThere) promote.push_back(os::MoveStep(staged.Path(e.Table), old));
    }
    retire.insert(retire.end(), promote.begin(), promote.end());
    return retire;
}
}  // namespace

void ReplaceTableFiles(const std::string& newBase, const std::string& tableBase, bool keepBackup, bool inMemory) {
    if (inMemory) {
        ReplaceInMemory(newBase, tableBase);
        return;
    }
    const std::string data = OnDisk(tableBase + ".DAT");
    const std::string diskBase = RemoveFileExt(data);
    const std::string record = diskBase + kRecordExt;
    TSwapClaim claim(diskBase + kClaimExt, TSwapClaim::TUse::Swap);
    const std::vector<std::unique_ptr<os::File>> held = HoldOldFiles(tableBase);
    // Beside the old files first, so that the swap's moves stay within the
    // table's directory.
    TStagedFiles staged(diskBase);
    if (const std::string why = staged.InTheWay(); !why.empty()) RaiseSwapError(data, kNotRestructured + why);
    std::string failed;
    if (const TEngineErrorCode code = staged.Bring(newBase, data, failed))
        RaiseSwapError(data, kNotRestructured + FormatEngineErrorMessage(code, {failed, {}, {}, {}}));
    const os::FileSwapResult swapped =
        os::SwapFileSet(record, SwapSteps(staged, diskBase, keepBackup), TableSwapScope(record));
    if (swapped.Error == 0) return;
    // Only an undo that failed itself leaves the record, for the next open.
    RaiseSwapError(data, (os::PathExists(record) ? "the restructure failed and was not wholly undone (the next "
                                                   "open of the table finishes or undoes it): "
                                                 : kNotRestructured) +
                             swapped.Text());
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
    std::string why;
    if (!claim.IsEmpty(why)) {
        claim.Keep();
        RaiseSwapError(dataFileName, os::RefusedRecordText("swap claim", FileName(claimPath), why, kToOpen));
    }
    std::string description;
    switch (os::RecoverFileSetSwap(record, TableSwapScope(record), description)) {
    case os::FileSwapRecovery::Refused:
        claim.Keep();
        RaiseSwapError(dataFileName, os::RefusedRecordText("swap record", FileName(record), description, kToOpen));
    case os::FileSwapRecovery::Failed: RaiseSwapError(dataFileName, description);
    default: break;
    }
    TStagedFiles::RemoveLeft(RemoveFileExt(record));
}

}  // namespace vantrel
