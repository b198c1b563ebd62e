#pragma once
// The query's parameter list and the two byte forms of a parameter's value.
//
// A parameter is the framework's TParam (name, parameter type, data type,
// value, bound flag); TVantrelParams adds what the query needs of the list:
// Items resolved by name (several markers of one name share the first
// parameter's value) and the "Data" stream through which a form stores the
// list.
//
// Binding form (ParamDataSize / GetParamData / SetParamData), by data type:
// string and memo: the text in Windows-1252, as the tables hold text, and
// a zero byte (a character without a byte there is refused); smallint,
// word, boolean: 2 bytes; integer, auto-increment, date (day number), time (milliseconds of
// the day): 4 bytes; float, currency, BCD (stored form, scale 4), date-time
// (total milliseconds as a float): 8 bytes; BLOB, graphic, formatted memo,
// OLE and typed binary: the value's bytes. Unknown and other types raise.
//
// "Data" stream, little-endian: version (16-bit; 1 is written, above 2 is
// refused), parameter count (16-bit; version 2: 32-bit), then per parameter
// the name length (8-bit; version 2: 32-bit) and bytes, parameter type and
// data type (8-bit each), unless the data type is unknown the data length
// (16-bit; version 2: 32-bit) and the value in binding form, then the null
// and bound flags (8-bit each).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dataset/definitions/params.h"
#include "platform/rtl/stream.h"

namespace vantrel {

// The most bytes of one value the "Data" stream holds.
inline constexpr int kMaxStreamedParamData = 2048;
// The longest parameter name the "Data" stream holds.
inline constexpr std::size_t kMaxStreamedParamName = 255;

// Bytes of the parameter's binding form; raises "Field '%s' is of unknown
// type" / "Field '%s' is of an unsupported type" (the parameter's name).
int ParamDataSize(const dataset::TParam& param);
// Writes ParamDataSize bytes; a null value is written as zeros (an empty
// text for strings).
void GetParamData(const dataset::TParam& param, std::uint8_t* buffer);
// Takes the value from `length` bytes of binding form, keeping the data
// type; false when they are too few for the type. A text ends at its zero
// byte or at `length`.
bool SetParamData(dataset::TParam& param, const std::uint8_t* data, std::size_t length);
// The value's bytes as the BLOB-typed forms carry them.
std::string ParamBytes(const dataset::TParam& param);

class TVantrelParams : public dataset::TParams {
public:
    // By position, resolved through ParamByName of that parameter's name, so
    // that of several parameters with one name the first always answers.
    dataset::TParam& Items(int index) const { return ParamByName((*this)[index].Name()); }

    // The "Data" stream. Writing refuses a value of more than
    // kMaxStreamedParamData bytes ("Parameter '%s', cannot save data larger
    // than %d bytes") and a name longer than kMaxStreamedParamName. Reading
    // replaces the list only when the whole stream was sound; a version it
    // does not know, a length beyond what is left or beyond its limit, or an
    // unknown type raise "Unable to load bind parameters" and the list stays.
    void WriteData(rtl::TStream& stream) const;
    void ReadData(rtl::TStream& stream);
    // A form writes the "Data" stream only when this is true: the list
    // differs from the ancestor's, or, without one, is not empty.
    bool DataNeeded(const TVantrelParams* ancestor) const;
};

}  // namespace vantrel
