// TVantrelDataSet: the key buffers (search keys and ranges), the engine
// filters that Filter and OnFilterRecord become, FindFirst-style searches,
// Locate and Lookup.
#include <cstring>
#include <utility>

#include "engine/components/data_set/field_type_mapping.h"
#include "engine/components/data_set/vantrel_data_set.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/filter.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/text/value_forms.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/date_time.h"

namespace vantrel {

using namespace dataset;

std::string QuoteFilterLiteral(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

namespace {
// Value i of a key: the value itself for one field, element i of an array.
const rtl::Variant& KeyValue(const rtl::Variant& values, int i, int count) {
    return count == 1 && !values.IsArray() ? values : values[i];
}

void CopyKeyBuffer(const TKeyHeader* from, TKeyHeader* to, int recordSize) {
    std::memcpy(to, from, sizeof(TKeyHeader) + static_cast<std::size_t>(recordSize));
}

bool SameKeyBuffer(const TKeyHeader* a, const TKeyHeader* b, int recordSize) {
    return a->Modified == b->Modified && a->FieldCount == b->FieldCount &&
           std::memcmp(a + 1, b + 1, static_cast<std::size_t>(recordSize)) == 0;
}
}  // namespace

// ---------------------------------------------------------------- editing

void TVantrelDataSet::Post() {
    TDataSet::Post();
    if (State() == dsSetKey) EndKeyEdit(true);
}

void TVantrelDataSet::Cancel() {
    TDataSet::Cancel();
    if (State() == dsSetKey) EndKeyEdit(false);
}

void TVantrelDataSet::DoOnNewRecord() {
    if (copyOnAppend_ && !IsEmpty()) {
        UpdateCursorPos();
        TEngineCall call(*this);
        // An appended record stands past the last one, where the cursor has
        // no record: the last record is the one copied. With none, no copy.
        if (GetBookmarkFlag(ActiveBuffer()) == bfEOF) {
            cursor_->Prior(nullptr);
            CursorPosChanged();
        }
        cursor_->CopyCurrentRecord(ActiveBuffer());
    }
    TDataSet::DoOnNewRecord();
}

// ---------------------------------------------------------------- keys

TField& TVantrelDataSet::IndexField(int i) {
    if (i < 0 || i >= indexFieldCount_) rtl::DatabaseError("Field index out of range");
    const int fieldNo = indexFieldNumbers_[static_cast<std::size_t>(i)];
    for (int f = 0; f < FieldCount(); ++f)
        if (Fields(f)->FieldNo() == fieldNo && Fields(f)->FieldKind() == fkData) return *Fields(f);
    std::string name;
    for (int d = 0; d < FieldDefs().Count(); ++d)
        if (FieldDefs()[d].FieldNo == fieldNo) name = FieldDefs()[d].Name;
    rtl::DatabaseErrorFmt("Cannot access index field '%s'", name);
}

void TVantrelDataSet::SetKeyBuffer(TKeyIndex index, bool clear) {
    CheckBrowseMode();
    if (indexFieldCount_ == 0) rtl::DatabaseError("No index currently active");
    currentKeyBuffer_ = keyBuffers_[index];
    if (clear) ClearKeyBuffer(currentKeyBuffer_);
    CopyKeyBuffer(currentKeyBuffer_, keyBuffers_[kiSave], recordSize_);
    SetModified(false);
    SetState(dsSetKey);
    DataEvent(deDataSetChange, 0);
}

void TVantrelDataSet::EndKeyEdit(bool commit) {
    DataEvent(deCheckBrowseMode, 0);
    if (commit) {
        // The number of key fields is the highest index field assigned.
        int count = 0;
        for (int i = 0; i < indexFieldCount_; ++i) {
            bool isNull = false;
            cursor_->GetFieldValue(indexFieldNumbers_[static_cast<std::size_t>(i)], KeyRecord(currentKeyBuffer_),
                                   nullptr, isNull);
            if (!isNull) count = i + 1;
        }
        if (currentKeyBuffer_->FieldCount == 0) currentKeyBuffer_->FieldCount = count;
        currentKeyBuffer_->Modified = Modified();
    } else {
        CopyKeyBuffer(keyBuffers_[kiSave], currentKeyBuffer_, recordSize_);
    }
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TVantrelDataSet::SetKey() { SetKeyBuffer(kiLookup, true); }
void TVantrelDataSet::EditKey() { SetKeyBuffer(kiLookup, false); }
void TVantrelDataSet::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TVantrelDataSet::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TVantrelDataSet::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TVantrelDataSet::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

void TVantrelDataSet::SetKeyFields(TKeyIndex index, const std::vector<rtl::Variant>& values) {
    if (indexFieldCount_ == 0) rtl::DatabaseError("No index currently active");
    TTempState keyEditing(*this, dsSetKey);
    TKeyHeader* key = keyBuffers_[index];
    ClearKeyBuffer(key);
    currentKeyBuffer_ = key;
    for (std::size_t i = 0; i < values.size(); ++i) IndexField(static_cast<int>(i)).SetValue(values[i]);
    key->FieldCount = static_cast<std::int32_t>(values.size());
    key->Modified = Modified();
}

void TVantrelDataSet::SetLinkRanges(const std::vector<TField*>& masterFields) {
    {
        TTempState keyEditing(*this, dsSetKey);
        TKeyHeader* start = keyBuffers_[kiRangeStart];
        ClearKeyBuffer(start);
        currentKeyBuffer_ = start;
        start->Modified = true;
        for (std::size_t i = 0; i < masterFields.size(); ++i)
            IndexField(static_cast<int>(i)).Assign(*masterFields[i]);
        start->FieldCount = static_cast<std::int32_t>(masterFields.size());
    }
    CopyKeyBuffer(keyBuffers_[kiRangeStart], keyBuffers_[kiRangeEnd], recordSize_);
}

void TVantrelDataSet::SetRange(const std::vector<rtl::Variant>& startValues, const std::vector<rtl::Variant>& endValues) {
    CheckBrowseMode();
    SetKeyFields(kiRangeStart, startValues);
    SetKeyFields(kiRangeEnd, endValues);
    // Values given make the bound even when they equal an empty buffer.
    keyBuffers_[kiRangeStart]->Modified = true;
    keyBuffers_[kiRangeEnd]->Modified = true;
    ApplyRange();
}

void TVantrelDataSet::ApplyRange() {
    CheckBrowseMode();
    if (ApplyKeyRange()) First();
}

void TVantrelDataSet::CancelRange() {
    CheckBrowseMode();
    UpdateCursorPos();
    if (ResetRange()) Resync({});
}

bool TVantrelDataSet::ApplyKeyRange() {
    TKeyHeader* start = keyBuffers_[kiRangeStart];
    TKeyHeader* end = keyBuffers_[kiRangeEnd];
    if (SameKeyBuffer(start, keyBuffers_[kiCurRangeStart], recordSize_) &&
        SameKeyBuffer(end, keyBuffers_[kiCurRangeEnd], recordSize_))
        return false;
    {
        TEngineCall call(*this);
        std::vector<std::uint8_t> keys(static_cast<std::size_t>(keySize_) * 2 + 1);
        // An unset bound is absent: no bound on that side.
        const std::uint8_t* startKey = nullptr;
        const std::uint8_t* endKey = nullptr;
        if (start->Modified) {
            cursor_->BuildKey(KeyRecord(start), keys.data());
            startKey = keys.data();
        }
        if (end->Modified) {
            cursor_->BuildKey(KeyRecord(end), keys.data() + keySize_);
            endKey = keys.data() + keySize_;
        }
        cursor_->SetRange(true, startKey, start->FieldCount, endKey, end->FieldCount);
    }
    CopyKeyBuffer(start, keyBuffers_[kiCurRangeStart], recordSize_);
    CopyKeyBuffer(end, keyBuffers_[kiCurRangeEnd], recordSize_);
    ResetLookupCursor();
    return true;
}

bool TVantrelDataSet::ResetRange() {
    if (!keyBuffers_[kiCurRangeStart]->Modified && !keyBuffers_[kiCurRangeEnd]->Modified) return false;
    {
        TEngineCall call(*this);
        cursor_->CancelRange();
    }
    ClearKeyBuffer(keyBuffers_[kiCurRangeStart]);
    ClearKeyBuffer(keyBuffers_[kiCurRangeEnd]);
    ResetLookupCursor();
    return true;
}

bool TVantrelDataSet::GotoKey() {
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    TKeyHeader* key = keyBuffers_[kiLookup];
    bool found;
    {
        TEngineCall call(*this);
        std::vector<std::uint8_t> built(static_cast<std::size_t>(keySize_) + 1);
        cursor_->BuildKey(KeyRecord(key), built.data());
        found = cursor_->FindKey(true, built.data(), key->FieldCount, false, 0, nullptr);
    }
    if (found) {
        Resync({.exact = true, .center = true});
        DoAfterScroll();
    }
    return found;
}

void TVantrelDataSet::GotoNearest() {
    CheckBrowseMode();
    CursorPosChanged();
    TKeyHeader* key = keyBuffers_[kiLookup];
    {
        TEngineCall call(*this);
        std::vector<std::uint8_t> built(static_cast<std::size_t>(keySize_) + 1);
        cursor_->BuildKey(KeyRecord(key), built.data());
        cursor_->FindKey(true, built.data(), key->FieldCount, true, 0, nullptr);
    }
    Resync({.exact = false, .center = true});
    DoAfterScroll();
}

bool TVantrelDataSet::FindKey(const std::vector<rtl::Variant>& values) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, values);
    return GotoKey();
}

void TVantrelDataSet::FindNearest(const std::vector<rtl::Variant>& values) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, values);
    GotoNearest();
}

