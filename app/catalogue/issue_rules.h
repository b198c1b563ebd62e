#pragma once
// The rules of one issue record in comic.dat besides its number (see
// issue_number.h): a new issue's defaults taken from its title, its tie to
// the current title on every post, and how its money values are shown.
//
// `titles` is books.dat positioned on the current title; `issues` is
// comic.dat with the issue being inserted or edited.
namespace dataset {
class TDataSet;
}

namespace panelvault {

// An issue can be added only under a current title: `titles` open and on
// a record.
bool HasCurrentTitle(const dataset::TDataSet& titles);

// Fills the issue being inserted: Books, Volume, Publisher, Imprint and
// the cover price (CurrentCover) from the title, a null title value leaving
// the issue's null; Printing 1, Pages 22, Qty 1, not autographed, Index 0.
void FillNewIssue(const dataset::TDataSet& titles, dataset::TDataSet& issues);

// On every post: the issue belongs to the current title (its Books as the
// issues table stores it) and its Index is 0. Without a current title (the
// last one deleted, none left by the publisher filter) it raises
// EDatabaseError with kNoTitleForIssue: an issue of no title would be in no
// node of the title list, for ever.
void TieIssueToTitle(const dataset::TDataSet& titles, dataset::TDataSet& issues);

inline constexpr const char* kNoTitleForIssue = "This issue has no title. Add or choose a title first.";

// The money fields (cover price, guide value, estimated worth, purchase
// price, high and low value) show two decimals; the stored value is
// unchanged and an edit shows it whole. Called once the table is open.
void ShowMoneyWithTwoDecimals(dataset::TDataSet& issues);

}  // namespace panelvault
