#pragma once
// A collection for the SQL comparison: titles and their issues with the
// columns the collection program's statements read, drawn from the issue
// generator of the table comparison (same seed) and a second stream for the
// creators, prices and story arcs. Both engines get exactly these rows.
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_data.h"

namespace bench {

inline constexpr std::int32_t kTitleCount = 2000;
inline constexpr std::int32_t kIssueCount = 100000;
// Titles the per-title workloads visit: every tenth one, from this offset.
inline constexpr std::int32_t kVisitedTitles = 200;

using TText = std::optional<std::string>;  // nullopt: NULL

struct TTitleRow {
    std::string Books;
    std::string Publisher;
    std::int32_t Year = 0;
    std::int32_t Volume = 1;
    std::int32_t StartIssue = 1;
    std::int32_t FinalIssue = 0;
    double CurrentCover = 0;
    TText DefaultThumb;
};

struct TCollectionIssue {
    std::string Books;
    std::string Publisher;
    std::int32_t IssueNo = 0;
    std::string Date;
    std::string Title;
    std::string WrittenBy;
    std::string PencilsBy;
    TText InksBy;
    double CoverPrice = 0;
    double Worth = 0;
    std::string Type;
    TText Crossover;
    std::int32_t CrossNo = 0;  // with Crossover only
    std::int32_t CrossTot = 0;
    TText CoverImage;
    std::string IssueNoV;
    std::string TypeL;
    std::int32_t Volume = 1;
    std::string CoverArtists;
    TText ColorsBy;
    TText LettersBy;
    TText AsstEditor;
    TText EditsBy;
    TText Reviewer1;
    TText Reviewer2;
};

// The title names: the series names, one in 25 with a single quote in it,
// so that the statements that paste a title as a literal double it.
inline std::string TitleName(std::int32_t title) {
    return SeriesName(title) + (title % 25 == 4 ? " O'Hara" : "");
}

inline std::vector<TTitleRow> MakeTitles() {
    static const char* const kPublishers[] = {"Quellpress", "Northlight", "Halcyon House", "Brassfield",
                                              "Meridian",   "Oakwood",    "Starling & Co", "Tidewater",
                                              "Vantage",    "Ember",      "Coldharbour",   "Kestrel"};
    std::mt19937_64 random(kSeed + 11);
    std::vector<TTitleRow> titles(kTitleCount);
    for (std::int32_t t = 0; t < kTitleCount; ++t) {
        TTitleRow& row = titles[static_cast<std::size_t>(t)];
        row.Books = TitleName(t);
        row.Publisher = kPublishers[random() % std::size(kPublishers)];
        row.Year = 1960 + static_cast<std::int32_t>(random() % 60);
        row.FinalIssue = static_cast<std::int32_t>(random() % 1000);
        row.CurrentCover = static_cast<double>(99 + random() % 400) / 100;
        if (random() % 2 == 0) row.DefaultThumb = "/covers/titles/" + std::to_string(t) + ".jpg";
    }
    return titles;
}

// A creator's name out of a pool of `size` names; `role` shifts the pool so
// that the roles do not all hold the same names.
inline std::string CreatorName(std::uint64_t pick, std::uint64_t size, std::uint64_t role) {
    static const char* const kFirst[] = {"Ann", "Bill", "Carla", "Dev", "Erik", "Fran", "Gil", "Hana", "Ivo", "Jo",
                                         "Kim", "Lou", "Mara", "Ned", "Ola", "Pat", "Quin", "Rosa", "Sam", "Tove"};
    static const char* const kLast[] = {"Berg",  "Costa",   "Dunn",  "Ellis", "Frost", "Gray",   "Hale",
                                        "Ito",   "Jansen",  "Kerr",  "Lund",  "Moss",  "Nagy",   "O'Neil",
                                        "Park",  "Quist",   "Reyes", "Stone", "Torres", "Ueda", "Vance",
                                        "Wolfe", "Xiong",   "Young", "Zeller"};
    const std::uint64_t n = pick % size + role * 37;
    return std::string(kFirst[n % std::size(kFirst)]) + " " + kLast[(n / std::size(kFirst)) % std::size(kLast)];
}

inline std::vector<TCollectionIssue> MakeIssues(const std::vector<TTitleRow>& titles) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const kArcs[] = {"Secret War", "Dark Reign", "Crisis Point", "Long Night", "Blackout",
                                        "Homecoming", "Civil Unrest", "Final Hour", "Lost Worlds", "Nightfall"};
    const std::vector<TIssueRow> rows = MakeRows(kIssueCount, kSeed, kTitleCount);
    std::mt19937_64 random(kSeed + 7);
    std::vector<TCollectionIssue> issues(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TIssueRow& row = rows[i];
        TCollectionIssue& issue = issues[i];
        const auto title = static_cast<std::int32_t>(std::stoi(row.Title.substr(row.Title.rfind(' ') + 1)));
        const TTitleRow& owner = titles[static_cast<std::size_t>(title)];
        issue.Books = owner.Books;
        issue.Publisher = owner.Publisher;
        issue.Volume = owner.Volume;
        issue.IssueNo = row.IssueNo;
        issue.IssueNoV = std::to_string(row.IssueNo);
        // Three kinds in five are ordinary issues.
        const bool annual = row.Kind == 'M';
        const bool special = row.Kind == 'A';
        issue.Type = annual ? "Annual" : special ? "Special" : "Issue";
        issue.TypeL = annual ? "M" : special ? "Z" : "A";
        issue.Worth = std::round(row.Value * 100) / 100;
        issue.CoverPrice = static_cast<double>(25 + random() % 475) / 100;
        issue.Date = std::string(kMonths[random() % 12]) + " " + std::to_string(1960 + random() % 60);
        issue.Title = "Chapter " + std::to_string(random() % 5000);
        issue.WrittenBy = CreatorName(random(), 400, 0);
        issue.PencilsBy = CreatorName(random(), 450, 1);
        if (random() % 10 != 0) issue.InksBy = CreatorName(random(), 350, 2);
        issue.CoverArtists = CreatorName(random(), 300, 3);
        if (random() % 4 != 0) issue.ColorsBy = CreatorName(random(), 200, 4);
        if (random() % 4 != 0) issue.LettersBy = CreatorName(random(), 120, 5);
        if (random() % 2 == 0) issue.AsstEditor = CreatorName(random(), 60, 6);
        if (random() % 4 != 0) issue.EditsBy = CreatorName(random(), 80, 7);
        if (random() % 10 == 0) {
            issue.Crossover = std::string(kArcs[random() % std::size(kArcs)]) + " " + std::to_string(random() % 30);
            issue.CrossTot = 2 + static_cast<std::int32_t>(random() % 6);
            issue.CrossNo = 1 + static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(issue.CrossTot));
        }
        if (random() % 10 < 7) issue.CoverImage = "/covers/" + std::to_string(i) + ".jpg";
        if (random() % 20 == 0) issue.Reviewer1 = CreatorName(random(), 30, 8);
        if (random() % 50 == 0) issue.Reviewer2 = CreatorName(random(), 30, 9);
    }
    return issues;
}

// The visited title of number `k` (0 to kVisitedTitles - 1) for a workload
// whose titles start at `offset` (0 to 9).
inline const std::string& VisitedTitle(const std::vector<TTitleRow>& titles, std::int32_t offset, std::int32_t k) {
    return titles[static_cast<std::size_t>(k * (kTitleCount / kVisitedTitles) + offset)].Books;
}

}  // namespace bench
