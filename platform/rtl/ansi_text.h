#pragma once
// Text between the engine's single-byte Windows-1252 strings and the UTF-8
// the programs use. The five bytes Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the same
// number, so every byte string converts and comes back unchanged.
#include <string>
#include <string_view>

namespace rtl {

std::string AnsiToUtf8(std::string_view ansi);

// False when the text is not valid UTF-8 or holds a character that
// Windows-1252 has no byte for; `badCharacter` then gets that character
// (or U+FFFD for broken UTF-8) and `ansi` is left unspecified. Nothing is
// ever replaced silently.
bool TryUtf8ToAnsi(std::string_view utf8, std::string& ansi, char32_t& badCharacter);

}  // namespace rtl
