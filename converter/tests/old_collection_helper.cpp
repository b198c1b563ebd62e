#include "old_collection.h"

#include <fstream>

namespace paradox_fixture {

namespace {

Cell Text(const std::string& text) { return text.empty() ? Cell{} : Cell{text}; }

}  // namespace

Table OldIssuesTable(const std::vector<OldIssue>& issues) {
    Table table;
    table.keyed = true;
    table.columns = {{"ID", Kind::AutoInc},      {"Books", Kind::Alpha, 50},    {"IssueNo", Kind::Number},
                     {"Type", Kind::Alpha, 50},  {"Title", Kind::Alpha, 60},    {"CoverPrice", Kind::Money},
                     {"Autographed", Kind::Logical}, {"PurchDate", Kind::Date}, {"Qty", Kind::Short},
                     {"Synopsis", Kind::Memo, 30}};
    std::int64_t id = 1;
    for (const OldIssue& issue : issues) {
        table.rows.push_back({id, Text(issue.books), issue.issueNo ? Cell{*issue.issueNo} : Cell{}, Text(issue.type),
                              Text(issue.title), 2.99, id % 2 == 0, std::int64_t{730120} + id, std::int64_t{1},
                              Text(issue.synopsis)});
        ++id;
    }
    return table;
}

Table OldTitlesTable(const std::vector<OldTitle>& titles) {
    Table table;
    table.keyed = true;
    table.columns = {{"ID", Kind::AutoInc},        {"Books", Kind::Alpha, 100}, {"Publisher", Kind::Alpha, 50},
                     {"Volume", Kind::Short},      {"Current", Kind::Logical},  {"CurrentCover", Kind::Money},
                     {"Comments", Kind::Memo, 20}};
    std::int64_t id = 1;
    for (const OldTitle& title : titles)
        table.rows.push_back({id++, Text(title.books), Text(title.publisher), std::int64_t{title.volume}, true, 3.5,
                              Text(title.comments)});
    return table;
}

Table OldTradesTable(const std::vector<OldTrade>& trades) {
    Table table;
    table.columns = {{"IDNo", Kind::AutoInc}, {"Title", Kind::Alpha, 100}, {"Publisher", Kind::Alpha, 50},
                     {"Cover", Kind::Money}, {"Pages", Kind::Long}};
    for (const OldTrade& trade : trades)
        table.rows.push_back({trade.id, Text(trade.title), Text(trade.publisher), trade.cover, std::int64_t{160}});
    return table;
}

void WriteOldCollection(const std::string& dataDir, const std::vector<OldIssue>& issues,
                        const std::vector<OldTitle>& titles, const std::vector<OldTrade>& trades) {
    WriteTable(dataDir, "Comic", OldIssuesTable(issues));
    WriteTable(dataDir, "Books", OldTitlesTable(titles));
    WriteTable(dataDir, "Graphic Novels", OldTradesTable(trades));
    for (const char* index : {"comic.px", "BOOKS.PX", "Graphic Novels.px", "COMIC.XG0", "Comic.yg1"})
        std::ofstream(dataDir + "/" + index, std::ios::binary) << "index";
}

}  // namespace paradox_fixture
