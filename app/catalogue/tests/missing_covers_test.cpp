// The issues without a cover file over a real collection: only those, by
// title, type and number, with the grid's three columns; none when every
// issue has one; a collection whose issues table cannot open is an error
// with the query left closed.
#include "app/catalogue/missing_covers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/storage/cursor/data_cursor.h"

namespace panelvault {
namespace {

class MissingCoversTest : public ComicDataTest {
protected:
    struct TIssue {
        const char* Books;
        const char* Type;
        int IssueNo;
        const char* Cover;
    };
    void AddIssues(const std::vector<TIssue>& issues) {
        auto table = OpenTable("comic.dat", "");
        for (const TIssue& issue : issues)
            AddRecord(*table, {{"Books", issue.Books},
                               {"Type", issue.Type},
                               {"IssueNo", std::to_string(issue.IssueNo)},
                               {"IssueNoV", std::to_string(issue.IssueNo)},
                               {"CoverImage", issue.Cover}});
        table->Close();
    }

    // "Title Type No." of each row listed.
    std::vector<std::string> Listed() {
        std::vector<int> progress;
        OpenMissingCovers(*query_, [&progress](int percent) { progress.push_back(percent); });
        EXPECT_FALSE(query_->OnQueryProgress);
        return RowTexts(*query_, {"Title", "Type", "No."});
    }
};

TEST_F(MissingCoversTest, IssuesWithoutCoverComeByTitleTypeAndNumber) {
    AddIssues({{"Beta", "Issue", 2, ""},
               {"Alpha", "Issue", 10, ""},
               {"Alpha", "Issue", 1, "/covers/a1.jpg"},
               {"Alpha", "Annual", 3, ""},
               {"Alpha", "Issue", 9, ""}});
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha Annual 3", "Alpha Issue 9", "Alpha Issue 10", "Beta Issue 2"}));
    EXPECT_TRUE(query_->Active()) << "left open for the grid";
}

TEST_F(MissingCoversTest, TwoOfThreeWithoutCoverGiveTwoRowsAndAllCoveredNone) {
    AddIssues({{"Alpha", "Issue", 1, ""}, {"Alpha", "Issue", 2, "/c/2.jpg"}, {"Alpha", "Issue", 3, ""}});
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha Issue 1", "Alpha Issue 3"}));
    query_->Close();
    auto table = OpenTable("comic.dat", "");
    for (table->First(); !table->Eof(); table->Next()) {
        table->Edit();
        table->FieldByName("CoverImage").SetAsString("/c/x.jpg");
        table->Post();
    }
    table->Close();
    EXPECT_EQ(Listed(), std::vector<std::string>{});
}

TEST_F(MissingCoversTest, IssuesTableThatCannotOpenIsAnErrorWithTheQueryClosed) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir()))
        if (entry.path().stem() == "comic") std::filesystem::remove(entry.path());
    EXPECT_THROW(OpenMissingCovers(*query_, [](int) {}), rtl::Exception);
    EXPECT_FALSE(query_->Active());
    EXPECT_FALSE(query_->OnQueryProgress);
}

}  // namespace
}  // namespace panelvault
