#pragma once
// Adding a numbered run of issues of one title in one step: every issue of
// the range gets the same type, creators, arc, prices, condition and
// printing, a running part number inside its story arc, its cover file when
// one matches the directory and file mask, and the valuation of its
// condition.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dataset {
class TDataSet;
}

namespace panelvault {

// The title the issues belong to (its books.dat record).
struct TRangeTitle {
    std::string Books;
    std::string Publisher;
    std::optional<int> Volume;
    std::optional<std::string> Imprint;
};

// The creator and arc fields a range sets, in the window's order: writer,
// pencils, inks, arc, cover art, colors, letters, assistant editor, editor.
inline constexpr std::array<const char*, 9> kRangeTextFields = {
    "WrittenBy", "PencilsBy", "InksBy", "Crossover", "CoverArtists", "ColorsBy", "LettersBy", "AsstEditor", "EditsBy"};

// The condition stored and valued when none is chosen.
inline constexpr const char* kRangeDefaultCondition = "Near Mint (NM)";

struct TIssueRange {
    int Start = 0;
    int End = 0;  // inclusive; below Start adds nothing
    std::string Type;  // "Issue", "Annual" or "Special"
    std::array<std::string, 9> Texts;  // of kRangeTextFields
    // Parts of the arc: both given numbers the issues from StartPart up to
    // EndPart; later issues of the range get no part.
    std::optional<int> StartPart;
    std::optional<int> EndPart;
    std::optional<int> TotalParts;
    double CoverPrice = 0;
    double PurchasePrice = 0;
    double Worth = 0;
    std::string PriceGuide;  // empty: none chosen, left empty
    std::string Condition;   // empty: kRangeDefaultCondition
    std::optional<int> Printing;
    std::optional<int> Pages;
    std::string CoverDirectory;
    std::string CoverMask;
};

// The cover picture of issue `number`: `directory`/`mask``number`.jpg, found
// ignoring the letter case of the name; empty when no such file exists.
std::string RangeCoverFile(const std::string& directory, const std::string& mask, int number);

// How many issues the range adds: End - Start + 1, 0 when End < Start.
std::int64_t RangeIssueCount(const TIssueRange& range);

// A range of more issues than this is asked about first: a typo in its end
// ("100000" for "100") would add them all.
inline constexpr std::int64_t kRangeAskAbove = 1000;
// The question for such a range: "Add 100,000 issues to 'Huge Run'?" (the
// count grouped with the format settings' thousand separator); nothing for
// a range of at most kRangeAskAbove issues.
std::optional<std::string> LargeRangeQuestion(const TIssueRange& range, const std::string& books);

// Inserts the range's issues into `comics` (open on comic.dat) and returns
// how many were posted; `progress` (may be empty) gets the per cent done
// after each. A type other than the three raises rtl::Exception. A failure
// raises with the issues posted before it kept and the failed one left
// being inserted (the caller's close drops it).
int AddIssueRange(dataset::TDataSet& comics, const TRangeTitle& title, const TIssueRange& range,
                  const std::function<void(int percent)>& progress = {});

}  // namespace panelvault
