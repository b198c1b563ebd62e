#pragma once
// The fixed file names of a collection, for the programs that bring in,
// look for or replace whole collections.
#include <array>

namespace panelvault {

// The three old-format (Paradox) tables with their memo and index files,
// in the order the converter deletes them.
inline constexpr std::array<const char*, 21> kOldFormatFiles = {
    "Comic.DB",          "Comic.MB",          "Comic.PX",           "Comic.XG0",          "Comic.YG0",
    "Comic.XG1",         "Comic.YG1",         "Books.DB",           "Books.MB",           "Books.PX",
    "Books.XG0",         "Books.YG0",         "Books.XG1",          "Books.YG1",          "Graphic Novels.DB",
    "Graphic Novels.MB", "Graphic Novels.PX", "Graphic Novels.XG0", "Graphic Novels.YG0", "Graphic Novels.XG1",
    "Graphic Novels.YG1"};
// The current tables' files.
inline constexpr std::array<const char*, 8> kCurrentFiles = {"trades.IDX", "trades.dat", "comic.IDX", "comic.dat",
                                                             "comic.BLB",  "books.IDX",  "books.dat", "books.BLB"};

}  // namespace panelvault
