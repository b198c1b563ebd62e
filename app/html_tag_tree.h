#pragma once
// The tag tree of a fetched HTML page, flattened: every element in
// document order with its tag, its attributes and its text (all the text
// below it, script content and entities included). Built by libxml2's HTML
// parser, which recovers from broken markup (unclosed elements), reads
// nothing from the network and reports nothing.
#include <QList>
#include <QMap>
#include <QString>

namespace panelvault {

struct TTagNode {
    QString Tag;  // lower-case
    QString Text;
    QMap<QString, QString> Attributes;  // names lower-case, values with entities decoded
};

// The elements of `html` (any markup, even none; never fails).
QList<TTagNode> ParseTagTree(const QString& html);

}  // namespace panelvault
