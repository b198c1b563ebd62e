#pragma once
// The BLOB fields. Their value is not in the record buffer: it moves through
// the data set's BLOB stream (TFieldHost::CreateBlobStream).
// - TBlobField (ftBlob and the other binary kinds): bytes; AsString gives
//   them unchanged.
// - TMemoField (ftMemo) and TFmtMemoField (ftFmtMemo): Windows-1252 text in
//   the table, UTF-8 to the programs; a character Windows-1252 cannot hold
//   is refused as by TStringField.
// - TGraphicField (ftGraphic): picture bytes.
// Modified marks a value that a stream wrote during the current edit; the
// data set clears it on post and cancel.
#include <cstdint>

#include "platform/dataset/fields/field.h"
#include "platform/rtl/stream.h"

namespace dataset {

class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}

    int DataSize() const override { return 0; }
    bool IsBlob() const override { return true; }
    bool IsNull() const override;
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    void Clear() override;

    // The bytes exactly as stored.
    std::string GetBytes() const;
    void SetBytes(const std::string& bytes);
    std::int64_t BlobSize() const;
    // The whole of the other stream (from its beginning) becomes the value;
    // the value is written to the other stream at its position.
    void LoadFromStream(rtl::TStream& stream);
    void SaveToStream(rtl::TStream& stream) const;

    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    TFieldType BlobType() const { return DataType(); }

protected:
    TBlobField(TComponent* owner, TFieldType type);
    void CheckSize(int size) const override;
    // Memo kinds convert between the stored code page and UTF-8.
    bool IsText() const { return DataType() == ftMemo || DataType() == ftFmtMemo; }

private:
    bool modified_ = false;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
};

class TFmtMemoField : public TBlobField {
public:
    explicit TFmtMemoField(TComponent* owner) : TBlobField(owner, ftFmtMemo) {}
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
};

}  // namespace dataset
