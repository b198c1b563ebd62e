#include "platform/os/file_set_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/os/file_system.h"
#include "platform/os/folder.h"

namespace os {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordVersion = "2";
constexpr const char* kRecordEnd = "end";
constexpr const char* kSecondNameSuffix = ".pvswap-old";
constexpr const char* kNewRecordSuffix = ".new";
// Far beyond what the restore of a large collection writes; a larger file
// is no record of ours and is not read.
constexpr std::int64_t kMaxRecordSize = 1 << 24;
constexpr std::size_t kMaxSteps = 100000;
constexpr std::size_t kMaxPathLength = 4096;
constexpr std::size_t kShownPathLength = 60;

std::string ErrorText(int error) { return std::generic_category().message(error); }

std::string Absolute(const std::string& path) {
    std::error_code ignored;
    return fs::absolute(fs::path(path), ignored).lexically_normal().string();
}

std::string Parent(const std::string& path) { return fs::path(path).parent_path().string(); }

// ---- The folders of a swap and the names in them

// The record's folder and those below it that the steps name, each reached
// without passing through a link. A folder that is missing stays closed:
// its files count as missing. A restore of many files names many folders,
// so only the ones used last stay open; one closed meanwhile is opened
// again the same way.
class TFolders {
public:
    int OpenRoot(const std::string& path) { return root_.Open(path); }
    const Folder& Root() const { return root_; }

    // The folder `relative` names below the record's ("" for its own).
    const Folder& Get(const std::string& relative) {
        if (relative.empty()) return root_;
        TEntry& entry = below_[relative];
        entry.LastUse = ++clock_;
        if (!entry.Dir.IsOpen()) {
            entry.Error = entry.Dir.OpenBelow(root_, relative);
            if (entry.Error == 0 && ++open_ > kMaxOpen) CloseOldest();
        }
        return entry.Dir;
    }
    // 0 when `relative` is a folder or missing; else why it cannot be
    // reached (ELOOP when it passes through a link).
    int Check(const std::string& relative) {
        Get(relative);
        if (relative.empty()) return 0;
        const int error = below_[relative].Error;
        return error == ENOENT ? 0 : error;
    }

private:
    struct TEntry {
        Folder Dir;
        int Error = 0;
        std::uint64_t LastUse = 0;
    };
    static constexpr std::size_t kMaxOpen = 64;

    void CloseOldest() {
        TEntry* oldest = nullptr;
        for (auto& [path, entry] : below_)
            if (entry.Dir.IsOpen() && (oldest == nullptr || entry.LastUse < oldest->LastUse)) oldest = &entry;
        if (oldest == nullptr) return;
        oldest->Dir = Folder();
        --open_;
    }

