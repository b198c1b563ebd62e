#include "platform/rtl/ansi_text.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace rtl {
namespace {

class TWindows1252 {
public:
    TWindows1252() {
        for (int b = 0; b < 256; ++b) toUnicode_[b] = static_cast<char16_t>(b);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("windows-1252", &status),
                                                                     &ucnv_close);
        if (converter && U_SUCCESS(status)) {
            ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            for (int b = 0x80; b < 0xA0; ++b) {
                const char byte = static_cast<char>(b);
                UChar unit = 0;
                status = U_ZERO_ERROR;
                const int32_t length = ucnv_toUChars(converter.get(), &unit, 1, &byte, 1, &status);
                // Bytes the code page leaves undefined keep their own number.
                if (U_SUCCESS(status) && length == 1) toUnicode_[b] = unit;
            }
        }
        for (int b = 0; b < 256; ++b) fromUnicode_.emplace_back(toUnicode_[b], static_cast<unsigned char>(b));
        std::sort(fromUnicode_.begin(), fromUnicode_.end());
    }

    char16_t ToUnicode(unsigned char byte) const { return toUnicode_[byte]; }

    bool FromUnicode(char32_t c, unsigned char& byte) const {
        auto it = std::lower_bound(fromUnicode_.begin(), fromUnicode_.end(), std::make_pair(c, static_cast<unsigned char>(0)));
        if (it == fromUnicode_.end() || it->first != c) return false;
        byte = it->second;
        return true;
    }

private:
    std::array<char16_t, 256> toUnicode_{};
    std::vector<std::pair<char32_t, unsigned char>> fromUnicode_;
};

const TWindows1252& CodePage() {
    static const TWindows1252 codePage;
    return codePage;
}

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One character of UTF-8 at `i`; false for a broken or overlong sequence or
// a surrogate.
bool NextUtf8(std::string_view s, std::size_t& i, char32_t& c) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) return false;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (const char byte : ansi) AppendUtf8(CodePage().ToUnicode(static_cast<unsigned char>(byte)), out);
    return out;
}

bool TryUtf8ToAnsi(std::string_view utf8, std::string& ansi, char32_t& badCharacter) {
    ansi.clear();
    ansi.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        if (!NextUtf8(utf8, i, c)) {
            badCharacter = 0xFFFD;
            return false;
        }
        unsigned char byte = 0;
        if (!CodePage().FromUnicode(c, byte)) {
            badCharacter = c;
            return false;
        }
        ansi += static_cast<char>(byte);
    }
    return true;
}

}  // namespace rtl
