/*
 * Keeps the registry of shared file objects and the free helpers built on it. Each registry method
 * takes the recursive lock and finds its object within one name space, either by trimmed,
 * case-blind name or by pointer. It checks open handles before it opens, creates, closes, renames,
 * deletes or copies, and some methods call others while the lock is already held. Copies run
 * through CopyContent in 65535-byte chunks, and each copy closes the handle it opened. The
 * temporary-name helpers build a thread-id prefix, try numbers upward and, on disk, reserve the
 * chosen names by creating them.
 */
#include "engine/support/files/file_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "engine/support/core/engine_error.h"
#include "engine/support/core/engine_library.h"
#include "engine/support/files/memory_file.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/text/pattern_match.h"
#include "engine/support/files/physical_file.h"
#include "engine/support/text/string_utils.h"
#include "platform/os/file_system.h"
#include "platform/os/thread.h"

namespace vantrel {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A read that returns fewer bytes than this ends the copy, so a file whose size is a multiple of
// it, such as 131070 bytes, takes one more read that returns 0.
constexpr std::int64_t kCopyChunk = 65535;

// Names compare trimmed and without case, so " Data.DB" matches "data.db".
bool SameFileName(const std::string& a, const std::string& b) {
    return SameTextIgnoreCase(TrimBlanks(a), TrimBlanks(b));
}

// Copies from the source's position 0 to the destination's position 0 in
// chunks, until a chunk comes back short. Both objects are locked for the run.
std::int32_t CopyContent(TAbstractFile* source, std::int32_t sourceHandle, TAbstractFile* dest,
                         std::int32_t destHandle) {
    // The source is locked before the destination, and both are released in reverse order on the
    // normal path and on the exception path.
    source->Lock();
    dest->Lock();
    void* buffer = nullptr;
    std::int32_t result = 0;
    try {
        buffer = EngineGetMem(kCopyChunk);
        source->Seek(sourceHandle, 0, 0);
        dest->Seek(destHandle, 0, 0);
        for (;;) {
            const std::int64_t n = source->Read(sourceHandle, buffer, kCopyChunk);
            if (n < 0) {
                result = -static_cast<std::int32_t>(err::ReadError);
                break;
            }
            // A chunk of 0 is never written: a zero-count write would set the file's end there and
            // cut the destination short.
            if (n > 0 && dest->Write(destHandle, buffer, n) != n) {
                result = -static_cast<std::int32_t>(err::WriteError);
                break;
            }
            if (n < kCopyChunk) break;
        }
    } catch (...) {
        EngineFreeMem(buffer);
        dest->Unlock();
        source->Unlock();
        throw;
    }
    EngineFreeMem(buffer);
    dest->Unlock();
    source->Unlock();
    return result;
}

}  // namespace

TFileList::~TFileList() = default;

std::int32_t TFileList::IndexOf(const std::string& name, bool inMemory) const {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i]->IsInMemory() == inMemory && SameFileName(files_[i]->FileName(), name)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t TFileList::IndexOf(const TAbstractFile* fileObj, bool inMemory) const {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].get() == fileObj && fileObj->IsInMemory() == inMemory) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The object is destroyed when the moved pointer leaves scope, after erase has shifted the later
// entries down by one, so any index taken before the call is stale afterwards.
void TFileList::Unregister(std::int32_t index) {
    // Unlisted first, then destroyed.
    std::unique_ptr<TAbstractFile> file = std::move(files_[index]);
    files_.erase(files_.begin() + index);
}

std::int32_t TFileList::Count(bool inMemory) {
    Guard guard(lock_);
    return static_cast<std::int32_t>(
        std::count_if(files_.begin(), files_.end(), [&](const std::unique_ptr<TAbstractFile>& f) { return f->IsInMemory() == inMemory; }));
}

TAbstractFile* TFileList::Find(const std::string& name, bool inMemory) {
    Guard guard(lock_);
    const std::int32_t index = IndexOf(name, inMemory);
    return index < 0 ? nullptr : files_[index].get();
}

