#include "app/html_tag_tree.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <QByteArrayView>
#include <QHash>

#include <memory>
#include <vector>

#include "app/html_markup_bounds.h"

namespace panelvault {
namespace {

// The page comes decoded already: an encoding it names is not applied again.
constexpr int kParseOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC;

struct TXmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using TXmlText = std::unique_ptr<xmlChar, TXmlFree>;

QString Utf8(const xmlChar* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

// Walks the tree in document order, appending each text once and noting
// where each element's text starts and ends.
class TCollector {
public:
    explicit TCollector(TTagTree& tree) : tree_(tree) {}

    void Run(xmlNode* node) {
        // Iterative, so a deeply nested page cannot exhaust the stack.
        while (node != nullptr) {
            Enter(node);
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
            while (node != nullptr) {
                Leave(node);
                if (node->next != nullptr) {
                    node = node->next;
                    break;
                }
                node = node->parent;
            }
        }
    }

private:
    void Enter(xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content != nullptr) tree_.Text += Utf8(node->content);
            return;
        }
        if (node->type != XML_ELEMENT_NODE) return;
        TTagNode element;
        element.Tag = Tag(node->name);
        element.TextStart = tree_.Text.size();
        for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            const TXmlText value(xmlNodeListGetString(node->doc, attribute->children, 1));
            element.Attributes.insert(Utf8(attribute->name).toLower(), value ? Utf8(value.get()) : QString());
        }
        open_.push_back(tree_.Elements.size());
        tree_.Elements.append(std::move(element));
    }
    void Leave(xmlNode* node) {
        if (node->type != XML_ELEMENT_NODE) return;
        tree_.Elements[open_.back()].TextEnd = tree_.Text.size();
        open_.pop_back();
    }
    // One string serves every element of a tag. The names stay in the
    // document while the walk runs.
    QString Tag(const xmlChar* name) {
        const QByteArrayView key(reinterpret_cast<const char*>(name));
        auto found = tags_.find(key);
        if (found == tags_.end()) found = tags_.insert(key, Utf8(name).toLower());
        return *found;
    }

    TTagTree& tree_;
    std::vector<qsizetype> open_;  // the elements entered and not yet left
    QHash<QByteArrayView, QString> tags_;
};

}  // namespace

TTagTree ParseTagTree(const QString& html) {
    TTagTree tree;
    const QByteArray bytes = BoundedMarkup(html);
    if (bytes.isEmpty()) return tree;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                       kParseOptions),
        xmlFreeDoc);
    if (document) TCollector(tree).Run(xmlDocGetRootElement(document.get()));
    return tree;
}

}  // namespace panelvault
