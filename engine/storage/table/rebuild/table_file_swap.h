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
// `newBase` and first brought beside the table under staged names that no
// table can have (renamed on one file system, copied from another). Each
// old file is retired to its backup name (".DBK", ".IBK", ".BBK") when
// `keepBackup`, else deleted or replaced. A swap that fails is undone:
// every old file is back under its own name, the staged and moved new
// files are gone, and err::FileSwap says that the table was not
// restructured and why (a failed step, something other than a file at a
// name the swap uses, a staged or old file that another program moved or
// replaced meanwhile, a file system without hard links).
void ReplaceTableFiles(const std::string& newBase, const std::string& tableBase, bool keepBackup, bool inMemory);

// Called before a table's files are opened (dataFileName is the data file's
// path): a swap of its files whose process died is finished, or undone when
// one of its new files is lost, so that the table opens with either its old
// or its new structure. Raises err::AccessDenied while another process is
// in the middle of the swap, and err::FileSwap naming the record when it
// can be neither finished nor undone. A swap whose staged new files are
// gone is undone: the old table comes back. The record and the claim are
// files others may plant beside a shared table: a record that names
// anything but what a swap of this table writes (its own files, spelt as
// its data file is, their backups and their staged names; a data or index
// file retired to its backup only with a new one moved into its name), or a
// claim that holds anything, is refused whole, with nothing touched, by
// err::FileSwap saying so.
void FinishInterruptedTableSwap(const std::string& dataFileName);

}  // namespace vantrel