std::int32_t TFileList::OpenFile(const std::string& name, bool inMemory, TAbstractFile*& fileObj, bool& readOnly,
                                 bool exclusive, bool temporary, bool writeThrough, bool sequential) {
    Guard guard(lock_);
    const std::int32_t index = IndexOf(name, inMemory);
    TAbstractFile* file = nullptr;
    if (index >= 0) {
        file = files_[index].get();
        // A listed object that is already open refuses a new handle when either its current holder
        // or this caller asks for exclusive use.
        if (file->HandleCount() > 0 && (file->Exclusive || exclusive)) return -err::AccessDenied;
    } else {
        // In-memory files come only from CreateFile, so an unlisted in-memory name cannot be
        // opened.
        if (inMemory) return -err::InvalidPath;
        files_.push_back(std::make_unique<TPhysicalFile>(name));
        file = files_.back().get();
    }
    // Options are set only by the first handle; later handles share the object as the first one
    // opened it.
    if (file->HandleCount() == 0) {
        file->Exclusive = exclusive;
        file->Temporary = temporary;
        file->WriteThrough = writeThrough;
        file->SequentialScan = sequential;
    }
    const std::int32_t handle = file->Open();
    fileObj = file;
    readOnly = file->ReadOnly;
    return handle;
}

std::int32_t TFileList::CreateFile(const std::string& name, bool inMemory, TAbstractFile*& fileObj, bool temporary) {
    Guard guard(lock_);
    // A name whose base without extension is empty is refused: "dir/.dat" gives the base "" and
    // returns the invalid-path code.
    if (TrimBlanks(FileBaseName(TrimBlanks(name))).empty()) return -err::InvalidPath;
    const std::int32_t index = IndexOf(name, inMemory);
    TAbstractFile* file = nullptr;
    if (index >= 0) {
        file = files_[index].get();
        // Creating over a listed object requires it to have no open handles.
        if (file->HandleCount() > 0) return -err::AccessDenied;
    } else {
        if (inMemory) {
            files_.push_back(std::make_unique<TMemoryFile>(name));
        } else {
            files_.push_back(std::make_unique<TPhysicalFile>(name));
        }
        file = files_.back().get();
    }
    // Every created file is exclusive, so OpenFile refuses other handles until this one closes.
    file->Exclusive = true;
    file->Temporary = temporary;
    const std::int32_t handle = file->CreateNew();
    fileObj = file;
    return handle;
}

std::int32_t TFileList::CloseFile(TAbstractFile* fileObj, bool inMemory, std::int32_t handle) {
    Guard guard(lock_);
    const std::int32_t index = IndexOf(fileObj, inMemory);
    // An unlisted object, or one with no handles, is refused rather than closed.
    if (index < 0 || fileObj->HandleCount() == 0) return -err::InvalidPath;
    fileObj->Close(handle);
    // When the last handle of a temporary closes, an in-memory one is deleted through DeleteFile,
    // which takes the recursive lock again and unlists it; a disk one is only unlisted, which
    // destroys its object.
    if (fileObj->HandleCount() == 0 && fileObj->Temporary) {
        if (inMemory) {
            DeleteFile(fileObj->FileName(), true);
        } else {
            Unregister(index);
        }
    }
    return 0;
}

std::int32_t TFileList::RenameFile(const std::string& name, bool inMemory, const std::string& newName) {
    Guard guard(lock_);
    const std::int32_t index = IndexOf(name, inMemory);
    if (index >= 0) {
        TAbstractFile* file = files_[index].get();
        if (file->HandleCount() > 0) return -err::AccessDenied;
        // As on disk, a rename does not replace another file of the store.
        const std::int32_t target = IndexOf(newName, inMemory);
        if (inMemory && target >= 0 && target != index) return -err::OsError;
        return file->Rename(newName);
    }
    // An unlisted disk name is renamed through a short-lived TPhysicalFile that is never
    // registered; DeleteFile handles an unlisted disk name the same way.
    if (inMemory) return -err::InvalidPath;
    TPhysicalFile transient(name);
    return transient.Rename(newName);
}

