#include "app/html_tag_tree.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>

namespace panelvault {
namespace {

struct TXmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using TXmlText = std::unique_ptr<xmlChar, TXmlFree>;

QString Utf8(const xmlChar* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

void Collect(xmlNode* node, QList<TTagNode>& elements) {
    // Iterative, so a deeply nested page cannot exhaust the stack.
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            TTagNode element;
            element.Tag = Utf8(node->name).toLower();
            const TXmlText text(xmlNodeGetContent(node));
            if (text) element.Text = Utf8(text.get());
            for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
                const TXmlText value(xmlNodeListGetString(node->doc, attribute->children, 1));
                element.Attributes.insert(Utf8(attribute->name).toLower(), value ? Utf8(value.get()) : QString());
            }
            elements.append(std::move(element));
        }
        if (node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node->next == nullptr) node = node->parent;
        if (node != nullptr) node = node->next;
    }
}

}  // namespace

QList<TTagNode> ParseTagTree(const QString& html) {
    QList<TTagNode> elements;
    const QByteArray bytes = html.toUtf8();
    if (bytes.isEmpty()) return elements;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (document) Collect(xmlDocGetRootElement(document.get()), elements);
    return elements;
}

}  // namespace panelvault
