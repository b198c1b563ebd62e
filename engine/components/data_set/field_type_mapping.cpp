#include "engine/components/data_set/field_type_mapping.h"

#include <array>

#include "engine/support/text/field_types.h"
#include "platform/rtl/database_error.h"

namespace vantrel {
namespace {

using namespace dataset;

// Indexed by TFieldType; types the engine cannot store keep (0, 0) or an
// engine type above 15.
constexpr std::array<TEngineTypePair, kFieldTypeCount> kForward = {{
    {eftNone, efsNone},                 // ftUnknown
    {eftString, efsNone},               // ftString
    {eftSmallInt, efsNone},             // ftSmallint
    {eftInteger, efsNone},              // ftInteger
    {eftWord, efsNone},                 // ftWord
    {eftBoolean, efsNone},              // ftBoolean
    {eftFloat, efsNone},                // ftFloat
    {eftFloat, efsMoney},               // ftCurrency
    {eftBCD, efsNone},                  // ftBCD
    {eftDate, efsNone},                 // ftDate
    {eftTime, efsNone},                 // ftTime
    {eftTimeStamp, efsNone},            // ftDateTime
    {eftBytes, efsNone},                // ftBytes
    {eftVarBytes, efsNone},             // ftVarBytes
    {eftInteger, efsAutoIncrement},     // ftAutoInc
    {eftBlob, efsNone},                 // ftBlob
    {eftBlob, efsMemo},                 // ftMemo
    {eftBlob, efsGraphic},              // ftGraphic
    {eftBlob, efsFormattedMemo},        // ftFmtMemo
    {eftBlob, efsNone},                 // ftParadoxOle
    {eftBlob, efsNone},                 // ftDBaseOle
    {eftBlob, efsTypedBinary},          // ftTypedBinary
    {17, efsNone},                      // ftCursor
    {eftString, efsFixedChar},          // ftFixedChar
    {eftString, efsWideString},         // ftWideString
    {18, efsNone},                      // ftLargeint
    {20, efsNone},                      // ftADT
    {21, efsNone},                      // ftArray
    {22, efsNone},                      // ftReference
    {23, efsNone},                      // ftDataSet
    {eftBlob, efsNone},                 // ftOraBlob
    {eftBlob, efsNone},                 // ftOraClob
    {eftNone, efsNone},                 // ftVariant
    {eftNone, efsNone},                 // ftInterface
    {eftNone, efsNone},                 // ftIDispatch
    {eftString, efsNone},               // ftGuid
}};

bool HasDeclaredSize(TFieldType type) { return type == ftString || type == ftBytes || type == ftVarBytes; }

}  // namespace

TEngineTypePair EngineFieldType(TFieldType type) {
    const auto index = static_cast<std::size_t>(type);
    return index < kForward.size() ? kForward[index] : TEngineTypePair{};
}

bool FrameworkFieldType(std::uint8_t type, std::uint8_t subType, TFieldType& result) {
    switch (type) {
        case eftString: result = ftString; return true;
        case eftDate: result = ftDate; return true;
        case eftBlob:
            switch (subType) {
                case efsMemo: result = ftMemo; break;
                case efsFormattedMemo: result = ftFmtMemo; break;
                case efsGraphic: result = ftGraphic; break;
                case efsTypedBinary: result = ftTypedBinary; break;
                default: result = ftBlob; break;
            }
            return true;
        case eftBoolean: result = ftBoolean; return true;
        case eftSmallInt: result = ftSmallint; return true;
        case eftInteger: result = subType == efsAutoIncrement ? ftAutoInc : ftInteger; return true;
        case eftFloat: result = subType == efsMoney ? ftCurrency : ftFloat; return true;
        case eftBCD: result = ftBCD; return true;
        case eftBytes: result = ftBytes; return true;
        case eftTime: result = ftTime; return true;
        case eftTimeStamp: result = ftDateTime; return true;
        case eftWord: result = ftWord; return true;
        case eftCardinal: result = ftInteger; return true;
        case eftVarBytes: result = ftVarBytes; return true;
        case 18:
        case 19: result = ftLargeint; return true;
        case 20: result = ftADT; return true;
        case 21: result = ftArray; return true;
        case 22: result = ftReference; return true;
        case 23: result = ftDataSet; return true;
        default: return false;
    }
}

int FieldDefSizeOf(const TFieldDescriptor& descriptor) {
    switch (descriptor.FieldType) {
        case eftString:
        case eftBytes:
        case eftVarBytes: return descriptor.Size;
        case eftBCD: return descriptor.Decimals;
        default: return 0;
    }
}

void SetDescriptorType(TFieldDescriptor& descriptor, TFieldType type, int size) {
    const TEngineTypePair pair = EngineFieldType(type);
    descriptor.FieldType = pair.Type;
    descriptor.SubType = pair.SubType;
    descriptor.Size = 0;
    descriptor.Decimals = 0;
    if (HasDeclaredSize(type)) descriptor.Size = static_cast<std::uint8_t>(size);
    else if (type == ftBCD) descriptor.Decimals = static_cast<std::uint8_t>(size);
}

void CheckFieldDefSize(TFieldType type, int size) {
    bool valid;
    if (HasDeclaredSize(type)) valid = size >= 1 && size <= 250;
    else if (type == ftBCD) valid = size >= 0 && size <= 8;
    else valid = size == 0;
    if (!valid) rtl::DatabaseError("Invalid field size");
}

void FillFieldDescriptor(TFieldDescriptor& descriptor, const std::string& name, int size, TFieldType type) {
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.Name.Set(name);
    SetDescriptorType(descriptor, type, size);
}

void FillIndexDescriptor(TIndexDescriptor& descriptor, const std::string& name, dataset::TIndexOptions options,
                         const std::string& fields, const dataset::TFieldDefs& fieldDefs) {
    FillIndexDescriptorWith(descriptor, name, options, fields, kCompressNone,
                            [&](const std::string& field) { return fieldDefs.Find(field).FieldNo; });
}

}  // namespace vantrel
