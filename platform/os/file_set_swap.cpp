#include "platform/os/file_set_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/os/file_system.h"

namespace os {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordHeader = "pvswap 1";
constexpr const char* kRecordEnd = "end";
constexpr const char* kAsideSuffix = ".pvswap-old";
constexpr const char* kNewRecordSuffix = ".new";

// A step with absolute paths and, for a move, the new file's identity: a
// target that has it was moved already.
struct TStep {
    FileSwapStep::Kind Kind = FileSwapStep::Kind::Move;
    std::string Source;
    std::string Target;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool IsMove() const { return Kind == FileSwapStep::Kind::Move; }
    // The file this step replaces or deletes.
    const std::string& OldFile() const { return IsMove() ? Target : Source; }
};

std::string Absolute(const std::string& path) {
    std::error_code ignored;
    return fs::absolute(fs::path(path), ignored).lexically_normal().string();
}

std::string Parent(const std::string& path) { return fs::path(path).parent_path().string(); }

// The second name that keeps an old file until the swap is over.
std::string AsideName(const std::string& path) {
    const fs::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + kAsideSuffix)).string();
}

bool Lstat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool Present(const std::string& path) {
    struct stat st;
    return Lstat(path, st);
}

bool HasIdentity(const std::string& path, const TStep& step) {
    struct stat st;
    return Lstat(path, st) && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == step.Device &&
           static_cast<std::uint64_t>(st.st_ino) == step.Inode;
}

int Flush(const std::string& path, bool directory) {
    if (const int fault = InjectedFault("sync", path)) return fault;
    const int fd = ::open(path.empty() ? "." : path.c_str(),
                          O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : O_NOFOLLOW));
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Beyond this many files and directories one flush of each file system
// they lie on is cheaper than one flush each (a restore of many small files).
constexpr std::size_t kOneByOneFlushes = 16;

// Flushes the files and then the directories. When there are many, each is
// still announced to the fault hook, and the flush itself is one syncfs of
// each file system the directories lie on (the files lie in them).
int FlushAll(const std::vector<std::string>& files, const std::set<std::string>& directories) {
    if (files.size() + directories.size() <= kOneByOneFlushes) {
        for (const std::string& file : files)
            if (const int error = Flush(file, false)) return error;
        for (const std::string& directory : directories)
            if (const int error = Flush(directory, true)) return error;
        return 0;
    }
    for (const std::string& file : files)
        if (const int fault = InjectedFault("sync", file)) return fault;
    std::set<dev_t> flushed;
    for (const std::string& directory : directories) {
        if (const int fault = InjectedFault("sync", directory)) return fault;
        const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
        if (fd < 0) return errno;
        struct stat st;
        int error = ::fstat(fd, &st) == 0 ? 0 : errno;
        if (error == 0 && flushed.insert(st.st_dev).second && ::syncfs(fd) != 0) error = errno;
        ::close(fd);
        if (error != 0) return error;
    }
    return 0;
}

int FlushDirectories(const std::set<std::string>& directories) { return FlushAll({}, directories); }