    Folder root_;
    // Never erased: a folder handed out stays valid while others are used.
    std::map<std::string, TEntry> below_;
    std::uint64_t clock_ = 0;
    std::size_t open_ = 0;
};

// One name a step acts on, in its folder.
struct TName {
    TFolders* Folders = nullptr;
    std::string FolderPath;  // relative to the record's folder
    std::string Name;
    const Folder& Dir() const { return Folders->Get(FolderPath); }
    std::string Path() const { return Dir().PathOf(Name); }
    // The second name that keeps an old file until the swap is over.
    TName SecondName() const { return {Folders, FolderPath, "." + Name + kSecondNameSuffix}; }
};

enum class TKind { Missing, File, Directory, Link, Other };

TKind KindOf(const TName& name, struct stat& st) {
    const int error = name.Dir().Stat(name.Name, st);
    if (error == ENOENT) return TKind::Missing;
    if (error != 0) return TKind::Other;
    if (S_ISREG(st.st_mode)) return TKind::File;
    if (S_ISDIR(st.st_mode)) return TKind::Directory;
    return S_ISLNK(st.st_mode) ? TKind::Link : TKind::Other;
}

TKind KindOf(const TName& name) {
    struct stat st;
    return KindOf(name, st);
}

const char* KindWords(TKind kind) {
    switch (kind) {
    case TKind::Directory: return "a directory";
    case TKind::Link: return "a link";
    default: return "not a regular file";
    }
}

int KindError(TKind kind) { return kind == TKind::Directory ? EISDIR : kind == TKind::Link ? ELOOP : EINVAL; }

// A step with the names it acts on and, for a Move or a Retire, the
// identity of the file it renames: a target that has it was renamed already.
struct TStep {
    FileSwapStep::Kind Kind = FileSwapStep::Kind::Move;
    std::string Source;  // relative to the record's folder, as the record holds them
    std::string Target;
    TName SourceAt;
    TName TargetAt;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    // The file this step replaces or deletes (Old()) when the record was
    // written; inode 0 when there was none. An undo puts back only it.
    std::uint64_t OldDevice = 0;
    std::uint64_t OldInode = 0;
    bool IsMove() const { return Kind == FileSwapStep::Kind::Move; }
    bool IsRetire() const { return Kind == FileSwapStep::Kind::Retire; }
    // A Move or a Retire: the file at Source takes the name Target.
    bool Renames() const { return Kind != FileSwapStep::Kind::Delete; }
    // The file this step replaces or deletes.
    const TName& Old() const { return Renames() ? TargetAt : SourceAt; }
};

bool HasIdentity(const TName& name, const TStep& step) {
    struct stat st;
    return KindOf(name, st) == TKind::File && static_cast<std::uint64_t>(st.st_dev) == step.Device &&
           static_cast<std::uint64_t>(st.st_ino) == step.Inode;
}

// The name holds the file the step found at Old() (never true when it
// found none).
bool HasOldIdentity(const TName& name, const TStep& step) {
    struct stat st;
    return step.OldInode != 0 && KindOf(name, st) == TKind::File &&
           static_cast<std::uint64_t>(st.st_dev) == step.OldDevice &&
           static_cast<std::uint64_t>(st.st_ino) == step.OldInode;
}

// The first thing that went wrong, in words for a message. An obstacle is
// something at a name that the swap does not touch; the other troubles are
// failures of a step.
struct TTrouble {
    int Error = 0;
    std::string Text;
    bool Obstacle = false;

