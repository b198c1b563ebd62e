#pragma once
// Putting a rebuilt table in place of the one it replaces, in one step that
// a kill cannot leave half done. On disk the old files go to their backup
// names (or away, when no backup is kept) and the new ones take the table's
// names (the spelling the old ones have on disk) and the permissions of its
// old data file, through the OS layer's swap of a set of files: an intent
// record beside the table ("<table>.SWP") says what moves where until every
// move is done. While a swap runs its process holds a claim file beside the
// record ("<table>.SWL"), so that an opener tells a live swap from one whose
// process died. A swap that fails is undone: the old table stays whole and
// usable, and the new files are gone.
#include <string>

namespace vantrel {

// Bases are paths without extension (".DAT", ".IDX" and ".BLB" are added;
// a file that does not exist is skipped). The new files are taken from
// `newBase` where they lie on the table's file system; from another file
// system they are first copied to `stagedBase` beside the table. Raises the
// failing step's engine error, or err::FileSwap saying what stood in the
// way (something other than a file at a name the swap uses, a file system
// without hard links).
void ReplaceTableFiles(const std::string& newBase, const std::string& stagedBase, const std::string& tableBase,
                       bool keepBackup, bool inMemory);

// Renames the files of one table to another base (the same skips and
// errors); nothing stays renamed when one of them fails.
void MoveTableFiles(const std::string& fromBase, const std::string& toBase, bool inMemory);

// Called before a table's files are opened (dataFileName is the data file's
// path): a swap of its files whose process died is finished, or undone when
// one of its new files is lost, so that the table opens with either its old
// or its new structure. Raises err::AccessDenied while another process is
// in the middle of the swap, and err::FileSwap naming the record when it
// can be neither finished nor undone. The record and the claim are files
// others may plant beside a shared table: one that names anything but this
// table's own files and its staged new ones (plain names in its folder) is
// refused whole, with nothing touched, by err::FileSwap saying so.
void FinishInterruptedTableSwap(const std::string& dataFileName);

}  // namespace vantrel
