// The format settings of a locale, read from ICU's locale data and laid out
// the way the engine's format strings are written (see
// platform/rtl/format_settings.h): ICU's date patterns become "dd.MM.yyyy"
// or "dddd, MMMM d, yyyy", the time formats are built from the hour field of
// the locale's time pattern, and the currency layout codes are read from its
// currency pattern. Dates are Gregorian whatever the locale's own calendar,
// and numbers use Latin digits and their separators.
#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/support/text/icu_locale.h"

namespace vantrel {
namespace {

using UString = std::u16string;

// What a locale without information gets: the US English set, but with no
// currency decimals and a two-digit day in the long date.
rtl::TFormatSettings MissingInformationDefaults() {
    rtl::TFormatSettings s = rtl::UsEnglishFormatSettings();
    s.CurrencyDecimals = 0;
    s.LongDateFormat = "dddd, MMMM dd, yyyy";
    return s;
}

template <class Fill>
UString ReadIcuText(Fill fill) {
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = fill(buffer, 256, &status);
    if (U_FAILURE(status) || length <= 0 || length > 256) return {};
    return UString(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length));
}

bool IsPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool IsFormatMark(char16_t c) { return u_charType(c) == U_FORMAT_CHAR; }

// An ICU date pattern in the engine's format letters.
UString ConvertDatePattern(const UString& pattern) {
    UString out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {  // a quote character
                out += u"\"'\"";
                i += 2;
                continue;
            }
            std::size_t end = pattern.find(u'\'', i + 1);
            if (end == UString::npos) end = pattern.size();
            out += u'\'';
            out += pattern.substr(i + 1, end - i - 1);
            out += u'\'';
            i = end + 1;
            continue;
        }
        if (!IsPatternLetter(c)) {
            if (!IsFormatMark(c)) out += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        i += run;
        switch (c) {
            case u'y':
            case u'Y':
            case u'u':
                out += u"yyyy";
                break;
            case u'M':
            case u'L':
                out += run == 1 ? u"M" : run == 2 ? u"MM" : run == 4 ? u"MMMM" : u"MMM";
                break;
            case u'd':
                out += run == 1 ? u"d" : u"dd";
                break;
            case u'E':
            case u'c':
            case u'e':
                if (c == u'E' || run >= 3) out += run == 4 ? u"dddd" : u"ddd";
                break;
            default:  // eras and the like have no letter of ours
                break;
        }
    }
    // Fields dropped above can leave doubled or dangling blanks.
    UString tidy;
    for (char16_t c : out) {
        if (c == u' ' && (tidy.empty() || tidy.back() == u' ')) continue;
        tidy += c;
    }
    while (!tidy.empty() && (tidy.back() == u' ' || tidy.back() == u',')) tidy.pop_back();
    return tidy;
}

// The first separator character of a converted pattern, outside quotes.
char16_t FirstSeparator(const UString& pattern, std::size_t from, char16_t fallback) {
    bool quoted = false;
    for (std::size_t i = from; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\'' || c == u'"') {
            quoted = !quoted;
        } else if (!quoted && !IsPatternLetter(c) && c != u' ' && !u_isUWhiteSpace(c) && !IsFormatMark(c)) {
            return c;
        }
    }
    return fallback;
}

// Codes of TFormatSettings::CurrencyFormat and NegCurrFormat from a currency pattern.
struct CurrencyLayout {
    std::uint8_t positive = 0;
    std::uint8_t negative = 0;
};