    int Note(int error, std::string text, bool obstacle) {
        if (Error == 0) {
            Error = error;
            Text = std::move(text);
            Obstacle = obstacle;
        }
        return error;
    }
    int Failed(const TName& name, int error) { return Note(error, name.Path() + ": " + ErrorText(error), false); }
    int InTheWay(const TName& name, TKind kind) {
        return Note(KindError(kind),
                    name.Path() + " is " + KindWords(kind) + ", where the swap needs a file; move it away", true);
    }
    // A name of the swap's that no longer holds the file the record names
    // for it (`what`, such as "the new file the swap moves"): another
    // program moved, replaced or removed it meanwhile.
    int NotRecorded(const TName& name, const std::string& what) {
        const TKind kind = KindOf(name);
        return Note(kind == TKind::Missing ? ENOENT : ESTALE,
                    name.Path() + (kind == TKind::Missing ? " is gone" : " holds another file") + ": it was " + what +
                        " until another program moved, replaced or removed it",
                    true);
    }
};

// ---- What a swap does on disk

int Replace(const TName& from, const TName& to, TTrouble& trouble) {
    if (const int fault = InjectedFault("replace", to.Path())) return trouble.Failed(to, fault);
    if (::renameat(from.Dir().Fd(), from.Name.c_str(), to.Dir().Fd(), to.Name.c_str()) != 0)
        return trouble.Failed(to, errno);
    return 0;
}

// Removes a regular file; a missing one counts as removed, anything else
// stands in the way.
int RemoveRegular(const TName& name, TTrouble& trouble) {
    const TKind kind = KindOf(name);
    if (kind == TKind::Missing) return 0;
    if (kind != TKind::File) return trouble.InTheWay(name, kind);
    if (const int error = name.Dir().RemoveFile(name.Name)) return trouble.Failed(name, error);
    return 0;
}

// What link() answers on a file system that makes no hard links (ENOTSUP
// is EOPNOTSUPP on Linux).
bool MeansNoHardLinks(int error) { return error == EPERM || error == EXDEV || error == EOPNOTSUPP; }

int Link(const TName& existing, const TName& second, TTrouble& trouble) {
    int error = InjectedFault("link", second.Path());
    if (error == 0 &&
        ::linkat(existing.Dir().Fd(), existing.Name.c_str(), second.Dir().Fd(), second.Name.c_str(), 0) != 0)
        error = errno;
    if (error == 0) return 0;
    if (MeansNoHardLinks(error))
        return trouble.Note(error,
                            "the file system of " + existing.Dir().Path() +
                                " cannot keep the old files during the swap (it made no hard link to " + existing.Name +
                                ": " + ErrorText(error) + ")",
                            true);
    return trouble.Failed(second, error);
}

int FlushFile(const TName& name) {
    if (const int fault = InjectedFault("sync", name.Path())) return fault;
    const int fd = ::openat(name.Dir().Fd(), name.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Folders by their paths relative to the record's.
using TFolderSet = std::set<std::string>;

void AddFolder(TFolderSet& folders, const TName& name) {
    if (name.Dir().IsOpen()) folders.insert(name.FolderPath);
}

// Beyond this many files and directories one flush of each file system
// they lie on is cheaper than one flush each (a restore of many small files).
constexpr std::size_t kOneByOneFlushes = 16;

// Flushes the files and then the folders. When there are many, each is
// still announced to the fault hook, and the flush itself is one syncfs of
// each file system the folders lie on (the files lie in them).
int FlushAll(const std::vector<TName>& files, TFolders& folders, const TFolderSet& which, TTrouble& trouble) {
    if (files.size() + which.size() <= kOneByOneFlushes) {
        for (const TName& file : files)
            if (const int error = FlushFile(file)) return trouble.Failed(file, error);
        for (const std::string& relative : which) {
            const Folder& folder = folders.Get(relative);
            if (const int error = folder.Sync())
                return trouble.Note(error, folder.Path() + ": " + ErrorText(error), false);
        }
        return 0;
    }
    for (const TName& file : files)
        if (const int fault = InjectedFault("sync", file.Path())) return trouble.Failed(file, fault);
    std::set<dev_t> flushed;
    for (const std::string& relative : which) {
        const Folder& folder = folders.Get(relative);
        int error = InjectedFault("sync", folder.Path());
        struct stat st;
        if (error == 0 && ::fstat(folder.Fd(), &st) != 0) error = errno;
        if (error == 0 && flushed.insert(st.st_dev).second && ::syncfs(folder.Fd()) != 0) error = errno;
        if (error != 0) return trouble.Note(error, folder.Path() + ": " + ErrorText(error), false);
    }
    return 0;
}

TFolderSet FoldersOf(const std::vector<TStep>& steps) {
    TFolderSet folders;
    for (const TStep& step : steps) {
        AddFolder(folders, step.SourceAt);
        if (step.Renames()) AddFolder(folders, step.TargetAt);
    }
    return folders;
}

// ---- The record: a header, one line per step ("M" a Move, "R" a Retire,
// each with its file's device and inode; "D" a Delete), each with the
// device and inode of the file it replaces or deletes (0 0: none), an end
// line. Paths are relative to the record's folder and carry their length; a
// name with a control character is refused by the steps' check.

void PutPath(std::ostringstream& out, const std::string& path) { out << ' ' << path.size() << ' ' << path; }

std::string RecordText(const std::vector<TStep>& steps) {
    std::ostringstream out;
    out << "pvswap " << kRecordVersion << ' ' << steps.size() << '\n';
    for (const TStep& step : steps) {
        if (step.Renames()) out << (step.IsMove() ? 'M' : 'R') << ' ' << step.Device << ' ' << step.Inode << ' ';
        else out << "D ";
        out << step.OldDevice << ' ' << step.OldInode;
        PutPath(out, step.Source);
        if (step.Renames()) PutPath(out, step.Target);
        out << '\n';
    }
    out << kRecordEnd << '\n';
    return out.str();
}

bool GetPath(std::istringstream& in, std::string& path) {
    std::size_t length = 0;
    if (!(in >> length) || in.get() != ' ' || length == 0 || length > kMaxPathLength) return false;
    path.assign(length, '\0');
    return static_cast<bool>(in.read(path.data(), static_cast<std::streamsize>(length)));
}

bool ParseRecord(const std::string& text, std::vector<TStep>& steps) {
    std::istringstream in(text);
    std::string header;
    std::size_t count = 0;
    if (!std::getline(in, header, ' ') || header != "pvswap" || !(in >> header) || header != kRecordVersion ||
        !(in >> count) ||
        in.get() != '\n' || count > kMaxSteps)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        TStep step;
        char kind = 0;
        if (!in.get(kind)) return false;
        if (kind == 'M' || kind == 'R') {
            step.Kind = kind == 'M' ? FileSwapStep::Kind::Move : FileSwapStep::Kind::Retire;
            if (!(in >> step.Device >> step.Inode)) return false;
        } else if (kind == 'D') {
            step.Kind = FileSwapStep::Kind::Delete;
        } else {
            return false;
        }
        if (!(in >> step.OldDevice >> step.OldInode) || in.get() != ' ' || !GetPath(in, step.Source)) return false;
        if (step.Renames() && (in.get() != ' ' || !GetPath(in, step.Target))) return false;
        if (in.get() != '\n') return false;
        steps.push_back(std::move(step));
    }
    std::string end;
    return std::getline(in, end) && end == kRecordEnd && in.peek() == std::char_traits<char>::eof();
}

// Reads the record without following a link and without waiting on a
// FIFO. None when it was read; Refused (with the words for the message)
// when what is there is no record; Failed when it could not be read.
FileSwapRecovery ReadRecord(const Folder& root, const std::string& name, std::string& text, std::string& why) {
    const int fd = ::openat(root.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            why = "is a link, not a record";
            return FileSwapRecovery::Refused;
        }
        why = "cannot be read: " + ErrorText(error);
        return FileSwapRecovery::Failed;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Its writer makes it under a new name and renames it in: one with
    // another name (a hard link) was put there by someone else.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink != 1) {
        why = "has another name (a hard link), so it is no record";
        return FileSwapRecovery::Refused;
    }
    std::int64_t size = 0;
    const int error = ReadOpenRegularFile(fd, kMaxRecordSize, text, size);
    if (error == EINVAL) {
        why = "is not a regular file, so it is no record";
        return FileSwapRecovery::Refused;
    }
    if (error == EFBIG) {
        why = "is too large (" + std::to_string(size) + " bytes) to be a record";
        return FileSwapRecovery::Refused;
    }
    if (error != 0) {
        why = "cannot be read: " + ErrorText(error);
        return FileSwapRecovery::Failed;
    }
    return FileSwapRecovery::None;
}

int WriteRecord(TFolders& folders, const std::string& name, const std::string& text, TTrouble& trouble) {
    const Folder& root = folders.Root();
    const TName record{&folders, "", name};
    const TName temporary{&folders, "", name + kNewRecordSuffix};
    if (const int error = root.RemoveFile(temporary.Name)) return trouble.Failed(temporary, error);
    if (const int fault = InjectedFault("write", temporary.Path())) return trouble.Failed(temporary, fault);
    const int fd = ::openat(root.Fd(), temporary.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
    if (fd < 0) return trouble.Failed(temporary, errno);
    int error = 0;
    for (std::size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else done += static_cast<std::size_t>(n);
    }
    if (error == 0) error = InjectedFault("sync", temporary.Path());
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    if (error != 0) trouble.Failed(temporary, error);
    if (error == 0) error = Replace(temporary, record, trouble);
    if (error == 0 && (error = root.Sync()) != 0) trouble.Failed(record, error);
    if (error != 0) {
        ::unlinkat(root.Fd(), temporary.Name.c_str(), 0);
        // A record that did reach its name but not the disk is taken back.
        struct stat st;
        if (root.Stat(record.Name, st) == 0) ::unlinkat(root.Fd(), record.Name.c_str(), 0);
    }
    return error;
}

int RemoveRecord(TFolders& folders, const std::string& name, TTrouble& trouble) {
    const TName record{&folders, "", name};
    if (const int error = folders.Root().RemoveFile(name)) return trouble.Failed(record, error);
    if (const int error = folders.Root().Sync()) return trouble.Failed(record, error);
    return 0;
}

// ---- The steps

// Whether a record may hold `step`: plain relative paths, then the scope's
// own rule. Empty when it may.
std::string StepRefusal(const FileSwapStep& step, const FileSwapScope& scope) {
    std::vector<std::string> components;
    if (!SplitPlainPath(step.Source, components)) return scope.Outside(step.Source);
    if (step.Renames() && !SplitPlainPath(step.Target, components))
        return scope.Outside(step.Target);
    return scope.Refusal ? scope.Refusal(step) : std::string();
}

// The folder of `relative` below the record's, checked to be reached
// without a link, and its name there. What is in the way is named in `why`.
int Resolve(TFolders& folders, const std::string& relative, TName& name, std::string& why) {
    const std::size_t slash = relative.rfind('/');
    name.Folders = &folders;
    name.FolderPath = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    name.Name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const int error = folders.Check(name.FolderPath);
    if (error == ELOOP || error == ENOTDIR)
        why = "names a file below " + ShownPath(name.FolderPath) +
              (error == ELOOP ? ", which is a link" : ", which is no folder");
    else if (error != 0)
        why = "names a file below " + ShownPath(name.FolderPath) + ", which cannot be opened: " + ErrorText(error);
    return error;
}

// Whether a record may hold these steps together (the scope's rule); empty
// when it may.
std::string WholeRecordRefusal(const std::vector<TStep>& steps, const FileSwapScope& scope) {
    if (!scope.RecordRefusal) return {};
    std::vector<FileSwapStep> plain;
    plain.reserve(steps.size());
    for (const TStep& step : steps) plain.push_back({step.Kind, step.Source, step.Target});
    return scope.RecordRefusal(plain);
}

int ResolveStep(TFolders& folders, TStep& step, std::string& why) {
    if (const int error = Resolve(folders, step.Source, step.SourceAt, why)) return error;
    return step.Renames() ? Resolve(folders, step.Target, step.TargetAt, why) : 0;
}

// The second names of the old files the record names, made before the
// first of them changes.
int KeepOldFiles(TFolders& folders, const std::vector<TStep>& steps, TTrouble& trouble) {
    TFolderSet kept;
    for (const TStep& step : steps) {
        if (step.OldInode == 0) continue;
        if (!HasOldIdentity(step.Old(), step)) return trouble.NotRecorded(step.Old(), "an old file the swap keeps");
        const TName second = step.Old().SecondName();
        if (const int error = Link(step.Old(), second, trouble)) return error;
        // Linked by name: the file may have changed between the look and the link.
        if (!HasOldIdentity(second, step)) return trouble.NotRecorded(step.Old(), "an old file the swap keeps");
        AddFolder(kept, step.Old());
    }
    return FlushAll({}, folders, kept, trouble);
}

// What a rename replaces is the old file the record names, or nothing
// (it went to its second name, or an earlier step took it away).
int CheckReplaced(const TStep& step, TTrouble& trouble) {
    const TKind kind = KindOf(step.TargetAt);
    if (kind == TKind::Missing || HasOldIdentity(step.TargetAt, step)) return 0;
    if (kind != TKind::File) return trouble.InTheWay(step.TargetAt, kind);
    return trouble.NotRecorded(step.TargetAt, "an old file the swap replaces");
}

// Every step still to do, made durable. A step is done only to the file
// the record names: a rename whose file is at its target was done already
// (so this also finishes an interrupted swap), and one whose file is at
// neither name fails, as does a deletion of another file than the one
// recorded: something else moved the swap's files meanwhile.
int DoSteps(TFolders& folders, const std::vector<TStep>& steps, TTrouble& trouble) {
    for (const TStep& step : steps) {
        if (step.Renames()) {
            if (HasIdentity(step.TargetAt, step) && !HasIdentity(step.SourceAt, step)) continue;
            if (!HasIdentity(step.SourceAt, step))
                return trouble.NotRecorded(step.SourceAt, step.IsMove() ? "the new file the swap moves"
                                                                        : "the old file the swap retires");
            if (const int error = CheckReplaced(step, trouble)) return error;
            if (const int error = Replace(step.SourceAt, step.TargetAt, trouble)) return error;
        } else if (KindOf(step.SourceAt) != TKind::Missing) {
            if (!HasOldIdentity(step.SourceAt, step)) {
                const TKind kind = KindOf(step.SourceAt);
                if (kind != TKind::File) return trouble.InTheWay(step.SourceAt, kind);
                return trouble.NotRecorded(step.SourceAt, "the old file the swap deletes");
            }
            if (const int error = RemoveRegular(step.SourceAt, trouble)) return error;
        }
    }
    return FlushAll({}, folders, FoldersOf(steps), trouble);
}

// Once every step is done and durable the swap only goes forward: the
// second names go, then the record. A failure here leaves the record, and
// the next recovery finishes the same way (undoing now would need the
// second names already removed). Anything but the old file the record
// names at a second name is no second name of the swap's and stays.
int RemoveSecondNames(TFolders& folders, const std::vector<TStep>& steps, const std::string& record,
                      TTrouble& trouble) {
    TFolderSet kept;
    for (const TStep& step : steps) {
        const TName second = step.Old().SecondName();
        if (!HasOldIdentity(second, step)) continue;
        if (const int error = second.Dir().RemoveFile(second.Name)) return trouble.Failed(second, error);
        AddFolder(kept, second);
    }
    if (const int error = FlushAll({}, folders, kept, trouble)) return error;
    return RemoveRecord(folders, record, trouble);
}

int GoForward(TFolders& folders, const std::vector<TStep>& steps, const std::string& record, TTrouble& trouble) {
    if (const int error = DoSteps(folders, steps, trouble)) return error;
    return RemoveSecondNames(folders, steps, record, trouble);
}

// Puts the old file kept at its second name back (`old` is where it
// belongs), or lets the second name go when the old file is in place
// still. The caller knows that the second name keeps the recorded file.
void PutBack(const TStep& step, const TName& old, TTrouble& trouble) {
    const TName second = old.SecondName();
    const TKind kind = KindOf(old);
    if (HasOldIdentity(old, step)) RemoveRegular(second, trouble);
    else if (kind == TKind::Missing) Replace(second, old, trouble);
    else trouble.InTheWay(old, kind == TKind::File ? TKind::Other : kind);
}

// Gives a retired old file its own name back, and its backup name the
// file that had it before the swap (or nobody). The old file is never
// removed: its backup name goes only while its own name holds it too.
void UndoRetire(const TStep& step, TTrouble& trouble) {
    const TName& own = step.SourceAt;
    const TName& other = step.TargetAt;
    if (HasIdentity(other, step) && !HasIdentity(own, step)) {
        const TKind ownKind = KindOf(own);
        if (ownKind != TKind::Missing) {
            trouble.InTheWay(own, ownKind == TKind::File ? TKind::Other : ownKind);
            return;
        }
        if (Replace(other, own, trouble) != 0) return;
    }
    const bool atBoth = HasIdentity(other, step);  // own holds the old file as well
    const TName second = other.SecondName();
    if (HasOldIdentity(second, step)) {
        if (atBoth) Replace(second, other, trouble);
        else PutBack(step, other, trouble);
    } else if (atBoth) {
        RemoveRegular(other, trouble);
    }
}

// Undoes the steps in reverse: every old file the record names back under
// its own name (from its second name, or from where a Retire put it) and
// the new files removed, moved or not; then the record. Only a Move's new
// file is ever removed, and only the recorded old files are put back: what
// else stands at a second name is none of the swap's and stays. What
// stands in the way of one step is noted and the undo goes on with the
// others: the record then stays, with only that step left for the next
// recovery.
int GoBack(TFolders& folders, const std::vector<TStep>& steps, const std::string& record, TTrouble& trouble) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->IsRetire()) {
            UndoRetire(*step, trouble);
            continue;
        }
        const TName second = step->Old().SecondName();
        const bool kept = HasOldIdentity(second, *step);
        if (step->IsMove() && HasIdentity(step->TargetAt, *step)) {
            // Moved: the old file takes its name again, or there was none.
            if (kept) Replace(second, step->TargetAt, trouble);
            else RemoveRegular(step->TargetAt, trouble);
        } else if (kept) {
            PutBack(*step, step->Old(), trouble);
        }
        if (step->IsMove() && HasIdentity(step->SourceAt, *step)) RemoveRegular(step->SourceAt, trouble);
    }
    if (trouble.Error != 0) return trouble.Error;
    if (const int error = FlushAll({}, folders, FoldersOf(steps), trouble)) return error;
    return RemoveRecord(folders, record, trouble);
}

