#pragma once
// The single-byte Windows ANSI code page of a language, as ICU knows it: the
// bytes of a table of that language are text in this code page. Made from
// ICU's converter once and then used as two tables, so that converting
// engine text to UTF-16 for ICU and back needs no converter.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/support/text/language_ids.h"

namespace vantrel {

// 874 Thai, 1250 Central European, 1251 Cyrillic, 1252 Western (also for
// language 0 and every language not known here), 1253 Greek, 1254 Turkish,
// 1255 Hebrew, 1256 Arabic, 1257 Baltic, 1258 Vietnamese.
int AnsiCodePageOf(TLanguageID languageId);

class TAnsiCodePage {
public:
    explicit TAnsiCodePage(int codePage);

    int Number() const { return number_; }
    // A byte the code page leaves undefined stands for the Unicode character
    // of the same number, so that every byte keeps a character of its own.
    char16_t ToUnicode(std::uint8_t byte) const { return toUnicode_[byte]; }
    void ToUnicode(std::string_view bytes, std::u16string& text) const;
    // The byte of one character; false when the code page has none.
    bool FromUnicode(char32_t c, std::uint8_t& byte) const;
    // Text from ICU into this code page. A character without a byte of its
    // own takes ICU's best fit for the code page (the Farsi yeh becomes the
    // Arabic one), or else a base letter the code page has with its accents
    // as combining characters ("ậ" in code page 1258 becomes "â" and a
    // combining dot below); a space becomes the no-break space or a blank, a
    // formatting mark (such as right-to-left) is dropped, anything else
    // becomes "?". Returns false when something became "?".
    bool FromUnicode(std::u16string_view text, std::string& bytes) const;

private:
    bool BestFit(char32_t c, std::uint8_t& byte) const;
    bool Recomposed(char32_t c, std::string& bytes) const;

    int number_;
    std::array<char16_t, 256> toUnicode_{};
    std::vector<std::pair<char16_t, std::uint8_t>> fromUnicode_;  // sorted by character
};

}  // namespace vantrel
