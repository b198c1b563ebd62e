/*
 * Converts a field value's text in place to its stored date, time or timestamp form, and decides
 * whether a text is a valid value for a field type. Each type check tries the matching rtl parse
 * and throws the parsed value away, so it only reports success; float and currency parsing use the
 * current decimal separator. IsValidValueText accepts an empty text before looking at the type,
 * and tries the DATE, TIME and NOW keywords before parsing. The boolean check and the boolean
 * conversion share one helper, so both accept exactly the same texts.
 */
#include "engine/support/text/value_text.h"

#include <cstdint>
#include <cstring>

#include "engine/support/text/value_forms.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/number_text.h"

namespace vantrel {
namespace {

// Only ASCII letters are upper-cased, so keyword matching does not depend on the locale; every
// other byte passes through unchanged.
std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The separator is read on every call, so a switch of the current format settings takes effect at
// the next parse.
char DecimalSeparator() { return rtl::FormatSettings().DecimalSeparator; }

// 1 for "TRUE", 0 for "FALSE" (any case), -1 for any other text.
int BooleanTextValue(const std::string& text) {
    const std::string upper = UpperAscii(text);
    return upper == "TRUE" ? 1 : upper == "FALSE" ? 0 : -1;
}

// memcpy writes sizeof(T) bytes (4 for a date or time, 8 for a timestamp) into the char buffer
// with no alignment requirement on it.
template <class T>
void StoreValue(char* buffer, T value) {
    std::memcpy(buffer, &value, sizeof value);
}

}  // namespace

bool TextToDateTimeValue(char* buffer, TEngineFieldType fieldType) {
    // The text is copied out first because the stored value is written over the same bytes that
    // hold it.
    const std::string text(buffer);
    rtl::TDateTime value = 0;
    switch (fieldType) {
        case eftDate: {
            const bool ok = rtl::TryStrToDate(text, value);
            StoreValue<TStoredDate>(buffer, ok ? rtl::DateTimeToTimeStamp(value).Date : rtl::DateDelta);
            return ok;
        }
        case eftTime: {
            const bool ok = rtl::TryStrToTime(text, value);
            StoreValue<TStoredTime>(buffer, ok ? rtl::DateTimeToTimeStamp(value).Time : 0);
            return ok;
        }
        case eftTimeStamp: {
            const bool ok = rtl::TryStrToDateTime(text, value);
            // The failure stamp has time 0 and day DateDelta, so the stored milliseconds are
            // 693594 x 86,400,000 = 59,926,521,600,000.
            const rtl::TTimeStamp stamp = ok ? rtl::DateTimeToTimeStamp(value) : rtl::TTimeStamp{0, rtl::DateDelta};
            StoreValue<TStoredTimeStamp>(buffer, rtl::TimeStampToMSecs(stamp));
            return ok;
        }
        default:
            return true;
    }
}

bool IsValidValueText(const std::string& text, TEngineFieldType fieldType) {
    // An empty text passes for every type, including the numeric ones, before the switch is
    // reached.
    if (text.empty()) return true;
    const std::string keyword = UpperAscii(text);
    switch (fieldType) {
        case eftString:
        case eftBytes:
        case eftVarBytes:
            return true;
        case eftDate:
            return keyword == "DATE" || IsDateText(text);
        case eftTime:
            return keyword == "TIME" || IsTimeText(text);
        case eftTimeStamp:
            // A timestamp also accepts a date alone or a time alone, besides a full date and time.
            return keyword == "NOW" || keyword == "DATE" || keyword == "TIME" || IsDateText(text) ||
                   IsDateTimeText(text) || IsTimeText(text);
        case eftBoolean:
            return IsBooleanText(text);
        case eftSmallInt:
            return IsSmallIntText(text);
        case eftInteger:
            return IsIntegerText(text);
        case eftFloat:
            return IsFloatText(text);
        case eftBCD:
            return IsCurrencyText(text);
        case eftWord:
            return IsWordText(text);
        default:
            return true;
    }
}

bool IsWordText(const std::string& text) {
    std::int32_t value = 0;
    // The text is parsed as a 32-bit integer first and then range-checked, so "70000" parses but
    // is refused.
    return rtl::TryStrToInt(text, value) && value >= 0 && value <= 65535;
}

bool IsSmallIntText(const std::string& text) {
    std::int32_t value = 0;
    return rtl::TryStrToInt(text, value) && value >= -32768 && value <= 32767;
}

bool IsIntegerText(const std::string& text) {
    std::int32_t value = 0;
    return rtl::TryStrToInt(text, value);
}

bool IsFloatText(const std::string& text) {
    double value = 0;
    return rtl::TryStrToFloat(text, value, DecimalSeparator());
}

bool IsCurrencyText(const std::string& text) {
    rtl::Currency value;
    return rtl::TryStrToCurr(text, value, DecimalSeparator());
}

bool IsBooleanText(const std::string& text) { return BooleanTextValue(text) >= 0; }

bool IsDateText(const std::string& text) {
    rtl::TDateTime value = 0;
    return rtl::TryStrToDate(text, value);
}

bool IsTimeText(const std::string& text) {
    rtl::TDateTime value = 0;
    return rtl::TryStrToTime(text, value);
}

bool IsDateTimeText(const std::string& text) {
    rtl::TDateTime value = 0;
    return rtl::TryStrToDateTime(text, value);
}

bool TextToBoolean(const std::string& text) {
    const int value = BooleanTextValue(text);
    if (value >= 0) return value == 1;
    // The message quotes the text as given, not upper-cased.
    throw rtl::EConvertError("'" + text + "' is not a valid boolean value");
}

std::string BooleanToText(bool value) { return value ? "True" : "False"; }

}  // namespace vantrel