// A swap refused or failed before its record: `reason` says what stood in
// the way, if anything did.
FileSwapResult Stopped(int error, std::string reason) {
    FileSwapResult result;
    result.Error = error;
    result.Reason = std::move(reason);
    return result;
}

// The caller's steps with paths relative to the record's folder, checked
// as a found record would be, with their folders reached.
FileSwapResult TakeSteps(const std::vector<FileSwapStep>& given, const FileSwapScope& scope, TFolders& folders,
                         std::vector<TStep>& steps) {
    const fs::path base(folders.Root().Path());
    auto relative = [&](const std::string& path) { return fs::path(Absolute(path)).lexically_relative(base).string(); };
    for (const FileSwapStep& g : given) {
        TStep step;
        step.Kind = g.Action;
        step.Source = relative(g.Source);
        if (step.Renames()) step.Target = relative(g.Target);
        const std::string refusal = StepRefusal({step.Kind, step.Source, step.Target}, scope);
        if (!refusal.empty()) return Stopped(EINVAL, "its record " + refusal);
        std::string why;
        if (const int error = ResolveStep(folders, step, why))
            return Stopped(error, "its record " + why + "; the swap does not pass through links");
        steps.push_back(std::move(step));
    }
    if (const std::string refusal = WholeRecordRefusal(steps, scope); !refusal.empty())
        return Stopped(EINVAL, "its record " + refusal);
    return {};
}

