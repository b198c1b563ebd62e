/*
 * Converts between the bytes of one single-byte Windows code page and UTF-16 text for ICU. The
 * constructor asks ICU's converter once for the character of each of the 256 bytes. It keeps that
 * answer in two tables: toUnicode_ indexed by byte, and fromUnicode_ sorted by character for
 * binary search. The per-character and per-string conversions then need no converter. Only the
 * fallbacks of the string conversion (BestFit, Recomposed) reach ICU again, and BestFit opens a
 * new converter on every call.
 */
#include "engine/support/text/ansi_code_page.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vantrel {
namespace {

// Text in normalization form C (composed) or D (decomposed).
std::u16string Normalized(std::u16string_view text, bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* form = composed ? unorm2_getNFCInstance(&status) : unorm2_getNFDInstance(&status);
    // Four units per input unit plus four is the room given; if normalization needs more, ICU
    // reports a failure and the input comes back unchanged.
    std::u16string result(text.size() * 4 + 4, u'\0');
    const int32_t length =
        U_SUCCESS(status) ? unorm2_normalize(form, text.data(), static_cast<int32_t>(text.size()), result.data(),
                                             static_cast<int32_t>(result.size()), &status)
                          : 0;
    // This covers both a failed instance lookup (length stays 0) and a failed normalize; either
    // way the caller gets the text as it came in, never an empty string.
    if (U_FAILURE(status)) return std::u16string(text);
    result.resize(static_cast<std::size_t>(length));
    return result;
}

}  // namespace

int AnsiCodePageOf(TLanguageID languageId) {
    // The low 10 bits hold the primary language and the rest the sublanguage. For example, 0x0C1A
    // gives primary 0x1A and sub 3, so 1251, while 0x041A gives sub 1, so 1250.
    const unsigned primary = languageId & 0x3FFu;
    const unsigned sub = languageId >> 10;
    switch (primary) {
        case 0x01:  // Arabic
        case 0x29:  // Farsi
            return 1256;
        case 0x02:  // Bulgarian
        case 0x19:  // Russian
        case 0x22:  // Ukrainian
        case 0x23:  // Belarusian
            return 1251;
        case 0x05:  // Czech
        case 0x0E:  // Hungarian
        case 0x15:  // Polish
        case 0x18:  // Romanian
        case 0x1B:  // Slovak
        case 0x1C:  // Albanian
        case 0x24:  // Slovenian
            return 1250;
        case 0x1A:  // Croatian, Serbian (Latin), Serbian (Cyrillic)
            return sub == 3 ? 1251 : 1250;
        case 0x08:
            return 1253;  // Greek
        case 0x0D:
            return 1255;  // Hebrew
        case 0x1E:
            return 874;  // Thai
        case 0x1F:
            return 1254;  // Turkish
        case 0x25:  // Estonian
        case 0x26:  // Latvian
        case 0x27:  // Lithuanian
            return 1257;
        case 0x2A:
            return 1258;  // Vietnamese
        default:
            return 1252;
    }
}

