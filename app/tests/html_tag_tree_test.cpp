// The tag tree of fetched pages: what the parser makes of an ordinary page
// is the same whether it reads the page itself or the plain form it is
// given; a hostile page (one tag with a hundred thousand attributes, a long
// text under many nested elements) costs work in proportion to its size.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <iterator>
#include <memory>
#include <random>

#include "app/html_markup_bounds.h"
#include "app/html_tag_tree.h"
#include "app/price_guide.h"

// QStrings in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace panelvault {
namespace {

// Every element as "tag[name=value ...]{text}", in document order.
QStringList Flat(const TTagTree& tree) {
    QStringList flat;
    for (const TTagNode& node : tree.Elements) {
        QString line = node.Tag + "[";
        for (auto it = node.Attributes.begin(); it != node.Attributes.end(); ++it) line += it.key() + "=" + *it + " ";
        flat.append(line + "]{" + tree.TextOf(node).toString() + "}");
    }
    return flat;
}

// The same, from libxml2 reading the page as it is.
QStringList FlatOfTheParserAlone(const QString& html) {
    QStringList flat;
    const QByteArray bytes = html.toUtf8();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_IGNORE_ENC),
        xmlFreeDoc);
    if (!document) return flat;
    const auto text = [](xmlChar* owned) {
        const QString value = owned ? QString::fromUtf8(reinterpret_cast<const char*>(owned)) : QString();
        xmlFree(owned);
        return value;
    };
    xmlNode* node = xmlDocGetRootElement(document.get());
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            QMap<QString, QString> attributes;
            for (xmlAttr* a = node->properties; a != nullptr; a = a->next)
                attributes.insert(QString::fromUtf8(reinterpret_cast<const char*>(a->name)),
                                  text(xmlNodeListGetString(node->doc, a->children, 1)));
            QString line = QString::fromUtf8(reinterpret_cast<const char*>(node->name)) + "[";
            for (auto it = attributes.begin(); it != attributes.end(); ++it) line += it.key() + "=" + *it + " ";
            flat.append(line + "]{" + text(xmlNodeGetContent(node)) + "}");
        }
        if (node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node->next == nullptr) node = node->parent;
        if (node != nullptr) node = node->next;
    }
    return flat;
}

TEST(HtmlTagTreeTest, OrdinaryPagesGiveWhatTheParserMakesOfThemAlone) {
    const char* const pages[] = {
        "<html><body><table><tr><td><b>mighty gamma</b></td><td><font size=2>$1,200.00 (nm)</font></td></tr>"
        "</table><font>next page ...</font><a href='x?pagenum=2&amp;title=g'>2</a></body></html>",
        "<p><b>gamma &amp; beta<font>$1</p><script>var s = '<b>$9</b>';</script><a href='x?a=1&amp;b=2'>z</a>",
        "<!doctype html><!-- a <b>comment</b> --><p>one<p>two<br>three<?pi x?>four",
        "<a href=\"say &quot;hi&quot;\" title='it\"s' data-x=plain checked>link</a>",
        "<a href=x href=y HREF=z>first of three</a><B CLASS=Big>upper</B>",
        "<ul><li>one<li>two</ul><select><option>a<option>b</select>",
        "1 < 2 and 3 > 2, <3 &lt; 4 &#36;5 &#x24;6 &nbsp;&frac12;",
        "<style>p { color: red } </b></style><p>after</p>",
        "<a href=x/>empty</a><img src=y/><br/>text",
        "<td><b>title<td><font>$2</font>",
        "<a <b>odd</b> x=1 'y' =z>tail",
        "</ 3> end tags </> and </p x='>'> text",
        "<p a = \"spaced\" b= 'also' c =unquoted>x</p>",
        "caf\xC3\xA9 <b>\xC2\xBD</b> \xE2\x82\xAC",
        "a\x01b<b x='\x02'>c\x03</b>",
        "<meta http-equiv='content-type' content='text/html; charset=iso-8859-1'><b>caf\xC3\xA9</b>",
        "",
        "plain text",
    };
    for (const char* page : pages) {
        const QString html = QString::fromUtf8(page);
        EXPECT_EQ(Flat(ParseTagTree(html)), FlatOfTheParserAlone(html)) << page;
    }
}