// Before the record goes in: every new file is there, every name the swap
// replaces, deletes or keeps an old file under is free or a file, and
// `leftovers` gets the second names that dead runs left.
FileSwapResult CheckNames(std::vector<TStep>& steps, std::vector<TName>& leftovers) {
    for (TStep& step : steps) {
        struct stat st;
        if (step.Renames()) {
            const TKind kind = KindOf(step.SourceAt, st);
            if (kind == TKind::Missing) return Stopped(ENOENT, "");
            if (kind != TKind::File)
                return Stopped(EINVAL, step.SourceAt.Path() + " is " + KindWords(kind) + ", not a file the swap renames");
            step.Device = static_cast<std::uint64_t>(st.st_dev);
            step.Inode = static_cast<std::uint64_t>(st.st_ino);
        }
        const TKind old = KindOf(step.Old(), st);
        if (old != TKind::Missing && old != TKind::File)
            return Stopped(KindError(old), step.Old().Path() + " is " + KindWords(old) + "; the swap replaces only files");
        if (old == TKind::File) {
            step.OldDevice = static_cast<std::uint64_t>(st.st_dev);
            step.OldInode = static_cast<std::uint64_t>(st.st_ino);
        }
        const TName second = step.Old().SecondName();
        const TKind kept = KindOf(second);
        if (kept == TKind::File) leftovers.push_back(second);
        else if (kept != TKind::Missing)
            return Stopped(KindError(kept),
                           second.Path() + " is " + KindWords(kept) +
                               ", at the name that keeps the old file during the swap; remove it and try again");
    }
    return {};
}

