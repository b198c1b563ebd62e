/*
 * Applies each operator to operand nodes that have already been evaluated, writing the value and
 * IsNull of a result node. Stored values are read from the node buffers and widened to one common
 * form per type pair: integers to 64 bits, floats and timestamps to double, BCD to four-decimal
 * fixed point, and dates and times to milliseconds. EvaluateBinary sends comparisons through
 * CompareTokens, which applies the NULL rules before CompareValues orders the values, and sends
 * everything else to concatenation or Arithmetic. ConvertTokenValue uses the same readers for the
 * type conversions of constants.
 */
#include "engine/support/expression/expression_operators.h"

#include <algorithm>
#include <cstring>

#include "engine/support/text/collation.h"
#include "engine/support/text/key_encoding.h"
#include "engine/support/expression/expression_type_rules.h"
#include "engine/support/expression/expression_values.h"
#include "engine/support/text/value_forms.h"
#include "platform/rtl/currency.h"

namespace vantrel {

using namespace expvalue;

namespace {

// String and BLOB values are both compared and concatenated as NUL-terminated text.
bool IsText(TEngineFieldType type) { return type == eftString || type == eftBlob; }

// Copies through memcpy, so a value may sit at any alignment inside a node buffer.
template <typename T>
T Raw(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// A stored integer of any width as 64 bits.
std::int64_t IntegerOf(TEngineFieldType type, const void* value) {
    // Word and boolean are unsigned 16 bits, so a stored 0xFFFF word reads as 65535. Every type
    // not listed here, dates and times included, reads as a signed 32-bit value.
    switch (type) {
        case eftSmallInt:
            return Raw<std::int16_t>(value);
        case eftWord:
        case eftBoolean:
            return Raw<std::uint16_t>(value);
        default:
            return Raw<std::int32_t>(value);
    }
}

// BCD goes through its own conversion to double. Integer types are widened first, so an eftInteger
// of 7 yields 7.0.
double FloatOf(TEngineFieldType type, const void* value) {
    switch (type) {
        case eftFloat:
        case eftTimeStamp:
            return Raw<double>(value);
        case eftBCD:
            return BCDToFloat(Raw<std::int64_t>(value));
        default:
            return static_cast<double>(IntegerOf(type, value));
    }
}

// The node's value bytes, or 8 zero bytes for NULL (and a missing buffer).
const void* ValueOf(const TExpToken& node) {
    // NULL nodes and buffers shorter than 8 bytes both read as zero through IntegerOf and FloatOf.
    static const std::uint8_t zero[8] = {};
    return !node.IsNull && node.Value && node.Capacity >= 8 ? node.Value : zero;
}

std::int64_t IntegerOf(const TExpToken& node) { return IntegerOf(node.DataType, ValueOf(node)); }
double FloatOf(const TExpToken& node) { return FloatOf(node.DataType, ValueOf(node)); }

// Four-decimal fixed point: a BCD exactly, an integer times 10,000.
rtl::Currency FixedOf(const TExpToken& node) {
    if (node.DataType == eftBCD) return BCDToCurr(ReadInt64(node));
    return rtl::Currency::FromInt64(IntegerOf(node));
}

// Dates and timestamps as milliseconds (a date at midnight), times as theirs.
double MillisecondsOf(const TExpToken& node) {
    // A date counts days, so day 3 becomes 3 * kMsPerDay and compares equal to a timestamp of that
    // midnight. A time is already milliseconds within a day.
    if (node.DataType == eftDate) return static_cast<double>(ReadInt32(node)) * kMsPerDay;
    if (node.DataType == eftTimeStamp) return ReadFloat(node);
    return ReadInt32(node);
}

template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The order of two non-NULL-checked values of a pair the checker accepted.
int CompareValues(TExpToken& left, TExpToken& right, std::uint16_t languageId, std::uint16_t sortId) {
    const TEngineFieldType lt = left.DataType;
    const TEngineFieldType rt = right.DataType;
    if (IsText(lt) && IsText(rt))
        return CompareLangStr(languageId, sortId, ReadText(left), ReadText(right), 0, false);
    if (IsDateLikeType(lt) && IsDateLikeType(rt)) {
        // Two dates or two times compare their stored 32-bit numbers directly. Any mix of the two,
        // or any timestamp, goes through milliseconds.
        if (lt == rt && lt != eftTimeStamp) return Order(ReadInt32(left), ReadInt32(right));
        return CompareFloats(MillisecondsOf(left), MillisecondsOf(right));
    }
    if (lt == eftBoolean && rt == eftBoolean)
        return Order(ReadWord(left) != 0, ReadWord(right) != 0);
    if (IsNumberType(lt) && IsNumberType(rt)) {
        // The keys' order, NaN above +infinity: a condition answered from an
        // index finds the records this comparison finds.
        if (lt == eftFloat || rt == eftFloat) return CompareFloats(FloatOf(left), FloatOf(right));
        // A BCD against an integer compares exactly in fixed point, so 2.5000 lies above 2 without
        // rounding through a float.
        if (lt == eftBCD || rt == eftBCD) return Order(FixedOf(left), FixedOf(right));
        return Order(IntegerOf(left), IntegerOf(right));
    }
    // Pairs the checker refuses: compare the stored bytes.
    const std::int64_t size = std::min<std::int64_t>(std::min(left.Capacity, right.Capacity), 8);
    // A NULL side or an empty buffer puts NULL first: Order(false, true) gives -1, and two NULLs
    // give 0.
    if (size <= 0 || left.IsNull || right.IsNull) return Order(left.IsNull == 0, right.IsNull == 0);
    // At most the first 8 bytes are compared, or fewer when either buffer is smaller.
    const int c = std::memcmp(left.Value, right.Value, static_cast<std::size_t>(size));
    return Order(c, 0);
}

// The NULL and no-type rules of = and <>; true when they decide.
bool EqualityDecided(std::uint8_t code, const TExpToken& left, const TExpToken& right, bool& outcome) {
    const bool equal = code == ExpCode::Equal;
    if (left.IsNull || right.IsNull) {
        // Two NULLs are equal and one NULL differs. So = against a NULL constant is true only for
        // a NULL operand, and <> with exactly one NULL side is true.
        outcome = (left.IsNull && right.IsNull) == equal;
        return true;
    }
    if (left.DataType == eftNone || right.DataType == eftNone) {
        // A side without a type never equals anything. For <> the outcome is true unless the left
        // side is boolean.
        outcome = equal ? false : left.DataType != eftBoolean;
        return true;
    }
    return false;
}

void WriteInteger(TExpToken& result, std::int64_t value) {
    // The value is stored in the result's width, keeping its low bits. For example, 70000 written
    // to a smallint result keeps only its low 16 bits.
    if (result.DataType == eftWord)
        Write<std::uint16_t>(result, static_cast<std::uint16_t>(Low16(value)));
    else if (result.DataType == eftSmallInt)
        Write<std::int16_t>(result, Low16(value));
    else
        Write<std::int32_t>(result, Low32(value));
    result.IsNull = 0;
}

void WriteFloat(TExpToken& result, double value) {
    Write<double>(result, value);
    result.IsNull = 0;
}

// Each length stops at the first NUL of its operand, and the result is resized to hold both plus
// the terminator: 'ab' and 'cde' need 6 bytes.
void Concatenate(TExpToken& left, TExpToken& right, TExpToken& result) {
    const char* a = ReadText(left);
    const char* b = ReadText(right);
    const std::size_t la = std::strlen(a);
    const std::size_t lb = std::strlen(b);
    result.SetCapacity(static_cast<std::int64_t>(la + lb + 1));
    // The operands are other nodes, never the result itself.
    std::memcpy(result.Value, a, la);
    std::memcpy(result.Value + la, b, lb);
    result.Value[la + lb] = 0;
    result.IsNull = 0;
}

// +, -, * and / on values neither of which is NULL.
void Arithmetic(std::uint8_t code, TExpToken& left, TExpToken& right, TExpToken& result) {
    const TEngineFieldType lt = left.DataType;
    const TEngineFieldType rt = right.DataType;
    const bool lInt = IsIntegerType(lt);
    const bool rInt = IsIntegerType(rt);
    const bool add = code == ExpCode::Add;
    const bool sub = code == ExpCode::Subtract;

    // Dates and times with a number of days or milliseconds.
    if ((lt == eftDate || lt == eftTime) && rInt && (add || sub)) {
        // A date plus 5 adds 5 to its day number, and a time plus 5 adds 5 milliseconds.
        // Subtraction negates the right side first.
        const std::int64_t r = IntegerOf(right);
        return WriteInteger(result, ReadInt32(left) + (add ? r : -r));
    }
    // With the number on the left, only addition is accepted, and it gives the same sum.
    if (lInt && (rt == eftDate || rt == eftTime) && add)
        return WriteInteger(result, IntegerOf(left) + ReadInt32(right));
    if (lt == eftTimeStamp && rInt && (add || sub)) {
        // The integer counts whole days: timestamp + 2 adds 2 * kMsPerDay milliseconds.
        const double days = static_cast<double>(IntegerOf(right)) * kMsPerDay;
        return WriteFloat(result, ReadFloat(left) + (add ? days : -days));
    }
    if (lInt && rt == eftTimeStamp && add)
        return WriteFloat(result, static_cast<double>(IntegerOf(left)) * kMsPerDay + ReadFloat(right));
    // Timestamp minus timestamp gives milliseconds as a float. Timestamp minus date gives whole
    // days from the timestamp's day part, and timestamp minus time gives the difference in
    // milliseconds within the day. Any other pair subtracts the stored 32-bit numbers.
    if (sub && IsDateLikeType(lt) && IsDateLikeType(rt)) {
        if (lt == eftTimeStamp && rt == eftTimeStamp)
            return WriteFloat(result, ReadFloat(left) - ReadFloat(right));
        if (lt == eftTimeStamp && rt == eftDate)
            return WriteInteger(result, SplitTimestamp(ReadFloat(left)).Day - ReadInt32(right));
        if (lt == eftTimeStamp && rt == eftTime)
            return WriteInteger(result, SplitTimestamp(ReadFloat(left)).Ms - ReadInt32(right));
        return WriteInteger(result, static_cast<std::int64_t>(ReadInt32(left)) - ReadInt32(right));
    }

    const bool divide = code == ExpCode::Divide;
    // Any float operand, or a division of two integers, is computed in double, so 7 / 2 yields 3.5
    // rather than 3.
    if (lt == eftFloat || rt == eftFloat || (divide && lInt && rInt)) {
        const double a = FloatOf(left);
        const double b = FloatOf(right);
        // Division by zero yields NULL instead of an infinity or NaN.
        if (divide && b == 0) return SetNullResult(result);
        double r = 0;
        switch (code) {
            case ExpCode::Add: r = a + b; break;
            case ExpCode::Subtract: r = a - b; break;
            case ExpCode::Multiply: r = a * b; break;
            default: r = a / b; break;
        }
        return WriteFloat(result, r);
    }
    if (lt == eftBCD || rt == eftBCD) {
        // Fixed point with four decimals; a result beyond its range raises.
        const rtl::Currency a = FixedOf(left);
        const rtl::Currency b = FixedOf(right);
        // A zero divisor gives NULL here too.
        if (divide && b == rtl::Currency()) return SetNullResult(result);
        rtl::Currency r;
        switch (code) {
            case ExpCode::Add: r = a + b; break;
            case ExpCode::Subtract: r = a - b; break;
            case ExpCode::Multiply: r = a * b; break;
            default: r = a / b; break;
        }
        // The result keeps the scale of the BCD operand, or of the left one when both are BCD.
        const int scale = lt == eftBCD ? left.Scale : right.Scale;
        Write<std::int64_t>(result, CurrToBCD(scale, r));
        result.IsNull = 0;
        return;
    }
    // The remaining pairs compute in 64 bits and are stored in the result's width. Any code other
    // than + and - multiplies.
    const std::int64_t a = IntegerOf(left);
    const std::int64_t b = IntegerOf(right);
    // 32-bit operands: the 64-bit product cannot overflow.
    WriteInteger(result, add ? a + b : sub ? a - b : a * b);
}

}  // namespace

// Booleans are stored as a 16-bit word of 0 or 1, the form that NOT, AND and OR read back through
// ReadWord.
void SetBooleanResult(TExpToken& result, bool value) {
    Write<std::uint16_t>(result, value ? 1 : 0);
    result.IsNull = 0;
}

// Zero-filling means a later read of the NULL value sees zeros rather than a previous value.
void SetNullResult(TExpToken& result) {
    result.IsNull = 1;
    if (result.Value && result.Capacity > 0) std::memset(result.Value, 0, static_cast<std::size_t>(result.Capacity));
}

bool CompareTokens(std::uint8_t code, TExpToken& left, TExpToken& right, std::uint16_t languageId,
                   std::uint16_t sortId) {
    // Only = and <> apply the NULL and no-type rules. When those rules do not decide, the values
    // are ordered and the order is tested against 0.
    if (code == ExpCode::Equal || code == ExpCode::NotEqual) {
        bool outcome = false;
        if (EqualityDecided(code, left, right, outcome)) return outcome;
        const bool equal = CompareValues(left, right, languageId, sortId) == 0;
        return code == ExpCode::Equal ? equal : !equal;
    }
    // Ordering does not look at NULL: a NULL value reads as its zero value.
    const int c = CompareValues(left, right, languageId, sortId);
    switch (code) {
        case ExpCode::Greater: return c > 0;
        case ExpCode::Less: return c < 0;
        case ExpCode::GreaterEqual: return c >= 0;
        case ExpCode::LessEqual: return c <= 0;
        default: return false;
    }
}

// The converted value is built in a local 8-byte buffer and copied out only at the end. Reading
// sourceValue is therefore finished before out, which may be the same memory, is overwritten.
void ConvertTokenValue(const TExpToken& source, const void* sourceValue, const TExpToken& target, void* out) {
    const TEngineFieldType from = source.DataType;
    const TEngineFieldType to = target.DataType;
    std::uint8_t bytes[8] = {};
    auto put = [&bytes](auto v) { std::memcpy(bytes, &v, sizeof v); };

    if (to == eftDate && from == eftTimeStamp) {
        // A timestamp keeps only its day part; the time of day is dropped.
        put(Low32(SplitTimestamp(Raw<double>(sourceValue)).Day));
    } else if (to == eftTimeStamp && from == eftDate) {
        // A date becomes the timestamp of its midnight.
        put(static_cast<double>(Raw<std::int32_t>(sourceValue)) * kMsPerDay);
    } else if (IsIntegerType(to) && (IsIntegerType(from) || from == eftFloat || from == eftBCD)) {
        std::int64_t v = 0;
        // Floats and BCD are truncated, so 2.9 becomes 2, before the value is narrowed to the
        // target width.
        if (from == eftFloat)
            v = TruncToInt64(Raw<double>(sourceValue));
        else if (from == eftBCD)
            v = TruncCurr(BCDToCurr(Raw<std::int64_t>(sourceValue)));
        else
            v = IntegerOf(from, sourceValue);
        // eftInteger takes the low 32 bits; every other integer target takes the low 16 bits.
        if (to == eftInteger)
            put(Low32(v));
        else
            put(Low16(v));
    } else if (to == eftFloat && IsNumberType(from)) {
        put(FloatOf(from, sourceValue));
    } else if (to == eftBCD && (IsIntegerType(from) || from == eftFloat)) {
        // An integer becomes BCD through fixed point at the target's scale; a float is converted
        // directly from its double.
        put(from == eftFloat ? FloatToBCD(target.Scale, Raw<double>(sourceValue))
                             : CurrToBCD(target.Scale, rtl::Currency::FromInt64(IntegerOf(from, sourceValue))));
    } else {
        // Pairs without a conversion copy the stored bytes, clamped to 0 to 8: a source of
        // DataSize 20 copies 8 bytes. memmove copes with overlapping buffers.
        const std::int32_t size = source.DataSize < 0 ? 0 : (source.DataSize > 8 ? 8 : source.DataSize);
        if (out != sourceValue) std::memmove(out, sourceValue, static_cast<std::size_t>(size));
        return;
    }
    std::memcpy(out, bytes, 8);
}

void EvaluateUnary(std::uint8_t code, const TExpToken& operand, TExpToken& result) {
    // IS NULL, IS NOT NULL and NOT answer before the NULL test, so they give a boolean even for a
    // NULL operand.
    switch (code) {
        case ExpCode::IsNull: return SetBooleanResult(result, operand.IsNull != 0);
        case ExpCode::IsNotNull: return SetBooleanResult(result, operand.IsNull == 0);
        case ExpCode::Not: return SetBooleanResult(result, ReadWord(operand) == 0);
        default: break;
    }
    // For every other operator, a NULL operand gives a NULL result.
    if (operand.IsNull) return SetNullResult(result);
    const bool negate = code == ExpCode::Negate;
    switch (operand.DataType) {
        case eftDate:
        case eftTime:
        case eftInteger: {
            // Unary plus copies the value and minus negates it, both in the operand's own width.
            // Dates and times negate their stored 32-bit number.
            const std::int64_t v = ReadInt32(operand);
            Write<std::int32_t>(result, Low32(negate ? -v : v));
            break;
        }
        case eftSmallInt:
        case eftWord: {
            const std::int64_t v = operand.DataType == eftWord ? ReadWord(operand) : ReadInt16(operand);
            Write<std::int16_t>(result, Low16(negate ? -v : v));
            break;
        }
        case eftFloat:
        case eftTimeStamp:
            Write<double>(result, negate ? -ReadFloat(operand) : ReadFloat(operand));
            break;
        case eftBCD: {
            // BCD is negated in fixed point and stored back at the operand's scale.
            const rtl::Currency v = BCDToCurr(ReadInt64(operand));
            Write<std::int64_t>(result, CurrToBCD(operand.Scale, negate ? -v : v));
            break;
        }
        default:
            break;
    }
    result.IsNull = 0;
}

void EvaluateBinary(std::uint8_t code, TExpToken& left, TExpToken& right, TExpToken& result,
                    std::uint16_t languageId, std::uint16_t sortId) {
    // The comparison codes form one contiguous range from Equal to LessEqual, and they handle NULL
    // themselves.
    if (code >= ExpCode::Equal && code <= ExpCode::LessEqual)
        return SetBooleanResult(result, CompareTokens(code, left, right, languageId, sortId));
    if (code == ExpCode::And) return SetBooleanResult(result, ReadWord(left) != 0 && ReadWord(right) != 0);
    if (code == ExpCode::Or) return SetBooleanResult(result, ReadWord(left) != 0 || ReadWord(right) != 0);
    // Concatenation is tested before the NULL check, so it writes a non-NULL result from the
    // operands' text.
    if (code == ExpCode::Add && IsText(left.DataType) && IsText(right.DataType))
        return Concatenate(left, right, result);
    // Arithmetic on a NULL operand gives NULL.
    if (left.IsNull || right.IsNull) return SetNullResult(result);
    Arithmetic(code, left, right, result);
}

// NULL and untyped sides are decided as for full equality. Otherwise the strings are compared over
// partialLength characters, case-insensitively when asked.
void EvaluatePartialCompare(std::uint8_t code, std::int32_t partialLength, bool caseInsensitive, TExpToken& left,
                            TExpToken& right, TExpToken& result, std::uint16_t languageId, std::uint16_t sortId) {
    bool outcome = false;
    if (!EqualityDecided(code, left, right, outcome)) {
        const bool equal = CompareLangStr(languageId, sortId, ReadText(left), ReadText(right),
                                                     partialLength, caseInsensitive) == 0;
        outcome = code == ExpCode::Equal ? equal : !equal;
    }
    SetBooleanResult(result, outcome);
}

}  // namespace vantrel
