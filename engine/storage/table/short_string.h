#pragma once
// A short string as the table files store it: one length byte followed by a
// fixed room of characters (bytes after the length are not significant).
#include <cstdint>
#include <cstring>
#include <string>

namespace vantrel {

template <std::size_t N>
struct TShortString {
    std::uint8_t Length;
    char Chars[N];

    // The stored text; a length byte above the room reads as the whole room.
    std::string Get() const { return std::string(Chars, Length <= N ? Length : N); }
    // Stores the first N characters of text and zeroes the rest of the room.
    void Set(const std::string& text) {
        const std::size_t n = text.size() < N ? text.size() : N;
        Length = static_cast<std::uint8_t>(n);
        std::memset(Chars, 0, N);
        std::memcpy(Chars, text.data(), n);
    }
};

}  // namespace vantrel