// Pages pieced together at random from markup and text, broken markup
// included, after an ordinary start.
TEST(HtmlTagTreeTest, PiecedPagesGiveWhatTheParserMakesOfThemAlone) {
    const char* const pieces[] = {"<b>", "</b>", "<font size=2>", "</font>", "<a href='x?a=1&amp;b=2'>", "</a>",
                                  "<p>", "</p>", "<td>", "<tr>", "<table>", "</table>", "<br>", "<br/>",
                                  "<!-- c -->", "<!--", "-->", "<script>", "</script>", "<style>", "<?x?>", "</style>",
                                  "text", " ", "$1.00", "&amp;", "&nbsp;", "&#36;", "<", ">",
                                  "</", "=", "'", "\"", "<img src=y>", "a=b", "<b c d=e>", "next page ...",
                                  "<body x=1>", "</b", "<font"};
    std::mt19937 random(63);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (int page = 0; page < 2000; ++page) {
        QString html = "<html><body>";
        for (int i = 0; i < 30; ++i) html += QString::fromUtf8(pieces[pick(random)]);
        html += ">";  // a tag cut off at the end is left out
        // A tag at the start of a script is read as markup, where the
        // parser may take it for script text.
        if (html.contains("<script><") || html.contains("<style><")) continue;
        ASSERT_EQ(Flat(ParseTagTree(html)), FlatOfTheParserAlone(html)) << html.toStdString();
    }
}

TEST(HtmlTagTreeTest, OneTagKeepsItsFirstAttributesOnly) {
    QString html = "<a";
    for (int i = 0; i < 125000; ++i) html += " a" + QString::number(i) + "=" + QString::number(i);
    html += " a0=again>text</a>";
    const QByteArray markup = BoundedMarkup(html);
    EXPECT_LT(markup.size(), 1000) << "the tag as the parser gets it";
    const TTagTree tree = ParseTagTree(html);
    ASSERT_EQ(tree.Elements.size(), 3);  // html, body, a
    const TTagNode& a = tree.Elements[2];
    EXPECT_EQ(a.Attributes.size(), kMaxAttributes);
    EXPECT_EQ(a.Attributes.value("a0"), "0") << "a repeated name keeps its first value";
    EXPECT_EQ(a.Attributes.value(QString("a%1").arg(kMaxAttributes - 1)), QString::number(kMaxAttributes - 1));
    EXPECT_EQ(tree.TextOf(a), u"text");
    // Nor does a tag get more where the parser may read script text as
    // markup.
    QString many;
    for (int i = 0; i < 20000; ++i) many += " b" + QString::number(i);
    for (const QString& wrapped : {"<font><script>\x01</font><p" + many + ">", "<font><style></font><p" + many + ">",
                                   "<script><body" + many + ">", "<style>\x01\x02</st\x01yle><p" + many + ">"}) {
        EXPECT_LT(BoundedMarkup(wrapped).size(), 500000);
        for (const TTagNode& node : ParseTagTree(wrapped).Elements)
            EXPECT_LE(node.Attributes.size(), kMaxAttributes) << node.Tag.toStdString();
    }
    // Names are cut, not split into more attributes.
    const TTagTree longNames = ParseTagTree("<a " + QString(100000, 'n') + "=1 " + QString(100000, 'm') + ">x</a>");
    EXPECT_EQ(longNames.Elements.back().Attributes.size(), 2);
}

// 255 elements nested round one long text: the text is kept once, and
// each result line holds a bounded part of it.
TEST(HtmlTagTreeTest, NestedElementsShareTheirTextAndResultLinesAreBounded) {
    constexpr int kDepth = 255;
    const QString body = QString("mighty gamma $1.00 ").repeated(50000);  // about a million characters
    const QString page = QString("<b><font>").repeated(kDepth / 2) + "<b>" + body;
    const TTagTree tree = ParseTagTree(page);
    EXPECT_EQ(tree.Text, body);
    ASSERT_EQ(tree.Elements.size(), kDepth + 2);
    for (const TTagNode& node : tree.Elements) EXPECT_EQ(node.TextEnd - node.TextStart, body.size());

    const price_guide::TPageResult result = price_guide::ParseData(page, "Mighty Gamma", 1);
    ASSERT_EQ(result.Lines.size(), kDepth);
    qsizetype characters = 0;
    for (const QString& line : result.Lines) characters += line.size();
    EXPECT_LE(characters, kDepth * price_guide::kMaxLineLength);
    EXPECT_TRUE(result.Lines.front().startsWith("mighty gamma $1.00 mighty"));
    EXPECT_TRUE(result.Lines[1].startsWith("mightygamma$1.00mightygamma")) << "the price text of a font";
}

}  // namespace
}  // namespace panelvault
