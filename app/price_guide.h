#pragma once
// The price-guide lookup without its window: the guide's address and name
// from the settings, the search form's body and the addresses of its result
// pages, and the reading of one result page (the matching titles, the
// prices, and whether and how a further page is announced). The window
// (TFormUpdate) does the HTTP and shows what these give; nothing here
// touches the tables.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>

#include "platform/settings/reg_ini_file.h"

namespace panelvault::price_guide {

// Options\PriceGuideSite: "scheme://host[:port]", empty by default (no
// guide is named); Options\PriceGuideName: the name shown in the source
// box and the failure message.
inline const QString kSiteIdent = QStringLiteral("PriceGuideSite");
inline const QString kNameIdent = QStringLiteral("PriceGuideName");
inline const QString kDefaultName = QStringLiteral("Price Guide");

// A walk reads at most this many pages after the first, and this much of
// each response; a request follows at most this many redirects.
inline constexpr int kMaxFurtherPages = 50;
inline constexpr qint64 kMaxResponseBytes = 8 * 1024 * 1024;
inline constexpr int kMaxRedirects = 5;
// A result line holds at most this many characters of its element's text:
// a broken page can nest one long text in many elements.
inline constexpr qsizetype kMaxLineLength = 1000;

// The HTTP client's fixed request headers.
inline constexpr const char* kUserAgent = "Mozilla/3.0 (compatible)";
inline constexpr const char* kAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

struct TSite {
    QUrl Origin;  // scheme, host and port only
    QString Name;

    // SITE + "/pg_srch_db.cfm?pgtype=cb&skip_count=0&portfolioID=": where
    // the search form is posted.
    QUrl SearchUrl() const;
    // The From and Referer headers: the guide's search menu.
    QByteArray MenuAddress() const;
    // Result page `page` of the title parameter `title` (bytes as the site
    // gave them, encoded here).
    QUrl PageUrl(int page, const QByteArray& title) const;
};

// The configured guide; nothing when the address is empty or not of the
// form scheme://host[:port] with scheme http or https.
std::optional<TSite> ReadSite(const settings::TRegIniFile& ini);
// The name shown for the guide, also when no address is set.
QString ReadSiteName(const settings::TRegIniFile& ini);

// The title without its article: ", The" or ", A" at the end, else "The "
// or "A " at the start.
QString StripArticle(const QString& title);
// Only the characters 0-9, A-Z, a-z, "$", "." and "#", in their order.
QString FilterPriceText(const QString& text);

// The body of the search form for `title` (UTF-8 text of a stored title):
// the title as its stored single-byte text, form-encoded.
QByteArray SearchFormBody(const std::string& title);

// The response bytes as the page text the parser reads: its lines joined
// without line breaks, lower-cased. UTF-8 when the bytes are valid UTF-8,
// else Windows-1252.
QString PageText(const QByteArray& response);

struct TPageResult {
    QStringList Lines;  // for the results list, in document order
    // The further page, when the page announces one and links to it with a
    // usable title value.
    std::optional<int> NextPage;
    QByteArray NextTitle;  // decoded bytes
};

// Reads one result page (the text from PageText) for the lookup of `title`
// on page `page`: "b" elements whose text holds the title's key and "font"
// elements with a "$" in their text (filtered). A further page is announced
// by a "font" holding "next page ..." and found through an "a" whose
// address holds "&pagenum=<page + 1>"; its "title" query value, decoded,
// must hold no control character.
TPageResult ParseData(const QString& pageText, const QString& title, int page);

}  // namespace panelvault::price_guide
