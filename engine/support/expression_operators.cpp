/*
 * Evaluates expression operators on nodes: comparisons, AND, OR, text concatenation, arithmetic on
 * numbers, dates and times, the unary operators, and value conversion between stored types.
 * EvaluateBinary and EvaluateUnary are the entry points. A comparison goes through EqualityDecided
 * for NULL and untyped operands, then through CompareValues, while Arithmetic chooses a date,
 * float, BCD or integer path. Results go into the result node through Write, which fills 8 bytes,
 * and every writer except SetNullResult clears IsNull. WriteInteger takes the stored width from
 * the result node's DataType, so that type has to be set before evaluation.
 */
#include "engine/support/expression_operators.h"

#include <algorithm>
#include <cstring>

#include "engine/support/expression_imports.h"
#include "engine/support/expression_type_rules.h"
#include "engine/support/expression_values.h"

namespace vantrel {

using namespace expvalue;

namespace {

// Blobs count as text, so they compare by collation and concatenate with +.
bool IsText(TEngineFieldType type) { return type == FieldType::String || type == FieldType::Blob; }

// Reads through memcpy, so the value bytes need no alignment for T.
template <typename T>
T Raw(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// A stored integer of any width as 64 bits.
std::int64_t IntegerOf(TEngineFieldType type, const void* value) {
    // Booleans and Words read as unsigned, so a Word of 65535 stays 65535. Every other type, dates
    // and times included, reads its first 4 bytes as a signed value.
    switch (type) {
        case FieldType::SmallInt:
            return Raw<std::int16_t>(value);
        case FieldType::Word:
        case FieldType::Boolean:
            return Raw<std::uint16_t>(value);
        default:
            return Raw<std::int32_t>(value);
    }
}

// Timestamps read as floats (milliseconds), BCD goes through its decimal value, and every other
// type widens its integer.
double FloatOf(TEngineFieldType type, const void* value) {
    switch (type) {
        case FieldType::Float:
        case FieldType::Timestamp:
            return Raw<double>(value);
        case FieldType::Bcd:
            return expimport::BcdToFloat(Raw<std::int64_t>(value));
        default:
            return static_cast<double>(IntegerOf(type, value));
    }
}

// The node's value bytes, or 8 zero bytes for NULL (and a missing buffer).
const void* ValueOf(const TExpToken& node) {
    static const std::uint8_t zero[8] = {};
    // Asks for at least 8 bytes even for a 2- or 4-byte read, so a shorter buffer also reads as
    // zero.
    return !node.IsNull && node.Value && node.Capacity >= 8 ? node.Value : zero;
}

std::int64_t IntegerOf(const TExpToken& node) { return IntegerOf(node.DataType, ValueOf(node)); }
double FloatOf(const TExpToken& node) { return FloatOf(node.DataType, ValueOf(node)); }

// Four-decimal fixed point: a BCD exactly, an integer times 10,000.
std::int64_t FixedOf(const TExpToken& node) {
    if (node.DataType == FieldType::Bcd) return expimport::BcdToFixed(ReadInt64(node));
    // Integer 5 gives 50000, the fixed form of 5.0000.
    return IntegerOf(node) * 10000;
}

// Dates and timestamps as milliseconds (a date at midnight), times as theirs.
double MillisecondsOf(const TExpToken& node) {
    // Date 2 gives 172,800,000, while a time is already a count of milliseconds of the day.
    if (node.DataType == FieldType::Date) return static_cast<double>(ReadInt32(node)) * kMsPerDay;
    if (node.DataType == FieldType::Timestamp) return ReadFloat(node);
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
    // Text compares in full and with case under the given language and sort ids.
    if (IsText(lt) && IsText(rt))
        return expimport::CompareLangStr(languageId, sortId, ReadText(left), ReadText(right), 0, false);
    if (IsDateLikeType(lt) && IsDateLikeType(rt)) {
        // Two dates or two times compare their 32-bit values directly. Any mix, or a timestamp,
        // compares milliseconds, so a date orders as its midnight.
        if (lt == rt && lt != FieldType::Timestamp) return Order(ReadInt32(left), ReadInt32(right));
        return Order(MillisecondsOf(left), MillisecondsOf(right));
    }
    if (lt == FieldType::Boolean && rt == FieldType::Boolean)
        return Order(ReadWord(left) != 0, ReadWord(right) != 0);
    if (IsNumberType(lt) && IsNumberType(rt)) {
        // A Float operand takes precedence over BCD, and BCD over integer, in choosing the common
        // form. BCD 1.23 against integer 1 compares 12300 with 10000 and gives 1.
        if (lt == FieldType::Float || rt == FieldType::Float) return Order(FloatOf(left), FloatOf(right));
        if (lt == FieldType::Bcd || rt == FieldType::Bcd) return Order(FixedOf(left), FixedOf(right));
        return Order(IntegerOf(left), IntegerOf(right));
    }
    // Pairs the checker refuses: compare the stored bytes.
    const std::int64_t size = std::min<std::int64_t>(std::min(left.Capacity, right.Capacity), 8);
    // When there are no bytes to compare or a side is NULL, a NULL side orders before a non-NULL
    // one; otherwise the pair counts as equal.
    if (size <= 0 || left.IsNull || right.IsNull) return Order(left.IsNull == 0, right.IsNull == 0);
    // Compares at most 8 bytes, limited by the smaller buffer.
    const int c = std::memcmp(left.Value, right.Value, static_cast<std::size_t>(size));
    return Order(c, 0);
}

// The NULL and no-type rules of = and <>; true when they decide.
bool EqualityDecided(std::uint8_t code, const TExpToken& left, const TExpToken& right, bool& outcome) {
    const bool equal = code == ExpCode::Equal;
    // Two NULLs are equal and a single NULL is unequal: NULL = NULL is true, NULL <> 5 is true and
    // NULL = 5 is false.
    if (left.IsNull || right.IsNull) {
        outcome = (left.IsNull && right.IsNull) == equal;
        return true;
    }
    // An untyped side is never equal; <> is then true unless the left side is Boolean.
    if (left.DataType == FieldType::None || right.DataType == FieldType::None) {
        outcome = equal ? false : left.DataType != FieldType::Boolean;
        return true;
    }
    return false;
}

void WriteInteger(TExpToken& result, std::int64_t value) {
    // Word and SmallInt keep the low 16 bits and every other type the low 32, so 70000 in a Word
    // result becomes 4464.
    if (result.DataType == FieldType::Word)
        Write<std::uint16_t>(result, static_cast<std::uint16_t>(Low16(value)));
    else if (result.DataType == FieldType::SmallInt)
        Write<std::int16_t>(result, Low16(value));
    else
        Write<std::int32_t>(result, Low32(value));
    result.IsNull = 0;
}

void WriteFloat(TExpToken& result, double value) {
    Write<double>(result, value);
    result.IsNull = 0;
}

void Concatenate(TExpToken& left, TExpToken& right, TExpToken& result) {
    // A NULL operand reads as an empty string, so NULL + 'ab' gives 'ab' as a non-NULL result.
    const char* a = ReadText(left);
    const char* b = ReadText(right);
    const std::size_t la = std::strlen(a);
    const std::size_t lb = std::strlen(b);
    // Asks for one byte more than the two lengths, for the terminating NUL.
    result.SetCapacity(static_cast<std::int64_t>(la + lb + 1));
    // The operands are other nodes, never the result itself.
    std::memcpy(result.Value, a, la);
    std::memcpy(result.Value + la, b, lb);
    result.Value[la + lb] = 0;
    result.IsNull = 0;
}

// Half away from zero of n / d, d not 0.
__int128 DivideRounded(__int128 n, __int128 d) {
    // Flips both signs when d is negative, so the rounding tests below see a positive divisor: 7 /
    // −2 becomes −7 / 2, which rounds to −4.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const __int128 q = n / d;
    const __int128 r = n % d;
    if (r * 2 >= d) return q + 1;
    if (-r * 2 >= d) return q - 1;
    return q;
}

std::int64_t Wrap64(__int128 v) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(v)); }

// +, -, * and / on values neither of which is NULL.
void Arithmetic(std::uint8_t code, TExpToken& left, TExpToken& right, TExpToken& result) {
    const TEngineFieldType lt = left.DataType;
    const TEngineFieldType rt = right.DataType;
    const bool lInt = IsIntegerType(lt);
    const bool rInt = IsIntegerType(rt);
    const bool add = code == ExpCode::Add;
    const bool sub = code == ExpCode::Subtract;

    // Dates and times with a number of days or milliseconds.
    if ((lt == FieldType::Date || lt == FieldType::Time) && rInt && (add || sub)) {
        const std::int64_t r = IntegerOf(right);
        return WriteInteger(result, ReadInt32(left) + (add ? r : -r));
    }
    // An integer plus a date or time is taken only for addition; an integer minus a date falls
    // through to the integer path below.
    if (lInt && (rt == FieldType::Date || rt == FieldType::Time) && add)
        return WriteInteger(result, IntegerOf(left) + ReadInt32(right));
    if (lt == FieldType::Timestamp && rInt && (add || sub)) {
        // Each whole day is 86,400,000 milliseconds, so timestamp + 2 adds 172,800,000.
        const double days = static_cast<double>(IntegerOf(right)) * kMsPerDay;
        return WriteFloat(result, ReadFloat(left) + (add ? days : -days));
    }
    if (lInt && rt == FieldType::Timestamp && add)
        return WriteFloat(result, static_cast<double>(IntegerOf(left)) * kMsPerDay + ReadFloat(right));
    if (sub && IsDateLikeType(lt) && IsDateLikeType(rt)) {
        if (lt == FieldType::Timestamp && rt == FieldType::Timestamp)
            return WriteFloat(result, ReadFloat(left) - ReadFloat(right));
        // A timestamp minus a date gives whole days: the timestamp's day, after rounding to
        // milliseconds, minus the date.
        if (lt == FieldType::Timestamp && rt == FieldType::Date)
            return WriteInteger(result, SplitTimestamp(ReadFloat(left)).Day - ReadInt32(right));
        // A timestamp minus a time subtracts from the timestamp's time of day and gives
        // milliseconds.
        if (lt == FieldType::Timestamp && rt == FieldType::Time)
            return WriteInteger(result, SplitTimestamp(ReadFloat(left)).Ms - ReadInt32(right));
        // The remaining pairs subtract their 32-bit values: date 105 − date 100 gives 5.
        return WriteInteger(result, static_cast<std::int64_t>(ReadInt32(left)) - ReadInt32(right));
    }

    const bool divide = code == ExpCode::Divide;
    // Any Float operand, or a division of two integers, works in double: 7 / 2 gives 3.5, not 3.
    if (lt == FieldType::Float || rt == FieldType::Float || (divide && lInt && rInt)) {
        const double a = FloatOf(left);
        const double b = FloatOf(right);
        // Division by zero gives NULL rather than an infinity.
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
    if (lt == FieldType::Bcd || rt == FieldType::Bcd) {
        // Works in four-decimal fixed point held in 128 bits, so the product of two 64-bit values
        // fits.
        const __int128 a = FixedOf(left);
        const __int128 b = FixedOf(right);
        if (divide && b == 0) return SetNullResult(result);
        __int128 r = 0;
        switch (code) {
            case ExpCode::Add: r = a + b; break;
            case ExpCode::Subtract: r = a - b; break;
            // Products carry eight decimals and are rounded back to four: 1.5 × 2 is 15000 × 20000
            // / 10000 = 30000. Quotients scale the dividend first: 1 / 3 is 10000 × 10000 / 30000,
            // rounded to 3333.
            case ExpCode::Multiply: r = DivideRounded(a * b, 10000); break;
            default: r = DivideRounded(a * 10000, b); break;
        }
        // The result takes the left operand's scale when that operand is BCD, and the right one's
        // otherwise.
        const int scale = lt == FieldType::Bcd ? left.Scale : right.Scale;
        Write<std::int64_t>(result, expimport::FixedToBcd(scale, Wrap64(r)));
        result.IsNull = 0;
        return;
    }
    // Integer division has already taken the float path above; WriteInteger wraps the 64-bit
    // result to the result's width.
    const std::int64_t a = IntegerOf(left);
    const std::int64_t b = IntegerOf(right);
    // 32-bit operands: the 64-bit product cannot overflow.
    WriteInteger(result, add ? a + b : sub ? a - b : a * b);
}

}  // namespace

void SetBooleanResult(TExpToken& result, bool value) {
    // Stores a 16-bit 1 or 0, the form that ReadWord reads back for NOT, AND and OR.
    Write<std::uint16_t>(result, value ? 1 : 0);
    result.IsNull = 0;
}

void SetNullResult(TExpToken& result) {
    result.IsNull = 1;
    // Zeroes the whole buffer, so later reads of the node see zero values.
    if (result.Value && result.Capacity > 0) std::memset(result.Value, 0, static_cast<std::size_t>(result.Capacity));
}

bool CompareTokens(std::uint8_t code, TExpToken& left, TExpToken& right, std::uint16_t languageId,
                   std::uint16_t sortId) {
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
        // Codes other than the comparisons give false.
        default: return false;
    }
}

