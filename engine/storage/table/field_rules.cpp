#include "engine/storage/table/field_rules.h"

#include "engine/storage/table/field_descriptor.h"

namespace vantrel {

std::int32_t PhysicalFieldSize(std::uint8_t fieldType, std::int32_t declaredSize) {
    switch (fieldType) {
        case eftString:
            return declaredSize + 1;
        case eftBlob:
        case eftFloat:
        case eftBCD:
        case eftTimeStamp:
            return 8;
        case eftBoolean:
        case eftSmallInt:
        case eftWord:
            return 2;
        case eftDate:
        case eftInteger:
        case eftTime:
        case eftCardinal:
            return 4;
        case eftExtended:
            return 10;
        default:
            return declaredSize;
    }
}

void ApplySizeRule(TFieldDescriptor& descriptor) {
    descriptor.PhysicalSize = static_cast<std::uint8_t>(PhysicalFieldSize(descriptor.FieldType, descriptor.Size));
    descriptor.DecimalsCopy = descriptor.Decimals;
}

bool IsAutoIncrementField(const TFieldDescriptor& descriptor) {
    return descriptor.FieldType == eftInteger && descriptor.SubType == efsAutoIncrement;
}

bool OwnsRecordBytes(const TFieldDescriptor& descriptor) {
    return !IsAutoIncrementField(descriptor) && descriptor.ExpressionColumn == 0;
}

void MakeResultColumn(TFieldDescriptor& descriptor) {
    descriptor.Required = 0;
    descriptor.MinValue.Set("");
    descriptor.MaxValue.Set("");
    descriptor.DefaultValue.Set("");
    descriptor.ExpressionColumn = 0;
    descriptor.ExpressionRef = 0;
    descriptor.Offset = 0;
    if (IsAutoIncrementField(descriptor)) descriptor.SubType = 0;
}

}  // namespace vantrel

namespace vantrel {

std::int32_t AssignFieldOffsets(TFieldDescriptor* descriptors, std::int32_t count) {
    std::int32_t offset = kRecordHeaderSize;
    for (std::int32_t i = 0; i < count; ++i) {
        TFieldDescriptor& d = descriptors[i];
        ApplySizeRule(d);
        if (IsAutoIncrementField(d)) {
            d.Offset = kRecordIdOffset;
        } else if (d.ExpressionColumn != 0) {
            d.Offset = 0;
        } else {
            d.Offset = static_cast<std::uint16_t>(offset);
            offset += d.PhysicalSize + 1;
        }
    }
    return offset;
}

std::int64_t StoredRecordLength(const TFieldDescriptor* const* descriptors, std::int32_t count) {
    std::int64_t length = kRecordHeaderSize;
    for (std::int32_t i = 0; i < count; ++i) {
        if (OwnsRecordBytes(*descriptors[i])) length += descriptors[i]->PhysicalSize + 1;
    }
    return length;
}

}  // namespace vantrel
