#pragma once
// TFieldHost: what a field needs from the data set it belongs to. The data
// set keeps the record buffers; a field reads and writes its value there in
// its data form (TField::DataSize bytes):
//   string           Size + 1 bytes of Windows-1252 text ended by a zero byte
//   smallint, word   2 bytes;  boolean 2 bytes, 0 or 1
//   integer, autoinc 4 bytes;  date 4 bytes, day number (1 January 0001 = 1)
//   time             4 bytes, milliseconds of the day
//   float, currency  8-byte double
//   date-time        8-byte double, a time stamp's total milliseconds
//   BCD              8 bytes, a Currency's raw value (the data set converts
//                    it to and from its stored BCD form)
//   bytes, varbytes  Size bytes
//   BLOB kinds       none: their value moves through CreateBlobStream
// These equal the engine's stored forms, so a data set can copy in place.
#include <memory>

#include "platform/dataset/data_set/data_set_types.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/variant.h"

namespace dataset {

class TField;

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TFieldHost {
public:
    virtual ~TFieldHost() = default;

    // Copies the field's value into `buffer` (null: only asks whether there
    // is one); false when the value is null or there is no current record.
    virtual bool GetFieldData(TField& field, void* buffer) = 0;
    // Stores the value from `buffer` (null: makes it null). The host checks
    // its state and the field's ReadOnly, calls field.Validate(buffer)
    // before storing and field.Change() after it.
    virtual void SetFieldData(TField& field, const void* buffer) = 0;
    // The stream over a BLOB field's value in the current record. Write mode
    // empties the value.
    virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) = 0;
    // The field's value as the host holds it in another state (dsOldValue:
    // the stored record under an edit). A host without states has none.
    virtual rtl::Variant GetStateFieldValue(TDataSetState, TField&) { return rtl::Variant::Null(); }
};

}  // namespace dataset
