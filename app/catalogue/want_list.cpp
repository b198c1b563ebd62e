#include "app/catalogue/want_list.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>

#include "app/catalogue/statement.h"
#include "app/catalogue/title_issues.h"
#include "app/options.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/support/text/collation.h"
#include "platform/dataset/data_set/controls_disabled.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/settings/reg_ini_file.h"

namespace panelvault {
namespace {

using TNumber = std::int64_t;  // so that no step of the search overflows

std::string Number(TNumber value) { return std::to_string(value); }

// Appends the runs missing between the numbers of `numbers` from `first`
// on, counting from 0. A run that ends right before `startIssue` (when
// given) is no gap: the title begins there.
void AppendGaps(const std::vector<int>& numbers, std::size_t first, const int* startIssue, std::string& text) {
    TNumber previous = 0;
    for (std::size_t i = first; i < numbers.size(); ++i) {
        const TNumber current = numbers[i];
        const TNumber diff = current - previous;
        const bool atStart = startIssue != nullptr && current == *startIssue;
        if (diff == 2) {
            if (!atStart) text += Number(current - 1) + ", ";
        } else if (diff != 1 && diff != 0 && current != kBeyondRunIssue && !atStart) {
            text += Number(previous + 1) + "-" + Number(current - 1) + ", ";
        }
        previous = current;
    }
}

void DropTrailingSeparator(std::string& text) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0) text.resize(text.size() - 2);
}

constexpr const char* kIssueType = "Issue";
constexpr const char* kAnnualType = "Annual";
constexpr const char* kSpecialType = "Special";

// A kind's numbers of one title, in the order the gap search walks them.
std::string KindStatement(const char* type) {
    return std::string("SELECT Comic.Books, Comic.Type, Comic.IssueNo FROM Comic WHERE Comic.Books = :Books AND "
                       "Comic.Type = '") +
           type + "' ORDER BY Comic.Type DESC, Comic.IssueNo ASC";
}

// Where an issue stands in its title's order (BookIndex: issues, annuals,
// specials, each by number); a null number comes first.
using TTitleOrder = std::tuple<std::string, TNumber, std::string>;

TTitleOrder TitleOrderOf(const dataset::TDataSet& row) {
    const dataset::TField& number = row.FieldByName("IssueNo");
    return {row.FieldByName("TypeL").AsString(),
            number.IsNull() ? std::numeric_limits<TNumber>::min() : TNumber{number.AsInteger()},
            row.FieldByName("IssueNoV").AsString()};
}

// Title order compares case-insensitively, as BookIndex does; the sort
// letters are capitals, so only the number text needs it.
bool Before(const TTitleOrder& a, const TTitleOrder& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
    return vantrel::CompareLangStr(0, 0, std::get<2>(a), std::get<2>(b), true) < 0;
}

std::string Ansi(const std::string& utf8) {
    std::string ansi;
    char32_t bad = 0;
    return rtl::TryUtf8ToAnsi(utf8, ansi, bad) ? ansi : utf8;
}

}  // namespace

TMissingIssues MissingIssues(const std::vector<int>& sortedNumbers, int startIssue, int finalIssue) {
    TMissingIssues result;
    // A -1 in front is left out; on its own it counts as no issue at all.
    const std::size_t first = !sortedNumbers.empty() && sortedNumbers.front() == kBeforeRunIssue ? 1 : 0;
    AppendGaps(sortedNumbers, first, &startIssue, result.Text);

    // The tail runs from the highest number within the run.
    std::size_t end = sortedNumbers.size();
    while (end > first && sortedNumbers[end - 1] == kBeyondRunIssue) --end;
    const TNumber highest = end > first ? sortedNumbers[end - 1] : 0;
    const TNumber final = finalIssue;
    result.FinalIssueTooLow = final != 0 && final < highest;
    if (final == highest)
        DropTrailingSeparator(result.Text);
    else if (final < highest)
        result.Text += Number(highest + 1) + "->";
    else if (final == highest + 1)
        result.Text += Number(highest + 1);
    else
        result.Text += Number(highest + 1) + "-" + Number(final);
    return result;
}

