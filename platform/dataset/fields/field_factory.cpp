/*
 * Turns a field type into a new field object of the matching class. CreateField first refuses
 * ftUnknown and every type outside the supported range with a database error, then asks Make for
 * the instance and names it. HasFieldClass and Make must cover the same types, because CreateField
 * uses Make's result directly once HasFieldClass has passed.
 */
#include "platform/dataset/fields/field_factory.h"

#include "platform/dataset/fields/bcd_field.h"
#include "platform/dataset/fields/blob_fields.h"
#include "platform/dataset/fields/boolean_field.h"
#include "platform/dataset/fields/bytes_fields.h"
#include "platform/dataset/fields/date_time_fields.h"
#include "platform/dataset/fields/float_field.h"
#include "platform/dataset/fields/integer_fields.h"
#include "platform/dataset/fields/string_field.h"
#include "platform/rtl/database_error.h"

namespace dataset {
namespace {

// ftCurrency gets TCurrencyField so money display is on; the null default is reached only by types
// that HasFieldClass refuses.
TField* Make(TComponent& owner, TFieldType type) {
    switch (type) {
        case ftString: return MakeOwnedComponent<TStringField>(owner);
        case ftSmallint: return MakeOwnedComponent<TSmallintField>(owner);
        case ftInteger: return MakeOwnedComponent<TIntegerField>(owner);
        case ftWord: return MakeOwnedComponent<TWordField>(owner);
        case ftBoolean: return MakeOwnedComponent<TBooleanField>(owner);
        case ftFloat: return MakeOwnedComponent<TFloatField>(owner);
        case ftCurrency: return MakeOwnedComponent<TCurrencyField>(owner);
        case ftBCD: return MakeOwnedComponent<TBCDField>(owner);
        case ftDate: return MakeOwnedComponent<TDateField>(owner);
        case ftTime: return MakeOwnedComponent<TTimeField>(owner);
        case ftDateTime: return MakeOwnedComponent<TDateTimeField>(owner);
        case ftBytes: return MakeOwnedComponent<TBytesField>(owner);
        case ftVarBytes: return MakeOwnedComponent<TVarBytesField>(owner);
        case ftAutoInc: return MakeOwnedComponent<TAutoIncField>(owner);
        case ftBlob: return MakeOwnedComponent<TBlobField>(owner);
        case ftMemo: return MakeOwnedComponent<TMemoField>(owner);
        case ftGraphic: return MakeOwnedComponent<TGraphicField>(owner);
        case ftFmtMemo: return MakeOwnedComponent<TFmtMemoField>(owner);
        default: return nullptr;
    }
}

}  // namespace

// Relies on the fixed enum order: the supported types are the 18 consecutive values from ftString
// (1) to ftFmtMemo (18), so ftParadoxOle (19) and every later type is refused.
bool HasFieldClass(TFieldType type) {
    return (type >= ftString && type <= ftFmtMemo);
}

TField* CreateField(TComponent& owner, TFieldType type, const std::string& fieldName) {
    // ftUnknown is tested first so that it gets its own message rather than the unsupported one.
    if (type == ftUnknown) rtl::DatabaseErrorFmt("Field '%s' is of an unknown type", fieldName);
    if (!HasFieldClass(type)) rtl::DatabaseErrorFmt("Field '%s' is of an unsupported type", fieldName);
    // The field keeps its class defaults, such as size 20 for a string field; only the name is set
    // here.
    TField* field = Make(owner, type);
    field->SetFieldName(fieldName);
    return field;
}

}  // namespace dataset
