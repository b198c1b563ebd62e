#include "app/catalogue/gallery_page.h"

#include <QString>
#include <QUrl>

#include <cstring>
#include <system_error>

#include "app/catalogue/statement.h"
#include "app/catalogue/title_issues.h"
#include "app/file_store.h"
#include "platform/os/replace_contents.h"
#include "platform/dataset/data_set/controls_disabled.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"

namespace panelvault {
namespace {

std::string Escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped().toStdString(); }

// The file URL of a path, percent-encoded, then escaped for the attribute.
std::string PictureSource(const std::string& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)).toHtmlEscaped().toStdString();
}

[[noreturn]] void CannotCreate(const std::filesystem::path& path, int error) {
    throw rtl::Exception("Cannot create file \"" + path.string() + "\". " + std::system_category().message(error));
}

std::string Text(const dataset::TDataSet& row, const char* field) { return row.FieldByName(field).AsString(); }

}  // namespace

TGalleryPage::TGalleryPage(int clientWidth) : columns_(clientWidth >= kGalleryFourColumnWidth ? 4 : 3) {
    lines_.emplace_back("<html><head><title>Temp Gallery File</title></head>");
    lines_.emplace_back("<body><table border=\"0\" width=\"100%\"><tr>");
}

void TGalleryPage::Add(const TGalleryCell& cell) {
    const char* width = columns_ == 4 ? "25%" : "33%";
    lines_.push_back(std::string("<td width=\"") + width + "\" valign=\"top\">");
    lines_.emplace_back("<p align=\"center\"><font face=\"Arial\" size=\"2\">");
    lines_.push_back("<img border=\"1\" src=\"" + PictureSource(cell.Picture) +
                     "\" hspace=\"5\" vspace=\"5\" width=\"200\" height=\"305\"><br>");
    lines_.push_back("<font face=\"Arial\" size=\"2\">" + Escaped(cell.FirstLine) + "</font><br>" +
                     Escaped(cell.SecondLine) + "</font></font><p></td>");
    if (++cells_ % columns_ == 0) lines_.emplace_back("</tr><tr>");
}

std::vector<std::string> TGalleryPage::Lines() const {
    std::vector<std::string> lines = lines_;
    lines.emplace_back("</tr></table></p></center></body></html>");
    return lines;
}

std::string TGalleryPage::Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
}

std::string GalleryPicture(const std::string& cover, const std::string& fallback, const std::string& placeholder) {
    if (!cover.empty()) return cover;
    if (!fallback.empty()) return fallback;
    return placeholder;
}

TGalleryCell TitleIssueCell(const dataset::TDataSet& row, const std::string& defaultThumb,
                            const std::string& placeholder) {
    return {GalleryPicture(Text(row, "CoverImage"), defaultThumb, placeholder),
            Text(row, "Type") + " #" + Text(row, "IssueNoV"), Text(row, "Title")};
}

TGalleryCell SearchResultCell(const dataset::TDataSet& row, const std::string& placeholder) {
    const std::string type = Text(row, "Type");
    std::string first = Text(row, "Books");
    if (type != "Issue") first += " " + type;
    first += " #" + Text(row, "IssueNoV");
    return {GalleryPicture(Text(row, "CoverImage"), Text(row, "DefaultThumb"), placeholder), first,
            Text(row, "Title")};
}

TGalleryCell TradeCell(const dataset::TDataSet& row, const std::string& placeholder) {
    return {GalleryPicture(Text(row, "CoverImage"), {}, placeholder), Text(row, "Title"),
            Text(row, "Publisher") + ", " + Text(row, "Date")};
}

void ForEachTitleGalleryIssue(vantrel::TVantrelQuery& query, const std::string& books,
                              const std::function<void(const dataset::TDataSet& row)>& row) {
    // comic.dat keeps the first 50 characters of a title's name.
    ForEachRow(query, kTitleGallerySql, TStatementValues().Text("Books", IssueTitleOf(books)), row);
}

void ForEachGalleryRecord(dataset::TDataSet* records, const std::function<void(const dataset::TDataSet& row)>& row) {
    if (records == nullptr || !records->Active()) dataset::DataSetClosedError();
    const dataset::TControlsDisabled quiet(*records);
    for (records->First(); !records->Eof(); records->Next()) row(*records);
}

void WriteGalleryFiles(const std::filesystem::path& programDir, const std::string& pageText) {
    const std::filesystem::path placeholder = programDir / kNoImageFile;
    if (const int error = ExtractStoredFile(kNoImageFile, placeholder.string()); error != 0)
        CannotCreate(placeholder, error);
    const std::filesystem::path page = programDir / kGalleryPageFile;
    if (const int error = os::ReplaceContents(page.string(), pageText); error != 0) CannotCreate(page, error);
}

void RemoveGalleryFiles(const std::filesystem::path& programDir) {
    std::error_code ignored;
    std::filesystem::remove(programDir / kGalleryPageFile, ignored);
    std::filesystem::remove(programDir / kNoImageFile, ignored);
}

}  // namespace panelvault
