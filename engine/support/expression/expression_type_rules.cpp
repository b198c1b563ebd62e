/*
 * Checks operand types for expression operators and casts, and gives each result's type and
 * subtype. Comparisons go through EqualityValid, with a flag that separates ordering from
 * equality. ArithmeticResult serves both the validity check and the result type, with eftNone
 * meaning refused, so the two answers cannot disagree. Subtypes matter for memos, which act as
 * strings, and for money, which some arithmetic carries along.
 */
#include "engine/support/expression/expression_type_rules.h"

#include "engine/support/expression/exp_token.h"

namespace vantrel {
namespace {

// A BLOB counts as a memo only through its subtype, so the string rules here need the subtype next
// to the type.
bool IsMemo(TEngineFieldType type, std::uint8_t subType) {
    return type == eftBlob && subType == efsMemo;
}

// Word is left out, so Negate refuses a Word while Positive accepts one.
bool IsWholeNumber(TEngineFieldType type) { return type == eftSmallInt || type == eftInteger; }

// `ordering` is true for >, <, >= and <=; these refuse NULL constants and Booleans.
bool EqualityValid(TEngineFieldType lt, std::uint8_t lst, TEngineFieldType rt, std::uint8_t rst, bool ordering) {
    // A NULL constant (type none) compares only with = and <>, and only on the right.
    if (rt == eftNone)
        return !ordering && (lt == eftString || lt == eftBlob || lt == eftBoolean ||
                             IsDateLikeType(lt) || IsNumberType(lt));
    // Strings and memos compare with each other in either order; numbers compare across integer,
    // float and BCD.
    if (lt == eftString || IsMemo(lt, lst)) return rt == eftString || IsMemo(rt, rst);
    if (IsNumberType(lt)) return IsNumberType(rt);
    switch (lt) {
        case eftDate:
        case eftTimeStamp:
            // A date and a timestamp compare with each other either way, and a time compares only
            // with a time.
            return rt == eftDate || rt == eftTimeStamp;
        case eftTime:
            return rt == eftTime;
        case eftBoolean:
            return !ordering && rt == eftBoolean;
        default:
            return false;  // plain BLOBs take only NULL; none and bytes nothing
    }
}

// The result of an arithmetic operator, eftNone when the pair is refused.
TEngineFieldType ArithmeticResult(std::uint8_t code, TEngineFieldType lt, std::uint8_t lst, TEngineFieldType rt,
                                  std::uint8_t rst) {
    const bool add = code == ExpCode::Add;
    const bool subtract = code == ExpCode::Subtract;
    // Number with number, the part shared by every integer, float and BCD row.
    auto numeric = [&](TEngineFieldType integerResult) -> TEngineFieldType {
        if (IsIntegerType(rt)) return integerResult;
        if (rt == eftFloat) return eftFloat;
        if (rt == eftBCD) return eftBCD;
        return eftNone;
    };
    switch (lt) {
        case eftString:
            if (!add) return eftNone;
            // Only + joins strings: String + String is String, String + memo is a BLOB, and
            // anything else is refused.
            if (rt == eftString) return eftString;
            return IsMemo(rt, rst) ? eftBlob : eftNone;
        case eftBlob:
            // A memo plus a string or memo is a BLOB; a plain BLOB takes no arithmetic.
            return add && IsMemo(lt, lst) && IsStringOrMemo(rt, rst) ? eftBlob : eftNone;
        case eftDate:
        case eftTime:
            // Date + Integer is a Date and Time + Integer is a Time.
            if (add) return IsIntegerType(rt) ? lt : eftNone;
            if (subtract) {
                // Date - Date and Time - Time are Integers, Date - Integer stays a Date, and Date
                // - Time is refused.
                if (rt == lt) return eftInteger;
                return IsIntegerType(rt) ? lt : eftNone;
            }
            return eftNone;
        case eftTimeStamp:
            if (add) return IsIntegerType(rt) ? lt : eftNone;
            if (subtract) {
                // TimeStamp - Date or TimeStamp - Time is an Integer, TimeStamp - TimeStamp is a
                // Float, and TimeStamp - Integer is a TimeStamp.
                if (rt == eftDate || rt == eftTime) return eftInteger;
                if (rt == eftTimeStamp) return eftFloat;
                return IsIntegerType(rt) ? lt : eftNone;
            }
            return eftNone;
        case eftSmallInt:
        case eftInteger:
        case eftWord:
            // Integer + Date is a Date, the mirror of Date + Integer; any other operator with a
            // date-like right operand is refused by `numeric`.
            if (add && IsDateLikeType(rt)) return rt;
            // Word - Integer stays a Word, while Integer - Word is an Integer.
            if (subtract && lt == eftWord) return numeric(eftWord);
            // Dividing two integers types as Float: 7 / 2 is a Float.
            if (code == ExpCode::Divide) return numeric(eftFloat);
            return numeric(eftInteger);
        case eftFloat:
            // Float with any number stays Float, whatever the operator.
            return IsNumberType(rt) ? eftFloat : eftNone;
        case eftBCD:
            return numeric(eftBCD);
        default:
            return eftNone;
    }
}

// Relies on the arithmetic codes forming one range from Add to Divide.
bool IsArithmetic(std::uint8_t code) { return code >= ExpCode::Add && code <= ExpCode::Divide; }

}  // namespace

bool IsIntegerType(TEngineFieldType type) { return IsWholeNumber(type) || type == eftWord; }

bool IsNumberType(TEngineFieldType type) {
    return IsIntegerType(type) || type == eftFloat || type == eftBCD;
}

bool IsDateLikeType(TEngineFieldType type) {
    return type == eftDate || type == eftTime || type == eftTimeStamp;
}

bool IsStringOrMemo(TEngineFieldType type, std::uint8_t subType) {
    return type == eftString || IsMemo(type, subType);
}

bool OperandTypesValid(std::uint8_t code, TEngineFieldType leftType, std::uint8_t leftSubType,
                       TEngineFieldType rightType, std::uint8_t rightSubType) {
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
            return leftType == eftBoolean && rightType == eftBoolean;
        default:
            // Any code that is not a comparison, AND, OR or arithmetic is refused.
            return IsArithmetic(code) &&
                   ArithmeticResult(code, leftType, leftSubType, rightType, rightSubType) != eftNone;
    }
}