FileSwapResult Result(const TTrouble& trouble) {
    FileSwapResult result = Stopped(trouble.Error, trouble.Obstacle ? trouble.Text : "");
    if (!trouble.Obstacle) result.Failure = trouble.Text;
    return result;
}

}  // namespace

std::string FileSwapScope::Outside(const std::string& path) const {
    return RefusedStepText("names a file outside " + Place, path);
}

std::string RefusedStepText(const std::string& deed, const std::string& path) {
    return deed + " (" + ShownPath(path) + ")";
}

std::string RefusedRecordText(const std::string& noun, const std::string& name, const std::string& why,
                              const std::string& then) {
    return "its " + noun + " " + name + " " + why + "; it was not carried out. Remove it to " + then;
}

std::string ShownPath(const std::string& path) {
    std::string shown;
    for (const char c : path.substr(0, kShownPathLength)) shown += c >= ' ' && c <= '~' ? c : '?';
    return path.size() > kShownPathLength ? shown + "..." : shown;
}

bool SplitPlainPath(const std::string& path, std::vector<std::string>& components) {
    components.clear();
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        // The system calls take a name up to its first NUL: a name holding
        // one would act on a shorter name than the one checked.
        if (std::any_of(component.begin(), component.end(), [](unsigned char c) { return c < ' ' || c == 0x7F; }))
            return false;
        components.push_back(std::move(component));
        start = end + 1;
    }
    return true;
}

