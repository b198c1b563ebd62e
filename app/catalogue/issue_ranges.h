#pragma once
// Adding a numbered run of issues of one title in one step: every issue of
// the range gets the same type, creators, arc, prices, condition and
// printing, a running part number inside its story arc, its cover file when
// one matches the directory and file mask, and the valuation of its
// condition.
#include <array>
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

// Inserts the range's issues into `comics` (open on comic.dat) and returns
// how many were posted. A type other than the three raises rtl::Exception. A failure raises with the issues posted before it
// kept and the failed one left being inserted (the caller's close drops it).
int AddIssueRange(dataset::TDataSet& comics, const TRangeTitle& title, const TIssueRange& range);

}  // namespace panelvault
