#pragma once
// The cover galleries' page: a table of cover pictures with two caption
// lines each, written as "gallery.htm" in the program directory and shown
// by the gallery windows. Three kinds of record feed it: the issues of one
// title (a statement here), search results and trade paperbacks (data sets
// the search and trades windows walk).
//
// A caption is HTML-escaped, so a title like "Cats & Dogs <Vol 2>" shows as
// stored; a picture's src is its percent-encoded file URL, so a path holding
// a blank, '#' or '%' still names its file. The page is UTF-8.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dataset {
class TDataSet;
}
namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

inline constexpr const char* kGalleryPageFile = "gallery.htm";
// The size every cover is shown at.
inline constexpr int kGalleryCoverWidth = 200;
inline constexpr int kGalleryCoverHeight = 305;
// From this client width on a row holds four covers, below it three.
inline constexpr int kGalleryFourColumnWidth = 650;

// One cover of the page: the picture's path and the two caption lines, as
// stored (UTF-8).
struct TGalleryCell {
    std::string Picture;
    std::string FirstLine;
    std::string SecondLine;
};

// The page's lines, built cell by cell.
class TGalleryPage {
public:
    // Four columns at a client width of kGalleryFourColumnWidth or more,
    // else three.
    explicit TGalleryPage(int clientWidth);

    int Columns() const { return columns_; }
    int Cells() const { return cells_; }
    void Add(const TGalleryCell& cell);
    // The lines of the page: the cells added so far and the closing line.
    std::vector<std::string> Lines() const;
    // The lines, each ended by a line break: the file's text.
    std::string Text() const;

private:
    int columns_;
    int cells_ = 0;
    std::vector<std::string> lines_;
};

// The first non-empty path of the record's own picture, the fallback
// (the title's default thumbnail; empty when the window has none) and the
// placeholder.
std::string GalleryPicture(const std::string& cover, const std::string& fallback, const std::string& placeholder);

// The cells of the three kinds of record, read from the current record of
// `row`. `placeholder` is the full path of the placeholder picture.
// An issue of the title gallery: "<Type> #<IssueNoV>", then the story's title.
TGalleryCell TitleIssueCell(const dataset::TDataSet& row, const std::string& defaultThumb,
                            const std::string& placeholder);
// A search result: "<Books> #<IssueNoV>" for the type "Issue", else
// "<Books> <Type> #<IssueNoV>"; then the story's title. Its title's default
// thumbnail comes with the result (DefaultThumb).
TGalleryCell SearchResultCell(const dataset::TDataSet& row, const std::string& placeholder);
// A trade paperback: its title, then "<Publisher>, <Date>".
TGalleryCell TradeCell(const dataset::TDataSet& row, const std::string& placeholder);

// The title gallery's statement: the issues stored under a title (bound
// as :Books), newest type first, then by number.
inline constexpr const char* kTitleGallerySql =
    "select Books, Volume, IssueNoV, IssueNo, Title, Type, CoverImage from Comic "
    "where Books = :Books order by Type DESC, IssueNo ASC";

// Runs the title gallery's statement for the title `books` through `query`
// and calls `row` per issue; the query is left closed.
void ForEachTitleGalleryIssue(vantrel::TVantrelQuery& query, const std::string& books,
                              const std::function<void(const dataset::TDataSet& row)>& row);

// Calls `row` for every record of `records` from its first to its end,
// leaving it on its end. The walk runs with the data set's controls
// disabled: the window whose records they are follows none of them (no
// cover picture of theirs is read or reported) and catches up when they
// are enabled again. A closed data set, or none, raises the framework's
// closed-data-set error before any record.
void ForEachGalleryRecord(dataset::TDataSet* records, const std::function<void(const dataset::TDataSet& row)>& row);

// The two files a gallery keeps in the program directory while it is open.
// Writes the placeholder picture and the page; raises rtl::Exception when
// either cannot be written.
void WriteGalleryFiles(const std::filesystem::path& programDir, const std::string& pageText);
// Removes both files; missing files are no error.
void RemoveGalleryFiles(const std::filesystem::path& programDir);

}  // namespace panelvault
