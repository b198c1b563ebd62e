#pragma once
// The tag tree of a fetched HTML page, flattened: every element in
// document order with its tag and its attributes, and the page's text
// (script content and entities included) kept once: all the text below an
// element is one stretch of it, so an element holds only where its text
// starts and ends. Built by libxml2's HTML parser, which recovers from
// broken markup (unclosed elements), reads nothing from the network and
// reports nothing, from the page in the plain form of BoundedMarkup, so
// that building the tree takes time and memory in proportion to the page.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

namespace panelvault {

struct TTagNode {
    QString Tag;  // lower-case
    qsizetype TextStart = 0;  // the element's text in TTagTree::Text
    qsizetype TextEnd = 0;
    QMap<QString, QString> Attributes;  // names lower-case, values with entities decoded
};

struct TTagTree {
    QString Text;  // the text of the whole page, in document order
    QList<TTagNode> Elements;

    // All the text below `element`.
    QStringView TextOf(const TTagNode& element) const {
        return QStringView(Text).mid(element.TextStart, element.TextEnd - element.TextStart);
    }
};

// The elements of `html` (any markup, even none; never fails).
TTagTree ParseTagTree(const QString& html);

}  // namespace panelvault
