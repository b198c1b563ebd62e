// A join reads the joined table's matching rows through its index: the
// filter each join edge puts on its target's cursor is one an index serves,
// whichever table drives the join. Without it every row of the driving
// table reads the whole joined table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/sql/statement/source_table.h"
#include "engine/sql/statement/table_join.h"
#include "engine/storage/cursor/filter.h"
#include "statement_fixture.h"

namespace vantrel {
namespace {

class JoinIndexTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTable("titles", {MakeField(1, "ID", eftInteger), MakeField(2, "Name", eftString, 20)}, {1});
        MakeTable("issues", {MakeField(1, "TitleID", eftInteger), MakeField(2, "No", eftInteger)}, {1, 2});
        for (int title = 1; title <= kTitles; ++title) {
            Run("INSERT INTO titles VALUES (" + std::to_string(title) + ", 'T" + std::to_string(title) + "')");
            for (int no = 1; no <= title; ++no)
                Run("INSERT INTO issues VALUES (" + std::to_string(title) + ", " + std::to_string(no) + ")");
        }
    }

    static constexpr int kTitles = 4;
};

TEST_F(JoinIndexTest, EveryJoinEdgeFilterIsServedByTheTargetsIndex) {
    struct TCase {
        const char* Text;
        std::int32_t Rows;
    };
    // The table with fewer rows drives: the titles, unless a condition on
    // the issues leaves fewer of them. Either table's column may stand on
    // either side of the comparison.
    const TCase cases[] = {
        {"SELECT issues.No, titles.Name FROM issues INNER JOIN titles ON issues.TitleID = titles.ID", 10},
        {"SELECT issues.No, titles.Name FROM titles INNER JOIN issues ON titles.ID = issues.TitleID", 10},
        {"SELECT issues.No, titles.Name FROM issues INNER JOIN titles ON titles.ID = issues.TitleID", 10},
        {"SELECT issues.No, titles.Name FROM issues INNER JOIN titles ON issues.TitleID = titles.ID "
         "WHERE issues.TitleID = 2", 2},
        {"SELECT issues.No, titles.Name FROM titles INNER JOIN issues ON titles.ID = issues.TitleID "
         "WHERE issues.TitleID = 3", 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(c.Text, consumed);
        TDataCursor* result = nullptr;
        statement.Execute(result);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetRecordCount(), c.Rows);
        int edges = 0;
        for (const auto& table : statement.MainQuery().Plan().SourceTables) {
            for (const auto& join : table->Joins) {
                ++edges;
                ASSERT_NE(join->Filter, nullptr) << join->Target->TableName;
                EXPECT_EQ(join->Filter->OptimizeLevel, 2) << "edge to " << join->Target->TableName;
            }
        }
        EXPECT_EQ(edges, 1);
    }
}

}  // namespace
}  // namespace vantrel
