#include "app/price_guide.h"

#include <QStringDecoder>

#include <algorithm>
#include <vector>

#include "app/html_tag_tree.h"
#include "app/options.h"
#include "platform/rtl/ansi_text.h"

namespace panelvault::price_guide {
namespace {

constexpr const char* kSearchPath = "/pg_srch_db.cfm";
constexpr const char* kMenuPath = "/pg_srch_menu.cfm?pgtype=cb&comm=comics";

bool FormSafe(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

// The value of `key` in the query of a link's address, bytes as encoded
// there ("+" and "%xx" decoded); nothing when the key is missing.
std::optional<QByteArray> QueryValue(const QString& address, const QString& key) {
    const qsizetype query = address.indexOf('?');
    if (query < 0) return std::nullopt;
    QString rest = address.mid(query + 1);
    rest = rest.left(rest.indexOf('#') < 0 ? rest.size() : rest.indexOf('#'));
    for (const QString& pair : rest.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0 || pair.left(equals) != key) continue;
        QByteArray value = pair.mid(equals + 1).toUtf8();
        value.replace('+', ' ');
        return QByteArray::fromPercentEncoding(value);
    }
    return std::nullopt;
}

bool PriceCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '$' || u == '.' ||
           u == '#';
}

// Where a text occurs in the page's text, found once for the whole page:
// whether an element's text holds it is then a look-up, however deeply the
// elements nest. Overlapping occurrences count; the search (Knuth-Morris-
// Pratt) is linear, whatever the page.
class TOccurrences {
public:
    TOccurrences(QStringView text, QStringView needle) : size_(needle.size()) {
        if (needle.isEmpty()) return;
        std::vector<qsizetype> border(static_cast<std::size_t>(needle.size()), 0);
        for (qsizetype i = 1, k = 0; i < needle.size(); ++i) {
            while (k > 0 && needle[i] != needle[k]) k = border[static_cast<std::size_t>(k - 1)];
            if (needle[i] == needle[k]) ++k;
            border[static_cast<std::size_t>(i)] = k;
        }
        for (qsizetype i = 0, k = 0; i < text.size(); ++i) {
            while (k > 0 && text[i] != needle[k]) k = border[static_cast<std::size_t>(k - 1)];
            if (text[i] == needle[k]) ++k;
            if (k == needle.size()) {
                starts_.push_back(i - k + 1);
                k = border[static_cast<std::size_t>(k - 1)];
            }
        }
    }

    // Whether the text of `element` holds it (an empty text is in every one).
    bool In(const TTagNode& element) const {
        if (size_ == 0) return true;
        const auto first = std::lower_bound(starts_.begin(), starts_.end(), element.TextStart);
        return first != starts_.end() && *first + size_ <= element.TextEnd;
    }

private:
    qsizetype size_;
    std::vector<qsizetype> starts_;
};

// The price characters of the page's text, kept once: an element's price
// text is a stretch of them.
class TPriceText {
public:
    explicit TPriceText(QStringView text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!PriceCharacter(text[i])) continue;
            kept_.append(text[i]);
            at_.push_back(i);
        }
    }

    QString Of(const TTagNode& element) const {
        const auto first = std::lower_bound(at_.begin(), at_.end(), element.TextStart);
        const auto last = std::lower_bound(first, at_.end(), element.TextEnd);
        return kept_.mid(first - at_.begin(), std::min<qsizetype>(last - first, kMaxLineLength));
    }

private:
    QString kept_;
    std::vector<qsizetype> at_;  // where each kept character stands in the text
};