void ConvertTokenValue(const TExpToken& source, const void* sourceValue, const TExpToken& target, void* out) {
    const TEngineFieldType from = source.DataType;
    const TEngineFieldType to = target.DataType;
    std::uint8_t bytes[8] = {};
    // Converted values are built in 8 zeroed bytes and copied to out whole, so out needs room for
    // 8 bytes.
    auto put = [&bytes](auto v) { std::memcpy(bytes, &v, sizeof v); };

    if (to == FieldType::Date && from == FieldType::Timestamp) {
        // Takes the timestamp's day after rounding to whole milliseconds; the time of day is
        // dropped.
        put(Low32(SplitTimestamp(Raw<double>(sourceValue)).Day));
    } else if (to == FieldType::Timestamp && from == FieldType::Date) {
        // A date becomes the timestamp of its midnight.
        put(static_cast<double>(Raw<std::int32_t>(sourceValue)) * kMsPerDay);
    } else if (IsIntegerType(to) && (IsIntegerType(from) || from == FieldType::Float || from == FieldType::Bcd)) {
        std::int64_t v = 0;
        // Floats truncate toward zero with clamping, and BCD drops its decimals by truncating
        // division: BCD 1.99 gives 19900 / 10000 = 1, and −1.99 gives −1.
        if (from == FieldType::Float)
            v = TruncToInt64(Raw<double>(sourceValue));
        else if (from == FieldType::Bcd)
            v = expimport::BcdToFixed(Raw<std::int64_t>(sourceValue)) / 10000;
        else
            v = IntegerOf(from, sourceValue);
        // Integer targets keep 32 bits, while SmallInt and Word targets keep 16.
        if (to == FieldType::Integer)
            put(Low32(v));
        else
            put(Low16(v));
    } else if (to == FieldType::Float && IsNumberType(from)) {
        put(FloatOf(from, sourceValue));
    } else if (to == FieldType::Bcd && (IsIntegerType(from) || from == FieldType::Float)) {
        // Integers go through fixed point at the target's scale: 7 at scale 2 becomes 70000 and is
        // stored as 7002.
        put(from == FieldType::Float ? expimport::FloatToBcd(target.Scale, Raw<double>(sourceValue))
                                     : expimport::FixedToBcd(target.Scale, IntegerOf(from, sourceValue) * 10000));
    } else {
        // Any other pair copies up to 8 bytes of the source's DataSize unchanged. memmove lets out
        // and sourceValue overlap, and nothing is copied when they are the same buffer.
        const std::int32_t size = source.DataSize < 0 ? 0 : (source.DataSize > 8 ? 8 : source.DataSize);
        if (out != sourceValue) std::memmove(out, sourceValue, static_cast<std::size_t>(size));
        return;
    }
    std::memcpy(out, bytes, 8);
}

