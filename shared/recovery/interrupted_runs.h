#pragma once
// What a restore or a conversion that was killed (or cut off by a power
// failure) leaves in a program directory, and how the next start of either
// program settles it before it touches the collection.
//
// A record of either swap (program_swaps.h) found here is finished or
// undone. One that names anything its run does not write, or that cannot
// be read, is refused whole with nothing touched, and the start stops with
// a message that names it. Then the working files of dead runs go: restore
// and conversion staging folders, and archives that were being written, by
// the names these programs give them and only in real folders (never
// through a link). Only while the caller holds the program directory's
// single-copy lock: nobody else is then at work in the directory.
#include <filesystem>
#include <string>

namespace panelvault {

struct TInterruptedRuns {
    std::string Message;  // one line for the user; empty when nothing was found
    bool Failed = false;  // a record could not be settled: the collection may be mixed
};

// Settles an interrupted restore or conversion of `programDir` and removes
// the leftovers of dead runs. Call with the program lock held.
TInterruptedRuns FinishInterruptedRuns(const std::filesystem::path& programDir);

}  // namespace panelvault
