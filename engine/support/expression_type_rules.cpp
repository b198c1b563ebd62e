/*
 * Decides which operand types each expression operator accepts, what type and subtype its result
 * has, and which casts are allowed. OperandTypesValid sends comparisons to EqualityValid and
 * arithmetic to ArithmeticResult. BinaryResultType reuses ArithmeticResult, so the accepted pairs
 * and their result types come from one table. Subtypes only tell memo BLOBs from other BLOBs and
 * carry the money subtype through arithmetic.
 */
#include "engine/support/expression_type_rules.h"

#include "engine/support/exp_token.h"

namespace vantrel {
namespace {

bool IsMemo(TEngineFieldType type, std::uint8_t subType) {
    return type == FieldType::Blob && subType == FieldSubType::Memo;
}

bool IsWholeNumber(TEngineFieldType type) { return type == FieldType::SmallInt || type == FieldType::Integer; }

// Ordering operators pass ordering true, which refuses NULL and Boolean operands. Types must match
// by family: any number with any number, string with string or memo, Date with Date or Timestamp,
// Time only with Time.
bool EqualityValid(TEngineFieldType lt, std::uint8_t lst, TEngineFieldType rt, std::uint8_t rst, bool ordering) {
    // A NULL constant (type none) compares only with = and <>, and only on the right.
    if (rt == FieldType::None)
        return !ordering && (lt == FieldType::String || lt == FieldType::Blob || lt == FieldType::Boolean ||
                             IsDateLikeType(lt) || IsNumberType(lt));
    if (lt == FieldType::String || IsMemo(lt, lst)) return rt == FieldType::String || IsMemo(rt, rst);
    if (IsNumberType(lt)) return IsNumberType(rt);
    switch (lt) {
        case FieldType::Date:
        case FieldType::Timestamp:
            return rt == FieldType::Date || rt == FieldType::Timestamp;
        case FieldType::Time:
            return rt == FieldType::Time;
        case FieldType::Boolean:
            return !ordering && rt == FieldType::Boolean;
        default:
            return false;  // plain BLOBs take only NULL; none and bytes nothing
    }
}

// The result of an arithmetic operator, FieldType::None when the pair is refused.
TEngineFieldType ArithmeticResult(std::uint8_t code, TEngineFieldType lt, std::uint8_t lst, TEngineFieldType rt,
                                  std::uint8_t rst) {
    const bool add = code == ExpCode::Add;
    const bool subtract = code == ExpCode::Subtract;
    // Number with number, the part shared by every integer, float and BCD row.
    auto numeric = [&](TEngineFieldType integerResult) -> TEngineFieldType {
        // An integer right operand takes the row's own result, e.g. Integer * SmallInt gives
        // Integer; Float and BCD right operands decide the result themselves.
        if (IsIntegerType(rt)) return integerResult;
        if (rt == FieldType::Float) return FieldType::Float;
        if (rt == FieldType::Bcd) return FieldType::Bcd;
        return FieldType::None;
    };
    switch (lt) {
        case FieldType::String:
            if (!add) return FieldType::None;
            if (rt == FieldType::String) return FieldType::String;
            // String + memo widens to a BLOB; any other right type or operator is refused.
            return IsMemo(rt, rst) ? FieldType::Blob : FieldType::None;
        case FieldType::Blob:
            return add && IsMemo(lt, lst) && IsStringOrMemo(rt, rst) ? FieldType::Blob : FieldType::None;
        case FieldType::Date:
        case FieldType::Time:
            // Date or Time plus a whole count keeps the left type, e.g. Date + 3 is a Date; two
            // values of the same type subtract to an Integer, while Date minus Time is refused.
            if (add) return IsIntegerType(rt) ? lt : FieldType::None;
            if (subtract) {
                if (rt == lt) return FieldType::Integer;
                return IsIntegerType(rt) ? lt : FieldType::None;
            }
            return FieldType::None;
        case FieldType::Timestamp:
            if (add) return IsIntegerType(rt) ? lt : FieldType::None;
            if (subtract) {
                // Timestamp minus Date or Time gives an Integer, and minus another Timestamp gives
                // a Float.
                if (rt == FieldType::Date || rt == FieldType::Time) return FieldType::Integer;
                if (rt == FieldType::Timestamp) return FieldType::Float;
                return IsIntegerType(rt) ? lt : FieldType::None;
            }
            return FieldType::None;
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::Word:
            // Integer + Date gives a Date, mirroring Date + Integer; other operators with a
            // date-like right operand fall through to numeric and are refused.
            if (add && IsDateLikeType(rt)) return rt;
            // Word minus a whole number stays Word. Whole numbers divide to Float, e.g. Integer /
            // Integer is Float, while Integer / Bcd stays Bcd through numeric.
            if (subtract && lt == FieldType::Word) return numeric(FieldType::Word);
            if (code == ExpCode::Divide) return numeric(FieldType::Float);
            return numeric(FieldType::Integer);
        case FieldType::Float:
            return IsNumberType(rt) ? FieldType::Float : FieldType::None;
        case FieldType::Bcd:
            return numeric(FieldType::Bcd);
        default:
            return FieldType::None;
    }
}

// Relies on the arithmetic codes forming one contiguous range in ExpCode, from Add to Divide.
bool IsArithmetic(std::uint8_t code) { return code >= ExpCode::Add && code <= ExpCode::Divide; }

}  // namespace

bool IsIntegerType(TEngineFieldType type) { return IsWholeNumber(type) || type == FieldType::Word; }

bool IsNumberType(TEngineFieldType type) {
    return IsIntegerType(type) || type == FieldType::Float || type == FieldType::Bcd;
}

bool IsDateLikeType(TEngineFieldType type) {
    return type == FieldType::Date || type == FieldType::Time || type == FieldType::Timestamp;
}

bool IsStringOrMemo(TEngineFieldType type, std::uint8_t subType) {
    return type == FieldType::String || IsMemo(type, subType);
}

bool OperandTypesValid(std::uint8_t code, TEngineFieldType leftType, std::uint8_t leftSubType,
                       TEngineFieldType rightType, std::uint8_t rightSubType) {
    // A code that is neither listed here nor arithmetic is refused, so unknown operators never
    // validate.
    switch (code) {
        case ExpCode::Equal:
        case ExpCode::NotEqual:
            return EqualityValid(leftType, leftSubType, rightType, rightSubType, false);
        case ExpCode::Greater:
        case ExpCode::Less:
        case ExpCode::GreaterEqual:
        case ExpCode::LessEqual:
            return EqualityValid(leftType, leftSubType, rightType, rightSubType, true);
        case ExpCode::And:
        case ExpCode::Or:
            return leftType == FieldType::Boolean && rightType == FieldType::Boolean;
        default:
            return IsArithmetic(code) &&
                   ArithmeticResult(code, leftType, leftSubType, rightType, rightSubType) != FieldType::None;
    }
}

TEngineFieldType BinaryResultType(std::uint8_t code, TEngineFieldType leftType, TEngineFieldType rightType) {
    // Relies on the codes from Equal through Or being contiguous; every comparison and logical
    // operator yields Boolean.
    if (code >= ExpCode::Equal && code <= ExpCode::Or) return FieldType::Boolean;
    if (!IsArithmetic(code)) return FieldType::None;
    // Subtypes matter only to tell memos from other BLOBs; the result is a BLOB either way.
    return ArithmeticResult(code, leftType, FieldSubType::Memo, rightType, FieldSubType::Memo);
}

std::uint8_t BinaryResultSubType(std::uint8_t code, TEngineFieldType leftType, std::uint8_t leftSubType,
                                 TEngineFieldType rightType, std::uint8_t rightSubType) {
    // Concatenation with a string on the left gives a memo only when the right side is a BLOB;
    // string + string has no subtype.
    if (code == ExpCode::Add && leftType == FieldType::String)
        return rightType == FieldType::Blob ? FieldSubType::Memo : FieldSubType::None;
    if (code == ExpCode::Add && leftType == FieldType::Blob) return FieldSubType::Memo;
    // Money survives + and * from either side, - and / only from the left.
    if ((code == ExpCode::Add || code == ExpCode::Multiply) && leftSubType == FieldSubType::None &&
        rightSubType == FieldSubType::Money)
        return FieldSubType::Money;
    // A left subtype survives only as money, and only with a number on the right. So money - 3
    // stays money and money * string does not. 10 - money gets no subtype, because its left
    // subtype is empty.
    if (IsArithmetic(code) && leftSubType != FieldSubType::None)
        return leftSubType == FieldSubType::Money && IsNumberType(rightType) ? FieldSubType::Money : FieldSubType::None;
    return FieldSubType::None;
}

bool UnaryOperandValid(std::uint8_t code, TEngineFieldType type) {
    switch (code) {
        case ExpCode::IsNull:
        case ExpCode::IsNotNull:
        case ExpCode::Not:
            // IS NULL, IS NOT NULL and NOT accept only Boolean operands here.
            return type == FieldType::Boolean;
        case ExpCode::Negate:
            // Word operands are refused for negation, though unary plus accepts them.
            return IsWholeNumber(type) || type == FieldType::Float || type == FieldType::Bcd || IsDateLikeType(type);
        case ExpCode::Positive:
            return IsNumberType(type) || IsDateLikeType(type);
        default:
            return false;
    }
}

TEngineFieldType UnaryResultType(std::uint8_t code, TEngineFieldType type) {
    if (code == ExpCode::IsNull || code == ExpCode::IsNotNull || code == ExpCode::Not) return FieldType::Boolean;
    return type;
}

std::uint8_t UnaryResultSubType(std::uint8_t code, TEngineFieldType, std::uint8_t subType) {
    // Sign operators keep the operand's subtype, so -money stays money; every other unary result
    // has none.
    if (code == ExpCode::Negate || code == ExpCode::Positive) return subType;
    return FieldSubType::None;
}

bool CastAllowed(TEngineFieldType target, TEngineFieldType source) {
    // String, Bytes and VarBytes sources count as text, and text may be cast to any target listed
    // below except Blob.
    const bool text = source == FieldType::String || source == FieldType::Bytes || source == FieldType::VarBytes;
    switch (target) {
        case FieldType::String:
        case FieldType::Bytes:
            return source != FieldType::Blob;
        case FieldType::Date:
            return text || source == FieldType::Date || source == FieldType::Timestamp;
        case FieldType::Time:
            return text || source == FieldType::Time || source == FieldType::Timestamp;
        case FieldType::Timestamp:
            return text || IsDateLikeType(source);
        case FieldType::Boolean:
            // Boolean accepts whole numbers and BCD but not Float. Blob converts only from Blob,
            // and targets not listed, such as VarBytes, accept nothing.
            return text || source == FieldType::Boolean || IsIntegerType(source) || source == FieldType::Bcd;
        case FieldType::SmallInt:
        case FieldType::Word:
            return text || source == FieldType::Boolean || IsNumberType(source);
        case FieldType::Integer:
        case FieldType::Float:
        case FieldType::Bcd:
            return text || IsNumberType(source);
        case FieldType::Blob:
            return source == FieldType::Blob;
        default:
            return false;
    }
}

}  // namespace vantrel
