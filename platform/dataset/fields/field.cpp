/*
 * Implements the base field. It holds its data type and size and reaches its value only through
 * the host data set's GetFieldData and SetFieldData, raising a "has no dataset" error when none is
 * attached. Every typed accessor here raises an access error naming the type, so each field class
 * overrides the ones it supports. During OnValidate, GetData reads the proposed buffer instead of
 * the record, and OldValue suspends that redirection while it asks the host. Text goes through
 * OnGetText and OnSetText when they are set, otherwise through GetClassText and SetAsString.
 */
#include "platform/dataset/fields/field.h"

#include <cstring>

#include "platform/dataset/data_set/data_set.h"
#include "platform/rtl/database_error.h"

namespace dataset {

TField::TField(TComponent* owner, TFieldType dataType) : TComponent(owner), dataType_(dataType) {}

void TField::SetSize(int size) {
    // CheckSize runs first, so a refused size leaves the old one in place; the base class accepts
    // only 0.
    CheckSize(size);
    size_ = size;
}

void TField::CheckSize(int size) const {
    if (size != 0) rtl::DatabaseError("Invalid field size");
}

TFieldHost& TField::Host() const {
    if (dataSet_ == nullptr) rtl::DatabaseErrorFmt("Field '%s' has no dataset", DisplayName());
    return *dataSet_;
}

bool TField::GetData(void* buffer) const {
    if (isValidating_) {
        // A null proposed buffer means the new value is null.
        if (validating_ == nullptr) return false;
        // buffer may be null when only nullness is asked, as IsNull does.
        if (buffer != nullptr) std::memcpy(buffer, validating_, static_cast<std::size_t>(DataSize()));
        return true;
    }
    return Host().GetFieldData(const_cast<TField&>(*this), buffer);
}

void TField::SetData(const void* buffer) { Host().SetFieldData(*this, buffer); }

rtl::Variant TField::OldValue() const {
    // The const_cast lets the flag be switched off for the host call; the restorer puts it back
    // even if the call raises.
    TField& self = const_cast<TField&>(*this);
    struct TRestore {
        TField& field;
        bool validating;
        ~TRestore() { field.isValidating_ = validating; }
    } restore{self, isValidating_};
    self.isValidating_ = false;
    return Host().GetStateFieldValue(dsOldValue, self);
}

void TField::Validate(const void* buffer) {
    // Without a handler, nothing is validated and no redirection is set up.
    if (!OnValidate) return;
    struct Restore {
        TField& field;
        // The flag and buffer are cleared on exit, whether OnValidate returns or raises, so later
        // reads go back to the record.
        ~Restore() {
            field.isValidating_ = false;
            field.validating_ = nullptr;
        }
    } restore{*this};
    isValidating_ = true;
    validating_ = buffer;
    OnValidate(*this);
}

void TField::SetLookupDataSet(TDataSet* dataSet) {
    if (dataSet == lookupDataSet_) return;
    // The old lookup set's free notification is removed before the new one is registered, so
    // Notification can clear the pointer when the set is destroyed.
    if (lookupDataSet_ != nullptr) RemoveFreeNotification(lookupDataSet_);
    lookupDataSet_ = dataSet;
    if (dataSet != nullptr) FreeNotification(dataSet);
}

void TField::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == lookupDataSet_) lookupDataSet_ = nullptr;
}

void TField::Change() {
    if (OnChange) OnChange(*this);
}

bool TField::IsNull() const { return !GetData(nullptr); }

rtl::Variant TField::AsVariant() const { AccessError("Variant"); }

void TField::SetAsVariant(const rtl::Variant& value) {
    // Any field can be cleared; any other value needs an override.
    if (value.IsClear()) Clear();
    else AccessError("Variant");
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
std::int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(std::int32_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
rtl::Currency TField::AsCurrency() const { AccessError("Currency"); }
void TField::SetAsCurrency(rtl::Currency) { AccessError("Currency"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
rtl::TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(rtl::TDateTime) { AccessError("DateTime"); }

void TField::AccessError(const char* typeName) const {
    rtl::DatabaseErrorFmt("Cannot access field '%s' as type %s", DisplayName(), typeName);
}

void TField::RangeError(const std::string& value, const std::string& low, const std::string& high) const {
    rtl::DatabaseErrorFmt("%s is not a valid value for field '%s'. The allowed range is %s to %s", value,
                          DisplayName(), low, high);
}

// A null value gives empty text without calling AsString.
std::string TField::GetClassText(bool) const { return IsNull() ? std::string() : AsString(); }

std::string TField::GetText(bool displayText) const {
    if (OnGetText) {
        std::string text;
        OnGetText(const_cast<TField&>(*this), text, displayText);
        return text;
    }
    return GetClassText(displayText);
}

void TField::SetText(const std::string& text) {
    if (OnSetText) OnSetText(*this, text);
    else SetAsString(text);
}

void TField::Assign(const rtl::TPersistent& source) {
    if (auto field = dynamic_cast<const TField*>(&source)) {
        // A null source clears this field instead of going through a Variant conversion.
        if (field->IsNull()) Clear();
        else SetAsVariant(field->AsVariant());
        return;
    }
    TComponent::Assign(source);
}

void TField::ApplyDefaultExpression() {
    if (defaultExpression_.empty()) return;
    std::string text = defaultExpression_;
    // One pair of surrounding single quotes is stripped, so 'abc' becomes abc; a lone quote is
    // kept, since the text must be at least 2 long.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
    SetAsString(text);
}

}  // namespace dataset
