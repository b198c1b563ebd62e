#pragma once
// Small text helpers shared by the whole engine: short strings (at most 255
// characters), NUL-terminated strings edited in place in the caller's
// buffer, the character classes of the expression lexer, and typed
// minimum/maximum helpers. Engine text is single-byte Windows-1252.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::size_t kShortStringMax = 255;

// Upper case of one Windows-1252 character under language 0. Every
// case-insensitive comparison of this module goes through it.
char UpperCaseChar(char c);
// Equal ignoring case (names of files, extensions).
bool SameTextIgnoreCase(std::string_view a, std::string_view b);
// Without leading and trailing blanks (characters up to the space).
std::string TrimBlanks(std::string_view s);

// Short strings.
std::string PadLeft(const std::string& s, std::size_t len, char ch);
std::string PadRight(const std::string& s, std::size_t len, char ch);
std::string ReplicateStr(const std::string& s, std::size_t count);
std::string StrLeft(const std::string& s, std::size_t n);
std::string StrRight(const std::string& s, std::size_t n);
// 1-based position of the last occurrence of sub in s; 0 when none.
std::size_t LastPos(const std::string& sub, const std::string& s);
std::string RemoveLineBreaks(const std::string& s);
// "" becomes ", then '' becomes ', each in one left-to-right pass.
std::string UndoubleQuotes(const std::string& s);

// NUL-terminated strings.
void TrimCharLeft(char* s, char ch);
void TrimCharRight(char* s, char ch);
void TrimCharBoth(char* s, char ch);
// 1-based position of the first occurrence; 0 when none or sub is empty.
std::size_t StrPosition(const char* sub, const char* s);
// Non-overlapping occurrences, left to right; 0 for an empty sub.
std::size_t StrCountOf(const char* sub, const char* s);
std::size_t ReplacedLength(const char* oldSub, const char* newSub, const char* s);
// Writes s into dest with every non-overlapping occurrence of oldSub
// replaced; dest must hold ReplacedLength + 1 bytes. An empty oldSub copies.
void ReplaceAll(const char* oldSub, const char* newSub, const char* s, char* dest);
// Zeroes count bytes, at most 255.
void ZeroFill(void* p, std::size_t count);

// Character classes of the expression lexer.
bool IsIdentStartChar(char c);
bool IsIdentChar(char c);
bool IsDigitChar(char c);

inline std::int32_t MaxInteger(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
inline std::int32_t MinInteger(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::uint16_t MaxWord(std::uint16_t a, std::uint16_t b) { return a > b ? a : b; }
inline std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }
inline std::int16_t MaxSmallInt(std::int16_t a, std::int16_t b) { return a > b ? a : b; }
inline std::int16_t MinSmallInt(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
inline std::int64_t MaxLargeInt(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
inline std::int64_t MinLargeInt(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
inline double MaxFloat(double a, double b) { return a > b ? a : b; }
inline double MinFloat(double a, double b) { return a < b ? a : b; }
// The argument whose low byte is larger; the second on a tie.
inline std::int32_t MaxByte(std::int32_t a, std::int32_t b) {
    return static_cast<std::uint8_t>(a) > static_cast<std::uint8_t>(b) ? a : b;
}

}  // namespace vantrel