bool TVantrelDataSet::IsIndexMatch(const std::vector<TField*>& fields, bool caseInsensitive) const {
    if (indexCaseInsensitive_ != caseInsensitive || static_cast<int>(fields.size()) > indexFieldCount_) return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->FieldNo() != indexFieldNumbers_[i]) return false;
    return !fields.empty();
}

// ---------------------------------------------------------------- filters

TFilter* TVantrelDataSet::CreateTextFilter(const std::string& text, TFilterOptions options) {
    // The engine reads the text as it holds text, in Windows-1252, so that a
    // literal compares with stored values byte for byte.
    std::string ansi;
    char32_t bad = 0;
    if (!rtl::TryUtf8ToAnsi(text, ansi, bad))
        rtl::DatabaseErrorFmt("Filter text holds a character the tables cannot hold: %s", text);
    TEngineCall call(*this);
    TFilter* filter = nullptr;
    cursor_->AddFilter({.Text = ansi, .CaseInsensitive = options.caseInsensitive,
                        .NoPartialCompare = options.noPartialCompare},
                       filter);
    return filter;
}

TFilter* TVantrelDataSet::CreateRecordFilter() {
    TEngineCall call(*this);
    TFilter* filter = nullptr;
    cursor_->AddFilter({.Context = this, .Routine = &TVantrelDataSet::FilterRecordCallback, .EvaluateLast = true},
                       filter);
    return filter;
}

