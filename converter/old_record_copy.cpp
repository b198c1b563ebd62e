#include "converter/old_record_copy.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "converter/paradox/paradox_data_set.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/exception_handler.h"

namespace panelvault {

namespace {

using dataset::TFieldType;

// The characters of a UTF-8 text: one for each byte that starts one.
std::size_t CharacterCount(const std::string& utf8) {
    std::size_t count = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The whole numbers an integer field holds; false for the other kinds.
bool IntegerRange(TFieldType type, double& low, double& high) {
    switch (type) {
        case dataset::ftSmallint: low = -32768.0; high = 32767.0; return true;
        case dataset::ftWord: low = 0.0; high = 65535.0; return true;
        case dataset::ftInteger:
        case dataset::ftAutoInc: low = -2147483648.0; high = 2147483647.0; return true;
        // 2^63 itself is the first double beyond the range.
        case dataset::ftLargeint: low = -9223372036854775808.0; high = 9223372036854774784.0; return true;
        default: return false;
    }
}

// Why the new field would not keep `value` as it is; empty when it would.
std::string Refusal(const rtl::Variant& value, const dataset::TField& target) {
    const TFieldType type = target.DataType();
    if (value.VarType() == rtl::TVarType::String &&
        (type == dataset::ftString || type == dataset::ftFixedChar || type == dataset::ftWideString)) {
        const std::size_t length = CharacterCount(value.AsString());
        if (length > static_cast<std::size_t>(target.Size()))
            return "the text of " + std::to_string(length) + " characters is longer than the new field, which holds " +
                   std::to_string(target.Size());
        return {};
    }
    if (value.VarType() != rtl::TVarType::Double) return {};
    const double number = value.AsDouble();
    if (std::isnan(number)) return "the value is not a number (NaN)";
    if (std::isinf(number)) return "the number is infinite";
    double low = 0;
    double high = 0;
    // Assignments round halves to even, as nearbyint does by default.
    if (IntegerRange(type, low, high) && !(std::nearbyint(number) >= low && std::nearbyint(number) <= high))
        return "the number " + NumberText(number) + " is beyond the whole numbers the new field holds (" +
               NumberText(low) + " to " + NumberText(high) + ")";
    return {};
}

}  // namespace

void CopyOldRecord(paradox::TParadoxDataSet& from, dataset::TDataSet& to, int firstField,
                   const std::string& newTable) {
    const std::size_t record = static_cast<std::size_t>(from.RecNo() - 1);
    for (int i = firstField; i < from.FieldCount(); ++i) {
        dataset::TField& field = *from.Fields(i);
        dataset::TField* target = to.FindField(field.FieldName());
        std::string problem;
        if (target == nullptr) {
            problem = "the new table " + newTable + " has no field of this name";
        } else {
            try {
                const rtl::Variant value = field.Value();
                problem = Refusal(value, *target);
                if (problem.empty()) target->SetValue(value);
            } catch (const paradox::EParadoxError&) {
                throw;  // the reader names the table, record and field itself
            } catch (...) {
                problem = rtl::ExceptionMessage(std::current_exception());
            }
        }
        if (!problem.empty())
            rtl::DatabaseError(from.Table()->Path() + ": " +
                               paradox::TParadoxTable::Where(record, field.FieldName()) + problem);
    }
}

}  // namespace panelvault
