#pragma once
// The files of the new table a full restructure builds in its work
// directory, from the reservation of their names until they take the old
// table's place.
//
// While the restructure runs, it holds a claim file beside them
// ("<base>.LCK", open unshared), so that a sweep of the work directory tells
// a live restructure's files from those of one whose process died, however
// young they are. When the rebuild does not finish (an error, a full disk,
// an abort), the object removes what is left of the new table in the work
// directory at once (the swap removes what it staged beside the table). It
// must outlive every table object over those files (declare it before the
// work directory), since an open table keeps its files.
#include <string>

#include "platform/os/file_handle.h"

namespace vantrel {

class TRebuildFiles {
public:
    TRebuildFiles() = default;
    // Removes the new table's files unless Keep was called.
    ~TRebuildFiles();
    TRebuildFiles(const TRebuildFiles&) = delete;
    TRebuildFiles& operator=(const TRebuildFiles&) = delete;

    // The new table's reserved name in the work directory, as a path
    // without extension. On disk the claim file is made (an engine error
    // when it cannot be).
    void Claim(const std::string& workBase, bool inMemory);
    // The new table is in place: nothing is removed.
    void Keep() { kept_ = true; }

private:
    std::string workBase_;
    bool inMemory_ = false;
    bool kept_ = false;
    os::File claim_;
};

// What restructures whose process died left in a work directory of the
// session's own: the files under temporary tables' names whose claim file
// nobody holds, at once; files under those names without a claim (a
// restructure killed just after it reserved them, or another temporary
// table's) once nobody holds them and none has changed for a minute. Each
// file is held unshared while it is looked at and removed, so an opener
// meanwhile never loses it; a link, or any other name, stays.
void RemoveLeftoverRebuildFiles(const std::string& directory);

}  // namespace vantrel
