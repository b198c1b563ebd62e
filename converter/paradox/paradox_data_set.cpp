#include "converter/paradox/paradox_data_set.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/fields/blob_fields.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/memory_stream.h"

namespace paradox {

namespace {

using namespace dataset;

constexpr int kIndexAt = 0;
constexpr int kFlagAt = 4;
constexpr int kBookmarkAt = 5;
constexpr int kInfoSize = 9;

TFieldType FrameworkType(TFieldCode code) {
    switch (code) {
        case TFieldCode::Alpha: return ftString;
        case TFieldCode::Short: return ftSmallint;
        case TFieldCode::Long: return ftInteger;
        case TFieldCode::AutoIncrement: return ftAutoInc;
        case TFieldCode::Number:
        case TFieldCode::Bcd: return ftFloat;
        case TFieldCode::Money: return ftCurrency;
        case TFieldCode::Logical: return ftBoolean;
        case TFieldCode::Date: return ftDate;
        case TFieldCode::Time: return ftTime;
        case TFieldCode::Timestamp: return ftDateTime;
        case TFieldCode::Memo: return ftMemo;
        case TFieldCode::FormattedMemo: return ftFmtMemo;
        case TFieldCode::Graphic: return ftGraphic;
        case TFieldCode::Binary:
        case TFieldCode::Ole: return ftBlob;
        case TFieldCode::Bytes: return ftBytes;
    }
    return ftUnknown;
}

std::int32_t ReadInt32(const std::uint8_t* at) {
    std::int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

TParadoxDataSet::TParadoxDataSet(TComponent* owner) : TDataSet(owner) {}

TParadoxDataSet::~TParadoxDataSet() { Destroying(); }

void TParadoxDataSet::SetFileName(const std::string& path) {
    CheckInactive();
    fileName_ = path;
}

void TParadoxDataSet::ReadOnlyError() const { rtl::DatabaseError("Cannot modify a read-only dataset"); }

TRecordBuffer TParadoxDataSet::AllocRecordBuffer() { return new std::uint8_t[static_cast<std::size_t>(bufferSize_)](); }

void TParadoxDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

TGetResult TParadoxDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    const int count = static_cast<int>(table_->RecordCount());
    switch (mode) {
        case gmCurrent:
            if (position_ < 0 || position_ >= count) {
                if (doCheck) rtl::DatabaseError("No current record");
                return grError;
            }
            break;
        case gmNext:
            if (position_ + 1 >= count) {
                position_ = count;
                return grEOF;
            }
            ++position_;
            break;
        case gmPrior:
            if (position_ - 1 < 0) {
                position_ = -1;
                return grBOF;
            }
            position_ = std::min(position_, count) - 1;
            break;
    }
    std::memcpy(buffer + kIndexAt, &position_, sizeof position_);
    buffer[kFlagAt] = bfCurrent;
    std::memcpy(buffer + kBookmarkAt, &position_, sizeof position_);
    GetCalcFields(buffer);
    return grOK;
}

void TParadoxDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) { std::memcpy(data, buffer + kBookmarkAt, 4); }

void TParadoxDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(buffer + kBookmarkAt, data, 4);
}

TBookmarkFlag TParadoxDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(buffer[kFlagAt]);
}

void TParadoxDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[kFlagAt] = flag; }

void TParadoxDataSet::InternalLast() { position_ = static_cast<int>(table_->RecordCount()); }

void TParadoxDataSet::InternalGotoBookmark(const void* bookmark) {
    const std::int32_t index = ReadInt32(static_cast<const std::uint8_t*>(bookmark));
    if (index < 0 || static_cast<std::size_t>(index) >= table_->RecordCount()) rtl::DatabaseError("Record not found");
    position_ = index;
}

void TParadoxDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + kBookmarkAt); }

bool TParadoxDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (table_ == nullptr || bookmark.size() != 4) return false;
    const std::int32_t index = ReadInt32(bookmark.data());
    return index >= 0 && static_cast<std::size_t>(index) < table_->RecordCount();
}

int TParadoxDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.size() != 4 || b.size() != 4) return static_cast<int>(a.size() != 4) - static_cast<int>(b.size() != 4);
    const std::int32_t left = ReadInt32(a.data());
    const std::int32_t right = ReadInt32(b.data());
    return (left > right) - (left < right);
}

void TParadoxDataSet::InternalOpen() {
    if (fileName_.empty()) rtl::DatabaseError("No table name given");
    table_ = std::make_unique<TParadoxTable>(fileName_);
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    bufferSize_ = kInfoSize + CalcFieldsSize();
    SetBookmarkSize(4);
    position_ = -1;
}

void TParadoxDataSet::InternalClose() {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    bufferSize_ = 0;
    table_.reset();
}

void TParadoxDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    // The definitions are read from the file itself; a closed data set
    // reads it for the moment.
    std::unique_ptr<TParadoxTable> reading;
    TParadoxTable* table = table_.get();
    if (table == nullptr) {
        reading = std::make_unique<TParadoxTable>(fileName_);
        table = reading.get();
    }
    for (const TParadoxField& field : table->Fields()) {
        const TFieldType type = FrameworkType(field.Code);
        const int size = type == ftString || type == ftBytes ? field.Size : 0;
        FieldDefs().Add(field.Name, type, size);
    }
}

