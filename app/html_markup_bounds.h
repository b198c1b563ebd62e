#pragma once
// A fetched page rewritten for libxml2's HTML parser so that the parse takes
// time in proportion to the page: libxml2 checks each attribute of a start
// tag against all the tag's earlier ones and appends it at the end of a
// list, so one tag with a hundred thousand attributes takes minutes. The
// page is read here once, the way libxml2 reads it (start and end tags,
// comments, declarations, script and style content), and written out again
// with every start tag in one plain form: at most kMaxAttributes distinct
// attributes (the first ones; a repeated name counts once, as the parser
// keeps the first), names of at most kMaxNameLength characters, values in
// double quotes. Text, character references and script content are passed
// on for the parser to read as before; comments and declarations are left
// out (they hold no element and no text).
#include <QByteArray>
#include <QStringView>

namespace panelvault {

inline constexpr int kMaxAttributes = 32;
inline constexpr int kMaxNameLength = 64;

// The page as UTF-8 markup for the parser (any text, even none).
QByteArray BoundedMarkup(QStringView html);

}  // namespace panelvault