std::string MissingAnnuals(const std::vector<int>& sortedNumbers) {
    std::string text;
    AppendGaps(sortedNumbers, 0, nullptr, text);
    const TNumber highest = sortedNumbers.empty() ? 0 : sortedNumbers.back();
    return text + Number(highest + 1) + "->";
}

TOwnedNumbers ReadOwnedNumbers(vantrel::TVantrelQuery& query, const std::string& books) {
    const TStatementValues title = TStatementValues().Text("Books", IssueTitleOf(books));
    TOwnedNumbers owned;
    const auto read = [&](const char* type, std::vector<int>& numbers) {
        ForEachRow(query, KindStatement(type), title,
                   [&numbers](const dataset::TDataSet& row) { numbers.push_back(row.FieldByName("IssueNo").AsInteger()); });
    };
    read(kIssueType, owned.Issues);
    read(kAnnualType, owned.Annuals);
    bool firstRow = true;
    ForEachRow(query,
               "SELECT Comic.Type, Comic.TypeL, Comic.IssueNo, Comic.IssueNoV FROM Comic WHERE Comic.Books = :Books "
               "ORDER BY Comic.TypeL, Comic.IssueNo, Comic.IssueNoV",
               title, [&](const dataset::TDataSet& row) {
                   if (firstRow) owned.SpecialsOnly = row.FieldByName("Type").AsString() == kSpecialType;
                   firstRow = false;
               });
    return owned;
}

std::map<std::string, TOwnedNumbers> ReadAllOwnedNumbers(vantrel::TVantrelQuery& query) {
    struct TTitle {
        TOwnedNumbers Owned;
        TTitleOrder First;  // of the title's first issue in title order
        bool FirstSpecial = false;
    };
    std::map<std::string, TTitle> titles;
    // The fields are the query's, the same for every row; a title's issues
    // mostly follow each other, so the last title is kept at hand.
    const dataset::TField* books = nullptr;
    const dataset::TField* type = nullptr;
    const dataset::TField* number = nullptr;
    std::map<std::string, TTitle>::iterator last = titles.end();
    ForEachRow(query, "SELECT Comic.Books, Comic.Type, Comic.TypeL, Comic.IssueNo, Comic.IssueNoV FROM Comic", {},
               [&](const dataset::TDataSet& row) {
                   if (books == nullptr) {
                       books = &row.FieldByName("Books");
                       type = &row.FieldByName("Type");
                       number = &row.FieldByName("IssueNo");
                   }
                   const std::string name = books->AsString();
                   const std::string kind = type->AsString();
                   TTitleOrder order = TitleOrderOf(row);
                   if (last == titles.end() || last->first != name) {
                       const auto [at, added] = titles.try_emplace(name);
                       last = at;
                       if (added) {
                           last->second.First = order;
                           last->second.FirstSpecial = kind == kSpecialType;
                       }
                   }
                   TTitle& title = last->second;
                   if (kind == kIssueType)
                       title.Owned.Issues.push_back(number->AsInteger());
                   else if (kind == kAnnualType)
                       title.Owned.Annuals.push_back(number->AsInteger());
                   if (Before(order, title.First)) {
                       title.First = std::move(order);
                       title.FirstSpecial = kind == kSpecialType;
                   }
               });
    std::map<std::string, TOwnedNumbers> all;
    for (auto& [name, title] : titles) {
        std::sort(title.Owned.Issues.begin(), title.Owned.Issues.end());
        std::sort(title.Owned.Annuals.begin(), title.Owned.Annuals.end());
        title.Owned.SpecialsOnly = title.FirstSpecial;
        all.emplace_hint(all.end(), name, std::move(title.Owned));
    }
    return all;
}

const TOwnedNumbers& OwnedNumbersOf(const std::map<std::string, TOwnedNumbers>& all, const std::string& books) {
    static const TOwnedNumbers kNone;
    const auto found = all.find(IssueTitleOf(books));
    return found == all.end() ? kNone : found->second;
}