std::int32_t TFileList::DeleteFile(const std::string& name, bool inMemory) {
    Guard guard(lock_);
    const std::int32_t index = IndexOf(name, inMemory);
    if (index >= 0) {
        if (files_[index]->HandleCount() > 0) return -err::AccessDenied;
        // The object is unlisted even when Delete failed, and the failure code is still returned.
        const std::int32_t result = files_[index]->Delete();
        Unregister(index);
        return result;
    }
    if (inMemory) return -err::InvalidPath;
    TPhysicalFile transient(name);
    return transient.Delete();
}

bool TFileList::FileExists(const std::string& name, bool inMemory) {
    Guard guard(lock_);
    if (IndexOf(name, inMemory) >= 0) return true;
    // A disk name also counts when it exists only on disk and was never registered.
    return !inMemory && os::FileExists(TrimBlanks(name));
}

void TFileList::ListFiles(bool inMemory, const std::string& mask, std::vector<std::string>& strings) {
    Guard guard(lock_);
    strings.clear();
    if (inMemory) {
        for (const std::unique_ptr<TAbstractFile>& file : files_) {
            if (file->IsInMemory() && MatchFileMask(file->FileName(), mask)) strings.push_back(file->FileName());
        }
        return;
    }
    const std::size_t slash = mask.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : mask.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
    std::vector<os::DirectoryEntry> entries;
    if (os::ListDirectory(os::ResolveName(directory), entries) != 0) return;
    for (const os::DirectoryEntry& e : entries) {
        // Dot files are the hidden files here.
        if (e.Regular && e.Name[0] != '.' && MatchFileMask(e.Name, pattern)) strings.push_back(e.Name);
    }
}

std::int32_t TFileList::CopyAndClose(TAbstractFile* source, std::int32_t sourceHandle, TAbstractFile* dest,
                                     std::int32_t destHandle, bool inMemory, TAbstractFile* opened,
                                     std::int32_t openedHandle) {
    std::int32_t result = 0;
    try {
        // `opened` is the handle this copy made: the new target for CopyFile, the source for
        // CopyFromFile. It is closed after a success, after an error code and after an exception.
        result = CopyContent(source, sourceHandle, dest, destHandle);
    } catch (...) {
        CloseFile(opened, inMemory, openedHandle);
        throw;
    }
    CloseFile(opened, inMemory, openedHandle);
    return result;
}

std::int32_t TFileList::CopyFile(TAbstractFile* sourceObj, std::int32_t sourceHandle, bool inMemory,
                                 const std::string& newName) {
    Guard guard(lock_);
    TAbstractFile* target = nullptr;
    // CreateFile runs under the lock already held, which the recursive mutex allows; a negative
    // code returns before any copy starts.
    const std::int32_t targetHandle = CreateFile(newName, inMemory, target, false);
    if (targetHandle < 0) return targetHandle;
    return CopyAndClose(sourceObj, sourceHandle, target, targetHandle, inMemory, target, targetHandle);
}

std::int32_t TFileList::CopyFromFile(TAbstractFile* destObj, std::int32_t destHandle, bool inMemory,
                                     const std::string& sourceName) {
    Guard guard(lock_);
    TAbstractFile* source = nullptr;
    bool readOnly = false;
    // The source is opened exclusive and sequential, so a source that already has open handles
    // returns the access-denied code.
    const std::int32_t sourceHandle = OpenFile(sourceName, inMemory, source, readOnly, true, false, false, true);
    if (sourceHandle < 0) return sourceHandle;
    return CopyAndClose(source, sourceHandle, destObj, destHandle, inMemory, source, sourceHandle);
}

TFileList& RequireFileList() {
    TFileList* list = FileList();
    // FileList() is null outside engine initialization.
    if (!list) RaiseEngineError(err::EngineNotInitialized);
    return *list;
}

