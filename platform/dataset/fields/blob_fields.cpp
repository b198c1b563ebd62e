/*
 * Implements BLOB access entirely through streams the host data set creates: each read opens a
 * bmRead stream and each write a bmWrite stream, so no value passes through the record buffer.
 * Memo kinds convert between the stored code page and UTF-8 on the string and Variant paths, while
 * other kinds pass bytes unchanged. Clear opens a write stream and writes nothing into it.
 */
#include "platform/dataset/fields/blob_fields.h"

#include "platform/dataset/fields/string_field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/database_error.h"

namespace dataset {

TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner, type) {}

void TBlobField::CheckSize(int size) const {
    if (size < 0) rtl::DatabaseError("Invalid field size");
}

bool TBlobField::IsNull() const {
    // A value written in this edit is not in the record yet.
    if (modified_) return BlobSize() == 0;
    return TField::IsNull();
}

std::string TBlobField::GetBytes() const {
    // const_cast is needed because CreateBlobStream takes a non-const field; this stream is only
    // read.
    auto stream = Host().CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
    // The buffer is sized from the stream's length and then read from position 0, so an empty
    // value gives an empty string.
    std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
    stream->SetPosition(0);
    stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

void TBlobField::SetBytes(const std::string& bytes) {
    auto stream = Host().CreateBlobStream(*this, bmWrite);
    stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

std::int64_t TBlobField::BlobSize() const {
    // A read stream is opened only to ask its length; IsNull relies on this during an edit.
    return Host().CreateBlobStream(const_cast<TBlobField&>(*this), bmRead)->Size();
}

std::string TBlobField::AsString() const {
    const std::string bytes = GetBytes();
    return IsText() ? rtl::AnsiToUtf8(bytes) : bytes;
}

void TBlobField::SetAsString(const std::string& text) { SetBytes(IsText() ? FieldTextToAnsi(*this, text) : text); }

void TBlobField::Clear() { Host().CreateBlobStream(*this, bmWrite); }

rtl::Variant TBlobField::AsVariant() const {
    // A null value gives Null before any stream reads the bytes.
    if (IsNull()) return rtl::Variant::Null();
    if (IsText()) return rtl::Variant(AsString());
    const std::string bytes = GetBytes();
    return rtl::Variant(rtl::Variant::TBytes(bytes.begin(), bytes.end()));
}

void TBlobField::SetAsVariant(const rtl::Variant& value) {
    if (value.IsClear()) {
        Clear();
    } else if (IsText()) {
        SetAsString(value.AsString());
    } else {
        // Non-text kinds take the Variant's bytes as they are.
        const rtl::Variant::TBytes bytes = value.AsBytes();
        SetBytes(std::string(bytes.begin(), bytes.end()));
    }
}

void TBlobField::LoadFromStream(rtl::TStream& stream) {
    auto blob = Host().CreateBlobStream(*this, bmWrite);
    blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(rtl::TStream& stream) const {
    auto blob = Host().CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
    stream.CopyFrom(*blob, 0);
}

}  // namespace dataset
