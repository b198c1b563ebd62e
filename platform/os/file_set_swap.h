#pragma once
// Puts a set of files in place as one step that a kill or a power cut cannot
// leave half done: new files moved over (or beside) old ones and old files
// deleted, in one or more directories of one file system.
//
// The order on disk: every new file is flushed (many at once by one flush
// of their file system); an intent record listing
// the steps is written under a temporary name, flushed, renamed in and its
// directory flushed; every file that a step replaces or deletes gets a
// second name (a hard link beside it) so that it can be put back; the steps
// run in order; the directories are flushed; the second names go; the
// record goes last. A program that finds the record before it touches the
// files calls RecoverFileSetSwap: when every new file is still at its
// source or already at its target (known by its inode, kept in the record)
// the swap is finished, otherwise it is undone from the second names.
//
// Names are used exactly as given (no lookup ignoring case): the caller
// passes the spelling a file has. Fault-hook operations, in order of use:
// "sync" (each new file, each directory, the record), "replace" (each move,
// the record's rename), "link" (each second name), "delete" (each deletion,
// each second name, the record).
#include <string>
#include <utility>
#include <vector>

namespace os {

struct FileSwapStep {
    enum class Kind { Move, Delete };
    Kind Action = Kind::Move;
    // Move: the new file; it must exist and be a regular file.
    // Delete: the file that goes; a missing one is passed over.
    std::string Source;
    // Move only: the name the new file takes, replacing the file there. A
    // directory there refuses the whole swap (EISDIR) before anything moves.
    std::string Target;
};

inline FileSwapStep MoveStep(std::string source, std::string target) {
    return {FileSwapStep::Kind::Move, std::move(source), std::move(target)};
}
inline FileSwapStep DeleteStep(std::string path) { return {FileSwapStep::Kind::Delete, std::move(path), {}}; }

// Runs `steps` in order with the record at `recordPath` (a file name of the
// caller's, beside the files or above them). 0 when every step is done.
// EEXIST when a record is there already: the caller recovers it first. A
// failure before the record is in place changes nothing; a failure after it,
// before every step is done and flushed, undoes the swap (old files back,
// new files removed) and returns the error; only when even the undo fails
// does the record stay, for the next RecoverFileSetSwap. Once every step is
// done the swap only goes forward: a failure while the second names and the
// record are removed still returns 0, and leaves the record for the next
// RecoverFileSetSwap to finish.
int SwapFileSet(const std::string& recordPath, const std::vector<FileSwapStep>& steps);

enum class FileSwapRecovery {
    None,         // no record: nothing to do
    Finished,     // the swap was carried to its end
    UndoneToOld,  // a new file was lost: the old files were kept, the new ones removed
    Failed,       // the record could not be read or a step failed; the record stays
};

// Finishes or undoes the swap a record at `recordPath` describes, and
// removes a record that was never renamed in. `description` gets one line
// saying what was done (empty for None).
FileSwapRecovery RecoverFileSetSwap(const std::string& recordPath, std::string& description);

}  // namespace os
