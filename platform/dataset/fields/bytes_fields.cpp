/*
 * Implements fixed-size byte fields. Every write goes through SetBytes, which copies the value
 * into a zero-filled buffer of exactly Size bytes and stores it with SetData. Every read fetches
 * all Size bytes back, padding included, and a null field gives Null or empty text.
 */
#include "platform/dataset/fields/bytes_fields.h"

#include <cstring>
#include <vector>

#include "platform/rtl/database_error.h"

namespace dataset {

// Size starts at 16.
TBytesField::TBytesField(TComponent* owner, TFieldType type) : TField(owner, type) { SetSize(16); }

void TBytesField::CheckSize(int size) const {
    if (size < 1 || size > 8192) rtl::DatabaseError("Invalid field size");
}

void TBytesField::SetBytes(const std::uint8_t* bytes, std::size_t count) {
    // Example: with Size 16, a 20-byte value is refused and a 5-byte value is followed by 11 zero
    // bytes.
    if (count > static_cast<std::size_t>(Size()))
        rtl::DatabaseErrorFmt("Value of %d bytes is too long for field '%s' of %d bytes", count, DisplayName(), Size());
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(Size()), 0);
    // memcpy is skipped for a count of zero, so the pointer from an empty value is never passed to
    // it.
    if (count > 0) std::memcpy(buffer.data(), bytes, count);
    SetData(buffer.data());
}

rtl::Variant TBytesField::AsVariant() const {
    rtl::Variant::TBytes bytes(static_cast<std::size_t>(Size()));
    return GetData(bytes.data()) ? rtl::Variant(std::move(bytes)) : rtl::Variant::Null();
}

void TBytesField::SetAsVariant(const rtl::Variant& value) {
    if (value.IsClear()) {
        Clear();
        return;
    }
    const rtl::Variant::TBytes bytes = value.AsBytes();
    SetBytes(bytes.data(), bytes.size());
}

std::string TBytesField::AsString() const {
    std::string bytes(static_cast<std::size_t>(Size()), '\0');
    return GetData(bytes.data()) ? bytes : std::string();
}

void TBytesField::SetAsString(const std::string& text) {
    SetBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace dataset
