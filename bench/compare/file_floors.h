#pragma once
// The floors of the SQL comparison: a plain program's replay of a line's
// file work, with nothing of an engine in it, so that a line's time can be
// set against what this disk needs for the same reads or writes.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Reads each file whole from its start with plain sequential reads of
// 1 MiB, one file after the other, as often as it is named; the bytes read.
std::int64_t ReadFilesWhole(const std::vector<std::string>& paths);

// A table filled in commits: `rows` records of `recordBytes`, at most
// `rowsPerCommit` between two commits, each record with an index entry of
// `indexEntryBytes`.
struct TCommitPattern {
    std::int64_t Rows = 0;
    std::int32_t RecordBytes = 0;
    std::int32_t RowsPerCommit = 0;
    std::int32_t IndexEntryBytes = 0;
    std::int64_t Commits() const { return RowsPerCommit > 0 ? (Rows + RowsPerCommit - 1) / RowsPerCommit : 0; }
};

// What a replay of the pattern did.
struct TWriteReplay {
    std::int64_t Commits = 0;
    std::int64_t RecordBytes = 0;  // written to the data file
    std::int64_t Flushes = 0;      // fdatasync calls
};

// Replays the pattern on two new files (which must exist, empty): each
// commit appends its records to `dataPath` in one write and their index
// entries to `indexPath` in one write; `flushEachCommit`: both files are
// flushed (fdatasync) at every commit, else once each at the end. Raises
// std::runtime_error when a write or flush fails.
TWriteReplay ReplayCommits(const std::string& dataPath, const std::string& indexPath, const TCommitPattern& pattern,
                           bool flushEachCommit);

}  // namespace bench