// An absent filter is skipped: the cursor reads a null handle as every filter.
void TVantrelDataSet::ActivateFilters() {
    TEngineCall call(*this);
    if (textFilter_ != nullptr) cursor_->ActivateFilter(textFilter_);
    if (recordFilter_ != nullptr) cursor_->ActivateFilter(recordFilter_);
}

void TVantrelDataSet::DeactivateFilters() {
    TEngineCall call(*this);
    if (recordFilter_ != nullptr) cursor_->DeactivateFilter(recordFilter_);
    if (textFilter_ != nullptr) cursor_->DeactivateFilter(textFilter_);
}

void TVantrelDataSet::ChangeFilter(TFilter*& handle, TFilter* newFilter) {
    TEngineCall call(*this);
    if (Filtered()) {
        CursorPosChanged();
        ResetLookupCursor();
    }
    if (handle != nullptr) cursor_->DropFilter(handle);
    handle = newFilter;
    if (Filtered() && handle != nullptr) cursor_->ActivateFilter(handle);
}

void TVantrelDataSet::SetFilterData(const std::string& text, TFilterOptions options) {
    if (Active()) {
        CheckBrowseMode();
        if (text != Filter() || !(options == FilterOptions())) {
            TFilter* made = text.empty() ? nullptr : CreateTextFilter(text, options);
            ChangeFilter(textFilter_, made);
        }
    }
    TDataSet::SetFilterText(text);
    TDataSet::SetFilterOptions(options);
    if (Active() && Filtered()) First();
}

void TVantrelDataSet::SetFilterText(const std::string& text) { SetFilterData(text, FilterOptions()); }

void TVantrelDataSet::SetFilterOptions(TFilterOptions options) { SetFilterData(Filter(), options); }

void TVantrelDataSet::SetFiltered(bool value) {
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    if (value != Filtered()) {
        ResetLookupCursor();
        CursorPosChanged();
        if (value) ActivateFilters();
        else DeactivateFilters();
        TDataSet::SetFiltered(value);
    }
    First();
}

void TVantrelDataSet::SetOnFilterRecord(const TFilterRecordEvent& handler) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(handler);
        return;
    }
    CheckBrowseMode();
    TDataSet::SetOnFilterRecord(handler);
    ChangeFilter(recordFilter_, handler ? CreateRecordFilter() : nullptr);
    if (Filtered()) First();
}

