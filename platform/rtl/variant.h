#pragma once
// Variant: a value of one of the kinds that travel between the programs and
// the data-set framework (field values, parameter values, Locate and Lookup
// keys): Empty, Null, 16/32/64-bit integers, double, Currency, date-time,
// boolean, text (UTF-8), bytes, and arrays of variants.
//
// Conversions follow the value, not the kind asked for: a text converts to
// a number when it reads as one (with the format settings' decimal
// separator), a number to a boolean by being non-zero, a boolean to the
// numbers 1 and 0. Null and Empty convert to nothing but text (VarToStr
// gives ""). A conversion that has no result raises EVariantError "Could not
// convert variant of type (Null) into type (Integer)"; one whose result
// does not fit, "Overflow while converting variant of type (Double) into
// type (Smallint)".
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exception.h"

namespace rtl {

class EVariantError : public Exception {
public:
    using Exception::Exception;
};

enum class TVarType : std::uint8_t {
    Empty,
    Null,
    Smallint,
    Integer,
    Int64,
    Double,
    Currency,
    Date,
    Boolean,
    String,
    Bytes,
    Array,
};

// The name a conversion message uses ("Smallint", "Date", "Array").
const char* VarTypeName(TVarType type);

class Variant {
public:
    using TBytes = std::vector<std::uint8_t>;

    Variant() = default;  // Empty
    static Variant Null();
    Variant(bool value);
    Variant(std::int16_t value);
    Variant(std::int32_t value);
    Variant(std::int64_t value);
    Variant(double value);
    Variant(Currency value);
    Variant(const char* text);
    Variant(std::string text);
    Variant(TBytes bytes);
    static Variant FromDateTime(TDateTime value);
    static Variant FromArray(std::vector<Variant> items);

    TVarType VarType() const;
    bool IsEmpty() const { return VarType() == TVarType::Empty; }
    bool IsNull() const { return VarType() == TVarType::Null; }
    // Null or Empty: no value.
    bool IsClear() const { return IsEmpty() || IsNull(); }
    bool IsArray() const { return VarType() == TVarType::Array; }

    bool AsBoolean() const;
    std::int16_t AsSmallint() const;
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    // Text of the value; Null and Empty raise.
    std::string AsString() const;
    // Bytes hold themselves, a text its bytes; nothing else converts.
    TBytes AsBytes() const;

    // Arrays: element count and elements; a non-array raises
    // EVariantError "Variant is not an array", an index outside the array
    // "Variant array index out of bounds".
    int ArrayCount() const;
    const Variant& operator[](int index) const;

    // The same kind and the same value (arrays element by element).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    struct TNull {
        bool operator==(const TNull&) const = default;
    };
    struct TEmpty {
        bool operator==(const TEmpty&) const = default;
    };
    struct TDate {
        TDateTime Value = 0;
        bool operator==(const TDate&) const = default;
    };
    using TItems = std::vector<Variant>;

    [[noreturn]] void CastError(TVarType to) const;
    [[noreturn]] void OverflowError(TVarType to) const;
    // Whole numbers of integer kinds and booleans; false for other kinds.
    bool IntegerValue(std::int64_t& value) const;
    std::int64_t RoundedInteger(TVarType to) const;

    std::variant<TEmpty, TNull, std::int16_t, std::int32_t, std::int64_t, double, Currency, TDate, bool, std::string,
                 TBytes, TItems>
        value_;
};

// VarArrayOf({1, "a"}): an array of the given elements.
Variant VarArrayOf(std::vector<Variant> items);
// The text of a value; "" for Null and Empty.
std::string VarToStr(const Variant& value);

}  // namespace rtl