std::string FileSwapResult::Text() const {
    return !Reason.empty() ? Reason : !Failure.empty() ? Failure : ErrorText(Error);
}

FileSwapResult SwapFileSet(const std::string& recordPath, const std::vector<FileSwapStep>& given,
                           const FileSwapScope& scope) {
    const std::string record = Absolute(recordPath);
    const std::string recordName = fs::path(record).filename().string();
    TFolders folders;
    if (const int error = folders.OpenRoot(Parent(record))) return Stopped(error, "");
    struct stat st;
    if (folders.Root().Stat(recordName, st) == 0) return Stopped(EEXIST, "");
    std::vector<TStep> steps;
    if (FileSwapResult refused = TakeSteps(given, scope, folders, steps); refused.Error != 0) return refused;
    std::vector<TName> leftovers;
    if (FileSwapResult refused = CheckNames(steps, leftovers); refused.Error != 0) return refused;

    TTrouble trouble;
    for (const TName& leftover : leftovers)
        if (RemoveRegular(leftover, trouble) != 0) return Result(trouble);
    std::vector<TName> sources;
    TFolderSet sourceFolders;
    for (const TStep& step : steps) {
        if (!step.IsMove()) continue;
        sources.push_back(step.SourceAt);
        AddFolder(sourceFolders, step.SourceAt);
    }
    if (FlushAll(sources, folders, sourceFolders, trouble) != 0) return Result(trouble);
    if (WriteRecord(folders, recordName, RecordText(steps), trouble) != 0) return Result(trouble);

    if (KeepOldFiles(folders, steps, trouble) == 0) DoSteps(folders, steps, trouble);
    if (trouble.Error != 0) {
        TTrouble undo;
        if (folders.Root().Stat(recordName, st) == 0) GoBack(folders, steps, recordName, undo);
        return Result(trouble);
    }
    // Done: what is left to tidy is left to the next recovery on failure.
    TTrouble tidy;
    RemoveSecondNames(folders, steps, recordName, tidy);
    return {};
}

