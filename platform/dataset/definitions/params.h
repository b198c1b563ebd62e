#pragma once
// TParam and TParams: the values a query binds to its parameter markers.
// A parameter has a name, a parameter type (input, output, ...), a field
// data type, a Variant value and a Bound flag (its value was given, rather
// than waiting to be taken from a master data set). The list owns its
// parameters; several may share one name (a marker used twice).
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/fields/field_type.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/object.h"
#include "platform/rtl/variant.h"

namespace dataset {

class TField;
class TParams;

class TParam : public rtl::TPersistent {
public:
    TParam() = default;

    TParams* Collection() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type) { dataType_ = type; }
    TParamType ParamType() const { return paramType_; }
    void SetParamType(TParamType type) { paramType_ = type; }
    bool Bound() const { return bound_; }
    void SetBound(bool value) { bound_ = value; }
    bool IsNull() const { return value_.IsClear(); }

    const rtl::Variant& Value() const { return value_; }
    // Stores the value and marks the parameter bound; a parameter of unknown
    // type takes the type the value suggests.
    void SetValue(const rtl::Variant& value);
    // Null; the bound flag stays as it is.
    void Clear();

    // Each marks the parameter bound, sets its data type and stores the value.
    void SetAsBoolean(bool value) { Set(ftBoolean, rtl::Variant(value)); }
    void SetAsFloat(double value) { Set(ftFloat, rtl::Variant(value)); }
    void SetAsCurrency(double value) { Set(ftCurrency, rtl::Variant(value)); }
    void SetAsBCD(rtl::Currency value) { Set(ftBCD, rtl::Variant(value)); }
    void SetAsInteger(std::int32_t value) { Set(ftInteger, rtl::Variant(value)); }
    void SetAsWord(std::int32_t value) { Set(ftWord, rtl::Variant(value)); }
    void SetAsSmallInt(std::int32_t value) { Set(ftSmallint, rtl::Variant(value)); }
    void SetAsString(const std::string& value) { Set(ftString, rtl::Variant(value)); }
    void SetAsDate(rtl::TDateTime value) { Set(ftDate, rtl::Variant::FromDateTime(value)); }
    void SetAsTime(rtl::TDateTime value) { Set(ftTime, rtl::Variant::FromDateTime(value)); }
    void SetAsDateTime(rtl::TDateTime value) { Set(ftDateTime, rtl::Variant::FromDateTime(value)); }
    void SetAsMemo(const std::string& value) { Set(ftMemo, rtl::Variant(value)); }
    void SetAsBlob(const std::string& bytes);

    // Null gives false, 0 or "" (AsDateTime: 0).
    bool AsBoolean() const { return !IsNull() && value_.AsBoolean(); }
    std::int32_t AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
    double AsFloat() const { return IsNull() ? 0 : value_.AsDouble(); }
    rtl::Currency AsBCD() const { return IsNull() ? rtl::Currency() : value_.AsCurrency(); }
    rtl::TDateTime AsDateTime() const { return IsNull() ? 0 : value_.AsDateTime(); }
    std::string AsString() const { return rtl::VarToStr(value_); }

    // From a parameter: data type, value (a null source clears), bound flag
    // and name; the parameter type only when this one's is unknown.
    void Assign(const rtl::TPersistent& source) override;
    // From a field: its data type (a memo of size 256 or more as a string),
    // its value (null clears), bound, and its name.
    void AssignField(const TField& field);
    // To a field: the field's value becomes this one's.
    void AssignToField(TField& field) const;

    // Same name, types, flags and value (including the value's kind).
    bool IsEqual(const TParam& other) const;

private:
    friend class TParams;
    void Set(TFieldType type, const rtl::Variant& value);

    TParams* owner_ = nullptr;
    std::string name_;
    TFieldType dataType_ = ftUnknown;
    TParamType paramType_ = ptUnknown;
    bool bound_ = false;
    rtl::Variant value_ = rtl::Variant::Null();
};

class TParams : public rtl::TPersistent {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // By position; an index outside the list raises "List index out of
    // bounds (<index>)".
    TParam& operator[](int index) const;
    TParam& Items(int index) const { return (*this)[index]; }
    TParam& CreateParam(TFieldType dataType, const std::string& name, TParamType paramType);
    void AddParam(std::unique_ptr<TParam> param);
    std::unique_ptr<TParam> RemoveParam(TParam& param);
    void Clear();
    // The first parameter of the name, ignoring case; null when none.
    TParam* FindParam(const std::string& name) const;
    // The same, raising "Parameter '<name>' not found".
    TParam& ParamByName(const std::string& name) const;

    // A copy of every parameter of the other list.
    void Assign(const rtl::TPersistent& source) override;
    // Each parameter takes the value of the first parameter of the other list
    // with exactly the same name (case-sensitive).
    void AssignValues(const TParams& source);
    bool IsEqual(const TParams& other) const;

private:
    std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace dataset
