/*
 * Implements the parameter and the list that owns it. A TParam keeps a name, data type, parameter
 * type, bound flag and Variant value, and every typed setter stores the value and marks the
 * parameter bound. TParams owns its parameters through unique_ptr and sets each one's owner_
 * back-pointer, so a parameter added to a second list is first detached from the first. A
 * whole-list copy clears and rebuilds through CreateParam and TParam::Assign, while AssignValues
 * only updates parameters whose names match exactly.
 */
#include "platform/dataset/definitions/params.h"

#include <algorithm>

#include "platform/dataset/fields/field.h"
#include "platform/dataset/definitions/name_list.h"
#include "platform/rtl/database_error.h"

namespace dataset {
namespace {

// Maps a Variant's kind to the field type that SetValue gives an untyped parameter; any kind not
// listed gives ftUnknown, so the type stays open.
TFieldType TypeOfValue(const rtl::Variant& value) {
    switch (value.VarType()) {
        case rtl::TVarType::Smallint: return ftSmallint;
        case rtl::TVarType::Integer: return ftInteger;
        case rtl::TVarType::Int64: return ftLargeint;
        case rtl::TVarType::Double: return ftFloat;
        case rtl::TVarType::Currency: return ftCurrency;
        case rtl::TVarType::Date: return ftDateTime;
        case rtl::TVarType::Boolean: return ftBoolean;
        case rtl::TVarType::String: return ftString;
        case rtl::TVarType::Bytes: return ftBlob;
        default: return ftUnknown;
    }
}

}  // namespace

void TParam::Set(TFieldType type, const rtl::Variant& value) {
    dataType_ = type;
    value_ = value;
    bound_ = true;
}

void TParam::SetValue(const rtl::Variant& value) {
    // Only an untyped parameter takes its type from the value; a typed one keeps its type even for
    // a value of another kind. An empty Variant is stored as Null.
    if (dataType_ == ftUnknown) dataType_ = TypeOfValue(value);
    value_ = value.IsEmpty() ? rtl::Variant::Null() : value;
    bound_ = true;
}

void TParam::SetAsBlob(const std::string& bytes) {
    Set(ftBlob, rtl::Variant(rtl::Variant::TBytes(bytes.begin(), bytes.end())));
}

void TParam::Clear() { value_ = rtl::Variant::Null(); }

void TParam::Assign(const rtl::TPersistent& source) {
    if (auto param = dynamic_cast<const TParam*>(&source)) {
        // Assigning a parameter to itself changes nothing.
        if (param == this) return;
        dataType_ = param->dataType_;
        if (param->IsNull()) Clear();
        else value_ = param->value_;
        bound_ = param->bound_;
        name_ = param->name_;
        if (paramType_ == ptUnknown) paramType_ = param->paramType_;
        return;
    }
    // A field source goes through AssignField; any other kind is left to the base class.
    if (auto field = dynamic_cast<const TField*>(&source)) {
        AssignField(*field);
        return;
    }
    TPersistent::Assign(source);
}

void TParam::AssignField(const TField& field) {
    dataType_ = field.DataType() == ftMemo && field.Size() >= 256 ? ftString : field.DataType();
    if (field.IsNull()) value_ = rtl::Variant::Null();
    else value_ = field.AsVariant();
    bound_ = true;
    name_ = field.FieldName();
}

void TParam::AssignToField(TField& field) const { field.SetValue(value_); }

bool TParam::IsEqual(const TParam& other) const {
    return name_ == other.name_ && dataType_ == other.dataType_ && paramType_ == other.paramType_ &&
           bound_ == other.bound_ && IsNull() == other.IsNull() && value_ == other.value_;
}

TParam& TParams::operator[](int index) const {
    // The error raises, so the index below is only reached when it is in range.
    if (index < 0 || index >= Count()) rtl::DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[static_cast<std::size_t>(index)];
}

TParam& TParams::CreateParam(TFieldType dataType, const std::string& name, TParamType paramType) {
    auto param = std::make_unique<TParam>();
    param->name_ = name;
    param->dataType_ = dataType;
    param->paramType_ = paramType;
    // The reference is taken before the move empties the unique_ptr; it stays valid because the
    // list keeps the same heap object.
    TParam& result = *param;
    AddParam(std::move(param));
    return result;
}

void TParams::AddParam(std::unique_ptr<TParam> param) {
    // A null pointer is ignored.
    if (!param) return;
    // A parameter still owned by another list is detached from it first. RemoveParam hands back a
    // second unique_ptr to the same object, and that one is released so the object is not deleted
    // while param still holds it.
    if (param->owner_ != nullptr && param->owner_ != this) {
        auto released = param->owner_->RemoveParam(*param);
        (void)released.release();  // `param` holds it already
    }
    param->owner_ = this;
    items_.push_back(std::move(param));
}

std::unique_ptr<TParam> TParams::RemoveParam(TParam& param) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == &param; });
    // A parameter not in this list gives null and is left untouched, owner included.
    if (it == items_.end()) return nullptr;
    std::unique_ptr<TParam> removed = std::move(*it);
    items_.erase(it);
    // The caller now owns it, and it no longer names this list as its owner.
    removed->owner_ = nullptr;
    return removed;
}

// Destroying each unique_ptr deletes its parameter.
void TParams::Clear() {
    while (!items_.empty()) items_.pop_back();
}

TParam* TParams::FindParam(const std::string& name) const {
    // Parameters are searched in list order, so with duplicate names the earliest wins.
    for (const auto& param : items_)
        if (SameName(param->name_, name)) return param.get();
    return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const {
    TParam* param = FindParam(name);
    if (param == nullptr) rtl::DatabaseErrorFmt("Parameter '%s' not found", name);
    return *param;
}

void TParams::Assign(const rtl::TPersistent& source) {
    auto params = dynamic_cast<const TParams*>(&source);
    if (params == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // Copying a list onto itself would clear it first, so it returns.
    if (params == this) return;
    Clear();
    for (const auto& param : params->items_) {
        // Each copy starts with an unknown parameter type so that TParam::Assign, which copies
        // that type only when unknown, takes the source's.
        TParam& copy = CreateParam(ftUnknown, param->name_, ptUnknown);
        copy.Assign(*param);
    }
}

void TParams::AssignValues(const TParams& source) {
    for (const auto& param : items_) {
        for (const auto& other : source.items_) {
            // Names compare case-sensitively here, unlike FindParam, and the break makes the first
            // match win. Example: a source holding "ID" and "Id" gives a target "Id" the second
            // one's value. A parameter that is the same object in both lists is skipped.
            if (other->name_ != param->name_) continue;
            if (other.get() != param.get()) param->Assign(*other);
            break;
        }
    }
}

bool TParams::IsEqual(const TParams& other) const {
    // Parameters are compared by position, so the same parameters in another order are unequal.
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (!(*this)[i].IsEqual(other[i])) return false;
    return true;
}

}  // namespace dataset
