#pragma once
// TField: one column of a data set as the programs see it. The base keeps
// the column's description (name, number, kind, type, size, flags, labels)
// and the events; its value lives in the data set's record buffer (see
// field_host.h), which each field class reads and writes in its data form.
//
// Value access: the As... getters and setters convert where the class
// allows it; a conversion a class does not offer raises EDatabaseError
// "Cannot access field '<display name>' as type <type>". Setting a null
// Variant, or an empty text, clears the value. Texts are UTF-8.
//
// A field belongs to its owner (normally the data set); the data set binds
// it with SetDataSet. A field without a data set refuses value access with
// "Field '<name>' has no dataset".
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dataset/component/component.h"
#include "platform/dataset/fields/field_host.h"
#include "platform/dataset/fields/field_type.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"

namespace dataset {

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

class TField;
class TDataSet;
using TFieldNotifyEvent = std::function<void(TField& sender)>;
using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField& sender, const std::string& text)>;

class TField : public TComponent {
public:
    TField(TComponent* owner, TFieldType dataType);

    TFieldHost* DataSet() const { return dataSet_; }
    void SetDataSet(TFieldHost* dataSet) { dataSet_ = dataSet; }

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name) { fieldName_ = name; }
    // The data set's field number (1-based); 0 and below for calculated and
    // lookup fields.
    int FieldNo() const { return fieldNo_; }
    void SetFieldNo(int fieldNo) { fieldNo_ = fieldNo; }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
    bool Calculated() const { return fieldKind_ == fkCalculated; }
    bool Lookup() const { return fieldKind_ == fkLookup; }
    TFieldType DataType() const { return dataType_; }
    // Characters of a string, bytes of a bytes field, decimals of a BCD
    // field; 0 for the others.
    int Size() const { return size_; }
    void SetSize(int size);
    // Bytes of the data form in the record buffer.
    virtual int DataSize() const = 0;
    virtual bool IsBlob() const { return false; }
    // Where a calculated or lookup field's data lies in the data set's
    // calculated-field area (the data set sets it).
    int Offset() const { return offset_; }
    void SetOffset(int offset) { offset_ = offset; }

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool Required() const { return required_; }
    void SetRequired(bool value) { required_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    const std::string& DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
    // The label, or the field name when there is none: the name messages use.
    const std::string& DisplayName() const { return DisplayLabel(); }
    const std::string& DefaultExpression() const { return defaultExpression_; }
    void SetDefaultExpression(const std::string& text) { defaultExpression_ = text; }
    // Lookup fields: the key fields of this data set, the key fields and the
    // result field of the lookup data set.
    std::string KeyFields, LookupKeyFields, LookupResultField;
    // The data set a lookup field looks its value up in (not owned; the
    // reference is cleared when that data set goes).
    TDataSet* LookupDataSet() const { return lookupDataSet_; }
    void SetLookupDataSet(TDataSet* dataSet);

    // Values.
    virtual bool IsNull() const;
    rtl::Variant Value() const { return AsVariant(); }
    void SetValue(const rtl::Variant& value) { SetAsVariant(value); }
    // The value as stored before the record's edit began: Null for a new
    // record and for calculated and lookup fields. Also inside OnValidate,
    // where Value is the value being validated.
    rtl::Variant OldValue() const;
    virtual rtl::Variant AsVariant() const;
    virtual void SetAsVariant(const rtl::Variant& value);
    virtual std::string AsString() const;
    virtual void SetAsString(const std::string& text);
    virtual std::int32_t AsInteger() const;
    virtual void SetAsInteger(std::int32_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual rtl::Currency AsCurrency() const;
    virtual void SetAsCurrency(rtl::Currency value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual rtl::TDateTime AsDateTime() const;
    virtual void SetAsDateTime(rtl::TDateTime value);
    // BCD values are handled as Currency.
    rtl::Currency AsBCD() const { return AsCurrency(); }
    void SetAsBCD(rtl::Currency value) { SetAsCurrency(value); }
    virtual void Clear() { SetData(nullptr); }

    // The text for editing (Text) and for showing (DisplayText): OnGetText
    // when assigned, else the class's own text, which uses the display
    // format for DisplayText. SetText goes through OnSetText when assigned.
    std::string Text() const { return GetText(false); }
    std::string DisplayText() const { return GetText(true); }
    void SetText(const std::string& text);

    // Copies a field's value (null clears); other sources are refused.
    void Assign(const rtl::TPersistent& source) override;
    // Gives a new record the field's default: DefaultExpression, when set,
    // as a text with one pair of enclosing single quotes removed.
    void ApplyDefaultExpression();

    // The data form, through the data set (see field_host.h). While
    // OnValidate runs, GetData reads the value being validated.
    bool GetData(void* buffer) const;
    void SetData(const void* buffer);
    // Called by the data set around storing a value.
    void Validate(const void* buffer);
    void Change();

    void Notification(TComponent* component, TOperation operation) override;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    // The class's text of the value; "" when null.
    virtual std::string GetClassText(bool displayText) const;
    [[noreturn]] void AccessError(const char* typeName) const;
    [[noreturn]] void RangeError(const std::string& value, const std::string& low, const std::string& high) const;
    TFieldHost& Host() const;
    // Size rules of the class; the base allows only 0.
    virtual void CheckSize(int size) const;

private:
    std::string GetText(bool displayText) const;

    TFieldHost* dataSet_ = nullptr;  // not owned
    TDataSet* lookupDataSet_ = nullptr;  // not owned
    std::string fieldName_;
    int fieldNo_ = 0;
    TFieldKind fieldKind_ = fkData;
    TFieldType dataType_;
    int size_ = 0;
    int offset_ = 0;
    bool readOnly_ = false;
    bool required_ = false;
    bool visible_ = true;
    std::string displayLabel_;
    std::string defaultExpression_;
    const void* validating_ = nullptr;  // the value OnValidate is looking at
    bool isValidating_ = false;
};

}  // namespace dataset
