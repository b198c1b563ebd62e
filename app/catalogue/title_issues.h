#pragma once
// A title and its issues. comic.dat ties each issue to its title by the
// title's name alone (`Books`), so deleting a title, carrying its rename
// into its issues and counting them are statements on that name; the
// story-arc total is one on the arc's name.
//
// Names are compared as the tables store them: the engine cuts a text to
// its field's length and drops its trailing blanks, and comic.dat holds 50
// characters of a title's name where books.dat holds 250. So a name
// (typed, or imported longer than 50 characters) is compared in its stored
// form (IssueTitleOf), never as given. Every name is a bound value (see
// statement.h).
//
// A function of this file takes the query component it runs its statements
// through and leaves it closed and without text.
#include <optional>
#include <string>
#include <vector>

namespace dataset {
class TDataSet;
}
namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

// Characters of the names as the schema holds them.
inline constexpr int kTitleLength = 250;      // books.dat Books
inline constexpr int kIssueTitleLength = 50;  // comic.dat Books
inline constexpr int kPublisherLength = 50;   // books.dat and comic.dat Publisher
inline constexpr int kArcLength = 250;        // comic.dat Crossover

// `text` (UTF-8) as a string field of `length` characters stores it: cut
// to that many characters, then without trailing blanks.
std::string StoredText(const std::string& text, int length);
// The name the issues of the title `books` are stored under.
std::string IssueTitleOf(const std::string& books);

// The number of titles in books.dat named `books`.
int CountTitles(vantrel::TVantrelQuery& query, const std::string& books);

// The titles whose issues are stored under the name a title named `books`
// gives its issues ("Saga " and "Saga"; names alike in their first 50
// characters), but for the title of ID `self`: their names in books.dat.
std::vector<std::string> TitlesStoredAs(vantrel::TVantrelQuery& query, const std::string& books,
                                        std::optional<int> self = std::nullopt);
// Refuses (rtl::Exception) the name `books` for a title, the one of ID
// `self` when it has one, when another title's issues are stored under the
// same name: the two would share their issues.
void CheckIssueNameFree(vantrel::TVantrelQuery& query, const std::string& books, std::optional<int> self);

// The issues of the title `books` of `volume` (null for a title without
// one). Issues are tied to their title by name only, so the volume narrows
// the choice only when another title's issues have the same stored name:
// one of two such titles never takes the other's issues.
int CountTitleIssues(vantrel::TVantrelQuery& query, const std::string& books, std::optional<int> volume);
// Deletes those issues; returns how many.
int DeleteTitleIssues(vantrel::TVantrelQuery& query, const std::string& books, std::optional<int> volume);

// The fields of a title that its issues carry too.
struct TTitleValues {
    std::string Books;
    std::string Publisher;
    std::optional<int> Volume;  // null for a title without one
};
// The current record of `titles` (books.dat).
TTitleValues TitleValues(const dataset::TDataSet& titles);

// Deletes the current title of `titles` (books.dat) and its issues, the
// issues first; returns the number of issues deleted.
int DeleteTitle(vantrel::TVantrelQuery& query, dataset::TDataSet& titles);

// A title's rename as its issues take it: the names and the volume the
// title had, and what changed besides the name (unset: unchanged).
struct TTitleRename {
    std::string OldBooks;
    std::string NewBooks;
    std::optional<int> OldVolume;  // null for a title without one
    std::optional<std::string> NewPublisher;
    std::optional<int> NewVolume;
};
// What a title dialog's change from `before` to `after` carries into the
// issues; none when the name is unchanged (a publisher or a volume alone
// stays the title's). A title without a volume compares as volume 0 and
// gives its issues volume 1.
std::optional<TTitleRename> RenameBetween(const TTitleValues& before, const TTitleValues& after);

// Carries a rename into comic.dat, after the title's own record holds the
// new name: the issues of the old name take the new one, then the changed
// publisher and volume. When another title has the old or the new name,
// only the issues of the renamed title's old volume are touched, so a
// same-named title keeps its issues as they are. Returns the number of
// issues renamed.
int RenameTitleIssues(vantrel::TVantrelQuery& query, const TTitleRename& rename);

// Sets CrossTot to `total` in every issue (of any title) whose Crossover
// is `crossover`. Returns the number of issues changed.
int UpdateArcTotal(vantrel::TVantrelQuery& query, const std::string& crossover, int total);

}  // namespace panelvault