TWantTitle WantTitle(const dataset::TDataSet& titles) {
    return {titles.FieldByName("Books").AsString(), titles.FieldByName("Publisher").AsString(),
            titles.FieldByName("StartIssue").AsInteger(), titles.FieldByName("FinalIssue").AsInteger()};
}

std::vector<TWantTitle> ListedTitles(dataset::TDataSet& titles) {
    std::vector<TWantTitle> listed;
    {
        const dataset::TControlsDisabled quiet(titles);
        for (titles.First(); !titles.Eof(); titles.Next()) listed.push_back(WantTitle(titles));
        titles.First();
    }
    return listed;
}

TWantEntry MakeWantEntry(const TWantTitle& title, const TOwnedNumbers& owned) {
    TWantEntry entry{title.Books, title.Publisher, owned.SpecialsOnly, {}, {}, false};
    if (owned.SpecialsOnly) return entry;
    TMissingIssues issues = MissingIssues(owned.Issues, title.StartIssue, title.FinalIssue);
    entry.Issues = std::move(issues.Text);
    entry.FinalIssueTooLow = issues.FinalIssueTooLow;
    entry.Annuals = MissingAnnuals(owned.Annuals);
    return entry;
}

TWantMode ReadWantMode(const settings::TRegIniFile& settings) {
    return settings.ReadString(options::kWantListSection, options::kWantListType, options::kWantListGlobal) ==
                   options::kWantListGlobal
               ? TWantMode::Global
               : TWantMode::Current;
}

void WriteWantMode(settings::TRegIniFile& settings, TWantMode mode) {
    settings.WriteString(options::kWantListSection, options::kWantListType,
                         mode == TWantMode::Global ? options::kWantListGlobal : options::kWantListCurrent);
}

std::vector<std::string> WantMemoLines(const TWantEntry& entry, TWantMode mode) {
    if (entry.SpecialsOnly && mode == TWantMode::Global) return {};
    std::vector<std::string> lines{" ", entry.Books, " "};
    if (entry.SpecialsOnly) {
        lines.push_back(kSpecialsOnlyMessage);
        return lines;
    }
    for (const std::string& line : {entry.Issues, std::string(" "), std::string("Annuals:"),
                                    std::string("------------"), entry.Annuals})
        lines.push_back(line);
    return lines;
}

ui::reports::TReportLayout WantReportLayout(const settings::TRegIniFile& settings) {
    ui::reports::TReportLayout layout;
    // Values other than A4 and Letter keep the report's own paper.
    switch (settings.ReadInteger(options::kSection, options::kPaperSize, options::kDefaultPaperSize)) {
        case 0: layout.Paper = ui::reports::TPaper::A4; break;
        case 1: layout.Paper = ui::reports::TPaper::Letter; break;
        default: break;
    }
    layout.FontFace =
        settings.ReadString(options::kSection, options::kFontNameR, options::kDefaultReportFontName).toStdString();
    layout.Title = "Missing Issues";
    layout.Columns = {{"Title", "[ReportBookField]", 3}, {"Publisher", "[ReportPublisherField]", 1}};
    layout.RowBlock = {{"Issues", "[ReportIssueField]"}, {"Annuals", "[ReportAnnualField]"}};
    layout.Footer = {"Page @PageNo of @PageCount", "Generated by Panelvault on @Date"};
    return layout;
}

ui::reports::TReportRows WantReportRows(const std::vector<TWantEntry>& entries) {
    std::vector<const TWantEntry*> listed;
    for (const TWantEntry& entry : entries)
        if (!entry.SpecialsOnly) listed.push_back(&entry);
    std::stable_sort(listed.begin(), listed.end(), [](const TWantEntry* a, const TWantEntry* b) {
        return vantrel::CompareLangStr(0, 0, Ansi(a->Books), Ansi(b->Books), true) < 0;
    });
    ui::reports::TReportRows rows;
    rows.Fields = {"ReportBookField", "ReportIssueField", "ReportAnnualField", "ReportPublisherField"};
    for (const TWantEntry* entry : listed)
        rows.Values.push_back({entry->Books, entry->Issues, entry->Annuals, entry->Publisher});
    return rows;
}

}  // namespace panelvault
