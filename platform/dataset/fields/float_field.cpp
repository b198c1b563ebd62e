/*
 * Float and currency field access. Each setter that stores a value ends in SetAsFloat, which
 * checks the MinValue..MaxValue bounds before SetData, and each getter reads the 8-byte double
 * through GetData. GetClassText adds money formatting on top of TNumericField's format handling.
 */
#include "platform/dataset/fields/float_field.h"

#include <cmath>

#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace dataset {

// Formats the absolute value with CurrencyDecimals decimals and thousands grouping, then places
// the sign and CurrencyString by the layout codes; e.g. 1234.5 with "$", 2 decimals and ',' '.'
// separators gives "$1,234.50" under CurrencyFormat 0.
std::string FormatMoney(double value, const rtl::TFormatSettings& settings) {
    const std::string number =
        rtl::FormatFloat("#,##0" + (settings.CurrencyDecimals > 0 ? "." + std::string(settings.CurrencyDecimals, '0') : std::string()),
                         std::fabs(value), settings);
    const std::string& c = settings.CurrencyString;
    // A negative value whose formatted digits are all zero counts as non-negative, so -0.001 at 2
    // decimals prints "$0.00" rather than a negative zero.
    const bool negative = value < 0 && number.find_first_not_of("0.,") != std::string::npos;
    if (!negative) {
        switch (settings.CurrencyFormat) {
            case 1: return number + c;
            case 2: return c + " " + number;
            case 3: return number + " " + c;
            default: return c + number;
        }
    }
    // NegCurrFormat 0 and any code above 15 use the default parentheses, e.g. "($1,234.50)".
    switch (settings.NegCurrFormat) {
        case 1: return "-" + c + number;
        case 2: return c + "-" + number;
        case 3: return c + number + "-";
        case 4: return "(" + number + c + ")";
        case 5: return "-" + number + c;
        case 6: return number + "-" + c;
        case 7: return number + c + "-";
        case 8: return "-" + number + " " + c;
        case 9: return "-" + c + " " + number;
        case 10: return number + " " + c + "-";
        case 11: return c + " " + number + "-";
        case 12: return c + " -" + number;
        case 13: return number + "- " + c;
        case 14: return "(" + c + " " + number + ")";
        case 15: return "(" + number + " " + c + ")";
        default: return "(" + c + number + ")";
    }
}

double TFloatField::AsFloat() const {
    double value = 0;
    return GetData(&value) ? value : 0;
}

void TFloatField::SetAsFloat(double value) {
    const char separator = rtl::FormatSettings().DecimalSeparator;
    // Bounds of 0 and 0 mean unbounded; once either is set both apply, so MinValue 0 and MaxValue
    // 100 refuse 150.
    if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_))
        RangeError(rtl::FloatToStr(value, separator), rtl::FloatToStr(minValue_, separator),
                   rtl::FloatToStr(maxValue_, separator));
    SetData(&value);
}

std::int32_t TFloatField::AsInteger() const {
    // std::round rounds halves away from zero (2.5 gives 3, -2.5 gives -3); a NaN or a result
    // beyond 32 bits fails the test and raises the access error.
    const double rounded = std::round(AsFloat());
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) AccessError("Integer");
    return static_cast<std::int32_t>(rounded);
}

std::string TFloatField::AsString() const {
    double value = 0;
    if (!GetData(&value)) return std::string();
    return rtl::FloatToStr(value, rtl::FormatSettings().DecimalSeparator);
}

void TFloatField::SetAsString(const std::string& text) {
    if (text.empty()) Clear();
    else SetAsFloat(rtl::StrToFloat(text, rtl::FormatSettings().DecimalSeparator));
}

rtl::Variant TFloatField::AsVariant() const {
    double value = 0;
    return GetData(&value) ? rtl::Variant(value) : rtl::Variant::Null();
}

void TFloatField::SetAsVariant(const rtl::Variant& value) {
    if (value.IsClear()) Clear();
    else SetAsFloat(value.AsDouble());
}

std::string TFloatField::GetClassText(bool displayText) const {
    if (IsNull()) return std::string();
    const std::string& format = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
    // Money layout applies only to display text with no format; the editing text of a currency
    // field stays the plain AsString number.
    if (format.empty() && currency_ && displayText) return FormatMoney(AsFloat(), rtl::FormatSettings());
    return TNumericField::GetClassText(displayText);
}

}  // namespace dataset