bool TVantrelDataSet::FilterRecordCallback(void* context, const std::uint8_t* record, std::int32_t) {
    auto* self = static_cast<TVantrelDataSet*>(context);
    std::uint8_t* previous = std::exchange(self->filterBuffer_, const_cast<std::uint8_t*>(record));
    const bool accept = self->DoFilterRecord();
    self->filterBuffer_ = previous;
    return accept;
}

// ---------------------------------------------------------------- searching

bool TVantrelDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = false;
    UpdateCursorPos();
    CursorPosChanged();
    {
        TEngineCall call(*this);
        const bool searchOnly = !Filtered();
        if (searchOnly) ActivateFilters();
        struct Deactivate {
            TVantrelDataSet* dataSet;
            bool on;
            ~Deactivate() {
                if (on) dataSet->DeactivateFilters();
            }
        } deactivate{this, searchOnly};
        std::int32_t code;
        if (goForward) {
            if (restart) cursor_->First();
            code = cursor_->Next(nullptr);
        } else {
            if (restart) cursor_->Last();
            code = cursor_->Prior(nullptr);
        }
        found = code == 0;
    }
    if (found) {
        Resync({.exact = true, .center = true});
        DoAfterScroll();
    }
    return found;
}

bool TVantrelDataSet::Locate(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options) {
    DoBeforeScroll();
    const bool found = LocateRecord(keyFields, keyValues, options, true);
    if (found) {
        Resync({.exact = true, .center = true});
        DoAfterScroll();
    }
    return found;
}

rtl::Variant TVantrelDataSet::Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                                     const std::string& resultFields) {
    if (!LocateRecord(keyFields, keyValues, {}, false)) return rtl::Variant::Null();
    TTempState calculating(*this, dsCalcFields);
    CalculateFields(TempBuffer());
    return FieldValues(resultFields);
}

bool TVantrelDataSet::LocateRecord(const std::string& keyFields, const rtl::Variant& keyValues,
                                   TLocateOptions options, bool synchronise) {
    CheckBrowseMode();
    CursorPosChanged();
    std::uint8_t* work = TempBuffer();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    const int count = static_cast<int>(fields.size());
    TDataCursor* lookup = IsIndexMatch(fields, options.caseInsensitive)
                              ? cursor_.get()
                              : GetLookupCursor(keyFields, options.caseInsensitive);
    if (lookup != nullptr) {
        int wholeFields = count;
        std::int32_t partialLength = 0;
        {
            TTempState filtering(*this, dsFilter);
            std::uint8_t* previous = std::exchange(filterBuffer_, work);
            struct Restore {
                std::uint8_t*& buffer;
                std::uint8_t* previous;
                ~Restore() { buffer = previous; }
            } restore{filterBuffer_, previous};
            {
                TEngineCall call(*this);
                cursor_->ClearRecordBuffer(work);
            }
            for (int i = 0; i < count; ++i) {
                const rtl::Variant& value = KeyValue(keyValues, i, count);
                if (options.partialKey && i == count - 1 && fields[static_cast<std::size_t>(i)]->DataType() == ftString) {
                    // As on the filter path, a closing '*' only marks the prefix.
                    std::string text = value.IsClear() ? std::string() : value.AsString();
                    if (!text.empty() && text.back() == '*') text.pop_back();
                    fields[static_cast<std::size_t>(i)]->SetAsString(text);
                    wholeFields = count - 1;
                    partialLength = static_cast<std::int32_t>(text.size());
                } else {
                    fields[static_cast<std::size_t>(i)]->SetValue(value);
                }
            }
        }
        TEngineCall call(*this);
        lookup->Refresh();
        bool found = lookup->FindKey(false, work, wholeFields, false, partialLength, work);
        if (found && synchronise && lookup != cursor_.get()) CheckEngineResult(cursor_->SyncToCursor(*lookup));
        return found;
    }
    TFilter* filter = CreateLocateFilter(fields, keyValues, options);
    TEngineCall call(*this);
    struct Drop {
        TDataCursor* cursor;
        TFilter* filter;
        ~Drop() { cursor->DropFilter(filter); }
    } drop{cursor_.get(), filter};
    cursor_->ActivateFilter(filter);
    cursor_->First();
    return cursor_->Next(work) == 0;
}