void EvaluateUnary(std::uint8_t code, const TExpToken& operand, TExpToken& result) {
    switch (code) {
        // IS NULL, IS NOT NULL and NOT are answered before the NULL check; NOT on NULL reads the
        // value as 0 and gives true.
        case ExpCode::IsNull: return SetBooleanResult(result, operand.IsNull != 0);
        case ExpCode::IsNotNull: return SetBooleanResult(result, operand.IsNull == 0);
        case ExpCode::Not: return SetBooleanResult(result, ReadWord(operand) == 0);
        default: break;
    }
    // Minus and plus of NULL give NULL.
    if (operand.IsNull) return SetNullResult(result);
    const bool negate = code == ExpCode::Negate;
    switch (operand.DataType) {
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::Integer: {
            const std::int64_t v = ReadInt32(operand);
            // Dates and times negate like 32-bit integers.
            Write<std::int32_t>(result, Low32(negate ? -v : v));
            break;
        }
        case FieldType::SmallInt:
        case FieldType::Word: {
            // A Word is widened as unsigned and the result is stored in the 16-bit signed form:
            // Word 1 with minus stores −1.
            const std::int64_t v = operand.DataType == FieldType::Word ? ReadWord(operand) : ReadInt16(operand);
            Write<std::int16_t>(result, Low16(negate ? -v : v));
            break;
        }
        case FieldType::Float:
        case FieldType::Timestamp:
            Write<double>(result, negate ? -ReadFloat(operand) : ReadFloat(operand));
            break;
        case FieldType::Bcd: {
            // Goes through four-decimal fixed point and back at the operand's scale, so scales
            // above 4 keep only four decimals: 0.123456 comes back as 0.123500.
            const std::int64_t v = expimport::BcdToFixed(ReadInt64(operand));
            Write<std::int64_t>(result,
                                expimport::FixedToBcd(operand.Scale, negate ? Wrap64(-static_cast<__int128>(v)) : v));
            break;
        }
        default:
            break;
    }
    result.IsNull = 0;
}