TEngineFieldType BinaryResultType(std::uint8_t code, TEngineFieldType leftType, TEngineFieldType rightType) {
    // Every code from Equal to Or, comparisons and AND/OR alike, types as Boolean.
    if (code >= ExpCode::Equal && code <= ExpCode::Or) return eftBoolean;
    if (!IsArithmetic(code)) return eftNone;
    // Subtypes matter only to tell memos from other BLOBs; the result is a BLOB either way.
    return ArithmeticResult(code, leftType, efsMemo, rightType, efsMemo);
}

std::uint8_t BinaryResultSubType(std::uint8_t code, TEngineFieldType leftType, std::uint8_t leftSubType,
                                 TEngineFieldType rightType, std::uint8_t rightSubType) {
    // String + BLOB gives a memo; String + String gives no subtype.
    if (code == ExpCode::Add && leftType == eftString)
        return rightType == eftBlob ? efsMemo : efsNone;
    if (code == ExpCode::Add && leftType == eftBlob) return efsMemo;
    // Money survives + and * from either side, - and / only from the left.
    if ((code == ExpCode::Add || code == ExpCode::Multiply) && leftSubType == efsNone &&
        rightSubType == efsMoney)
        return efsMoney;
    // Money - Integer stays money, Integer - Money has no subtype, and Money * String has none.
    // Any left subtype other than money also gives none.
    if (IsArithmetic(code) && leftSubType != efsNone)
        return leftSubType == efsMoney && IsNumberType(rightType) ? efsMoney : efsNone;
    return efsNone;
}

bool UnaryOperandValid(std::uint8_t code, TEngineFieldType type) {
    switch (code) {
        case ExpCode::IsNull:
        case ExpCode::IsNotNull:
        case ExpCode::Not:
            // IS NULL, IS NOT NULL and NOT accept only a Boolean operand here.
            return type == eftBoolean;
        case ExpCode::Negate:
            return IsWholeNumber(type) || type == eftFloat || type == eftBCD || IsDateLikeType(type);
        case ExpCode::Positive:
            return IsNumberType(type) || IsDateLikeType(type);
        default:
            return false;
    }
}

TEngineFieldType UnaryResultType(std::uint8_t code, TEngineFieldType type) {
    if (code == ExpCode::IsNull || code == ExpCode::IsNotNull || code == ExpCode::Not) return eftBoolean;
    // Negate and Positive keep the operand's type, so -date stays a date.
    return type;
}

std::uint8_t UnaryResultSubType(std::uint8_t code, TEngineFieldType, std::uint8_t subType) {
    // A sign keeps the operand's subtype, so a negated money value stays money; the other
    // operators give none.
    if (code == ExpCode::Negate || code == ExpCode::Positive) return subType;
    return efsNone;
}

bool CastAllowed(TEngineFieldType target, TEngineFieldType source) {
    // Bytes and VarBytes count as text sources alongside strings.
    const bool text = source == eftString || source == eftBytes || source == eftVarBytes;
    switch (target) {
        case eftString:
        case eftBytes:
            // Memos are refused too, because their type is a BLOB.
            return source != eftBlob;
        case eftDate:
            return text || source == eftDate || source == eftTimeStamp;
        case eftTime:
            return text || source == eftTime || source == eftTimeStamp;
        case eftTimeStamp:
            return text || IsDateLikeType(source);
        case eftBoolean:
            // Boolean accepts integers and BCD but not Float.
            return text || source == eftBoolean || IsIntegerType(source) || source == eftBCD;
        case eftSmallInt:
        case eftWord:
            // SmallInt and Word also accept a Boolean, while Integer, Float and BCD do not.
            return text || source == eftBoolean || IsNumberType(source);
        case eftInteger:
        case eftFloat:
        case eftBCD:
            return text || IsNumberType(source);
        case eftBlob:
            return source == eftBlob;
        // Targets not listed, such as VarBytes, refuse every source.
        default:
            return false;
    }
}

}  // namespace vantrel
