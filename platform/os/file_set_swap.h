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
// The record keeps the inode of every file a step renames and of every old
// file it replaces or deletes, and a step acts only on those: a rename
// whose file is at neither its source nor its target, or whose target or
// deletion holds another file than the recorded one, fails the swap (some
// other program moved them meanwhile) and it is undone; an undo puts back
// only the recorded old files, never another file found at a second name.
//
// A record is a file others may plant, so it names only what its writer
// could: paths relative to the record's folder, in the folders and of the
// names its kind of swap uses (a FileSwapScope), every folder on them
// reached without passing through a link, and only regular files are
// moved, deleted or put back. A record that names anything else is refused
// whole before a file is touched.
//
// Names are used exactly as given (no lookup ignoring case): the caller
// passes the spelling a file has. Fault-hook operations, in order of use:
// "sync" (each new file, each directory, the record), "replace" (each move,
// the record's rename), "link" (each second name), "delete" (each deletion,
// each second name, the record).
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace os {

struct FileSwapStep {
    // Move: a new file, staged by the caller, takes its place; an undo
    // removes it. Retire: an old file takes another name (its backup); an
    // undo gives it its own name back and never removes it. Delete: an old
    // file goes; an undo puts it back.
    enum class Kind { Move, Retire, Delete };
    Kind Action = Kind::Move;
    // Move: the new file; Retire: the old file. It must exist and be a
    // regular file. Delete: the file that goes; a missing one is passed over.
    std::string Source;
    // Move and Retire: the name the file takes, replacing the file there. A
    // directory there refuses the whole swap (EISDIR) before anything moves.
    std::string Target;
    bool Renames() const { return Action != Kind::Delete; }
};

inline FileSwapStep MoveStep(std::string source, std::string target) {
    return {FileSwapStep::Kind::Move, std::move(source), std::move(target)};
}
inline FileSwapStep RetireStep(std::string source, std::string target) {
    return {FileSwapStep::Kind::Retire, std::move(source), std::move(target)};
}
inline FileSwapStep DeleteStep(std::string path) { return {FileSwapStep::Kind::Delete, std::move(path), {}}; }

// What the record of one kind of swap may name, checked for every step
// before such a record is written and before a found one is carried out.
struct FileSwapScope {
    // What the swap's files belong to, as a refusal names it: "the collection".
    std::string Place;
    // Empty when the writer of such records takes `step`, whose paths are
    // relative to the record's folder and already known to be plain (no
    // empty, "." or ".." component, not absolute); otherwise why not, as
    // words that follow the record's name (Outside gives the usual ones).
    std::function<std::string(const FileSwapStep& step)> Refusal;
    // Empty, or when every step passed Refusal: empty when such a record
    // may hold these steps together (such as a retire only with the move
    // that takes its place), else why not, as Refusal says it.
    std::function<std::string(const std::vector<FileSwapStep>& steps)> RecordRefusal = {};

    // "names a file outside <Place> (<path>)".
    std::string Outside(const std::string& path) const;
};

// The words of a step that a scope refuses, naming the path it may not:
// "<deed> (<path as ShownPath shows it>)".
std::string RefusedStepText(const std::string& deed, const std::string& path);
// The message of a record (or of another file a recovery reads, such as a
// claim) that was refused, so that nothing was done and the caller stops:
// "its <noun> <name> <why>; it was not carried out. Remove it to <then>".
std::string RefusedRecordText(const std::string& noun, const std::string& name, const std::string& why,
                              const std::string& then);

// A path read from a record as a message shows it: bytes that are no
// printable ASCII become '?', and a long one is cut short.
std::string ShownPath(const std::string& path);
// The components of a plain relative path; false for an absolute path, an
// empty, "." or ".." component, or a control character (NUL included).
bool SplitPlainPath(const std::string& path, std::vector<std::string>& components);

struct FileSwapResult {
    int Error = 0;  // errno value; 0 when every step is done
    // What stood in the way, in words for the user, when it was not the
    // plain failure of a step: a name the scope refuses, a link on a path,
    // something other than a file at a name the swap uses, a file system
    // without hard links.
    std::string Reason;
    // The failed step when it was one: "<path>: <error text>".
    std::string Failure;
    // Reason, else Failure, else the error's text.
    std::string Text() const;
};

// Runs `steps` in order with the record at `recordPath` (a file name of the
// caller's, beside the files or above them). Error 0 when every step is
// done. EEXIST when a record is there already: the caller recovers it
// first. A file that the swap did not bring (the source of a Retire, the
// file a Move replaces or a Delete removes) is never removed by an undo:
// it is back under its own name. A step the scope refuses, a folder on a path that is a link, or a
// second name taken by anything but a file refuses the swap with nothing
// changed (a file left at a second name by a dead run goes). A failure
// before the record is in place changes nothing; a failure after it, before
// every step is done and flushed, undoes the swap (old files back, new
// files removed) and returns the error; only when even the undo fails does
// the record stay, for the next RecoverFileSetSwap. Once every step is
// done the swap only goes forward: a failure while the second names and the
// record are removed still returns 0, and leaves the record for the next
// RecoverFileSetSwap to finish.
FileSwapResult SwapFileSet(const std::string& recordPath, const std::vector<FileSwapStep>& steps,
                           const FileSwapScope& scope);

enum class FileSwapRecovery {
    None,         // no record: nothing to do
    Finished,     // the swap was carried to its end
    UndoneToOld,  // a new file was lost: the old files were kept, the new ones removed
    Refused,      // the record is not one its writer makes (unreadable, or it names what it may not): nothing
                  // was touched and it stays
    Failed,       // a step failed or something stood in the way; what could be done was, and the record stays
};

// Finishes or undoes the swap a record at `recordPath` describes, and
// removes a record that was never renamed in. `description` gets one line
// saying what was done: for Refused, the words that follow the record's
// name ("names a file outside the collection (../x)"); for Failed, what
// stood in the way; empty for None. An undo that meets an obstacle goes on
// with the other steps, so that the next recovery has only that one left.
FileSwapRecovery RecoverFileSetSwap(const std::string& recordPath, const FileSwapScope& scope,
                                    std::string& description);

}  // namespace os
