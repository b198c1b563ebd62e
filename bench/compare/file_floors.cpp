/*
 * Replays a benchmark line's file work with plain POSIX calls. ReadFilesWhole streams the named
 * files through one 1 MiB buffer and counts the bytes. ReplayCommits appends filler records and
 * index entries to two files commit by commit, at offsets it tracks itself, and flushes them with
 * fdatasync. TFile owns each descriptor, so a throw from WriteAll or Flush still closes both
 * files.
 */
#include "file_floors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace bench {
namespace {

// A file descriptor closed with its scope.
class TFile {
public:
    // O_CLOEXEC keeps the descriptor out of any program started by exec. A failed open throws, so
    // a constructed TFile always holds an open descriptor, and the deleted copies mean it is
    // closed exactly once.
    TFile(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    ~TFile() { close(fd_); }
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Loops because pwrite may write fewer bytes than asked; each retry resumes at buffer position
// done and file offset offset + done. A return of 0 throws like an error, so the loop cannot spin.
void WriteAll(int fd, const std::vector<char>& buffer, std::size_t bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = pwrite(fd, buffer.data() + done, bytes - done, offset + static_cast<std::int64_t>(done));
        if (n <= 0) throw std::runtime_error("a write of the floor's replay failed");
        done += static_cast<std::size_t>(n);
    }
}

void Flush(int fd) {
    if (fdatasync(fd) != 0) throw std::runtime_error("a flush of the floor's replay failed");
}

}  // namespace

// The buffer is reused for every file; a path named twice is read and counted twice, and an empty
// list gives 0.
std::int64_t ReadFilesWhole(const std::vector<std::string>& paths) {
    std::vector<char> buffer(1 << 20);
    std::int64_t total = 0;
    for (const std::string& path : paths) {
        const TFile file(path, O_RDONLY);
        for (;;) {
            const ssize_t n = read(file.Fd(), buffer.data(), buffer.size());
            if (n < 0) throw std::runtime_error("cannot read " + path);
            if (n == 0) break;
            total += n;
        }
    }
    return total;
}

TWriteReplay ReplayCommits(const std::string& dataPath, const std::string& indexPath, const TCommitPattern& pattern,
                           bool flushEachCommit) {
    const TFile data(dataPath, O_WRONLY);
    const TFile index(indexPath, O_WRONLY);
    // Records of no particular content, but not zeros, so that nothing can
    // make holes of them.
    const auto chunkRows = static_cast<std::size_t>(pattern.RowsPerCommit);
    // Both buffers are sized for a full commit; a shorter last commit writes only a prefix of
    // them.
    std::vector<char> records(chunkRows * static_cast<std::size_t>(pattern.RecordBytes), 'r');
    std::vector<char> entries(chunkRows * static_cast<std::size_t>(pattern.IndexEntryBytes), 'k');
    TWriteReplay replay;
    std::int64_t dataEnd = 0;
    std::int64_t indexEnd = 0;
    for (std::int64_t left = pattern.Rows; left > 0;) {
        // Rows 2500 with RowsPerCommit 1000 gives commits of 1000, 1000 and 500 rows, so Commits
        // ends at 3.
        const std::int64_t rows = std::min<std::int64_t>(left, pattern.RowsPerCommit);
        const auto recordBytes = static_cast<std::size_t>(rows * pattern.RecordBytes);
        const auto entryBytes = static_cast<std::size_t>(rows * pattern.IndexEntryBytes);
        WriteAll(data.Fd(), records, recordBytes, dataEnd);
        WriteAll(index.Fd(), entries, entryBytes, indexEnd);
        dataEnd += static_cast<std::int64_t>(recordBytes);
        indexEnd += static_cast<std::int64_t>(entryBytes);
        left -= rows;
        ++replay.Commits;
        // The last commit, where left reaches 0, flushes even without flushEachCommit, so for Rows
        // above zero Flushes is 2 × Commits or exactly 2.
        if (flushEachCommit || left == 0) {
            Flush(data.Fd());
            Flush(index.Fd());
            replay.Flushes += 2;
        }
    }
    // Only the data file's total is reported; index bytes are not counted.
    replay.RecordBytes = dataEnd;
    return replay;
}

}  // namespace bench
