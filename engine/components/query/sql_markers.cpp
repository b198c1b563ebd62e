// Rewriting `:name` markers to `?`.
#include "engine/components/query/sql_markers.h"

namespace vantrel {
namespace {

bool IsQuote(char c) { return c == '\'' || c == '"'; }

bool EndsName(char c) { return c == '\n' || c == '\r' || c == ' ' || c == ')' || c == ',' || c == ';'; }

void StripOne(std::string& name, char quote) {
    if (!name.empty() && name.front() == quote) name.erase(0, 1);
    if (!name.empty() && name.back() == quote) name.pop_back();
}

}  // namespace

std::string RewriteSqlMarkers(const std::string& text, std::vector<TSqlMarker>& markers) {
    markers.clear();
    std::string out;
    out.reserve(text.size());
    char literal = 0;  // the quote that closes the open literal
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (literal != 0) {
            if (c == literal) literal = 0;
            out += c;
            ++i;
        } else if (IsQuote(c)) {
            literal = c;
            out += c;
            ++i;
        } else if (c != ':' || i + 1 == text.size()) {
            out += c;
            ++i;
        } else if (text[i + 1] == ':') {
            out += ':';
            i += 2;
        } else {
            std::size_t end = i + 1;
            bool quoted = false;
            while (end < text.size() && (quoted || !EndsName(text[end]))) {
                if (IsQuote(text[end])) quoted = !quoted;
                ++end;
            }
            std::string name = text.substr(i + 1, end - i - 1);
            if (!name.empty() && IsQuote(name.front())) {
                StripOne(name, '\'');
                StripOne(name, '"');
            }
            markers.push_back({name, static_cast<std::int32_t>(out.size())});
            out += '?';
            i = end;
        }
    }
    return out;
}

}  // namespace vantrel
