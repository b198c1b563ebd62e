#pragma once
// The whole-number fields: TIntegerField (32-bit), TSmallintField (16-bit),
// TWordField (unsigned 16-bit) and TAutoIncField (a 32-bit number the table
// hands out). A value outside the type's range, or outside MinValue ..
// MaxValue when either is set, is refused: "<value> is not a valid value
// for field '<name>'. The allowed range is <min> to <max>".
#include <cstdint>

#include "platform/dataset/fields/numeric_field.h"

namespace dataset {

class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger, INT32_MIN, INT32_MAX) {}

    int DataSize() const override { return dataSize_; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    std::int32_t AsInteger() const override;
    void SetAsInteger(std::int32_t value) override;
    double AsFloat() const override { return AsInteger(); }
    void SetAsFloat(double value) override;
    rtl::Currency AsCurrency() const override { return rtl::Currency::FromInt64(AsInteger()); }
    void SetAsCurrency(rtl::Currency value) override { SetAsFloat(value.ToDouble()); }

    // 0 for both: the type's own range.
    std::int64_t MinValue() const { return minValue_; }
    std::int64_t MaxValue() const { return maxValue_; }
    void SetMinValue(std::int64_t value) { minValue_ = value; }
    void SetMaxValue(std::int64_t value) { maxValue_ = value; }

protected:
    TIntegerField(TComponent* owner, TFieldType type, std::int64_t low, std::int64_t high);
    bool GetValue(std::int32_t& value) const;

private:
    int dataSize_;
    std::int64_t typeMin_, typeMax_;
    std::int64_t minValue_ = 0, maxValue_ = 0;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint, INT16_MIN, INT16_MAX) {}
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, UINT16_MAX) {}
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc, INT32_MIN, INT32_MAX) {}
};

}  // namespace dataset