int Replace(const std::string& source, const std::string& target) {
    if (const int fault = InjectedFault("replace", target)) return fault;
    return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// A missing file counts as removed.
int Remove(const std::string& path) {
    if (!Present(path)) return 0;
    if (const int fault = InjectedFault("delete", path)) return fault;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

int Link(const std::string& existing, const std::string& second) {
    if (const int error = Remove(second)) return error;  // one a dead run left
    if (const int fault = InjectedFault("link", second)) return fault;
    return ::link(existing.c_str(), second.c_str()) == 0 ? 0 : errno;
}

std::set<std::string> Directories(const std::vector<TStep>& steps) {
    std::set<std::string> directories;
    for (const TStep& step : steps) {
        directories.insert(Parent(step.Source));
        if (step.IsMove()) directories.insert(Parent(step.Target));
    }
    return directories;
}

// ---- The record: a header, one line per step, an end line. Paths are
// relative to the record's directory and carry their length, so any byte
// may stand in a name.

void PutPath(std::ostringstream& out, const std::string& path, const fs::path& base) {
    const std::string relative = fs::path(path).lexically_relative(base).string();
    out << ' ' << relative.size() << ' ' << relative;
}

std::string RecordText(const std::vector<TStep>& steps, const fs::path& base) {
    std::ostringstream out;
    out << kRecordHeader << ' ' << steps.size() << '\n';
    for (const TStep& step : steps) {
        if (step.IsMove()) {
            out << 'M' << ' ' << step.Device << ' ' << step.Inode;
            PutPath(out, step.Source, base);
            PutPath(out, step.Target, base);
        } else {
            out << 'D';
            PutPath(out, step.Source, base);
        }
        out << '\n';
    }
    out << kRecordEnd << '\n';
    return out.str();
}

bool GetPath(std::istringstream& in, const fs::path& base, std::string& path) {
    std::size_t length = 0;
    if (!(in >> length) || in.get() != ' ' || length == 0 || length > 4096) return false;
    std::string relative(length, '\0');
    if (!in.read(relative.data(), static_cast<std::streamsize>(length))) return false;
    path = (base / relative).lexically_normal().string();
    return true;
}

bool ParseRecord(const std::string& text, const fs::path& base, std::vector<TStep>& steps) {
    std::istringstream in(text);
    std::string header;
    std::size_t count = 0;
    if (!std::getline(in, header, ' ') || header != "pvswap" || !(in >> header) || header != "1" || !(in >> count) ||
        in.get() != '\n' || count > 100000)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        TStep step;
        char kind = 0;
        if (!in.get(kind)) return false;
        if (kind == 'M') {
            step.Kind = FileSwapStep::Kind::Move;
            if (!(in >> step.Device >> step.Inode) || in.get() != ' ' || !GetPath(in, base, step.Source) ||
                in.get() != ' ' || !GetPath(in, base, step.Target))
                return false;
        } else if (kind == 'D') {
            step.Kind = FileSwapStep::Kind::Delete;
            if (in.get() != ' ' || !GetPath(in, base, step.Source)) return false;
        } else {
            return false;
        }
        if (in.get() != '\n') return false;
        steps.push_back(std::move(step));
    }
    std::string end;
    return std::getline(in, end) && end == kRecordEnd;
}

int WriteRecord(const std::string& recordPath, const std::string& text) {
    const std::string temporary = recordPath + kNewRecordSuffix;
    if (const int error = Remove(temporary)) return error;
    if (const int fault = InjectedFault("write", temporary)) return fault;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    for (std::size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else done += static_cast<std::size_t>(n);
    }
    if (error == 0) error = InjectedFault("sync", temporary);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    if (error == 0) error = Replace(temporary, recordPath);
    if (error == 0) error = Flush(Parent(recordPath), true);
    if (error != 0) {
        ::unlink(temporary.c_str());
        // A record that did reach its name but not the disk is taken back.
        if (Present(recordPath)) ::unlink(recordPath.c_str());
    }
    return error;
}

int RemoveRecord(const std::string& recordPath) {
    if (const int error = Remove(recordPath)) return error;
    return Flush(Parent(recordPath), true);
}

// The second names of the old files, made before the first of them changes.
int KeepOldFiles(const std::vector<TStep>& steps) {
    std::set<std::string> directories;
    for (const TStep& step : steps) {
        if (!Present(step.OldFile())) continue;
        if (const int error = Link(step.OldFile(), AsideName(step.OldFile()))) return error;
        directories.insert(Parent(step.OldFile()));
    }
    return FlushDirectories(directories);
}

// Every step still to do, made durable. Steps done already are passed
// over, so this also finishes an interrupted swap.
int DoSteps(const std::vector<TStep>& steps) {
    for (const TStep& step : steps) {
        if (step.IsMove()) {
            if (HasIdentity(step.Source, step))
                if (const int error = Replace(step.Source, step.Target)) return error;
        } else if (const int error = Remove(step.Source)) {
            return error;
        }
    }
    return FlushDirectories(Directories(steps));
}

// Once every step is done and durable the swap only goes forward: the
// second names go, then the record. A failure here leaves the record, and
// the next recovery finishes the same way (undoing now would need the
// second names already removed).
int RemoveSecondNames(const std::vector<TStep>& steps, const std::string& recordPath) {
    std::set<std::string> kept;
    for (const TStep& step : steps) {
        const std::string aside = AsideName(step.OldFile());
        if (!Present(aside)) continue;
        if (const int error = Remove(aside)) return error;
        kept.insert(Parent(aside));
    }
    if (const int error = FlushDirectories(kept)) return error;
    return RemoveRecord(recordPath);
}

int GoForward(const std::vector<TStep>& steps, const std::string& recordPath) {
    if (const int error = DoSteps(steps)) return error;
    return RemoveSecondNames(steps, recordPath);
}

// Puts every old file back from its second name and removes the new files,
// moved or not; then the record.
int GoBack(const std::vector<TStep>& steps, const std::string& recordPath) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const std::string aside = AsideName(step->OldFile());
        const bool kept = Present(aside);
        if (step->IsMove()) {
            if (HasIdentity(step->Target, *step)) {
                if (const int error = kept ? Replace(aside, step->Target) : Remove(step->Target)) return error;
            } else if (kept) {
                if (const int error = Remove(aside)) return error;
            }
            if (HasIdentity(step->Source, *step))
                if (const int error = Remove(step->Source)) return error;
        } else if (kept) {
            if (const int error = Present(step->Source) ? Remove(aside) : Replace(aside, step->Source)) return error;
        }
    }
    if (const int error = FlushDirectories(Directories(steps))) return error;
    return RemoveRecord(recordPath);
}

