#include "converter/paradox/code_page_text.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <vector>

#include "platform/rtl/ansi_text.h"
#include "platform/rtl/database_error.h"

namespace paradox {

namespace {

bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

TCodePageText::TCodePageText(int codePage) : codePage_(codePage) {
    if (codePage == 1252) return;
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
    if (converter_ == nullptr || IsAscii(bytes)) {
        ansi.assign(bytes);
        return true;
    }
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
