#pragma once
// Format: printf-style texts for messages, with the three directives the
// messages use: %s (a text), %d (an integer) and %% (a percent sign). The
// arguments are taken in order; a directive without an argument stays as
// written, so a faulty message never reads past its arguments.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

std::string FormatText(std::string_view format, const std::vector<std::string>& arguments);

namespace format_detail {
inline std::string Text(std::string_view s) { return std::string(s); }
inline std::string Text(const char* s) { return std::string(s); }
inline std::string Text(const std::string& s) { return s; }
template <std::integral T>
std::string Text(T value) {
    return std::to_string(value);
}
}  // namespace format_detail

template <class... Args>
std::string Format(std::string_view format, const Args&... arguments) {
    return FormatText(format, {format_detail::Text(arguments)...});
}

}  // namespace rtl
