#pragma once
// An old collection as the previous version kept it, made with the fixture
// writer: "Comic.DB", "Books.DB" and "Graphic Novels.DB" with their memo
// files, in a data directory. The conversion tests, the program's test and
// the benchmark build theirs from these rows.
#include <optional>
#include <string>
#include <vector>

#include "paradox_writer.h"

namespace paradox_fixture {

struct OldIssue {
    std::string books;
    std::optional<double> issueNo;  // nothing: a blank issue
    std::string type = "Issue";
    std::string title;
    std::string synopsis;  // a memo
};

struct OldTitle {
    std::string books;
    std::string publisher;
    int volume = 1;
    std::string comments;  // a memo
};

struct OldTrade {
    std::int64_t id = 0;
    std::string title;
    std::string publisher;
    double cover = 0;
};

Table OldIssuesTable(const std::vector<OldIssue>& issues);
Table OldTitlesTable(const std::vector<OldTitle>& titles);
Table OldTradesTable(const std::vector<OldTrade>& trades);

// Writes the three tables into `dataDir`, with an empty primary index file
// beside each ("comic.px", "BOOKS.PX" and "Graphic Novels.px", in mixed
// case, as copies from other systems come), and the secondary index files
// "COMIC.XG0" and "Comic.yg1".
void WriteOldCollection(const std::string& dataDir, const std::vector<OldIssue>& issues,
                        const std::vector<OldTitle>& titles, const std::vector<OldTrade>& trades);

}  // namespace paradox_fixture