void TParadoxDataSet::InternalInitRecord(TRecordBuffer buffer) {
    std::memset(buffer, 0, static_cast<std::size_t>(kInfoSize));
}

void TParadoxDataSet::InternalAddRecord(TRecordBuffer, bool) { ReadOnlyError(); }
void TParadoxDataSet::InternalPost() { ReadOnlyError(); }
void TParadoxDataSet::InternalDelete() { ReadOnlyError(); }

int TParadoxDataSet::GetRecordCount() { return static_cast<int>(table_->RecordCount()); }

int TParadoxDataSet::GetRecNo() {
    const int index = CurrentIndex();
    return index < 0 ? -1 : index + 1;
}

void TParadoxDataSet::ClearCalcFields(TRecordBuffer buffer) {
    std::memset(buffer + kInfoSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

int TParadoxDataSet::CurrentIndex() const {
    TRecordBuffer buffer = nullptr;
    switch (State()) {
        case dsBrowse: buffer = IsEmpty() ? nullptr : ActiveBuffer(); break;
        case dsCalcFields: buffer = CalcBuffer(); break;
        default: break;
    }
    if (buffer == nullptr) return -1;
    return ReadInt32(buffer + kIndexAt);
}

bool TParadoxDataSet::ColumnIsNull(int index, int column) const {
    const TParadoxField& field = table_->Fields()[static_cast<std::size_t>(column)];
    const std::uint8_t* bytes = table_->FieldBytes(static_cast<std::size_t>(index), column);
    if (IsMemoKind(field.Code)) return IsBlank(bytes, static_cast<std::size_t>(field.Width)) ||
                                       DecodeMemoPointer(bytes, static_cast<std::size_t>(field.Width)).Length == 0;
    if (field.Code == TFieldCode::Alpha) return bytes[0] == 0;
    return IsBlank(bytes, static_cast<std::size_t>(field.Width));
}

bool TParadoxDataSet::GetFieldData(TField& field, void* buffer) {
    if (field.FieldNo() <= 0) {
        TRecordBuffer record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
        if (record == nullptr || (State() != dsBrowse && State() != dsCalcFields)) return false;
        const std::uint8_t* at = record + kInfoSize + field.Offset();
        if (at[0] != 0 && buffer != nullptr) std::memcpy(buffer, at + 1, static_cast<std::size_t>(field.DataSize()));
        return at[0] != 0;
    }
    const int index = CurrentIndex();
    if (index < 0) return false;
    const int column = field.FieldNo() - 1;
    if (ColumnIsNull(index, column)) return false;
    if (buffer != nullptr) DecodeField(index, field, column, buffer);
    return true;
}

void TParadoxDataSet::DecodeField(int index, const TField& field, int column, void* buffer) const {
    const TParadoxField& description = table_->Fields()[static_cast<std::size_t>(column)];
    const std::uint8_t* bytes = table_->FieldBytes(static_cast<std::size_t>(index), column);
    auto put = [buffer](const auto& value) { std::memcpy(buffer, &value, sizeof value); };
    switch (description.Code) {
        case TFieldCode::Alpha: {
            std::string text = table_->Alpha(static_cast<std::size_t>(index), column).value_or(std::string());
            const auto room = static_cast<std::size_t>(field.DataSize());
            if (text.size() >= room) text.resize(room - 1);
            std::memset(buffer, 0, room);
            std::memcpy(buffer, text.data(), text.size());
            break;
        }
        case TFieldCode::Short: put(*DecodeShort(bytes)); break;
        case TFieldCode::Long:
        case TFieldCode::AutoIncrement:
        case TFieldCode::Date:
        case TFieldCode::Time: put(*DecodeLong(bytes)); break;
        case TFieldCode::Number:
        case TFieldCode::Money:
        case TFieldCode::Timestamp: put(*DecodeDouble(bytes)); break;
        case TFieldCode::Logical: put(static_cast<std::uint16_t>(*DecodeLogical(bytes[0]) ? 1 : 0)); break;
        case TFieldCode::Bcd: {
            bool valid = true;
            const std::optional<double> value = DecodeBcd(bytes, description.Size, valid);
            if (!valid)
                table_->Fail(TParadoxTable::Where(static_cast<std::size_t>(index), description.Name) +
                             "the value is not a valid BCD number");
            put(*value);
            break;
        }
        case TFieldCode::Bytes: std::memcpy(buffer, bytes, static_cast<std::size_t>(description.Width)); break;
        default: break;  // the memo kinds go through their stream
    }
}

void TParadoxDataSet::SetFieldData(TField& field, const void* buffer) {
    if (field.FieldNo() > 0 || State() != dsCalcFields) ReadOnlyError();
    std::uint8_t* at = CalcBuffer() + kInfoSize + field.Offset();
    at[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(at + 1, buffer, static_cast<std::size_t>(field.DataSize()));
}

std::unique_ptr<rtl::TStream> TParadoxDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
    if (mode != bmRead) ReadOnlyError();
    auto stream = std::make_unique<rtl::TMemoryStream>();
    const int index = CurrentIndex();
    if (index >= 0 && field.FieldNo() > 0) {
        const std::optional<std::string> value = table_->Memo(static_cast<std::size_t>(index), field.FieldNo() - 1);
        if (value) stream->WriteBuffer(value->data(), static_cast<std::int64_t>(value->size()));
        stream->SetPosition(0);
    }
    return stream;
}

}  // namespace paradox
