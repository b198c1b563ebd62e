/*
 * Checks the path helpers for removing and forcing a file extension, adding a trailing separator,
 * telling whether a path holds a directory part, and taking a file's base name. Extensions are
 * sought only in the last path component, and some helpers trim surrounding spaces first.
 */
#include "engine/support/files/path_utils.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct PathCase {
    const char* in;
    const char* out;
};

TEST(PathUtils, RemoveFileExt) {
    const PathCase cases[] = {
        {"books.dat", "books"},
        {"data.d/books", "data.d/books"},  // the only dot is in the directory
        {"data.d/books.dat", "data.d/books"},
        {"a.b.c", "a.b"},
        {"books", "books"},
        {".DAT", ""},
    };
    // Only a dot after the last separator starts an extension. A name that is nothing but an
    // extension becomes empty.
    for (const PathCase& c : cases) EXPECT_EQ(RemoveFileExt(c.in), c.out) << c.in;
}

TEST(PathUtils, ForceFileExt) {
    const PathCase cases[] = {
        {" books ", "books.DAT"},
        {"books.dat", "books.dat"},
        {"books.idx", "books.DAT"},
        {"dir.x/books", "dir.x/books.DAT"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(ForceFileExt(c.in, ".DAT"), c.out) << c.in;
}

TEST(PathUtils, TrailingSeparatorQualificationAndBaseName) {
    // The empty path stays empty rather than becoming the root, and an existing separator is not
    // doubled.
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("data"), "data/");
    EXPECT_EQ(AddTrailingBackslash(" data/ "), "data/");
    // A path with a separator counts as qualified, and so does the empty one; a bare file name
    // does not.
    EXPECT_TRUE(IsPathQualified(""));
    EXPECT_TRUE(IsPathQualified("data/books.dat"));
    EXPECT_TRUE(IsPathQualified("/books"));
    EXPECT_FALSE(IsPathQualified("books.dat"));
    EXPECT_EQ(FileBaseName("/home/u/data/books.dat"), "books");
    EXPECT_EQ(FileBaseName("books"), "books");
    EXPECT_EQ(FileBaseName("dir/.DAT"), "");
}

}  // namespace
}  // namespace vantrel