TAnsiCodePage::TAnsiCodePage(int codePage) : number_(codePage) {
    // Identity first, so a byte the converter rejects, or every byte when the converter cannot be
    // opened, keeps the character of the same number.
    for (int b = 0; b < 256; ++b) toUnicode_[b] = static_cast<char16_t>(b);
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = "windows-" + std::to_string(codePage);
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status), &ucnv_close);
    if (converter && U_SUCCESS(status)) {
        status = U_ZERO_ERROR;
        // The stop callback makes an undefined byte fail instead of yielding a substitution
        // character, so the identity entry survives for it.
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            UChar unit[4];
            status = U_ZERO_ERROR;
            // Reset before each byte so no state left by the previous byte affects this one; only
            // a result of exactly one UTF-16 unit is accepted.
            ucnv_reset(converter.get());
            if (ucnv_toUChars(converter.get(), unit, 4, &byte, 1, &status) == 1 && U_SUCCESS(status))
                toUnicode_[b] = unit[0];
        }
    }
    fromUnicode_.reserve(256);
    // Pushed in byte order; the stable sort then leaves equal characters in byte order, which is
    // what makes the lower byte win in lookups.
    for (int b = 0; b < 256; ++b) fromUnicode_.emplace_back(toUnicode_[b], static_cast<std::uint8_t>(b));
    // A character reached from two bytes keeps the lower byte.
    std::stable_sort(fromUnicode_.begin(), fromUnicode_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TAnsiCodePage::ToUnicode(std::string_view bytes, std::u16string& text) const {
    // One UTF-16 unit per byte, so the output length always equals the input length; an empty
    // input gives an empty text.
    text.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = toUnicode_[static_cast<std::uint8_t>(bytes[i])];
}

bool TAnsiCodePage::FromUnicode(char32_t c, std::uint8_t& byte) const {
    // Table keys are single UTF-16 units, so a supplementary character can never match.
    if (c > 0xFFFF) return false;
    // lower_bound lands on the first of equal keys, which after the stable sort is the lowest byte
    // for that character.
    const auto it = std::lower_bound(fromUnicode_.begin(), fromUnicode_.end(), static_cast<char16_t>(c),
                                     [](const auto& entry, char16_t key) { return entry.first < key; });
    if (it == fromUnicode_.end() || it->first != c) return false;
    byte = it->second;
    return true;
}

bool TAnsiCodePage::FromUnicode(std::u16string_view source, std::string& bytes) const {
    bytes.clear();
    bool exact = true;
    // Composed first, so that a base letter and its accent find a composed byte.
    const std::u16string text = Normalized(source, true);
    // Each step decodes one code point, a surrogate pair included, and advances i past it; an
    // empty source returns true with empty bytes.
    std::size_t i = 0;
    while (i < text.size()) {
        UChar32 c;
        U16_NEXT(text.data(), i, text.size(), c);
        std::uint8_t byte = 0;
        std::string parts;
        // The fallbacks are tried in a fixed order: the table, ICU's best fit, decomposition into
        // base letter and marks, the whitespace rule, and finally "?".
        if (FromUnicode(static_cast<char32_t>(c), byte) || BestFit(c, byte)) {
            bytes.push_back(static_cast<char>(byte));
        } else if (Recomposed(c, parts)) {
            bytes += parts;
        } else if (u_isUWhiteSpace(c)) {
            // Whitespace never counts as inexact: it becomes the code page's byte for U+00A0 when
            // there is one, else an ASCII blank.
            bytes.push_back(FromUnicode(0x00A0, byte) ? static_cast<char>(byte) : ' ');
        } else if (u_charType(c) != U_FORMAT_CHAR) {  // formatting marks are dropped
            bytes.push_back('?');
            exact = false;
        }
    }
    return exact;
}

bool TAnsiCodePage::BestFit(char32_t c, std::uint8_t& byte) const {
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = "windows-" + std::to_string(number_);
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status), &ucnv_close);
    if (!converter || U_FAILURE(status)) return false;
    // Fallback mappings are switched on so ICU's one-way best fits count, while the stop callback
    // makes a character with no mapping at all fail.
    ucnv_setFallback(converter.get(), true);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
    char out[4];
    const int32_t written = ucnv_fromUChars(converter.get(), out, sizeof out, units, length, &status);
    // A result of more or fewer than one byte is refused, so only single-byte fits come back.
    if (U_FAILURE(status) || written != 1) return false;
    byte = static_cast<std::uint8_t>(out[0]);
    return true;
}

bool TAnsiCodePage::Recomposed(char32_t c, std::string& bytes) const {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
    // The character is put into UTF-16 (one or two units) and decomposed; fewer than two units
    // means it has no decomposition to work with.
    const std::u16string decomposed = Normalized(std::u16string_view(units, static_cast<std::size_t>(length)), false);
    if (U_FAILURE(status) || decomposed.size() < 2) return false;
    // The base letter takes each accent whose composition the code page has.
    UChar32 base = decomposed[0];
    std::u16string marks;
    for (std::size_t k = 1; k < decomposed.size(); ++k) {
        // Greedy, in decomposition order: a mark is folded into the base only when the composed
        // character has a byte. For "ậ" in 1258, the dot below fails to give a byte and is kept,
        // and the circumflex then turns "a" into "â".
        const UChar32 withMark = unorm2_composePair(nfc, base, decomposed[k]);
        std::uint8_t byte = 0;
        if (withMark >= 0 && FromUnicode(static_cast<char32_t>(withMark), byte)) {
            base = withMark;
        } else {
            marks += decomposed[k];
        }
    }
    std::uint8_t byte = 0;
    // The final base and every leftover mark must each have a byte; otherwise the whole character
    // is refused and the caller falls through to its next rule.
    if (!FromUnicode(static_cast<char32_t>(base), byte)) return false;
    bytes.assign(1, static_cast<char>(byte));
    for (char16_t mark : marks) {
        if (!FromUnicode(mark, byte)) return false;
        bytes.push_back(static_cast<char>(byte));
    }
    return true;
}

}  // namespace vantrel
