/*
 * Turns one column definition into the field descriptor of a new column, or updates just its type.
 * ToFieldDescriptor fills every column setting and ends with SetType.
 */
#include "engine/sql/statement/create_field.h"

#include "engine/storage/table/field_descriptor.h"

namespace vantrel {

// Size and Decimals are zeroed first, so types other than string, bytes and BCD never keep a size
// or scale from the descriptor.
void TCreateField::SetType(TFieldDescriptor& desc) const {
    desc.FieldType = static_cast<std::uint8_t>(FieldType);
    desc.SubType = SubType;
    desc.Size = 0;
    desc.Decimals = 0;
    switch (FieldType) {
        case eftString:
            // The type's size counts the terminator; the declared size does not.
            desc.Size = static_cast<std::uint8_t>(Size > 0 ? Size - 1 : 0);
            break;
        case eftBytes:
        case eftVarBytes:
            desc.Size = static_cast<std::uint8_t>(Size);
            break;
        case eftBCD:
            desc.Decimals = Decimals;
            break;
        default:
            break;
    }
}

void TCreateField::ToFieldDescriptor(std::uint16_t number, TFieldDescriptor& desc) const {
    desc.FieldNumber = number;
    desc.Name.Set(ColumnName);
    desc.Description.Set(Description);
    // A column made here is never an expression column.
    desc.ExpressionColumn = 0;
    desc.CharCase = static_cast<std::uint8_t>(CharCase);
    desc.Required = Required ? 1 : 0;
    desc.MinValue.Set(MinimumText);
    desc.MaxValue.Set(MaximumText);
    desc.DefaultValue.Set(DefaultText);
    SetType(desc);
}

}  // namespace vantrel
