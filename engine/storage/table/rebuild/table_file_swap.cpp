#include "engine/storage/table/rebuild/table_file_swap.h"

#include <vector>

#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/physical_file.h"
#include "platform/os/file_system.h"

namespace vantrel {
namespace {
struct TExtensions {
    const char* Table;
    const char* Backup;
};
constexpr TExtensions kExtensions[] = {{".DAT", ".DBK"}, {".IDX", ".IBK"}, {".BLB", ".BBK"}};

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
    const std::vector<std::pair<std::string, std::string>>& Done() const { return done_; }

private:
    bool inMemory_;
    std::vector<std::pair<std::string, std::string>> done_;
};

// The new files were made private to this user in the work directory; in
// the table's place they get the permissions of the files they replace.
void TakeOverPermissions(const std::string& stagedBase, const std::string& tableBase) {
    os::FileAttributes old;
    if (os::GetAttributes(tableBase + ".DAT", old) != 0) return;
    for (const TExtensions& e : kExtensions) {
        const std::string name = stagedBase + e.Table;
        if (!os::FileExists(name)) continue;
        if (const int error = os::SetPermissions(name, old.Permissions)) {
            RaiseEngineError(static_cast<TEngineErrorCode>(MapOsError(error)), name);
        }
    }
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

void ReplaceTableFiles(const std::string& stagedBase, const std::string& tableBase, bool keepBackup, bool inMemory) {
    if (!inMemory) TakeOverPermissions(stagedBase, tableBase);
    TRenames renames(inMemory);
    std::vector<std::string> retired;
    // The new files take the names the old ones have on disk ("x.dat"
    // stays "x.dat"), which may differ in case from the table's name.
    std::vector<std::string> names;
    try {
        for (const TExtensions& e : kExtensions) {
            const std::string old = tableBase + e.Table;
            names.push_back(old);
            if (!renames.Exists(old)) continue;
            if (!inMemory) names.back() = os::ResolveName(old);
            const std::string target = keepBackup ? tableBase + e.Backup : stagedBase + "_old" + e.Table;
            // An older backup is replaced.
            if (renames.Exists(target)) renames.Delete(target);
            renames.Rename(old, target);
            retired.push_back(target);
        }
        for (std::size_t i = 0; i < std::size(kExtensions); ++i) {
            const std::string staged = stagedBase + kExtensions[i].Table;
            if (renames.Exists(staged)) renames.Rename(staged, names[i]);
        }
    } catch (...) {
        renames.Undo();
        throw;
    }
    if (keepBackup) return;
    for (const std::string& name : retired) {
        // The new table is in place; a retired file left behind harms nothing.
        RequireFileList().DeleteFile(name, inMemory);
    }
}

}  // namespace vantrel
