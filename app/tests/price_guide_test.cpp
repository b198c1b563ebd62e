// The price-guide lookup without its window: the title's key, the price
// filter, the form body, the settings and the reading of result pages.
#include <gtest/gtest.h>

#include "app/html_tag_tree.h"
#include "app/options.h"
#include "app/price_guide.h"
#include "platform/settings/settings_store.h"

namespace panelvault::price_guide {
namespace {

// The key drops a trailing ", The" or ", A", or a leading "The " or "A ", so "Flash, The" and "The
// Flash" both give "Flash". "Theatre" keeps its first letters because the article must be a whole
// word. An empty title gives an empty key.
TEST(PriceGuideTest, StripArticleAndFilterPriceText) {
    struct TCase {
        const char* Title;
        const char* Key;
    };
    for (const TCase& c : {TCase{"Flash, The", "Flash"}, TCase{"Thing, A", "Thing"}, TCase{"The Flash", "Flash"},
                           TCase{"A Thing", "Thing"},
                           // Only an article at the end goes; one inside the title stays.
                           TCase{"Gamma, The Clone Saga", "Gamma, The Clone Saga"},
                           TCase{"Gamma, Annual 2000", "Gamma, Annual 2000"}, TCase{"Theatre", "Theatre"},
                           TCase{"Avengers", "Avengers"}, TCase{"", ""}})
        EXPECT_EQ(StripArticle(c.Title), c.Key) << c.Title;

    struct TPrice {
        const char* Text;
        const char* Kept;
    };
    // The filter keeps "$", digits, "." and "#", and lowercase or uppercase letters. It drops
    // commas, brackets, spaces, tabs, "-" and ";". So "$1,200.00 (NM)" becomes "$1200.00NM", and
    // "£3 €4 ½" keeps only "34".
    for (const TPrice& c : {TPrice{"($1,200.00) #3", "$1200.00#3"}, TPrice{"$1,200.00 (NM)", "$1200.00NM"},
                            TPrice{" \t$5 - $7;", "$5$7"}, TPrice{"£3 €4 ½", "34"}})
        EXPECT_EQ(FilterPriceText(QString::fromUtf8(c.Text)), c.Kept) << c.Text;
}

// The title is form-encoded: a space becomes "+" and a comma becomes "%2C". The fixed fields
// follow in a fixed order, with 100 records, no thumbnails and forsale=No.
TEST(PriceGuideTest, TheSearchFormCarriesTheStoredTitleFormEncoded) {
    EXPECT_EQ(SearchFormBody("Mighty Gamma, The"),
              "title=Mighty+Gamma%2C+The&issue=&records=100&thumbnails=N&forsale=No"
              "&company=&artist=&writer=&character=&Submit=Begin+Search");
    // The stored single byte, not the UTF-8 pair; "&" and "=" cannot end the value.
    EXPECT_TRUE(SearchFormBody("Caf\xC3\xA9 & Co=1").startsWith("title=Caf%E9+%26+Co%3D1&issue="));
}

// No site address is set by default, so lookups have nowhere to go until one is stored, while the
// name falls back to kDefaultName. Each rejected value has a different flaw: no scheme, a scheme
// other than http, a path, an empty host, a query, or user info.
TEST(PriceGuideTest, TheSiteIsASettingOfSchemeHostAndPortOnly) {
    settings::TSettingsStore store;
    settings::TRegIniFile ini(store, kSettingsRoot);
    EXPECT_FALSE(ReadSite(ini)) << "no address by default";
    EXPECT_EQ(ReadSiteName(ini), kDefaultName);
    for (const char* bad : {"guide.example", "ftp://guide.example", "http://guide.example/search", "http://",
                            "http://guide.example?x=1", "http://user@guide.example"}) {
        ini.WriteString(options::kSection, kSiteIdent, bad);
        EXPECT_FALSE(ReadSite(ini)) << bad;
    }
    // A trailing "/" after the host and port is accepted.
    ini.WriteString(options::kSection, kSiteIdent, "http://127.0.0.1:8080/");
    ini.WriteString(options::kSection, kNameIdent, "Gamma Guide");
    const std::optional<TSite> site = ReadSite(ini);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->Name, "Gamma Guide");
    EXPECT_EQ(site->SearchUrl().toString(), "http://127.0.0.1:8080/pg_srch_db.cfm?pgtype=cb&skip_count=0&portfolioID=");
    EXPECT_EQ(site->MenuAddress(), "http://127.0.0.1:8080/pg_srch_menu.cfm?pgtype=cb&comm=comics");
    // skip_count is (page − 1) × 100, so page 2 skips 100 rows. The title is percent-encoded into
    // the query, so its space becomes %20 here rather than "+", and "&" and "=" become %26 and %3D
    // instead of splitting the parameter.
    EXPECT_EQ(site->PageUrl(2, "mighty gamma&x=1").toEncoded(),
              "http://127.0.0.1:8080/pg_srch_db.cfm?pgtype=cb&skip_count=100&pagenum=2&title=mighty%20gamma%26x%3D1"
              "&records=100&thumbnails=N");
}

// CR and LF are removed outright rather than turned into spaces: "Mighty\r\nGamma" gives
// "mightygamma". The text is then lowercased. Bytes that are valid UTF-8 are read as UTF-8, and
// other bytes fall back to Windows-1252.
TEST(PriceGuideTest, ThePageTextIsOneLowerCaseLine) {
    EXPECT_EQ(PageText("<B>Mighty\r\nGamma</B>\n"), "<b>mightygamma</b>");
    EXPECT_EQ(PageText("Caf\xC3\x89"), QString::fromUtf8("caf\xC3\xA9")) << "UTF-8";
    EXPECT_EQ(PageText("Caf\xC9"), QString::fromUtf8("caf\xC3\xA9")) << "else Windows-1252";
}

// The parser adds html and body when they are absent and lists elements in document order. An
// unclosed b runs until its enclosing p closes. Script content stays text, and entities such as
// "&amp;" are decoded in text and in attribute values. Plain text still produces the added
// elements; only empty input gives none.
TEST(PriceGuideTest, TheTagTreeGivesEachElementAllTheTextBelowIt) {
    const TTagTree tree = ParseTagTree(
        "<p><b>gamma &amp; beta<font>$1</p><script>var s = '<b>$9</b>';</script><a href='x?a=1&amp;b=2'>z</a>");
    QStringList tags;
    for (const TTagNode& node : tree.Elements) tags.append(node.Tag);
    EXPECT_EQ(tags, QStringList({"html", "body", "p", "b", "font", "script", "a"}));
    // Returns the text of the first element with the tag, or "(none)", so a missing element fails
    // visibly instead of looking like empty text.
    auto text = [&](const QString& tag) {
        for (const TTagNode& node : tree.Elements)
            if (node.Tag == tag) return tree.TextOf(node).toString();
        return QString("(none)");
    };
    EXPECT_EQ(text("b"), "gamma & beta$1") << "an unclosed b holds what follows it";
    EXPECT_EQ(text("font"), "$1");
    EXPECT_EQ(text("script"), "var s = '<b>$9</b>';") << "script content is text, not elements";
    EXPECT_EQ(text("html"), "gamma & beta$1var s = '<b>$9</b>';z");
    EXPECT_EQ(tree.Elements.back().Attributes.value("href"), "x?a=1&b=2");
    EXPECT_TRUE(ParseTagTree("").Elements.isEmpty());
    EXPECT_FALSE(ParseTagTree("plain text").Elements.isEmpty());
}

// One row's title matches and one does not. The "next page ..." font and the link to page 2
// together announce a further page.
const char* const kFirstPage =
    "<html><body><table>"
    "<tr><td><b>mighty gamma</b></td><td><font>$1,200.00 (nm)</font></td></tr>"
    "<tr><td><b>other title</b></td><td><font size=2>no price</font></td></tr>"
    "</table><font>next page ...</font>"
    "<a href='pg_srch_db.cfm?pgtype=cb&amp;pagenum=2&amp;title=mighty%20gamma&amp;records=100'>2</a>"
    "</body></html>";

TEST(PriceGuideTest, APageListsTheMatchingTitlesAndThePricesAndTheNextPage) {
    // The stored title "Mighty Gamma, The" matches the row "mighty gamma" once its article is
    // stripped and the text is lowercased. The other row is skipped. The matching price is
    // filtered from "$1,200.00 (nm)" to "$1200.00nm", and NextTitle is the link's decoded title
    // parameter.
    const TPageResult result = ParseData(PageText(kFirstPage), "Mighty Gamma, The", 1);
    EXPECT_EQ(result.Lines, QStringList({"mighty gamma", "$1200.00nm"}));
    ASSERT_TRUE(result.NextPage);
    EXPECT_EQ(*result.NextPage, 2);
    EXPECT_EQ(result.NextTitle, "mighty gamma");
}

// A further page needs the announcement and a link whose pagenum is exactly the current page + 1,
// so 21 does not count as 2. The link must also carry a title without CR or LF. In the title "+"
// decodes to a space and %26 to "&", giving "g h&i". Links that fail these checks are skipped
// until one qualifies.
TEST(PriceGuideTest, AFurtherPageNeedsTheAnnouncementAndAUsableLink) {
    struct TCase {
        const char* Name;
        const char* Page;
        int PageNumber;
        std::optional<int> Next;
        const char* Title;
    };
    const TCase cases[] = {
        {"no announcement", "<a href='x?q&pagenum=2&title=g'>2</a>", 1, std::nullopt, ""},
        {"no link", "<font>next page ...</font>", 1, std::nullopt, ""},
        {"a link to another page", "<font>next page ...</font><a href='x?q&pagenum=3&title=g'>3</a>", 1,
         std::nullopt, ""},
        {"page 2 is not page 21", "<font>next page ...</font><a href='x?q&pagenum=21&title=g'>21</a>", 1,
         std::nullopt, ""},
        {"no title in the link", "<font>next page ...</font><a href='x?q&pagenum=2'>2</a>", 1, std::nullopt, ""},
        {"CR LF in the title", "<font>next page ...</font><a href='x?q&pagenum=2&title=g%0D%0AHost:%20evil'>2</a>",
         1, std::nullopt, ""},
        {"a later page", "<font>next page ...</font><a href='x?q&pagenum=8&title=g+h%26i'>8</a>", 7, 8, "g h&i"},
        {"the first usable link", "<font>next page ...</font><a href='x?q&pagenum=2'>2</a><a href='y?&pagenum=2&title=k'>",
         1, 2, "k"},
    };
    for (const TCase& c : cases) {
        const TPageResult result = ParseData(PageText(c.Page), "gamma", c.PageNumber);
        EXPECT_EQ(result.NextPage, c.Next) << c.Name;
        // NextTitle is only checked when a next page is expected.
        if (c.Next) {
            EXPECT_EQ(result.NextTitle, c.Title) << c.Name;
        }
    }
}

}  // namespace
}  // namespace panelvault::price_guide
