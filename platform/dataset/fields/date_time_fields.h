#pragma once
// The date and time fields, in the engine's stored forms: TDateField
// (4-byte day number), TTimeField (4-byte milliseconds of the day) and
// TDateTimeField (8-byte double of a time stamp's total milliseconds). Their
// values are TDateTime; DisplayFormat uses FormatDateTime's letters. A date
// outside 1 January 0001 .. 31 December 9999 is refused: "<value> is not a
// valid date for field '<name>'".
#include "platform/dataset/fields/field.h"

namespace dataset {

class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}

    int DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    double AsFloat() const override { return AsDateTime(); }
    void SetAsFloat(double value) override { SetAsDateTime(value); }
    rtl::TDateTime AsDateTime() const override;
    void SetAsDateTime(rtl::TDateTime value) override;

    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const std::string& format) { displayFormat_ = format; }

protected:
    TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}
    bool GetValue(rtl::TDateTime& value) const;
    std::string GetClassText(bool displayText) const override;

private:
    std::string displayFormat_;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}
};

}  // namespace dataset