FileSwapRecovery RecoverFileSetSwap(const std::string& recordPath, const FileSwapScope& scope,
                                    std::string& description) {
    description.clear();
    const std::string record = Absolute(recordPath);
    const std::string recordName = fs::path(record).filename().string();
    TFolders folders;
    if (const int error = folders.OpenRoot(Parent(record))) {
        if (error == ENOENT) return FileSwapRecovery::None;
        description = "the folder of " + record + " cannot be opened: " + ErrorText(error);
        return FileSwapRecovery::Failed;
    }
    // A record that never got its name: the swap had not begun.
    folders.Root().RemoveFile(recordName + kNewRecordSuffix);
    struct stat st;
    if (folders.Root().Stat(recordName, st) == ENOENT) return FileSwapRecovery::None;

    std::string text;
    if (const FileSwapRecovery read = ReadRecord(folders.Root(), recordName, text, description);
        read != FileSwapRecovery::None)
        return read;
    std::vector<TStep> steps;
    if (!ParseRecord(text, steps)) {
        description = "is not a whole record (it is cut short or holds something else)";
        return FileSwapRecovery::Refused;
    }
    // The whole record is checked before a file is touched.
    for (const TStep& step : steps) {
        description = StepRefusal({step.Kind, step.Source, step.Target}, scope);
        if (!description.empty()) return FileSwapRecovery::Refused;
    }
    description = WholeRecordRefusal(steps, scope);
    if (!description.empty()) return FileSwapRecovery::Refused;
    for (TStep& step : steps) {
        if (const int error = ResolveStep(folders, step, description))
            return error == ELOOP || error == ENOTDIR ? FileSwapRecovery::Refused : FileSwapRecovery::Failed;
    }

    std::string lost;
    std::size_t moves = 0;
    for (const TStep& step : steps) {
        if (!step.IsMove()) continue;
        ++moves;
        if (lost.empty() && !HasIdentity(step.SourceAt, step) && !HasIdentity(step.TargetAt, step))
            lost = step.SourceAt.Path();
    }
    TTrouble trouble;
    if (lost.empty()) {
        if (GoForward(folders, steps, recordName, trouble) != 0) {
            description = "finishing the swap of " + record + " failed: " + trouble.Text;
            return FileSwapRecovery::Failed;
        }
        description = "finished: " + std::to_string(moves) + " new files in place, " +
                      std::to_string(steps.size() - moves) + " old files removed";
        return FileSwapRecovery::Finished;
    }
    if (GoBack(folders, steps, recordName, trouble) != 0) {
        description = "undoing the swap of " + record + " failed: " + trouble.Text;
        return FileSwapRecovery::Failed;
    }
    description = "undone: the new file " + lost + " was missing, so the old files were kept";
    return FileSwapRecovery::UndoneToOld;
}

}  // namespace os
