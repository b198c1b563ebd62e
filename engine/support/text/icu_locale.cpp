#include "engine/support/text/icu_locale.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <string>

namespace vantrel {
namespace {

// The ICU locale of a language id; empty when ICU has none.
std::string LocaleName(TLanguageID languageId) {
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(languageId, name, sizeof name, &status);
    if (U_FAILURE(status) || length <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return {};
    return name;
}

// The locale whose collation gives the pair's order: the German phone-book
// sort is the German (DIN) phone book for every German-speaking country
// (ICU's Austrian phone book would sort umlauts after their letters); other
// sort ids have no order of their own.
std::string CollationLocaleName(TLanguageID languageId, TSortID sortId, const std::string& localeName) {
    if (sortId == kGermanPhoneBookSortID && (languageId & 0x3FFu) == 0x07u) return "de@collation=phonebook";
    return localeName;
}

UCollator* OpenCollator(const std::string& locale, TIcuLocale::TStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
    }
    // Punctuation and symbols are compared like any other character.
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    switch (strength) {
        case TIcuLocale::Sorted:
            ucol_setStrength(collator, UCOL_TERTIARY);
            break;
        case TIcuLocale::IgnoreNonSpace:
            ucol_setStrength(collator, UCOL_PRIMARY);
            ucol_setAttribute(collator, UCOL_CASE_LEVEL, UCOL_ON, &status);
            break;
        case TIcuLocale::IgnoreNonSpaceAndCase:
            ucol_setStrength(collator, UCOL_PRIMARY);
            break;
    }
    return collator;
}

// The byte of the one-character case mapping of `byte`, or `byte` itself.
std::uint8_t MapCase(const TAnsiCodePage& codePage, const std::string& locale, std::uint8_t byte, bool upper) {
    const UChar source = codePage.ToUnicode(byte);
    UChar mapped[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = upper ? u_strToUpper(mapped, 4, &source, 1, locale.c_str(), &status)
                                 : u_strToLower(mapped, 4, &source, 1, locale.c_str(), &status);
    std::uint8_t result = byte;
    if (U_SUCCESS(status) && length == 1 && codePage.FromUnicode(mapped[0], result)) return result;
    return byte;
}

}  // namespace

TIcuLocale::TIcuLocale(TLanguageID languageId, TSortID sortId)
    : name_(LocaleName(languageId)),
      collationName_(CollationLocaleName(languageId, sortId, name_)),
      codePage_(AnsiCodePageOf(languageId)) {}

TIcuLocale::~TIcuLocale() {
    for (UCollator* collator : collators_) {
        if (collator) ucol_close(collator);
    }
}

const TIcuLocale::TCaseTables& TIcuLocale::CaseTables() const {
    std::call_once(caseOnce_, [this] {
        for (int b = 0; b < 256; ++b) {
            case_.Upper[b] = MapCase(codePage_, name_, static_cast<std::uint8_t>(b), true);
            case_.Lower[b] = MapCase(codePage_, name_, static_cast<std::uint8_t>(b), false);
        }
    });
    return case_;
}

int TIcuLocale::Compare(std::string_view a, std::string_view b, TStrength strength) const {
    // Short texts (all keys, most values) convert on the stack.
    constexpr std::size_t kStackLength = 256;
    char16_t stackA[kStackLength];
    char16_t stackB[kStackLength];
    std::u16string heapA;
    std::u16string heapB;
    auto convert = [this](std::string_view bytes, char16_t* stack, std::u16string& heap) -> const UChar* {
        if (bytes.size() <= kStackLength) {
            for (std::size_t i = 0; i < bytes.size(); ++i) stack[i] = codePage_.ToUnicode(static_cast<std::uint8_t>(bytes[i]));
            return stack;
        }
        codePage_.ToUnicode(bytes, heap);
        return heap.data();
    };
    const UChar* textA = convert(a, stackA, heapA);
    const UChar* textB = convert(b, stackB, heapB);
    std::call_once(collatorsOnce_, [this] {
        for (int s = 0; s < 3; ++s) collators_[s] = OpenCollator(collationName_, static_cast<TStrength>(s));
    });
    switch (ucol_strcoll(collators_[strength], textA, static_cast<int32_t>(a.size()), textB,
                         static_cast<int32_t>(b.size()))) {
        case UCOL_LESS:
            return -1;
        case UCOL_GREATER:
            return 1;
        default:
            return 0;
    }
}

const rtl::TFormatSettings& TIcuLocale::FormatSettings() const {
    std::call_once(formatOnce_, [this] { ReadFormatSettings(format_); });
    return format_;
}

}  // namespace vantrel