TFilter* TVantrelDataSet::CreateLocateFilter(const std::vector<TField*>& fields, const rtl::Variant& values,
                                             TLocateOptions options) {
    TEngineCall call(*this);
    const int count = static_cast<int>(fields.size());
    TExpTokenPtr tree;
    for (int i = 0; i < count; ++i) {
        TField& field = *fields[static_cast<std::size_t>(i)];
        const rtl::Variant& value = KeyValue(values, i, count);
        TFieldDescriptor descriptor;
        cursor_->FindFieldDesc(field.FieldName(), descriptor);
        const TEngineTypePair type = EngineFieldType(field.DataType());

        TExpTokenPtr comparison(NewExpToken());
        comparison->Kind = ExpKind::PartialCompare;
        comparison->Code = ExpCode::Equal;
        comparison->DataType = eftBoolean;
        comparison->DataSize = 2;
        comparison->CaseInsensitive = options.caseInsensitive ? 1 : 0;

        TExpToken* column = NewExpToken();
        comparison->Left = column;
        column->Parent = comparison.get();
        column->Kind = ExpKind::Column;
        column->ColumnName = field.FieldName();
        column->FieldNumber = descriptor.FieldNumber;
        column->DataType = static_cast<TEngineFieldType>(type.Type);
        column->SubType = type.SubType;
        if (field.DataType() == ftBCD) {
            column->DataSize = 8;
            column->Scale = static_cast<std::uint8_t>(field.Size());
        } else {
            column->DataSize = field.DataSize();
        }

        TExpToken* constant = NewExpToken();
        comparison->Right = constant;
        constant->Parent = comparison.get();
        constant->Kind = ExpKind::Constant;
        constant->DataType = column->DataType;
        constant->SubType = column->SubType;
        const std::string text = value.IsClear() ? std::string() : value.AsString();
        std::int32_t size;
        switch (field.DataType()) {
            case ftString:
            case ftMemo: size = static_cast<std::int32_t>(text.size()) + 1; break;
            case ftBCD:
                size = 8;
                constant->Scale = static_cast<std::uint8_t>(field.Size());
                break;
            case ftBlob:
            case ftGraphic:
            case ftFmtMemo:
            case ftTypedBinary: size = static_cast<std::int32_t>(text.size()); break;
            default: size = field.DataSize(); break;
        }
        constant->SetCapacity(size + 1);
        constant->SetDataSize(size);
        if (value.IsNull()) {
            constant->Text = "NULL";
            constant->IsNull = 1;
        } else {
            constant->Text = text;
            SetLocateValue(*comparison, *constant, options.partialKey, value);
        }

        if (!tree) {
            tree = std::move(comparison);
            continue;
        }
        TExpTokenPtr both(NewExpToken());
        both->Kind = ExpKind::Binary;
        both->Code = ExpCode::And;
        both->DataType = eftBoolean;
        both->DataSize = 2;
        both->Left = tree.release();
        both->Left->Parent = both.get();
        both->Right = comparison.release();
        both->Right->Parent = both.get();
        tree = std::move(both);
    }
    TFilter* filter = nullptr;
    cursor_->AddFilter({.Expression = tree.get(), .OwnsExpression = true}, filter);
    tree.release();
    return filter;
}

void TVantrelDataSet::SetLocateValue(TExpToken& comparison, TExpToken& constant, bool partial,
                                     const rtl::Variant& value) {
    switch (constant.DataType) {
        case eftDate: constant.SetIntegerValue(rtl::DateTimeToTimeStamp(value.AsDateTime()).Date); break;
        case eftBoolean: constant.SetWordValue(NormalizeBoolean(value.AsBoolean() ? 1 : 0)); break;
        case eftSmallInt:
        case eftWord: constant.SetWordValue(static_cast<std::uint16_t>(value.AsInteger())); break;
        case eftInteger: constant.SetIntegerValue(value.AsInteger()); break;
        case eftFloat: constant.SetFloatValue(value.AsDouble()); break;
        case eftBCD: {
            const TStoredBCD stored = CurrToBCD(constant.Scale, value.AsCurrency());
            std::memcpy(constant.Value, &stored, sizeof stored);
            break;
        }
        case eftTime: constant.SetIntegerValue(rtl::DateTimeToTimeStamp(value.AsDateTime()).Time); break;
        case eftTimeStamp:
            constant.SetFloatValue(rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(value.AsDateTime())));
            break;
        case eftNone: break;
        default: {
            if (constant.DataType >= eftCardinal) break;
            std::string text = value.AsString();
            if (text.empty()) {
                constant.IsNull = 1;
                break;
            }
            if (partial) {
                if (text.back() == '*') {
                    text.pop_back();
                    constant.SetDataSize(constant.DataSize - 1);
                }
                comparison.PartialLength = static_cast<std::int32_t>(text.size());
            }
            if (static_cast<std::int64_t>(text.size()) + 1 > constant.Capacity)
                constant.SetCapacity(static_cast<std::int64_t>(text.size()) + 1);
            std::memcpy(constant.Value, text.c_str(), text.size() + 1);
            break;
        }
    }
}

}  // namespace vantrel