int CheckSteps(const std::vector<FileSwapStep>& given, std::vector<TStep>& steps) {
    for (const FileSwapStep& g : given) {
        TStep step;
        step.Kind = g.Action;
        step.Source = Absolute(g.Source);
        struct stat st;
        if (step.IsMove()) {
            step.Target = Absolute(g.Target);
            if (!Lstat(step.Source, st)) return errno;
            if (!S_ISREG(st.st_mode)) return EINVAL;
            step.Device = static_cast<std::uint64_t>(st.st_dev);
            step.Inode = static_cast<std::uint64_t>(st.st_ino);
        }
        if (Lstat(step.OldFile(), st) && S_ISDIR(st.st_mode)) return EISDIR;
        steps.push_back(std::move(step));
    }
    return 0;
}

}  // namespace

int SwapFileSet(const std::string& recordPath, const std::vector<FileSwapStep>& given) {
    const std::string record = Absolute(recordPath);
    if (Present(record)) return EEXIST;
    std::vector<TStep> steps;
    if (const int error = CheckSteps(given, steps)) return error;
    std::vector<std::string> sources;
    std::set<std::string> sourceDirectories;
    for (const TStep& step : steps) {
        if (!step.IsMove()) continue;
        sources.push_back(step.Source);
        sourceDirectories.insert(Parent(step.Source));
    }
    if (const int error = FlushAll(sources, sourceDirectories)) return error;
    if (const int error = WriteRecord(record, RecordText(steps, Parent(record)))) return error;

    int error = KeepOldFiles(steps);
    if (error == 0) error = DoSteps(steps);
    if (error != 0) {
        if (Present(record)) GoBack(steps, record);
        return error;
    }
    // Done: what is left to tidy is left to the next recovery on failure.
    RemoveSecondNames(steps, record);
    return 0;
}

FileSwapRecovery RecoverFileSetSwap(const std::string& recordPath, std::string& description) {
    description.clear();
    const std::string record = Absolute(recordPath);
    // A record that never got its name: the swap had not begun.
    Remove(record + kNewRecordSuffix);
    if (!Present(record)) return FileSwapRecovery::None;

    std::string text;
    std::vector<TStep> steps;
    if (ReadRegularFile(record, 1 << 24, text) != 0 || !ParseRecord(text, Parent(record), steps)) {
        description = "the record " + record + " cannot be read; it was left as it is";
        return FileSwapRecovery::Failed;
    }
    std::string lost;
    std::size_t moves = 0;
    for (const TStep& step : steps) {
        if (!step.IsMove()) continue;
        ++moves;
        if (lost.empty() && !HasIdentity(step.Source, step) && !HasIdentity(step.Target, step)) lost = step.Source;
    }
    if (lost.empty()) {
        if (const int error = GoForward(steps, record)) {
            description = "finishing the swap of " + record + " failed: " + std::generic_category().message(error);
            return FileSwapRecovery::Failed;
        }
        description = "finished: " + std::to_string(moves) + " new files in place, " +
                      std::to_string(steps.size() - moves) + " old files removed";
        return FileSwapRecovery::Finished;
    }
    if (const int error = GoBack(steps, record)) {
        description = "undoing the swap of " + record + " failed: " + std::generic_category().message(error);
        return FileSwapRecovery::Failed;
    }
    description = "undone: the new file " + lost + " was missing, so the old files were kept";
    return FileSwapRecovery::UndoneToOld;
}

}  // namespace os
