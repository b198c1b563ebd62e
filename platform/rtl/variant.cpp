#include "platform/rtl/variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/date_time_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace rtl {
namespace {

bool SameText(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return i == a.size() && b[i] == '\0';
}

}  // namespace

const char* VarTypeName(TVarType type) {
    switch (type) {
        case TVarType::Empty: return "Empty";
        case TVarType::Null: return "Null";
        case TVarType::Smallint: return "Smallint";
        case TVarType::Integer: return "Integer";
        case TVarType::Int64: return "Int64";
        case TVarType::Double: return "Double";
        case TVarType::Currency: return "Currency";
        case TVarType::Date: return "Date";
        case TVarType::Boolean: return "Boolean";
        case TVarType::String: return "String";
        case TVarType::Bytes: return "Bytes";
        case TVarType::Array: return "Array";
    }
    return "Unknown";
}

Variant Variant::Null() {
    Variant v;
    v.value_ = TNull{};
    return v;
}
Variant::Variant(bool value) : value_(value) {}
Variant::Variant(std::int16_t value) : value_(value) {}
Variant::Variant(std::int32_t value) : value_(value) {}
Variant::Variant(std::int64_t value) : value_(value) {}
Variant::Variant(double value) : value_(value) {}
Variant::Variant(Currency value) : value_(value) {}
Variant::Variant(const char* text) : value_(std::string(text)) {}
Variant::Variant(std::string text) : value_(std::move(text)) {}
Variant::Variant(TBytes bytes) : value_(std::move(bytes)) {}

Variant Variant::FromDateTime(TDateTime value) {
    Variant v;
    v.value_ = TDate{value};
    return v;
}

Variant Variant::FromArray(std::vector<Variant> items) {
    Variant v;
    v.value_ = std::move(items);
    return v;
}

TVarType Variant::VarType() const { return static_cast<TVarType>(value_.index()); }

void Variant::CastError(TVarType to) const {
    throw EVariantError(std::string("Could not convert variant of type (") + VarTypeName(VarType()) +
                        ") into type (" + VarTypeName(to) + ")");
}

void Variant::OverflowError(TVarType to) const {
    throw EVariantError(std::string("Overflow while converting variant of type (") + VarTypeName(VarType()) +
                        ") into type (" + VarTypeName(to) + ")");
}

bool Variant::IntegerValue(std::int64_t& value) const {
    if (auto p = std::get_if<std::int16_t>(&value_)) value = *p;
    else if (auto p = std::get_if<std::int32_t>(&value_)) value = *p;
    else if (auto p = std::get_if<std::int64_t>(&value_)) value = *p;
    else if (auto p = std::get_if<bool>(&value_)) value = *p ? 1 : 0;
    else return false;
    return true;
}

// Other kinds as a whole number: floats, currency and dates rounded to the
// nearest, halves to even; texts read as integers, else as floats.
std::int64_t Variant::RoundedInteger(TVarType to) const {
    std::int64_t whole = 0;
    if (IntegerValue(whole)) return whole;
    if (auto p = std::get_if<std::string>(&value_)) {
        std::int32_t small = 0;
        if (TryStrToInt(*p, small)) return small;
    }
    double value = 0;
    if (auto p = std::get_if<Currency>(&value_)) {
        // Exact: currency's ten-thousandths rounded without a double.
        const std::int64_t raw = p->Raw();
        std::int64_t q = raw / Currency::kScale;
        const std::int64_t r = raw % Currency::kScale;
        const std::int64_t twice = 2 * (r < 0 ? -r : r);
        if (twice > Currency::kScale || (twice == Currency::kScale && (q % 2) != 0)) q += raw < 0 ? -1 : 1;
        return q;
    }
    if (auto p = std::get_if<std::string>(&value_)) {
        if (!TryStrToFloat(*p, value, FormatSettings().DecimalSeparator)) CastError(to);
    } else if (VarType() == TVarType::Double || VarType() == TVarType::Date) {
        value = AsDouble();
    } else {
        CastError(to);
    }
    const double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        OverflowError(to);
    return static_cast<std::int64_t>(rounded);
}

bool Variant::AsBoolean() const {
    if (auto p = std::get_if<bool>(&value_)) return *p;
    if (auto p = std::get_if<std::string>(&value_)) {
        if (SameText(*p, "True")) return true;
        if (SameText(*p, "False")) return false;
        double number = 0;
        if (TryStrToFloat(*p, number, FormatSettings().DecimalSeparator)) return number != 0;
        CastError(TVarType::Boolean);
    }
    std::int64_t whole = 0;
    if (IntegerValue(whole)) return whole != 0;
    if (auto p = std::get_if<double>(&value_)) return *p != 0;
    if (auto p = std::get_if<Currency>(&value_)) return p->Raw() != 0;
    CastError(TVarType::Boolean);
}

