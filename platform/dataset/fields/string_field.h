#pragma once
// TStringField: text of at most Size characters (1 to 8192), kept in the
// record as Windows-1252 bytes ended by a zero byte and handed to the
// programs as UTF-8. Longer texts are cut to Size characters, as the
// data-aware edits limit their input to it; a character Windows-1252 has no
// byte for is refused ("Field '<name>' cannot hold the character U+xxxx"),
// never replaced.
#include "platform/dataset/fields/field.h"

namespace dataset {

class TStringField : public TField {
public:
    explicit TStringField(TComponent* owner);

    int DataSize() const override { return Size() + 1; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    std::int32_t AsInteger() const override;
    void SetAsInteger(std::int32_t value) override { SetAsString(std::to_string(value)); }
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override { SetAsString(value ? "T" : "F"); }
    rtl::TDateTime AsDateTime() const override;
    void SetAsDateTime(rtl::TDateTime value) override;

    // The stored bytes, without conversion; false when null.
    bool GetAnsiValue(std::string& value) const;

protected:
    void CheckSize(int size) const override;
};

// The Windows-1252 bytes of a UTF-8 text, refused with the field's name.
std::string FieldTextToAnsi(const TField& field, const std::string& utf8);

}  // namespace dataset
