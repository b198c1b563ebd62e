/*
 * Expands a message format into one text, putting the arguments from the vector in for its
 * directives in order.
 */
#include "platform/rtl/format.h"

namespace rtl {

std::string FormatText(std::string_view format, const std::vector<std::string>& arguments) {
    std::string result;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            result += c;
            continue;
        }
        const char directive = format[i + 1];
        if (directive == '%') {
            result += '%';
            ++i;
        } else if ((directive == 's' || directive == 'd') && next < arguments.size()) {
            result += arguments[next++];
            ++i;
        } else {
            // An unknown directive, or one with no argument left, keeps its %, and the letter
            // after it is copied on the next pass, so "%x" stays "%x".
            result += c;
        }
    }
    return result;
}

}  // namespace rtl
