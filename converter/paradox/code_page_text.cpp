#include "converter/paradox/code_page_text.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <vector>

#include "platform/rtl/ansi_text.h"
#include "platform/rtl/database_error.h"

namespace paradox {

namespace {

// The characters of bytes 0x80 to 0xFF.
constexpr char16_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};
constexpr char16_t kCodePage850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8,
    0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF,
    0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2,
    0x25A0, 0x00A0};

bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string Utf8Of(char16_t character) {
    std::string utf8;
    if (character < 0x80) {
        utf8 += static_cast<char>(character);
    } else if (character < 0x800) {
        utf8 += static_cast<char>(0xC0 | character >> 6);
        utf8 += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        utf8 += static_cast<char>(0xE0 | character >> 12);
        utf8 += static_cast<char>(0x80 | (character >> 6 & 0x3F));
        utf8 += static_cast<char>(0x80 | (character & 0x3F));
    }
    return utf8;
}

}  // namespace

TCodePageText::TCodePageText(int codePage) : codePage_(codePage) {
    if (codePage == 1252) return;
    if (codePage == 437 || codePage == 850) {
        const char16_t* characters = codePage == 437 ? kCodePage437 : kCodePage850;
        for (std::size_t i = 0; i < upperHalf_.size(); ++i) {
            std::string ansi;
            char32_t bad = 0;
            upperHalf_[i] = rtl::TryUtf8ToAnsi(Utf8Of(characters[i]), ansi, bad) && ansi.size() == 1
                                ? static_cast<std::uint8_t>(ansi[0])
                                : -1;
        }
        byTable_ = true;
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = "cp" + std::to_string(codePage);
    converter_ = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status) || converter_ == nullptr) {
        if (converter_ != nullptr) ucnv_close(converter_);
        converter_ = nullptr;
        rtl::DatabaseError("Code page " + std::to_string(codePage) + " is not known");
    }
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
}

TCodePageText::~TCodePageText() {
    if (converter_ != nullptr) ucnv_close(converter_);
}

bool TCodePageText::ToAnsi(std::string_view bytes, std::string& ansi) {
    // The text of every code page here is ASCII below 0x80.
    if ((!byTable_ && converter_ == nullptr) || IsAscii(bytes)) {
        ansi.assign(bytes);
        return true;
    }
    if (!byTable_) return ToAnsiThroughIcu(bytes, ansi);
    ansi.clear();
    ansi.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            ansi += c;
            continue;
        }
        const std::int16_t mapped = upperHalf_[byte - 0x80];
        if (mapped < 0) return false;
        ansi += static_cast<char>(mapped);
    }
    return true;
}

bool TCodePageText::ToAnsiThroughIcu(std::string_view bytes, std::string& ansi) {
    std::vector<UChar> wide(bytes.size() * 2 + 1);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter_);
    const int32_t wideLength = ucnv_toUChars(converter_, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                             static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return false;
    std::string utf8(static_cast<std::size_t>(wideLength) * 3 + 1, '\0');
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8Length, wide.data(), wideLength, &status);
    if (U_FAILURE(status)) return false;
    utf8.resize(static_cast<std::size_t>(utf8Length));
    char32_t bad = 0;
    return rtl::TryUtf8ToAnsi(utf8, ansi, bad);
}

}  // namespace paradox
