#pragma once
// TBooleanField: 2 bytes, 0 or 1 (any non-zero reads as true). Its texts
// come from DisplayValues "<true text>;<false text>" ("True;False"); a text
// is read as the value whose text it begins (ignoring case), anything else
// is refused: "'<text>' is not a valid boolean value for field '<name>'".
#include "platform/dataset/fields/field.h"

namespace dataset {

class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}

    int DataSize() const override { return 2; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;

    const std::string& DisplayValues() const { return displayValues_; }
    void SetDisplayValues(const std::string& values);

private:
    std::string displayValues_ = "True;False";
    std::string trueText_ = "True";
    std::string falseText_ = "False";
};

}  // namespace dataset
