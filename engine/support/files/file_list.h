#pragma once
// The process-wide file registry: one shared file object per name, in two
// name spaces (disk files and files of the in-memory store). Every open,
// create, close, rename, delete and copy of an engine file goes through it.
// Results are handle numbers, 0, or negated engine error codes; the file
// handler turns those into exceptions. The registry owns its file objects;
// one instance exists between InitEngineLibrary and DoneEngineLibrary.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/support/files/abstract_file.h"
#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TFileList : public TEngineObject {
public:
    TFileList() = default;
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;
    // Frees every registered object (closing their disk files).
    ~TFileList();

    std::int32_t OpenFile(const std::string& name, bool inMemory, TAbstractFile*& fileObj, bool& readOnly,
                          bool exclusive, bool temporary, bool writeThrough, bool sequential);
    std::int32_t CreateFile(const std::string& name, bool inMemory, TAbstractFile*& fileObj, bool temporary);
    std::int32_t CloseFile(TAbstractFile* fileObj, bool inMemory, std::int32_t handle);
    std::int32_t RenameFile(const std::string& name, bool inMemory, const std::string& newName);
    std::int32_t DeleteFile(const std::string& name, bool inMemory);
    bool FileExists(const std::string& name, bool inMemory);
    void ListFiles(bool inMemory, const std::string& mask, std::vector<std::string>& strings);
    // Copies the whole source into a new file; a failed read or a short write
    // returns its code (the new file is left as far as it got).
    std::int32_t CopyFile(TAbstractFile* sourceObj, std::int32_t sourceHandle, bool inMemory,
                          const std::string& newName);
    // Copies the named file over the destination from offset 0 without
    // truncating it.
    std::int32_t CopyFromFile(TAbstractFile* destObj, std::int32_t destHandle, bool inMemory,
                              const std::string& sourceName);

    // Registered objects of one name space (for inspection).
    std::int32_t Count(bool inMemory);
    TAbstractFile* Find(const std::string& name, bool inMemory);

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

private:
    std::int32_t IndexOf(const std::string& name, bool inMemory) const;
    std::int32_t IndexOf(const TAbstractFile* fileObj, bool inMemory) const;
    void Unregister(std::int32_t index);
    // Copies, then closes the handle the copy opened, also when it raises.
    std::int32_t CopyAndClose(TAbstractFile* source, std::int32_t sourceHandle, TAbstractFile* dest,
                              std::int32_t destHandle, bool inMemory, TAbstractFile* opened,
                              std::int32_t openedHandle);

    std::recursive_mutex lock_;
    std::vector<std::unique_ptr<TAbstractFile>> files_;
};

// The process registry; raises 10758 outside InitEngineLibrary..DoneEngineLibrary.
TFileList& RequireFileList();

bool EngineFileExists(const std::string& name, bool inMemory);
// The names of the files matching the mask (a directory part, for disk
// files, and a "*" pattern), from the in-memory store or the disk.
void ListFiles(std::vector<std::string>& strings, const std::string& mask, bool inMemory);
// The canonical absolute path of an existing path; empty when it has none.
std::string GetUniversalName(const std::string& path);
// The directory with a trailing "/", the first five digits of the thread id,
// a number and the extension: the first name no registered or disk file has.
// A disk name is reserved by creating it empty (private to this user); when
// every number is taken, raises 11047.
std::string MakeTempFileName(const std::string& directory, const std::string& extension, bool inMemory);
// The same for a group of files that share one base (a table's files): the
// directory, the thread-id digits and the first number for which every
// extension gives a free name, the names of the first `reservedCount` extensions
// (all by default) reserved on disk as above. Returns the base without
// extension.
std::string MakeTempFileBase(const std::string& directory, const std::vector<std::string>& extensions,
                             bool inMemory, std::size_t reservedCount = SIZE_MAX);
// The first five decimal digits of the absolute value of a thread id.
std::string TempNamePrefix(std::int64_t threadId);

}  // namespace vantrel
