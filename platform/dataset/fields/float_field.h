#pragma once
// TFloatField: an 8-byte double. TCurrencyField: the same, shown as money
// (Currency on) with the format settings' currency layout. MinValue and
// MaxValue, when either is set, bound what may be stored.
#include "platform/dataset/fields/numeric_field.h"
#include "platform/rtl/format_settings.h"

namespace dataset {

class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}

    int DataSize() const override { return 8; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    std::int32_t AsInteger() const override;
    void SetAsInteger(std::int32_t value) override { SetAsFloat(value); }
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    rtl::Currency AsCurrency() const override { return rtl::Currency::FromDouble(AsFloat()); }
    void SetAsCurrency(rtl::Currency value) override { SetAsFloat(value.ToDouble()); }

    bool Currency() const { return currency_; }
    void SetCurrency(bool value) { currency_ = value; }
    double MinValue() const { return minValue_; }
    double MaxValue() const { return maxValue_; }
    void SetMinValue(double value) { minValue_ = value; }
    void SetMaxValue(double value) { maxValue_ = value; }

protected:
    TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type), currency_(type == ftCurrency) {}
    std::string GetClassText(bool displayText) const override;

private:
    bool currency_;
    double minValue_ = 0, maxValue_ = 0;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}
};

// A value as money under the settings: CurrencyString placed by
// CurrencyFormat / NegCurrFormat, CurrencyDecimals decimals, thousands
// separated.
std::string FormatMoney(double value, const rtl::TFormatSettings& settings);

}  // namespace dataset
