/*
 * Gives each field type the name messages use, by indexing a table laid out in the enum's order.
 */
#include "platform/dataset/fields/field_type.h"

namespace dataset {

const char* FieldTypeName(TFieldType type) {
    static const char* const names[kFieldTypeCount] = {
        "Unknown",   "String",   "Smallint",   "Integer",    "Word",      "Boolean",  "Float",
        "Currency",  "BCD",      "Date",       "Time",       "DateTime",  "Bytes",    "VarBytes",
        "AutoInc",   "Blob",     "Memo",       "Graphic",    "FmtMemo",   "ParadoxOle", "DBaseOle",
        "TypedBinary", "Cursor", "FixedChar",  "WideString", "Largeint",  "ADT",      "Array",
        "Reference", "DataSet",  "OraBlob",    "OraClob",    "Variant",   "Interface", "IDispatch",
        "Guid",
    };
    // TFieldType is 8-bit, so values 36..255 can arrive here; they get "Unknown" instead of a read
    // past the table.
    return type < kFieldTypeCount ? names[type] : "Unknown";
}

}  // namespace dataset