CurrencyLayout ReadCurrencyLayout(const UString& pattern) {
    // Reduce a subpattern to its tokens: C currency, N number, S blank, M minus, P parenthesis.
    auto tokens = [](const UString& sub) {
        std::string t;
        for (char16_t c : sub) {
            char token = 0;
            if (c == u'\u00A4') token = 'C';
            else if (c == u'#' || c == u'0' || c == u',' || c == u'.' || (c >= u'1' && c <= u'9')) token = 'N';
            else if (c == u' ' || u_isUWhiteSpace(c)) token = 'S';
            else if (c == u'-') token = 'M';
            else if (c == u'(' || c == u')') token = 'P';
            if (token && (t.empty() || t.back() != token || token == 'P')) t += token;
        }
        return t;
    };
    const std::size_t semicolon = pattern.find(u';');
    const std::string positive = tokens(pattern.substr(0, semicolon));
    const std::string negative = semicolon == UString::npos ? "M" + positive : tokens(pattern.substr(semicolon + 1));

    CurrencyLayout layout;
    auto spaced = [](const std::string& t) {  // a blank between currency and number
        const std::size_t c = t.find('C'), n = t.find('N');
        if (c == std::string::npos || n == std::string::npos) return false;
        return t.substr(c < n ? c : n, (c < n ? n - c : c - n)).find('S') != std::string::npos;
    };
    const std::size_t pc = positive.find('C'), pn = positive.find('N');
    if (pc != std::string::npos && pn != std::string::npos)
        layout.positive = static_cast<std::uint8_t>((pc < pn ? 0 : 1) + (spaced(positive) ? 2 : 0));

    const std::size_t c = negative.find('C'), n = negative.find('N'), m = negative.find('M');
    const bool space = spaced(negative);
    if (c == std::string::npos || n == std::string::npos) {
        layout.negative = 0;
    } else if (negative.find('P') != std::string::npos) {
        layout.negative = c < n ? (space ? 14 : 0) : (space ? 15 : 4);
    } else if (m != std::string::npos) {
        if (m < c && c < n) layout.negative = space ? 9 : 1;
        else if (c < m && m < n) layout.negative = space ? 12 : 2;
        else if (c < n && n < m) layout.negative = space ? 11 : 3;
        else if (m < n && n < c) layout.negative = space ? 8 : 5;
        else if (n < m && m < c) layout.negative = space ? 13 : 6;
        else layout.negative = space ? 10 : 7;
    }
    return layout;
}

std::string WithKeywords(const std::string& locale) {
    char name[ULOC_FULLNAME_CAPACITY];
    locale.copy(name, sizeof name - 1);
    name[std::min(locale.size(), sizeof name - 1)] = '\0';
    UErrorCode status = U_ZERO_ERROR;
    uloc_setKeywordValue("calendar", "gregorian", name, sizeof name, &status);
    uloc_setKeywordValue("numbers", "latn", name, sizeof name, &status);
    return U_SUCCESS(status) ? std::string(name) : locale;
}

using DateFormat = std::unique_ptr<UDateFormat, decltype(&udat_close)>;
using NumberFormat = std::unique_ptr<UNumberFormat, decltype(&unum_close)>;

// Null when ICU cannot make the format. (UDateFormat and UNumberFormat are
// both void, hence the distinct names of the helpers below.)
DateFormat OpenDateFormat(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    DateFormat format(udat_open(timeStyle, dateStyle, locale.c_str(), nullptr, 0, nullptr, 0, &status), &udat_close);
    if (U_FAILURE(status)) format.reset();
    return format;
}

NumberFormat OpenNumberFormat(UNumberFormatStyle style, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    NumberFormat format(unum_open(style, nullptr, 0, locale.c_str(), nullptr, &status), &unum_close);
    if (U_FAILURE(status)) format.reset();
    return format;
}

UString DatePattern(const UDateFormat* format) {
    return ReadIcuText([format](UChar* b, int32_t n, UErrorCode* e) { return udat_toPattern(format, false, b, n, e); });
}

UString NumberPattern(const UNumberFormat* format) {
    return ReadIcuText([format](UChar* b, int32_t n, UErrorCode* e) { return unum_toPattern(format, false, b, n, e); });
}

UString DateSymbol(const UDateFormat* format, UDateFormatSymbolType type, int index) {
    return ReadIcuText(
        [=](UChar* b, int32_t n, UErrorCode* e) { return udat_getSymbols(format, type, index, b, n, e); });
}

UString NumberSymbol(const UNumberFormat* format, UNumberFormatSymbol which) {
    return ReadIcuText([=](UChar* b, int32_t n, UErrorCode* e) { return unum_getSymbol(format, which, b, n, e); });
}

}  // namespace