void EvaluateBinary(std::uint8_t code, TExpToken& left, TExpToken& right, TExpToken& result,
                    std::uint16_t languageId, std::uint16_t sortId) {
    // Relies on the comparison codes forming one unbroken range from Equal to LessEqual; each
    // comparison handles NULL itself.
    if (code >= ExpCode::Equal && code <= ExpCode::LessEqual)
        return SetBooleanResult(result, CompareTokens(code, left, right, languageId, sortId));
    // AND and OR read NULL as false: NULL AND true is false, and NULL OR true is true.
    if (code == ExpCode::And) return SetBooleanResult(result, ReadWord(left) != 0 && ReadWord(right) != 0);
    if (code == ExpCode::Or) return SetBooleanResult(result, ReadWord(left) != 0 || ReadWord(right) != 0);
    // Concatenation runs before the NULL check, so NULL text joins as an empty string.
    if (code == ExpCode::Add && IsText(left.DataType) && IsText(right.DataType))
        return Concatenate(left, right, result);
    // The remaining operators give NULL when either side is NULL.
    if (left.IsNull || right.IsNull) return SetNullResult(result);
    Arithmetic(code, left, right, result);
}

void EvaluatePartialCompare(std::uint8_t code, std::int32_t partialLength, bool caseInsensitive, TExpToken& left,
                            TExpToken& right, TExpToken& result, std::uint16_t languageId, std::uint16_t sortId) {
    bool outcome = false;
    // NULL and untyped operands follow the = and <> rules first; the texts are compared only after
    // that.
    if (!EqualityDecided(code, left, right, outcome)) {
        // A partialLength of 0 compares whole strings, while 2 with caseInsensitive makes 'ABCD'
        // equal 'abxy'. Any code other than Equal acts as <>.
        const bool equal = expimport::CompareLangStr(languageId, sortId, ReadText(left), ReadText(right),
                                                     partialLength, caseInsensitive) == 0;
        outcome = code == ExpCode::Equal ? equal : !equal;
    }
    SetBooleanResult(result, outcome);
}

}  // namespace vantrel
