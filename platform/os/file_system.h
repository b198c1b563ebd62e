#pragma once
// Name-level file operations: case-insensitive lookup of existing names,
// attributes, rename, delete, directory listing and reserved temporary names.
// Every function returns 0 or an errno value; the engine maps those to its
// own error codes.
#include <cstdint>
#include <string>
#include <vector>

namespace os {

// The path under which an existing file or directory is found: the path
// itself when it exists, else each missing component is looked up in its
// directory ignoring ASCII case (the first match in name order). Components
// that match nothing keep the spelling given, so a new file gets the name
// as given.
std::string ResolveName(const std::string& path);
// A file name with its ASCII letters in upper case: names that are equal
// ignoring case, as the case-insensitive lookups take them, have one key.
std::string NameCaseKey(std::string name);

struct FileAttributes {
    bool Directory = false;
    bool ReadOnly = false;  // no write permission bit is set
    std::int64_t Size = 0;
    std::uint32_t Permissions = 0;  // the read, write and execute bits
    std::int64_t ModifyTime = 0;    // seconds since 1970
};

int GetAttributes(const std::string& path, FileAttributes& attributes);
// Sets the read, write and execute bits of a file; a symbolic link is not
// followed (ELOOP).
int SetPermissions(const std::string& path, std::uint32_t permissions);
// True for an existing file that is not a directory.
bool FileExists(const std::string& path);
// True when both paths name one existing file (also through links).
bool SameFile(const std::string& a, const std::string& b);

// Renames without replacing: an existing target (in any letter case) fails
// with EEXIST, unless it is the source itself under another case. Across
// file systems the file is copied (and synced) under the new name first and
// only then removed under the old one.
int RenameFile(const std::string& oldPath, const std::string& newPath);
int DeleteFile(const std::string& path);
// Renames over an existing target in one step, so that the target is either
// the old file or the new one; the file of a finished write takes the place
// of the one it replaces.
int ReplaceFile(const std::string& source, const std::string& target);
// Creates the directory and every missing parent; 0 when it exists already,
// ENOTDIR when a component is not a directory.
int CreateDirectories(const std::string& path);
// Creates the directories `relative` names below the existing directory
// `base`, one component at a time (each found ignoring case, as the other
// lookups do). A component that is a symbolic link is never followed
// (ELOOP), so nothing made below `base` can land outside it; ENOTDIR when a
// component is a file.
int CreateDirectoriesBelow(const std::string& base, const std::string& relative);
// Fault injection for tests: while set, the hook is asked before every
// rename, replace and delete ("rename", "replace" or "delete" with the path
// acted on) and before every write, truncation and flush of an open File
// ("write", "truncate", "sync"), and before every flush of a directory
// ("sync" with the directory's path), and a non-zero answer is returned as
// that operation's error, nothing done.
using FaultHook = int (*)(const char* operation, const std::string& path);
void SetFaultHook(FaultHook hook);
// The hook's answer for an operation of this layer; 0 without a hook.
int InjectedFault(const char* operation, const std::string& path);
// For tests of races with another process: while set, the hook is told
// the path of every File opened, right after the open and before the file
// is looked at (its links, its share mode), where that process may remove
// or rename the name.
using OpenedHook = void (*)(const std::string& path);
void SetOpenedHook(OpenedHook hook);
void NoteOpened(const std::string& path);
// Counting for tests and benchmarks: while set, the write counter is told
// the path and the number of bytes of every write of an open File, after the
// write (the bytes that reached the file when it failed part-way); the read
// counter the same of every read, through a system call or the file's
// mapping (MapHead's view of the first page is not counted).
using ByteCounter = void (*)(const std::string& path, std::int64_t bytes);
void SetWriteCounter(ByteCounter counter);
void SetReadCounter(ByteCounter counter);
void CountWrite(const std::string& path, std::int64_t bytes);
void CountRead(const std::string& path, std::int64_t bytes);
// True when a file of exactly this name exists (no lookup ignoring case):
// one system call, for names this program builds itself.
bool PathExists(const std::string& path);
// Makes the names created and removed in the directory durable.
int SyncDirectory(const std::string& directory);

struct DirectoryEntry {
    std::string Name;
    bool Regular = false;    // a regular file (symbolic links followed)
    bool Directory = false;  // a directory itself, not a symbolic link to one
};
// The entries of a directory except "." and "..", sorted by name.
int ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries);

// Creates an empty file that did not exist (O_CREAT|O_EXCL|O_NOFOLLOW, mode
// 0600) and closes it again: the name is then reserved for the caller.
// EEXIST when the name is taken.
int CreateExclusiveFile(const std::string& path);

// Creates a new directory private to the user (mode 0700) from `pattern`,
// whose last six characters are "XXXXXX"; a name that exists already is never
// taken. `pattern` then holds the directory's path.
int CreateUniqueDirectory(std::string& pattern);

// Reads a whole regular file (found case-insensitively) of at most
// `maxSize` bytes into `contents`. The open never waits: a FIFO, device or
// directory is refused with EINVAL, and a larger file with EFBIG, before any
// byte is read. Meant for files a path from the data names.
int ReadRegularFile(const std::string& path, std::int64_t maxSize, std::string& contents);
// The same for a descriptor the caller opened (with O_NONBLOCK) and still
// owns; `size` is the file's size, also when it is refused as too large.
int ReadOpenRegularFile(int fd, std::int64_t maxSize, std::string& contents, std::int64_t& size);

// The canonical absolute path of an existing file or directory; empty when
// it cannot be resolved.
std::string RealPath(const std::string& path);

}  // namespace os
