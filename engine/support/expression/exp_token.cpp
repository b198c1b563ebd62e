#include "engine/support/expression/exp_token.h"

#include <cstring>

#include "engine/support/text/string_utils.h"


namespace vantrel {
namespace {
constexpr std::int64_t kValueBlockSize = 255;
constexpr std::int64_t kInitialValueSize = 251;
}  // namespace

TExpToken::TExpToken() { SetCapacity(kInitialValueSize); }

TExpToken::~TExpToken() { SetCapacity(0); }

void TExpToken::SetCapacity(std::int64_t size) { ReserveBuffer(size, kValueBlockSize, Value, Capacity); }

void TExpToken::SetDataSize(std::int32_t size) {
    if (size == DataSize) return;
    SetCapacity(size);
    DataSize = size;
}

void TExpToken::Clear() {
    Text.clear();
    Kind = Code = OptimizeLevel = JoinMark = PlannerMark = 0;
    ColumnName.clear();
    FieldNumber = 0;
    TableQualifier.clear();
    ColumnRef = nullptr;
    SubQuery = nullptr;
    if (Value && Capacity > 0) std::memset(Value, 0, static_cast<std::size_t>(Capacity));
    IsNull = IsParameter = 0;
    TextOffset = 0;
    PartialLength = 0;
    CaseInsensitive = 0;
    DataType = eftNone;
    SubType = 0;
    DataSize = 0;
    Scale = BoundFromText = 0;
    SavedType = eftNone;
    SavedSubType = 0;
    SavedSize = 0;
    SavedScale = 0;
    Parent = Left = Right = Third = nullptr;
}

void TExpToken::Assign(const TExpToken& source) {
    if (&source == this) return;
    Text = source.Text;
    Kind = source.Kind;
    Code = source.Code;
    OptimizeLevel = source.OptimizeLevel;
    JoinMark = source.JoinMark;
    PlannerMark = source.PlannerMark;
    ColumnName = source.ColumnName;
    FieldNumber = source.FieldNumber;
    TableQualifier = source.TableQualifier;
    ColumnRef = source.ColumnRef;
    SubQuery = source.SubQuery;
    SetCapacity(source.Capacity);
    if (source.Capacity > 0) std::memcpy(Value, source.Value, static_cast<std::size_t>(source.Capacity));
    IsNull = source.IsNull;
    IsParameter = source.IsParameter;
    TextOffset = source.TextOffset;
    PartialLength = source.PartialLength;
    CaseInsensitive = source.CaseInsensitive;
    DataType = source.DataType;
    SubType = source.SubType;
    DataSize = source.DataSize;
    Scale = source.Scale;
    BoundFromText = source.BoundFromText;
    SavedType = source.SavedType;
    SavedSubType = source.SavedSubType;
    SavedSize = source.SavedSize;
    SavedScale = source.SavedScale;
    Parent = source.Parent;
    Left = source.Left;
    Right = source.Right;
    Third = source.Third;
}

bool TExpToken::SameAs(const TExpToken& other) const {
    if (Kind != other.Kind || Code != other.Code) return false;
    if (!SameTextIgnoreCase(ColumnName, other.ColumnName)) return false;
    if (!SameTextIgnoreCase(TableQualifier, other.TableQualifier)) return false;
    if (IsParameter != other.IsParameter || PartialLength != other.PartialLength ||
        CaseInsensitive != other.CaseInsensitive)
        return false;
    if (DataType != other.DataType || SubType != other.SubType || DataSize != other.DataSize || Scale != other.Scale)
        return false;
    if (Kind != ExpKind::Constant) return true;
    if (IsNull != other.IsNull) return false;
    // A size beyond either buffer cannot be compared byte for byte; such a
    // node holds no value of that size.
    if (DataSize <= 0) return true;
    if (DataSize > Capacity || DataSize > other.Capacity) return false;
    return std::memcmp(Value, other.Value, static_cast<std::size_t>(DataSize)) == 0;
}

void TExpToken::SetStringValue(const std::string& text) {
    DataType = eftString;
    SetDataSize(static_cast<std::int32_t>(text.size() + 1));
    SetCapacity(DataSize);
    std::memcpy(Value, text.data(), text.size());
    Value[text.size()] = 0;
}

std::string TExpToken::StringValue() const {
    if (!Value || Capacity <= 0) return {};
    const auto* p = reinterpret_cast<const char*>(Value);
    return std::string(p, strnlen(p, static_cast<std::size_t>(Capacity)));
}

void TExpToken::SetIntegerValue(std::int32_t value) {
    SetCapacity(4);
    std::memcpy(Value, &value, 4);
}

std::int32_t TExpToken::IntegerValue() const {
    std::int32_t value = 0;
    if (Value && Capacity >= 4) std::memcpy(&value, Value, 4);
    return value;
}

void TExpToken::SetWordValue(std::uint16_t value) {
    SetCapacity(2);
    std::memcpy(Value, &value, 2);
}

std::uint16_t TExpToken::WordValue() const {
    std::uint16_t value = 0;
    if (Value && Capacity >= 2) std::memcpy(&value, Value, 2);
    return value;
}

void TExpToken::SetFloatValue(double value) {
    SetCapacity(8);
    std::memcpy(Value, &value, 8);
}

double TExpToken::FloatValue() const {
    double value = 0;
    if (Value && Capacity >= 8) std::memcpy(&value, Value, 8);
    return value;
}

}  // namespace vantrel
