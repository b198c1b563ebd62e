// Aggregates: each source row is copied into a result record whose
// aggregate columns already hold the row's contribution in the result
// column's type (COUNT 1, AVG a float with its hidden count 1), so merging
// records is the same step for the one-row aggregate query and for the
// groups the grouping sort folds together.
#include "engine/sql/execution/aggregate_execution.h"

#include <algorithm>
#include <compare>
#include <cstring>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/field_rules.h"
#include "engine/storage/table/record.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_values.h"
#include "engine/support/text/key_encoding.h"
#include "engine/support/text/value_forms.h"
#include "platform/rtl/currency.h"

namespace vantrel {
namespace {

// Reads through memcpy because record bytes carry no alignment for T, and a cast pointer would
// break aliasing rules.
template <typename T>
T Load(const std::uint8_t* at) {
    T value{};
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void Store(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// Each type is read as its token stores it. BCD goes through BCDToFloat, and every other type,
// float and timestamp among them, is read as a double.
double TokenToFloat(const TExpToken& value) {
    switch (value.DataType) {
        case eftSmallInt: return expvalue::ReadInt16(value);
        case eftWord:
        case eftBoolean: return expvalue::ReadWord(value);
        case eftInteger:
        case eftDate:
        case eftTime: return expvalue::ReadInt32(value);
        case eftBCD: return BCDToFloat(expvalue::ReadInt64(value));
        default: return expvalue::ReadFloat(value);
    }
}

// Works like TokenToFloat, but the cast cuts a BCD value's float toward zero, and a float goes
// through TruncToInt64.
std::int64_t TokenToInteger(const TExpToken& value) {
    switch (value.DataType) {
        case eftSmallInt: return expvalue::ReadInt16(value);
        case eftWord:
        case eftBoolean: return expvalue::ReadWord(value);
        case eftInteger:
        case eftDate:
        case eftTime: return expvalue::ReadInt32(value);
        case eftBCD: return static_cast<std::int64_t>(BCDToFloat(expvalue::ReadInt64(value)));
        default: return expvalue::TruncToInt64(expvalue::ReadFloat(value));
    }
}

// Room for any non-BLOB field value (at most 255 bytes) and its terminator.
constexpr std::size_t kValueRoom = 264;

// The argument's value in the result column's type, as the column stores it
// in a field value buffer (`bytes`, kValueRoom long).
void InColumnType(const TExpToken& value, const TFieldDescriptor& column, std::uint8_t* bytes) {
    // The buffer holds at least 8 value bytes plus one. A SmallInt column (size 2) therefore still
    // gets 9 zeroed bytes, and any 8-byte store below fits.
    const std::size_t room = static_cast<std::size_t>(std::max<std::int32_t>(column.PhysicalSize, 8)) + 1;
    std::memset(bytes, 0, room);
    // When the types match, the token's bytes are copied as they are, no more than the room, with
    // a negative capacity taken as 0.
    if (value.DataType == column.FieldType) {
        const std::size_t size = std::min<std::size_t>(room, static_cast<std::size_t>(std::max<std::int64_t>(value.Capacity, 0)));
        std::memcpy(bytes, value.Value, size);
        return;
    }
    // Otherwise the value is converted by the column's type. An Integer column fed a Float goes
    // through TokenToInteger, a BCD column is rebuilt at the column's decimals, and every
    // remaining type is stored as a double.
    switch (column.FieldType) {
        case eftSmallInt: Store(bytes, static_cast<std::int16_t>(TokenToInteger(value))); break;
        case eftWord:
        case eftBoolean: Store(bytes, static_cast<std::uint16_t>(TokenToInteger(value))); break;
        case eftInteger:
        case eftDate:
        case eftTime: Store(bytes, static_cast<std::int32_t>(TokenToInteger(value))); break;
        case eftBCD:
            Store(bytes, static_cast<std::int64_t>(FloatToBCD(column.Decimals, TokenToFloat(value))));
            break;
        default: Store(bytes, TokenToFloat(value)); break;
    }
}

// Orders two stored values of the given type. BCD is compared as currency; strings and any other
// type are compared by their raw bytes over `size`.
std::strong_ordering CompareValues(std::uint8_t type, const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    switch (type) {
        case eftSmallInt: return Load<std::int16_t>(a) <=> Load<std::int16_t>(b);
        case eftWord:
        case eftBoolean: return Load<std::uint16_t>(a) <=> Load<std::uint16_t>(b);
        case eftInteger:
        case eftDate:
        case eftTime: return Load<std::int32_t>(a) <=> Load<std::int32_t>(b);
        case eftFloat:
        case eftTimeStamp: {
            // The order of the keys and of the comparisons, NaN highest.
            const int c = CompareFloats(Load<double>(a), Load<double>(b));
            return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
        }
        case eftBCD: return BCDToCurr(Load<std::int64_t>(a)) <=> BCDToCurr(Load<std::int64_t>(b));
        default: {
            const int c = std::memcmp(a, b, size);
            return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
        }
    }
}

}  // namespace

// Merges one value into an accumulator, both in the result column's type
// (the row's value was converted when the row was copied).
void Accumulate(TAggregateKind kind, std::uint8_t type, bool accumulatorIsNull, std::uint8_t* accumulator,
                const std::uint8_t* value, std::uint8_t scale, std::size_t size) {
    // COUNT ignores the value and adds one. A NULL accumulator counts from zero, so the first
    // merge into it gives 1.
    switch (kind) {
        case TAggregateKind::Count: {
            const std::int32_t count = accumulatorIsNull ? 0 : Load<std::int32_t>(accumulator);
            Store(accumulator, count + 1);
            return;
        }
        // AVG only sums here; the caller keeps its hidden count, and FinishAverages divides.
        case TAggregateKind::Avg: {
            const double sum = accumulatorIsNull ? 0.0 : Load<double>(accumulator);
            Store(accumulator, sum + Load<double>(value));
            return;
        }
        case TAggregateKind::Sum:
            switch (type) {
                case eftSmallInt:
                    // The casts keep SmallInt and Word sums in 16 bits, so they wrap: Word 65535
                    // plus 1 gives 0.
                    Store(accumulator, static_cast<std::int16_t>((accumulatorIsNull ? 0 : Load<std::int16_t>(accumulator)) +
                                                                 Load<std::int16_t>(value)));
                    return;
                case eftWord:
                    Store(accumulator, static_cast<std::uint16_t>(
                                           (accumulatorIsNull ? 0 : Load<std::uint16_t>(accumulator)) + Load<std::uint16_t>(value)));
                    return;
                case eftInteger:
                case eftDate:
                case eftTime: {
                    // Wraps as 32-bit arithmetic does, without undefined overflow.
                    const std::uint32_t sum = static_cast<std::uint32_t>(accumulatorIsNull ? 0 : Load<std::int32_t>(accumulator)) +
                                              static_cast<std::uint32_t>(Load<std::int32_t>(value));
                    Store(accumulator, static_cast<std::int32_t>(sum));
                    return;
                }
                case eftBCD: {
                    // Summed as currency and turned back into BCD at the column's scale.
                    const rtl::Currency sum = (accumulatorIsNull ? rtl::Currency{} : BCDToCurr(Load<std::int64_t>(accumulator))) +
                                              BCDToCurr(Load<std::int64_t>(value));
                    Store(accumulator, static_cast<std::int64_t>(CurrToBCD(scale, sum)));
                    return;
                }
                default:
                    Store(accumulator, (accumulatorIsNull ? 0.0 : Load<double>(accumulator)) + Load<double>(value));
                    return;
            }
        case TAggregateKind::Min:
        case TAggregateKind::Max: {
            // Compares the new value against the accumulator. Ties keep the value already held,
            // and a NULL accumulator always takes the value.
            const auto order = CompareValues(type, value, accumulator, size);
            const bool take = accumulatorIsNull || (kind == TAggregateKind::Min ? order < 0 : order > 0);
            if (take) std::memcpy(accumulator, value, size);
            return;
        }
        case TAggregateKind::None: return;
    }
}

// An argument that is a plain column of a source row is read from the row's
// bytes, without the evaluator: its stored bytes with zeros after them are
// the value the evaluation gives. False, with nothing done, when the
// argument needs the evaluation (a BLOB or auto-increment column, or a
// value to convert to the result column's type).
TAggregateExecutor::TAggregateExecutor(TQueryParts& query)
    : query_(query), parsed_(query.Parsed()), plan_(query.Plan()), run_(query.Run()) {}

// The result column must share the source's type, as must the argument, for raw bytes to stand as
// the value. COUNT needs only presence, so it accepts a column of any type.
bool TAggregateExecutor::CopyColumnArgument(const TResultField& field, const TExpToken& argument, std::uint8_t* record) {
    if (argument.Kind != ExpKind::Column || !argument.ColumnRef) return false;
    const auto* table = static_cast<const TSourceTable*>(argument.ColumnRef);
    if (!table->Cursor || !table->RecordBuffer) return false;
    const TFieldDescriptor& source = table->Cursor->TableFieldDescriptor(argument.FieldNumber);
    if (source.FieldType == eftBlob || IsAutoIncrementField(source)) return false;
    TDataCursor& result = *run_.ResultCursor();
    const bool count = field.Aggregate == TAggregateKind::Count;
    const TFieldDescriptor& column = result.TableFieldDescriptor(field.ResultColumnNumber);
    if (!count && (argument.DataType != source.FieldType || column.FieldType != source.FieldType)) return false;
    const std::uint8_t* row = table->RecordBuffer;
    // The byte at the field's offset is its presence byte, and zero means NULL. A NULL adds
    // nothing, so true is returned with the record left as it was.
    if (row[source.Offset] == 0) return true;
    if (count) {
        const std::int32_t one = 1;
        result.SetTableFieldValue(field.ResultColumnNumber, record, &one);
        return true;
    }
    const std::size_t room = static_cast<std::size_t>(std::max<std::int32_t>(column.PhysicalSize, 8)) + 1;
    std::uint8_t bytes[kValueRoom];
    std::memset(bytes, 0, room);
    // The value bytes follow the presence byte, and the zeroed room pads a short field out to the
    // full buffer.
    std::memcpy(bytes, row + source.Offset + 1, std::min<std::size_t>(room, source.PhysicalSize));
    result.SetTableFieldValue(field.ResultColumnNumber, record, bytes);
    // The hidden count starts at 1, so this row counts once in the average's divisor.
    if (field.Aggregate == TAggregateKind::Avg && field.HiddenCountColumn != 0) {
        const std::int32_t one = 1;
        result.SetTableFieldValue(field.HiddenCountColumn, record, &one);
    }
    return true;
}

// Writes one source row's contribution for an aggregate column into the result record. COUNT(*) is
// present for every row and evaluates nothing. Otherwise the quick column read is tried first,
// then the argument is evaluated over the source row; a NULL result writes nothing.
void TAggregateExecutor::CopyArgument(const TResultField& field, std::uint8_t* record) {
    TDataCursor& result = *run_.ResultCursor();
    bool present = field.CountAll;
    TExpTokenPtr value;
    const TExpToken* argument = field.Expression ? field.Expression->Left : nullptr;
    // A false from the quick read means nothing was written, so the evaluation below starts clean.
    if (!field.CountAll && argument && CopyColumnArgument(field, *argument, record)) return;
    if (!field.CountAll && argument) {
        value.reset(EvaluateExpression(argument, nullptr, {ReadSourceColumn, &query_}, query_.LanguageForEvaluation(),
                                       query_.SortForEvaluation()));
        present = !value->IsNull;
    }
    if (!present) return;
    if (field.Aggregate == TAggregateKind::Count) {
        // The count never carries the argument's value, whatever its type.
        const std::int32_t one = 1;
        result.SetTableFieldValue(field.ResultColumnNumber, record, &one);
        return;
    }
    const TFieldDescriptor& column = result.TableFieldDescriptor(field.ResultColumnNumber);
    // A BLOB result column takes no value here.
    if (column.FieldType == eftBlob) return;
    std::uint8_t bytes[kValueRoom];
    InColumnType(*value, column, bytes);
    result.SetTableFieldValue(field.ResultColumnNumber, record, bytes);
    if (field.Aggregate == TAggregateKind::Avg && field.HiddenCountColumn != 0) {
        const std::int32_t one = 1;
        result.SetTableFieldValue(field.HiddenCountColumn, record, &one);
    }
}

// The sort's fold step: `record` is the next record of a group and `group` the record kept for it.
// On the first call, the only change is that a COUNT whose argument was NULL becomes 0. On later
// calls, a plain column's non-NULL value overwrites the group's, presence byte included, and each
// non-NULL, non-BLOB aggregate value is merged into the group's accumulator.
void TAggregateExecutor::GroupRecord(bool first, const std::uint8_t* record, std::uint8_t* group) {
    TDataCursor& result = *run_.ResultCursor();
    std::uint8_t value[kValueRoom];
    std::uint8_t accumulator[kValueRoom];
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        const TFieldDescriptor& column = result.TableFieldDescriptor(field.ResultColumnNumber);
        const std::size_t size = static_cast<std::size_t>(std::max<std::int32_t>(column.PhysicalSize, 8)) + 1;
        bool valueIsNull = true;
        if (field.Aggregate == TAggregateKind::None) {
            if (first) continue;
            // Only whether it is NULL matters here: for a stored value that
            // is its presence byte, without reading the value.
            if (column.FieldType != eftBlob && OwnsRecordBytes(column))
                valueIsNull = record[column.Offset] == 0;
            else
                result.GetTableFieldValue(field.ResultColumnNumber, record, nullptr, valueIsNull);
            if (!valueIsNull)
                std::memcpy(group + column.Offset, record + column.Offset, static_cast<std::size_t>(column.PhysicalSize) + 1);
            continue;
        }
        // Zeroed first, so the bytes past a short value are zero when compared or copied.
        std::memset(value, 0, size);
        result.GetTableFieldValue(field.ResultColumnNumber, record, value, valueIsNull);
        if (first) {
            // A group whose values are all NULL counts 0.
            if (field.Aggregate == TAggregateKind::Count && valueIsNull) {
                const std::int32_t zero = 0;
                result.SetTableFieldValue(field.ResultColumnNumber, group, &zero);
            }
            continue;
        }
        if (valueIsNull || column.FieldType == eftBlob) continue;
        std::memset(accumulator, 0, size);
        bool accumulatorIsNull = true;
        result.GetTableFieldValue(field.ResultColumnNumber, group, accumulator, accumulatorIsNull);
        // Strings are compared and copied over their physical size; other types use the padded
        // size.
        Accumulate(field.Aggregate, column.FieldType, accumulatorIsNull, accumulator, value, column.Decimals,
                   column.FieldType == eftString ? static_cast<std::size_t>(column.PhysicalSize) : size);
        result.SetTableFieldValue(field.ResultColumnNumber, group, accumulator);
        if (field.Aggregate == TAggregateKind::Avg && field.HiddenCountColumn != 0) {
            std::int32_t count = 0;
            bool countIsNull = true;
            result.GetTableFieldValue(field.HiddenCountColumn, group, &count, countIsNull);
            // A NULL hidden count means the group's earlier values were NULL, so this value is the
            // first one counted. With rows NULL, 4 and 8, the count ends at 2.
            count = countIsNull ? 1 : count + 1;
            result.SetTableFieldValue(field.HiddenCountColumn, group, &count);
        }
    }
}

// Turns each AVG column's sum into the average using the hidden count: rows NULL, 4 and 8 hold sum
// 12 and count 2, giving 6. A NULL sum, a NULL or zero count, or no hidden column gives 0.
void TAggregateExecutor::FinishAverages(std::uint8_t* group) {
    TDataCursor& result = *run_.ResultCursor();
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        if (field.Aggregate != TAggregateKind::Avg) continue;
        double sum = 0;
        bool sumIsNull = true;
        result.GetTableFieldValue(field.ResultColumnNumber, group, &sum, sumIsNull);
        std::int32_t count = 0;
        bool countIsNull = true;
        if (field.HiddenCountColumn != 0) result.GetTableFieldValue(field.HiddenCountColumn, group, &count, countIsNull);
        const double average = (countIsNull || count == 0 || sumIsNull) ? 0.0 : sum / count;
        result.SetTableFieldValue(field.ResultColumnNumber, group, &average);
    }
}

// The column routine of HAVING: the context is the result cursor and the record is a group. The
// node gets at least 8 zeroed bytes, and a BLOB column reads as NULL.
void TAggregateExecutor::ReadResultColumn(void* context, const void* record, TExpToken* node) {
    auto& result = *static_cast<TDataCursor*>(context);
    const TFieldDescriptor& column = result.TableFieldDescriptor(node->FieldNumber);
    node->SetCapacity(std::max<std::int32_t>(column.PhysicalSize + 1, 8));
    std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
    bool isNull = true;
    if (column.FieldType != eftBlob)
        result.GetTableFieldValue(node->FieldNumber, static_cast<const std::uint8_t*>(record), node->Value, isNull);
    node->IsNull = isNull ? 1 : 0;
}

// Without HAVING a group passes. With it, only a non-NULL result whose word is nonzero passes.
bool TAggregateExecutor::HavingAccepts(const std::uint8_t* group) {
    if (!parsed_.Having) return true;
    TExpTokenPtr value(EvaluateExpression(parsed_.Having.get(), group, {ReadResultColumn, run_.ResultCursor()},
                                          query_.LanguageForEvaluation(), query_.SortForEvaluation()));
    return !value->IsNull && expvalue::ReadWord(*value) != 0;
}

void TAggregateExecutor::SortGroups() {
    TDataCursor& result = *run_.ResultCursor();
    std::vector<TFieldDescriptor> fields(parsed_.GroupBy.size());
    for (std::size_t i = 0; i < parsed_.GroupBy.size(); ++i) {
        result.GetFieldDesc(parsed_.GroupBy[i]->ColumnNumber, fields[i]);
        // Grouping needs equal keys side by side, so each key is sorted ascending whatever the
        // field descriptor says.
        fields[i].Descending = 0;
    }
    // Captureless lambdas convert to plain function pointers, so they reach the executor through
    // Context.
    auto group = [](void* context, bool first, TRecord* source, TRecord* target) {
        static_cast<TAggregateExecutor*>(context)->GroupRecord(first, source->Buffer(), target->Buffer());
    };
    auto finish = [](void* context, bool, TRecord* source, TRecord*) {
        static_cast<TAggregateExecutor*>(context)->FinishAverages(source->Buffer());
    };
    auto having = [](void* context, bool, TRecord* record) {
        return static_cast<TAggregateExecutor*>(context)->HavingAccepts(record->Buffer());
    };
    // The HAVING hook is set only when HAVING was given with a tree, and the average step only
    // when the query has an AVG.
    result.SortRecords({.FieldCount = static_cast<std::int32_t>(fields.size()),
                        .Fields = fields.data(),
                        .Having = parsed_.HavingGiven && parsed_.Having ? TSortHaving{having} : nullptr,
                        .Finish = parsed_.HasAvg ? TSortAccumulate{finish} : nullptr,
                        .Accumulate = group,
                        .Grouping = true,
                        .Context = this});
}

}  // namespace vantrel
