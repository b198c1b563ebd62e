/*
 * Implements the engine's text helpers: short-string operations that cut every result to
 * kShortStringMax (255) characters, in-place edits of NUL-terminated buffers, substring search,
 * count and replace on C strings, and the lexer's character classes. Case-insensitive work goes
 * through UpperCaseChar and the kAnsiUpperCase table. ReplacedLength and ReplaceAll share
 * StrCountOf's non-overlapping left-to-right scan, which is how a caller sizes the destination
 * buffer before replacing.
 */
#include "engine/support/text/string_utils.h"

#include <cstring>

#include "engine/support/text/collation.h"

namespace vantrel {
namespace {

// Cuts the string to its first 255 characters. For example, PadLeft("ab", 300, ' ') builds 298
// spaces plus "ab", and this keeps only 255 spaces.
std::string Short(std::string s) {
    if (s.size() > kShortStringMax) s.resize(kShortStringMax);
    return s;
}

}  // namespace

// The cast to unsigned char lets bytes 128 to 255 index the table instead of giving negative
// indexes.
char UpperCaseChar(char c) { return static_cast<char>(kAnsiUpperCase[static_cast<unsigned char>(c)]); }

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperCaseChar(a[i]) != UpperCaseChar(b[i])) return false;
    }
    return true;
}

// Control characters count as blanks too, and a string made only of blanks becomes empty.
std::string TrimBlanks(std::string_view s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
    return std::string(s.substr(first, last - first));
}

std::string PadLeft(const std::string& s, std::size_t len, char ch) {
    if (s.size() >= len) return Short(s);
    return Short(std::string(len - s.size(), ch) + s);
}

std::string PadRight(const std::string& s, std::size_t len, char ch) {
    if (s.size() >= len) return Short(s);
    return Short(s + std::string(len - s.size(), ch));
}

std::string ReplicateStr(const std::string& s, std::size_t count) {
    std::string out;
    // Stops once 255 characters are reached, so a huge count does not build a huge string; Short
    // trims any overshoot from the last repetition.
    for (std::size_t i = 0; i < count && out.size() < kShortStringMax; ++i) out += s;
    return Short(std::move(out));
}

std::string StrLeft(const std::string& s, std::size_t n) { return Short(s.substr(0, n)); }

std::string StrRight(const std::string& s, std::size_t n) {
    return Short(n >= s.size() ? s : s.substr(s.size() - n));
}

std::size_t LastPos(const std::string& sub, const std::string& s) {
    if (sub.empty()) return 0;
    const std::size_t at = s.rfind(sub);
    // rfind gives a 0-based offset, so 1 is added: LastPos("a", "abca") finds offset 3 and returns
    // 4.
    return at == std::string::npos ? 0 : at + 1;
}

std::string RemoveLineBreaks(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

namespace {
std::string UndoubleChar(const std::string& s, char quote) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // After copying a quote, the second quote of a doubled pair is skipped. Three quotes in a
        // row give two, because only the first two form a pair.
        if (s[i] == quote && i + 1 < s.size() && s[i + 1] == quote) ++i;
    }
    return out;
}
}  // namespace

std::string UndoubleQuotes(const std::string& s) { return UndoubleChar(UndoubleChar(s, '"'), '\''); }

void TrimCharLeft(char* s, char ch) {
    std::size_t skip = 0;
    while (s[skip] != 0 && s[skip] == ch) ++skip;
    // memmove is used because source and destination overlap; the extra byte moves the terminator
    // along with the text.
    if (skip > 0) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
}

void TrimCharRight(char* s, char ch) {
    std::size_t len = std::strlen(s);
    while (len > 0 && s[len - 1] == ch) s[--len] = 0;
}

void TrimCharBoth(char* s, char ch) {
    // Trimming the right end first leaves TrimCharLeft fewer bytes to move.
    TrimCharRight(s, ch);
    TrimCharLeft(s, ch);
}

std::size_t StrPosition(const char* sub, const char* s) {
    if (*sub == 0) return 0;
    const char* at = std::strstr(s, sub);
    return at ? static_cast<std::size_t>(at - s) + 1 : 0;
}

std::size_t StrCountOf(const char* sub, const char* s) {
    const std::size_t subLen = std::strlen(sub);
    if (subLen == 0) return 0;
    std::size_t count = 0;
    // Each search resumes after the previous match, so matches do not overlap: "aa" in "aaa"
    // counts once.
    for (const char* at = std::strstr(s, sub); at; at = std::strstr(at + subLen, sub)) ++count;
    return count;
}

std::size_t ReplacedLength(const char* oldSub, const char* newSub, const char* s) {
    const std::size_t count = StrCountOf(oldSub, s);
    // The subtraction comes last, so the unsigned result never goes below zero. Replacing "x" with
    // "yy" in "axbx" gives 4 + 2*2 - 2*1 = 6, the length of "ayybyy".
    return std::strlen(s) + count * std::strlen(newSub) - count * std::strlen(oldSub);
}

void ReplaceAll(const char* oldSub, const char* newSub, const char* s, char* dest) {
    const std::size_t oldLen = std::strlen(oldSub);
    const std::size_t newLen = std::strlen(newSub);
    // With nothing to replace, the text is copied with memmove, so here dest may even be s itself.
    if (oldLen == 0 || std::strcmp(oldSub, newSub) == 0) {
        std::memmove(dest, s, std::strlen(s) + 1);
        return;
    }
    char* out = dest;
    // The search restarts at s, which has been moved past the previous match, so the replacements
    // follow the same non-overlapping count as ReplacedLength.
    for (const char* at = std::strstr(s, oldSub); at; at = std::strstr(s, oldSub)) {
        std::memcpy(out, s, static_cast<std::size_t>(at - s));
        out += at - s;
        std::memcpy(out, newSub, newLen);
        out += newLen;
        s = at + oldLen;
    }
    // Copies the rest of the text after the last match, together with its terminator.
    std::memmove(out, s, std::strlen(s) + 1);
}

void ZeroFill(void* p, std::size_t count) { std::memset(p, 0, count < kShortStringMax ? count : kShortStringMax); }

bool IsIdentStartChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes 129 to 254 count as letters, so identifiers may contain Windows-1252 accented
    // characters.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 129 && u <= 254);
}

bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace vantrel
