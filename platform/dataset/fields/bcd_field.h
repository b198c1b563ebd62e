#pragma once
// TBCDField: a fixed-point number with Size decimals (0 to 4 here, as its
// value is a Currency; the data set keeps the stored BCD form).
#include "platform/dataset/fields/numeric_field.h"

namespace dataset {

class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* owner);

    int DataSize() const override { return 8; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    std::int32_t AsInteger() const override;
    void SetAsInteger(std::int32_t value) override { SetAsCurrency(rtl::Currency::FromInt64(value)); }
    double AsFloat() const override { return AsCurrency().ToDouble(); }
    void SetAsFloat(double value) override;
    rtl::Currency AsCurrency() const override;
    void SetAsCurrency(rtl::Currency value) override;

    // Total digits (the field definition's precision); informational.
    int Precision() const { return precision_; }
    void SetPrecision(int value) { precision_ = value; }

protected:
    void CheckSize(int size) const override;

private:
    int precision_ = 0;
};

}  // namespace dataset
