#pragma once
// Text of an old table, in the code page its header names, turned into the
// Windows-1252 bytes every engine and field text is kept in. ICU converts;
// a character Windows-1252 has no byte for is refused, never replaced, so
// no text changes on the way.
#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace paradox {

class TCodePageText {
public:
    // Raises rtl::EDatabaseError when ICU knows no such code page.
    explicit TCodePageText(int codePage);
    ~TCodePageText();
    TCodePageText(const TCodePageText&) = delete;
    TCodePageText& operator=(const TCodePageText&) = delete;

    int CodePage() const { return codePage_; }
    // False when a byte has no character in the code page or the character
    // has none in Windows-1252.
    bool ToAnsi(std::string_view bytes, std::string& ansi);

private:
    int codePage_;
    UConverter* converter_ = nullptr;  // owned; none for 1252 itself
};

}  // namespace paradox
