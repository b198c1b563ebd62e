#pragma once
// Text of an old table, in the code page its header names, turned into the
// Windows-1252 bytes every engine and field text is kept in. A character
// Windows-1252 has no byte for is refused, never replaced, so no text
// changes on the way.
//
// The DOS code pages 437 and 850, which most old tables use, are mapped as
// the tools of their time mapped them: bytes below 0x80 stay as they are
// (control bytes included) and 437's 0xE6 is the micro sign. ICU's tables
// for them come from another vendor and differ there. Every other code page
// goes through ICU.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct UConverter;

namespace paradox {

class TCodePageText {
public:
    // Raises rtl::EDatabaseError when the code page is not known.
    explicit TCodePageText(int codePage);
    ~TCodePageText();
    TCodePageText(const TCodePageText&) = delete;
    TCodePageText& operator=(const TCodePageText&) = delete;

    int CodePage() const { return codePage_; }
    // False when a byte has no character in the code page or the character
    // has none in Windows-1252.
    bool ToAnsi(std::string_view bytes, std::string& ansi);

private:
    bool ToAnsiThroughIcu(std::string_view bytes, std::string& ansi);

    int codePage_;
    bool byTable_ = false;
    // The Windows-1252 byte of each byte from 0x80 on; -1 for none.
    std::array<std::int16_t, 128> upperHalf_{};
    UConverter* converter_ = nullptr;  // owned; only for code pages without a table
};

}  // namespace paradox
