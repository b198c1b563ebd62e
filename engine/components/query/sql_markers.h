#pragma once
// The named parameter markers of a query text. `:name` markers become the
// engine's `?` markers; the rewritten text and, per marker, its name and the
// offset of its `?` are returned, so that values can be bound to the marker
// the statement reports at that offset rather than by counting.
//
// Rules: a single or double quote opens a literal that the same character
// closes, and nothing inside literals changes; outside literals "::" is one
// ':'; ':' followed by anything else starts a marker whose name runs to the
// first line feed, carriage return, blank, ')', ',' or ';' outside quotes
// (a quote inside the name toggles that), or to the end of the text. A name
// that begins with a quote loses one leading and one trailing single quote,
// then one leading and one trailing double quote. A ':' that ends the text
// has nothing after it and stays as it is.
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

struct TSqlMarker {
    std::string Name;
    std::int32_t Offset = 0;  // of its '?' in the rewritten text
    bool operator==(const TSqlMarker&) const = default;
};

std::string RewriteSqlMarkers(const std::string& text, std::vector<TSqlMarker>& markers);

}  // namespace vantrel
