#pragma once
// TBytesField and TVarBytesField: Size raw bytes (1 to 8192). The engine
// keeps variable bytes in the same fixed-size form as bytes, without a
// length of their own, so both classes hold exactly Size bytes: a shorter
// value is padded with zero bytes, a longer one refused ("Value of <n>
// bytes is too long for field '<name>' of <size> bytes"). The value is a
// Variant of bytes; AsString gives the bytes unchanged.
#include "platform/dataset/fields/field.h"

namespace dataset {

class TBytesField : public TField {
public:
    explicit TBytesField(TComponent* owner) : TBytesField(owner, ftBytes) {}

    int DataSize() const override { return Size(); }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& text) override;

protected:
    TBytesField(TComponent* owner, TFieldType type);
    void CheckSize(int size) const override;

private:
    void SetBytes(const std::uint8_t* bytes, std::size_t count);
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* owner) : TBytesField(owner, ftVarBytes) {}
};

}  // namespace dataset