void TIcuLocale::ReadFormatSettings(rtl::TFormatSettings& s) const {
    s = MissingInformationDefaults();
    if (name_.empty()) return;
    const std::string locale = WithKeywords(name_);
    const TAnsiCodePage& cp = codePage_;
    // A field keeps its default when ICU has nothing the code page can show.
    auto text = [&cp](const UString& unicode, std::string& field) {
        std::string bytes;
        cp.FromUnicode(unicode, bytes);
        if (!bytes.empty()) field = bytes;
    };
    auto character = [&cp](const UString& unicode, char& field) {
        std::string bytes;
        cp.FromUnicode(unicode, bytes);
        if (!bytes.empty() && bytes[0] != '?') field = bytes[0];
    };

    if (const DateFormat shortDate = OpenDateFormat(UDAT_NONE, UDAT_SHORT, locale)) {
        const UString pattern = ConvertDatePattern(DatePattern(shortDate.get()));
        if (!pattern.empty()) {
            text(pattern, s.ShortDateFormat);
            character(UString(1, FirstSeparator(pattern, 0, u'/')), s.DateSeparator);
        }
    }
    if (const DateFormat longDate = OpenDateFormat(UDAT_NONE, UDAT_FULL, locale)) {
        text(ConvertDatePattern(DatePattern(longDate.get())), s.LongDateFormat);
        for (int i = 0; i < 12; ++i) {
            text(DateSymbol(longDate.get(), UDAT_STANDALONE_SHORT_MONTHS, i), s.ShortMonthNames[i]);
            text(DateSymbol(longDate.get(), UDAT_STANDALONE_MONTHS, i), s.LongMonthNames[i]);
        }
        for (int i = 0; i < 7; ++i) {  // ICU counts Sunday as 1
            text(DateSymbol(longDate.get(), UDAT_STANDALONE_SHORT_WEEKDAYS, i + 1), s.ShortDayNames[i]);
            text(DateSymbol(longDate.get(), UDAT_STANDALONE_WEEKDAYS, i + 1), s.LongDayNames[i]);
        }
        text(DateSymbol(longDate.get(), UDAT_AM_PMS, 0), s.TimeAMString);
        text(DateSymbol(longDate.get(), UDAT_AM_PMS, 1), s.TimePMString);
    }

    // Times: the hour field decides the leading zero and the 12-hour clock.
    if (const DateFormat time = OpenDateFormat(UDAT_MEDIUM, UDAT_NONE, locale)) {
        const UString pattern = DatePattern(time.get());
        const std::size_t hour = pattern.find_first_of(u"HhKk");
        if (hour != UString::npos) {
            const bool twelveHour = pattern[hour] == u'h' || pattern[hour] == u'K';
            const bool leadingZero = hour + 1 < pattern.size() && pattern[hour + 1] == pattern[hour];
            const std::string hourPart = leadingZero ? "hh" : "h";
            const std::string suffix = twelveHour ? " AMPM" : "";
            s.ShortTimeFormat = hourPart + ":mm" + suffix;
            s.LongTimeFormat = hourPart + ":mm:ss" + suffix;
            character(UString(1, FirstSeparator(pattern, hour, u':')), s.TimeSeparator);
        }
    }

    if (const NumberFormat number = OpenNumberFormat(UNUM_DECIMAL, locale)) {
        character(NumberSymbol(number.get(), UNUM_GROUPING_SEPARATOR_SYMBOL), s.ThousandSeparator);
        character(NumberSymbol(number.get(), UNUM_DECIMAL_SEPARATOR_SYMBOL), s.DecimalSeparator);
    }
    if (const NumberFormat currency = OpenNumberFormat(UNUM_CURRENCY, locale)) {
        // A locale without a currency of its own has ICU's generic sign and
        // keeps the default; a symbol the code page cannot show becomes the
        // currency's ISO code.
        const UString symbol = NumberSymbol(currency.get(), UNUM_CURRENCY_SYMBOL);
        if (symbol != u"\u00A4") {
            std::string bytes;
            if (cp.FromUnicode(symbol, bytes) && !bytes.empty()) {
                s.CurrencyString = bytes;
            } else {
                text(NumberSymbol(currency.get(), UNUM_INTL_CURRENCY_SYMBOL), s.CurrencyString);
            }
        }
        s.CurrencyDecimals = static_cast<std::uint8_t>(unum_getAttribute(currency.get(), UNUM_MAX_FRACTION_DIGITS));
        const CurrencyLayout layout = ReadCurrencyLayout(NumberPattern(currency.get()));
        s.CurrencyFormat = layout.positive;
        s.NegCurrFormat = layout.negative;
    }
}

}  // namespace vantrel