std::int16_t Variant::AsSmallint() const {
    const std::int64_t value = RoundedInteger(TVarType::Smallint);
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        OverflowError(TVarType::Smallint);
    return static_cast<std::int16_t>(value);
}

std::int32_t Variant::AsInteger() const {
    const std::int64_t value = RoundedInteger(TVarType::Integer);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        OverflowError(TVarType::Integer);
    return static_cast<std::int32_t>(value);
}

std::int64_t Variant::AsInt64() const {
    if (auto p = std::get_if<std::string>(&value_)) {
        // Beyond 32 bits a text is read digit by digit, not through a double.
        std::int64_t value = 0;
        std::size_t i = 0;
        std::string s = *p;
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        const bool negative = !s.empty() && s[0] == '-';
        if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
        bool digits = i < s.size();
        for (std::size_t j = i; j < s.size(); ++j) {
            if (s[j] < '0' || s[j] > '9') {
                digits = false;
                break;
            }
            const int d = s[j] - '0';
            if (__builtin_mul_overflow(value, 10, &value) ||
                __builtin_add_overflow(value, negative ? -d : d, &value))
                OverflowError(TVarType::Int64);
        }
        if (digits) return value;
    }
    return RoundedInteger(TVarType::Int64);
}

double Variant::AsDouble() const {
    if (auto p = std::get_if<double>(&value_)) return *p;
    if (auto p = std::get_if<TDate>(&value_)) return p->Value;
    if (auto p = std::get_if<Currency>(&value_)) return p->ToDouble();
    if (auto p = std::get_if<std::string>(&value_)) {
        double value = 0;
        if (!TryStrToFloat(*p, value, FormatSettings().DecimalSeparator)) CastError(TVarType::Double);
        return value;
    }
    std::int64_t whole = 0;
    if (IntegerValue(whole)) return static_cast<double>(whole);
    CastError(TVarType::Double);
}

Currency Variant::AsCurrency() const {
    if (auto p = std::get_if<Currency>(&value_)) return *p;
    if (auto p = std::get_if<std::string>(&value_)) {
        Currency value;
        if (!TryStrToCurr(*p, value, FormatSettings().DecimalSeparator)) CastError(TVarType::Currency);
        return value;
    }
    std::int64_t whole = 0;
    try {
        if (IntegerValue(whole)) return Currency::FromInt64(whole);
        if (VarType() == TVarType::Double || VarType() == TVarType::Date) return Currency::FromDouble(AsDouble());
    } catch (const EMathError&) {
        OverflowError(TVarType::Currency);
    } catch (const EConvertError&) {
        OverflowError(TVarType::Currency);
    }
    CastError(TVarType::Currency);
}

TDateTime Variant::AsDateTime() const {
    if (auto p = std::get_if<TDate>(&value_)) return p->Value;
    if (auto p = std::get_if<std::string>(&value_)) {
        TDateTime value = 0;
        if (!TryStrToDateTime(*p, value)) CastError(TVarType::Date);
        return value;
    }
    if (VarType() == TVarType::Boolean) CastError(TVarType::Date);
    return AsDouble();
}

std::string Variant::AsString() const {
    if (auto p = std::get_if<std::string>(&value_)) return *p;
    if (auto p = std::get_if<bool>(&value_)) return *p ? "True" : "False";
    if (auto p = std::get_if<double>(&value_)) return FloatToStr(*p, FormatSettings().DecimalSeparator);
    if (auto p = std::get_if<Currency>(&value_)) return CurrToStr(*p, FormatSettings().DecimalSeparator);
    if (auto p = std::get_if<TDate>(&value_)) return DateTimeToStr(p->Value);
    if (auto p = std::get_if<TBytes>(&value_)) return std::string(p->begin(), p->end());
    std::int64_t whole = 0;
    if (IntegerValue(whole)) return IntToStr(whole);
    CastError(TVarType::String);
}

Variant::TBytes Variant::AsBytes() const {
    if (auto p = std::get_if<TBytes>(&value_)) return *p;
    if (auto p = std::get_if<std::string>(&value_)) return TBytes(p->begin(), p->end());
    CastError(TVarType::Bytes);
}

int Variant::ArrayCount() const {
    auto p = std::get_if<TItems>(&value_);
    if (p == nullptr) throw EVariantError("Variant is not an array");
    return static_cast<int>(p->size());
}

const Variant& Variant::operator[](int index) const {
    auto p = std::get_if<TItems>(&value_);
    if (p == nullptr) throw EVariantError("Variant is not an array");
    if (index < 0 || static_cast<std::size_t>(index) >= p->size())
        throw EVariantError("Variant array index out of bounds");
    return (*p)[static_cast<std::size_t>(index)];
}

bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

Variant VarArrayOf(std::vector<Variant> items) { return Variant::FromArray(std::move(items)); }

std::string VarToStr(const Variant& value) { return value.IsClear() ? std::string() : value.AsString(); }

}  // namespace rtl