bool HoldsControlCharacter(const QByteArray& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

QUrl TSite::SearchUrl() const {
    QUrl url = Origin;
    url.setPath(kSearchPath);
    url.setQuery(QStringLiteral("pgtype=cb&skip_count=0&portfolioID="));
    return url;
}

QByteArray TSite::MenuAddress() const { return Origin.toString(QUrl::FullyEncoded).toUtf8() + kMenuPath; }

QUrl TSite::PageUrl(int page, const QByteArray& title) const {
    QUrl url = Origin;
    url.setPath(kSearchPath);
    // The title is put in encoded; nothing the site sent reaches the
    // request unescaped.
    url.setQuery("pgtype=cb&skip_count=100&pagenum=" + QString::number(page) + "&title=" +
                     QString::fromLatin1(title.toPercentEncoding()) + "&records=100&thumbnails=N",
                 QUrl::StrictMode);
    return url;
}

std::optional<TSite> ReadSite(const settings::TRegIniFile& ini) {
    const QString text = ini.ReadString(options::kSection, kSiteIdent, QString()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const bool originOnly = url.isValid() && !url.host().isEmpty() && (url.path().isEmpty() || url.path() == "/") &&
                            !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
    if (!originOnly || (url.scheme() != "http" && url.scheme() != "https")) return std::nullopt;
    TSite site;
    site.Origin = url.adjusted(QUrl::RemovePath);
    site.Name = ReadSiteName(ini);
    return site;
}

QString ReadSiteName(const settings::TRegIniFile& ini) {
    return ini.ReadString(options::kSection, kNameIdent, kDefaultName);
}

QString StripArticle(const QString& title) {
    if (title.endsWith(", The")) return title.left(title.size() - 5);
    if (title.endsWith(", A")) return title.left(title.size() - 3);
    if (title.startsWith("The ")) return title.mid(4);
    if (title.startsWith("A ")) return title.mid(2);
    return title;
}

QString FilterPriceText(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        if (PriceCharacter(c)) kept.append(c);
    }
    return kept;
}

QByteArray SearchFormBody(const std::string& title) {
    std::string stored;
    char32_t bad = 0;
    // A field's text always converts back; text from elsewhere that does not
    // is sent as its UTF-8 bytes.
    if (!rtl::TryUtf8ToAnsi(title, stored, bad)) stored = title;
    QByteArray encoded;
    for (const char c : stored) {
        if (FormSafe(c)) {
            encoded += c;
        } else if (c == ' ') {
            encoded += '+';
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return "title=" + encoded + "&issue=&records=100&thumbnails=N&forsale=No" + "&company=&artist=&writer=&character=" +
           "&Submit=Begin+Search";
}

QString PageText(const QByteArray& response) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(response);
    if (utf8.hasError()) text = QString::fromStdString(rtl::AnsiToUtf8(response.toStdString()));
    text.remove('\r');
    text.remove('\n');
    return text.toLower();
}

TPageResult ParseData(const QString& pageText, const QString& title, int page) {
    TPageResult result;
    const TTagTree tree = ParseTagTree(pageText);
    const TOccurrences key(tree.Text, StripArticle(title).toLower());
    const TOccurrences dollar(tree.Text, u"$");
    const TOccurrences nextPage(tree.Text, u"next page ...");
    std::optional<TPriceText> prices;  // made for the first price found
    const QString nextLink = "&pagenum=" + QString::number(page + 1);
    bool announced = false;
    std::optional<QByteArray> nextTitle;
    for (const TTagNode& node : tree.Elements) {
        if (node.Tag == "b" && key.In(node)) result.Lines.append(tree.TextOf(node).left(kMaxLineLength).toString());
        if (node.Tag == "font" && dollar.In(node)) {
            if (!prices) prices.emplace(tree.Text);
            result.Lines.append(prices->Of(node));
        }
        if (node.Tag == "font" && nextPage.In(node)) announced = true;
        if (node.Tag == "a" && !nextTitle) {
            const QString address = node.Attributes.value("href");
            const qsizetype at = address.indexOf(nextLink);
            // "&pagenum=2" is not the link to page 21.
            const bool linksNext =
                at >= 0 && (at + nextLink.size() == address.size() || !address.at(at + nextLink.size()).isDigit());
            if (linksNext) nextTitle = QueryValue(address, "title");
        }
    }
    if (announced && nextTitle && !HoldsControlCharacter(*nextTitle)) {
        result.NextPage = page + 1;
        result.NextTitle = *nextTitle;
    }
    return result;
}

}  // namespace panelvault::price_guide
