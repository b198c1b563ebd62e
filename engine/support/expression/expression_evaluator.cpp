/*
 * Evaluates a checked expression tree against one record and returns a new result token for the
 * whole tree. Evaluate copies each node with Assign, clears its child links, works out the value
 * from its children according to the node's Kind, and marks the result as a constant (sub-selects
 * as a column). Children go through EvaluateChild, which reads a missing child as a NULL constant.
 * One TEvaluation carries the record, the column-value callback and the language and sort ids down
 * the whole recursion unchanged. EvaluateExpression is the entry point, and EvaluateConstantAs
 * evaluates without a record and converts the value to a target's type.
 */
#include "engine/support/expression/expression_evaluator.h"

#include <cstring>

#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/text/collation.h"
#include "engine/support/expression/expression_operators.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/expression/expression_values.h"
#include "engine/support/text/field_conversion.h"
#include "engine/support/text/pattern_match.h"
#include "engine/support/text/string_utils.h"
#include "engine/support/expression/sub_select.h"
#include "engine/support/text/value_forms.h"
#include "platform/rtl/date_time.h"

namespace vantrel {

using namespace expvalue;

namespace {

// The state for one evaluation, passed by reference to every call. Record is handed to
// ColumnValue.Proc for each column node, and the two ids select case mapping, LIKE matching and
// comparisons.
struct TEvaluation {
    const void* Record = nullptr;
    TColumnValue ColumnValue;
    std::uint16_t LanguageId = 0;
    std::uint16_t SortId = 0;
};

// Strings and BLOBs count as text both for sizing a concatenation and for choosing a partial
// comparison.
bool IsText(TEngineFieldType type) { return type == eftString || type == eftBlob; }

// The text of a constant argument (search texts, trim characters).
const char* ConstantText(const TExpToken* node) {
    // Returns "" for a missing, NULL or empty node, so callers can always read the first
    // character. A TRIM without a character therefore reads 0.
    if (!node || node->IsNull || !node->Value || node->Capacity <= 0) return "";
    return reinterpret_cast<const char*>(node->Value);
}

// A missing node reads as 0. For SUBSTRING a missing start gives from 0, which starts at the first
// character.
std::int32_t ConstantInteger(const TExpToken* node) { return node ? ReadInt32(*node) : 0; }

// Makes room for a text of `length` characters: the buffer and, when the
// node's size is smaller, the size.
char* ReserveText(TExpToken& result, std::size_t length) {
    // One extra byte holds the terminating zero, so a text of length 5 needs 6.
    const auto needed = static_cast<std::int32_t>(length + 1);
    // DataSize only grows here, so a larger declared size set during checking is kept.
    if (result.DataSize < needed) result.SetDataSize(needed);
    result.SetCapacity(needed);
    return reinterpret_cast<char*>(result.Value);
}

// A text result; empty texts of SUBSTRING, REPLACE and TRIM are NULL.
void FinishText(TExpToken& result, bool emptyIsNull) {
    result.IsNull = 0;
    // Value[0] has already been written through ReserveText, so the read stays inside the buffer.
    if (emptyIsNull && result.Value[0] == 0) SetNullResult(result);
}

void CopyValue(TExpToken& result, const TExpToken& source) {
    // Only the capacity, the bytes and the NULL flag are copied. DataSize stays as it was, and
    // callers such as the BLOB cast set it themselves.
    result.SetCapacity(source.Capacity);
    if (source.Capacity > 0) std::memcpy(result.Value, source.Value, static_cast<std::size_t>(source.Capacity));
    result.IsNull = source.IsNull;
}

TExpTokenPtr Evaluate(const TExpToken& node, const TEvaluation& e);

TExpTokenPtr EvaluateChild(const TExpToken* child, const TEvaluation& e) {
    if (!child) {
        // A checked tree always has its operands; an empty one reads as NULL.
        TExpTokenPtr empty(NewExpToken());
        empty->Kind = ExpKind::Constant;
        empty->IsNull = 1;
        return empty;
    }
    return Evaluate(*child, e);
}

// The argument hangs off Left. The first constant argument (start, search text, trim character)
// hangs off Right, and a second one hangs off Right->Right.
void EvaluateText(const TExpToken& node, TExpToken& result, const TEvaluation& e) {
    TExpTokenPtr arg = EvaluateChild(node.Left, e);
    char* text = ReadText(*arg);
    const std::size_t length = std::strlen(text);
    switch (node.Code) {
        case ExpCode::Upper:
        case ExpCode::Lower: {
            char* out = ReserveText(result, length);
            std::memcpy(out, text, length + 1);
            if (node.Code == ExpCode::Upper)
                LangUpperCase(e.LanguageId, e.SortId, out, out);
            else
                LangLowerCase(e.LanguageId, e.SortId, out, out);
            FinishText(result, false);
            // FinishText(false) leaves an empty text non-NULL, so the argument's NULL flag is
            // carried over here.
            if (arg->IsNull) SetNullResult(result);
            return;
        }
        case ExpCode::Substring: {
            const std::int64_t from = ConstantInteger(node.Right);
            // The start is 1-based and anything below 1 starts at the first character. For
            // "abcdef" with from 3, start is 2 and count is 4, and a length argument of 2 cuts
            // this to "cd".
            const std::int64_t start = from < 1 ? 0 : from - 1;
            std::int64_t count = static_cast<std::int64_t>(length) - start;
            if (node.Right && node.Right->Right) {
                const std::int64_t most = ConstantInteger(node.Right->Right);
                if (most < count) count = most;
            }
            // A start past the end (from 10 on six characters gives count -3) or a negative length
            // gives an empty text, which FinishText turns into NULL.
            if (count < 0) count = 0;
            char* out = ReserveText(result, static_cast<std::size_t>(count));
            if (count > 0) std::memcpy(out, text + start, static_cast<std::size_t>(count));
            out[count] = 0;
            return FinishText(result, true);
        }
        case ExpCode::Replace: {
            const char* search = ConstantText(node.Right);
            const char* replacement = ConstantText(node.Right ? node.Right->Right : nullptr);
            // ReplacedLength sizes the buffer before ReplaceAll writes into it.
            char* out = ReserveText(result, ReplacedLength(search, replacement, text));
            ReplaceAll(search, replacement, text, out);
            return FinishText(result, true);
        }
        case ExpCode::Pos:
        case ExpCode::Occurs: {
            const char* search = ConstantText(node.Right);
            // POS and OCCURS return a 32-bit integer that is never NULL.
            const std::size_t n = node.Code == ExpCode::Pos ? StrPosition(search, text) : StrCountOf(search, text);
            Write<std::int32_t>(result, static_cast<std::int32_t>(n));
            result.IsNull = 0;
            return;
        }
        default: {  // TRIM
            // Only the first character of the trim text is used.
            const char ch = ConstantText(node.Right)[0];
            char* out = ReserveText(result, length);
            std::memcpy(out, text, length + 1);
            if (node.Code == ExpCode::TrimLeading)
                TrimCharLeft(out, ch);
            else if (node.Code == ExpCode::TrimTrailing)
                TrimCharRight(out, ch);
            else
                TrimCharBoth(out, ch);
            return FinishText(result, true);
        }
    }
}

// A BLOB passes through unchanged with its size. Any other value is copied into a zeroed work
// buffer, capped by DataSize, Capacity and the buffer size, and converted in place to the node's
// type, size and scale.
void EvaluateCast(const TExpToken& node, TExpToken& result, const TEvaluation& e) {
    TExpTokenPtr arg = EvaluateChild(node.Left, e);
    if (arg->DataType == eftBlob) {
        CopyValue(result, *arg);
        result.DataSize = arg->DataSize;
        return;
    }
    // A NULL stays NULL: its zero value would convert into a made-up value
    // (0, or a date text of day 0).
    if (arg->IsNull) return SetNullResult(result);
    constexpr auto kWorkSize = static_cast<std::int32_t>(kConversionBufferSize);
    std::uint8_t work[kWorkSize] = {};
    std::int64_t size = arg->DataSize;
    if (size > arg->Capacity) size = arg->Capacity;
    if (size > kWorkSize) size = kWorkSize;
    if (size > 0) std::memcpy(work, arg->Value, static_cast<std::size_t>(size));
    // A text that does not convert leaves the target's zero value.
    (void)ConvertFieldValue(arg->DataType, arg->DataSize, node.DataType, node.DataSize, node.Scale, work);
    std::int32_t target = node.DataSize;
    if (target < 0) target = 0;
    if (target > kWorkSize) target = kWorkSize;
    // A capacity of at least 8 leaves room for any numeric read. A 4-byte integer target gets
    // capacity 8, and bytes 4 to 7 are zero from the memset.
    result.SetCapacity(target > 8 ? target : 8);
    std::memset(result.Value, 0, static_cast<std::size_t>(result.Capacity));
    std::memcpy(result.Value, work, static_cast<std::size_t>(target));
    // The last byte is forced to zero so a string that fills its whole size is still terminated.
    if (node.DataType == eftString && target > 0) result.Value[target - 1] = 0;
    result.IsNull = 0;
}

// A date holds a day number and a time holds milliseconds. Any other type is read as a float
// timestamp and split into both.
void EvaluateExtract(const TExpToken& node, TExpToken& result, const TEvaluation& e) {
    TExpTokenPtr arg = EvaluateChild(node.Left, e);
    std::int64_t day = 0;
    std::int64_t ms = 0;
    if (arg->DataType == eftDate) {
        day = ReadInt32(*arg);
    } else if (arg->DataType == eftTime) {
        ms = ReadInt32(*arg);
    } else {
        const TDayAndTime split = SplitTimestamp(ReadFloat(*arg));
        day = split.Day;
        ms = split.Ms;
    }
    // Day numbers outside the calendar (0 for a NULL or a time) decode to 0.
    int year = 0, month = 0, dayOfMonth = 0;
    if (day < 1 || day > rtl::MaxDayNumber || !rtl::DecodeDayNumber(static_cast<std::int32_t>(day), year, month, dayOfMonth))
        year = month = dayOfMonth = 0;
    std::int64_t value = 0;
    switch (node.Code) {
        case ExpCode::ExtractYear: value = year; break;
        case ExpCode::ExtractMonth: value = month; break;
        case ExpCode::ExtractDay: value = dayOfMonth; break;
        // Uses the raw day number, normalized to be non-negative and then shifted to 1..7. Day 10
        // gives 3+1=4, and day -1 gives 6+1=7.
        case ExpCode::ExtractDayOfWeek: value = (day % 7 + 7) % 7 + 1; break;
        // Hours, minutes and seconds all come from the milliseconds. With 5400000 ms the hour is
        // 1, the minute is 90%60=30 and the second is 0.
        case ExpCode::ExtractHour: value = ms / 3600000; break;
        case ExpCode::ExtractMinute: value = ms / 60000 % 60; break;
        default: value = ms / 1000 % 60; break;
    }
    // Only the low 32 bits of the value are kept.
    Write<std::int32_t>(result, Low32(value));
    result.IsNull = 0;
}

// Always gives a 32-bit integer. Float and BCD values go through TruncToInt64 and TruncCurr first,
// and any other type gives 0.
void EvaluateAbs(const TExpToken& node, TExpToken& result, const TEvaluation& e) {
    TExpTokenPtr arg = EvaluateChild(node.Left, e);
    std::int64_t value = 0;
    switch (arg->DataType) {
        case eftSmallInt: value = ReadInt16(*arg); break;
        case eftInteger: value = ReadInt32(*arg); break;
        case eftWord: value = ReadWord(*arg); break;
        case eftFloat: value = TruncToInt64(ReadFloat(*arg)); break;
        case eftBCD: value = TruncCurr(BCDToCurr(ReadInt64(*arg))); break;
        default: break;
    }
    // The smallest 64-bit value has no positive counterpart; its low 32 bits are 0.
    if (value < 0 && value != INT64_MIN) value = -value;
    Write<std::int32_t>(result, Low32(value));
    result.IsNull = 0;
}

void EvaluateRound(const TExpToken& node, TExpToken& result, const TEvaluation& e) {
    TExpTokenPtr arg = EvaluateChild(node.Left, e);
    std::int32_t decimals = 0;
    // The number of decimals is 0 when no second argument is present.
    if (node.Right) decimals = ReadInt32(*EvaluateChild(node.Right, e));
    // A BCD value is converted to double, and any other type is read as a float.
    const double value = arg->DataType == eftBCD ? BCDToFloat(ReadInt64(*arg)) : ReadFloat(*arg);
    Write<double>(result, RoundFloat(decimals, value));
    result.IsNull = 0;
}

// IN (SELECT ...): the sub-select's result filtered on (value = its column)
// has a record.
bool InSubSelect(const TExpToken& node, const TEvaluation& e) {
    // Builds a temporary Equal node whose children are the evaluated value and the evaluated
    // sub-select. The Parent links are set so the filter sees a linked node.
    TExpTokenPtr condition(NewExpToken());
    condition->Kind = ExpKind::Binary;
    condition->Code = ExpCode::Equal;
    condition->Text = "=";
    condition->DataType = eftBoolean;
    condition->SetDataSize(2);
    condition->Left = EvaluateChild(node.Left, e).release();
    condition->Left->Parent = condition.get();
    condition->Right = EvaluateChild(node.Right, e).release();
    condition->Right->Parent = condition.get();
    // The evaluated sub-select keeps its SubQuery through Assign. Without one, the result is
    // false.
    TSubSelect* query = condition->Right->SubQuery;
    if (!query) return false;
    // The filter is set before counting so that only matching result records count.
    query->SetResultFilter(condition.get());
    return query->ResultRecordCount() > 0;
}

void EvaluatePredicate(const TExpToken& node, TExpToken& result, const TEvaluation& e) {
    bool outcome = false;
    bool negated = false;
    switch (node.Code) {
        case ExpCode::Like:
        case ExpCode::NotLike: {
            negated = node.Code == ExpCode::NotLike;
            TExpTokenPtr value = EvaluateChild(node.Left, e);
            TExpTokenPtr pattern = EvaluateChild(node.Right, e);
            // When either side is NULL the outcome is false, so NOT LIKE then gives true.
            outcome = !value->IsNull && !pattern->IsNull &&
                      MatchLike(e.LanguageId, e.SortId, ReadText(*value), ReadText(*pattern));
            break;
        }
        case ExpCode::In:
        case ExpCode::NotIn: {
            negated = node.Code == ExpCode::NotIn;
            TExpTokenPtr value = EvaluateChild(node.Left, e);
            // The list items are chained through Right starting at node.Right, and the loop stops
            // at the first equal item.
            for (const TExpToken* item = node.Right; item && !outcome; item = item->Right) {
                TExpTokenPtr itemValue = Evaluate(*item, e);
                outcome = CompareTokens(ExpCode::Equal, *value, *itemValue, e.LanguageId, e.SortId);
            }
            break;
        }
        case ExpCode::InSelect:
        case ExpCode::NotInSelect:
            negated = node.Code == ExpCode::NotInSelect;
            outcome = InSubSelect(node, e);
            break;
        default: {  // BETWEEN, NOT BETWEEN
            negated = node.Code == ExpCode::NotBetween;
            TExpTokenPtr value = EvaluateChild(node.Left, e);
            TExpTokenPtr low = EvaluateChild(node.Right, e);
            // Both bounds are inclusive. The high bound, found at Right->Right, is evaluated only
            // when the low test passes.
            outcome = CompareTokens(ExpCode::GreaterEqual, *value, *low, e.LanguageId, e.SortId);
            if (outcome) {
                TExpTokenPtr high = EvaluateChild(node.Right ? node.Right->Right : nullptr, e);
                outcome = CompareTokens(ExpCode::LessEqual, *value, *high, e.LanguageId, e.SortId);
            }
            break;
        }
    }
    // Comparing outcome with negated flips the outcome for the NOT forms.
    SetBooleanResult(result, outcome != negated);
}

// Functions; IF hands back the chosen branch's result in place of `result`.
void EvaluateFunction(const TExpToken& node, TExpTokenPtr& result, const TEvaluation& e) {
    switch (node.Code) {
        case ExpCode::Sum:
        case ExpCode::Count:
        case ExpCode::Min:
        case ExpCode::Max:
        case ExpCode::Avg:
            // The executor aggregates; here the argument's value is passed on.
            return CopyValue(*result, *EvaluateChild(node.Left, e));
        case ExpCode::Cast: return EvaluateCast(node, *result, e);
        case ExpCode::If: {
            TExpTokenPtr condition = EvaluateChild(node.Left, e);
            // A nonzero condition picks Right, and zero picks Third. The chosen branch's token
            // replaces result, so the copy made in Evaluate is dropped.
            result = EvaluateChild(ReadWord(*condition) != 0 ? node.Right : node.Third, e);
            return;
        }
        case ExpCode::Abs: return EvaluateAbs(node, *result, e);
        case ExpCode::Round: return EvaluateRound(node, *result, e);
        default: break;
    }
    // This relies on the extract codes lying between ExtractYear and ExtractSecond. Every code
    // left over goes to EvaluateText.
    if (node.Code >= ExpCode::ExtractYear && node.Code <= ExpCode::ExtractSecond)
        return EvaluateExtract(node, *result, e);
    EvaluateText(node, *result, e);
}

TExpTokenPtr Evaluate(const TExpToken& node, const TEvaluation& e) {
    TExpTokenPtr result(NewExpToken());
    // Assign copies the node's type, size and value, so a constant's result is simply this copy.
    result->Assign(node);
    // The links would point into the evaluated tree; a result has no children.
    result->Left = result->Right = result->Third = nullptr;

    switch (node.Kind) {
        case ExpKind::Unary: {
            TExpTokenPtr operand = EvaluateChild(node.Left, e);
            EvaluateUnary(node.Code, *operand, *result);
            break;
        }
        case ExpKind::Binary: {
            if (node.Code == ExpCode::And || node.Code == ExpCode::Or) {
                // The right operand first: when it decides, the left one is
                // never evaluated (nor its columns read).
                TExpTokenPtr right = EvaluateChild(node.Right, e);
                const bool rightTrue = ReadWord(*right) != 0;
                // For AND with a false right side, or OR with a true right side, the right value
                // is the answer. For example, AND with a false right side gives (true != false),
                // so right is copied.
                if ((node.Code == ExpCode::And) != rightTrue) {
                    CopyValue(*result, *right);
                    break;
                }
                TExpTokenPtr left = EvaluateChild(node.Left, e);
                EvaluateBinary(node.Code, *left, *right, *result, e.LanguageId, e.SortId);
                break;
            }
            TExpTokenPtr left = EvaluateChild(node.Left, e);
            TExpTokenPtr right = EvaluateChild(node.Right, e);
            if (node.Code == ExpCode::Add && IsText(left->DataType) && IsText(right->DataType)) {
                // Each size counts its own terminator, so one is dropped. Sizes 11 and 6 give 16.
                const std::int32_t size = left->DataSize + right->DataSize - 1;
                result->SetDataSize(size > 1 ? size : 1);
                result->Scale = 0;
            }
            EvaluateBinary(node.Code, *left, *right, *result, e.LanguageId, e.SortId);
            break;
        }
        case ExpKind::PartialCompare: {
            TExpTokenPtr left = EvaluateChild(node.Left, e);
            TExpTokenPtr right = EvaluateChild(node.Right, e);
            // Partial comparison applies only to text, and other types are compared in full.
            if (IsText(left->DataType))
                EvaluatePartialCompare(node.Code, node.PartialLength, node.CaseInsensitive != 0, *left, *right,
                                       *result, e.LanguageId, e.SortId);
            else
                EvaluateBinary(node.Code, *left, *right, *result, e.LanguageId, e.SortId);
            break;
        }
        case ExpKind::Column:
            if (e.ColumnValue.Proc) {
                // A column made from a quoted text still holds that text.
                SetNullResult(*result);
                result->IsNull = 0;
                e.ColumnValue.Proc(e.ColumnValue.Context, e.Record, result.get());
                if (result->IsNull) SetNullResult(*result);
            }
            break;
        case ExpKind::Function:
            EvaluateFunction(node, result, e);
            break;
        case ExpKind::Predicate:
            EvaluatePredicate(node, *result, e);
            break;
        default:  // constants and sub-selects: the copy
            break;
    }
    // A sub-select comes back as a Column so its SubQuery can still be reached, and every other
    // kind comes back as a Constant.
    result->Kind = node.Kind == ExpKind::SubSelect ? ExpKind::Column : ExpKind::Constant;
    // The links are cleared again on the final token, which for IF is the chosen branch's token.
    result->Left = result->Right = result->Third = nullptr;
    return result;
}

}  // namespace

// A null node gives a NULL constant. The caller receives the released token and must dispose of
// it.
TExpToken* EvaluateExpression(const TExpToken* node, const void* recordBuffer, const TColumnValue& columnValue,
                              std::uint16_t languageId, std::uint16_t sortId) {
    const TEvaluation e{recordBuffer, columnValue, languageId, sortId};
    return EvaluateChild(node, e).release();
}

TExpToken* EvaluateConstantAs(const TExpToken* target, const TExpToken* node, const TColumnValue& columnValue,
                              std::uint16_t languageId, std::uint16_t sortId) {
    TExpTokenPtr result(EvaluateExpression(node, nullptr, columnValue, languageId, sortId));
    // The value is returned unconverted when there is no target, when it is NULL, when it is text,
    // or when it already has the target's type.
    if (!target || result->IsNull || result->DataType == eftString || result->DataType == target->DataType)
        return result.release();
    // Capacity 8 holds any converted scalar. The conversion reads and writes Value in place, and
    // the type fields are then copied so the value reads as the target's type.
    result->SetCapacity(8);
    ConvertTokenValue(*result, result->Value, *target, result->Value);
    result->DataType = target->DataType;
    result->SubType = target->SubType;
    result->DataSize = target->DataSize;
    result->Scale = target->Scale;
    return result.release();
}

}  // namespace vantrel