bool EngineFileExists(const std::string& name, bool inMemory) {
    return RequireFileList().FileExists(name, inMemory);
}

void ListFiles(std::vector<std::string>& strings, const std::string& mask, bool inMemory) {
    RequireFileList().ListFiles(inMemory, mask, strings);
}

std::string GetUniversalName(const std::string& path) { return os::RealPath(path); }

std::string TempNamePrefix(std::int64_t threadId) {
    // Negative ids go through -(id+1)+1 so that the smallest int64 never overflows on negation:
    // -1234567 becomes 1234567 and gives "12345".
    const std::uint64_t magnitude =
        threadId < 0 ? static_cast<std::uint64_t>(-(threadId + 1)) + 1 : static_cast<std::uint64_t>(threadId);
    return std::to_string(magnitude).substr(0, 5);
}

std::string MakeTempFileName(const std::string& directory, const std::string& extension, bool inMemory) {
    return MakeTempFileBase(directory, {extension}, inMemory) + extension;
}

std::string MakeTempFileBase(const std::string& directory, const std::vector<std::string>& extensions,
                             bool inMemory, std::size_t reservedCount) {
    // For thread 42 and directory "tmp" the prefix is "tmp/42"; an empty directory gives an empty
    // folder and a bare prefix.
    const std::string folder = AddTrailingBackslash(directory);
    const std::string prefix = folder + TempNamePrefix(os::CurrentThreadId());
    // On disk one listing of the folder answers for every name tried, where
    // each lookup of a missing name (names ignore case) lists it again.
    std::unordered_set<std::string> listed;  // by os::NameCaseKey
    std::vector<os::DirectoryEntry> entries;
    // For in-memory names, or when the listing fails, the lookup below falls back to one query per
    // name; an empty folder is listed as "./".
    const bool haveListing =
        !inMemory && os::ListDirectory(os::ResolveName(folder.empty() ? "./" : folder), entries) == 0;
    for (const os::DirectoryEntry& entry : entries) listed.insert(os::NameCaseKey(entry.Name));
    auto exists = [&](const std::string& name) {
        if (!haveListing) return EngineFileExists(name, inMemory);
        // With a listing, the name without its folder is looked up case-blind, and the registry's
        // disk entries still count, since a registered file may not exist on disk yet.
        return listed.count(os::NameCaseKey(name.substr(folder.size()))) != 0 ||
               RequireFileList().Find(name, false) != nullptr;
    };
    // Numbers run from 0 to 65535: with prefix "tmp/42" and extensions ".dat" and ".idx", number 0
    // tries "tmp/420.dat" and "tmp/420.idx" and is skipped when either is taken.
    for (std::uint32_t number = 0; number <= 0xFFFF; ++number) {
        std::string base = prefix + std::to_string(number);
        const bool taken = std::any_of(extensions.begin(), extensions.end(),
                                       [&](const std::string& extension) { return exists(base + extension); });
        if (taken) continue;
        if (inMemory) return base;
        // Reserve the names at once, so that nobody else can take them (or
        // plant a link under them) before the caller creates the files.
        std::vector<std::string> reserved;
        int error = 0;
        // Only the first reservedCount extensions are created; the names for the rest are not
        // created here.
        for (std::size_t i = 0; i < extensions.size() && i < reservedCount; ++i) {
            const std::string& extension = extensions[i];
            error = os::CreateExclusiveFile(base + extension);
            if (error != 0) break;
            reserved.push_back(base + extension);
        }
        if (error == 0) return base;
        // Only the names reserved here are given back.
        for (const std::string& name : reserved) os::DeleteFile(name);
        // EEXIST means the name appeared after the check, so the next number is tried; any other
        // error raises its mapped code together with the base.
        if (error != EEXIST) RaiseEngineError(static_cast<TEngineErrorCode>(MapOsError(error)), base);
    }
    // Reached only when all 65536 numbers were taken or lost to such races.
    RaiseEngineError(err::OsError, AddTrailingBackslash(directory));
}

}  // namespace vantrel
