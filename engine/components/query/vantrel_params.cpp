// Parameter values in binding form, and the parameter list's "Data" stream.
#include "engine/components/query/vantrel_params.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/support/text/value_forms.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/date_time.h"

namespace vantrel {

using namespace dataset;

namespace {

template <class T>
void Put(std::uint8_t* buffer, T value) {
    std::memcpy(buffer, &value, sizeof value);
}

template <class T>
T Get(const std::uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// A text value as the engine holds text, in the tables' Windows-1252, as
// field values reach it; a character it has no byte for is refused.
std::string AnsiText(const TParam& param) {
    std::string ansi;
    char32_t bad = 0;
    if (rtl::TryUtf8ToAnsi(param.AsString(), ansi, bad)) return ansi;
    if (bad == 0xFFFD) rtl::DatabaseErrorFmt("Parameter '%s' was given text that is not valid UTF-8", param.Name());
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(bad));
    rtl::DatabaseErrorFmt("Parameter '%s' cannot hold the character %s", param.Name(), code);
}

bool IsBlobForm(TFieldType type) {
    switch (type) {
        case ftBlob:
        case ftGraphic:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary: return true;
        default: return false;
    }
}

// Fixed sizes; 0 for the forms sized by their value and the unsupported.
int FixedSize(TFieldType type) {
    switch (type) {
        case ftSmallint:
        case ftWord:
        case ftBoolean: return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime: return 4;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDateTime: return 8;
        default: return 0;
    }
}

[[noreturn]] void LoadFailed() { rtl::DatabaseError("Unable to load bind parameters"); }

// Reads the "Data" stream, never past its end.
class TStreamReader {
public:
    explicit TStreamReader(rtl::TStream& stream) : stream_(stream) {
        const std::int64_t left = stream.Size() - stream.Position();
        left_ = left > 0 ? static_cast<std::uint64_t>(left) : 0;
    }
    std::uint64_t Left() const { return left_; }
    void Bytes(void* to, std::uint64_t count) {
        if (count > left_) LoadFailed();
        if (count > 0 && stream_.Read(to, static_cast<std::int64_t>(count)) != static_cast<std::int64_t>(count))
            LoadFailed();
        left_ -= count;
    }
    template <class T>
    T Value() {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }
    // A length of 8, 16 or 32 bits as the version has it, checked against
    // what is left and against `limit`.
    std::uint32_t Length(bool wide, bool narrow8, std::uint64_t limit) {
        const std::uint32_t length = wide      ? Value<std::uint32_t>()
                                     : narrow8 ? Value<std::uint8_t>()
                                               : Value<std::uint16_t>();
        if (length > limit || length > left_) LoadFailed();
        return length;
    }

private:
    rtl::TStream& stream_;
    std::uint64_t left_ = 0;
};

}  // namespace

int ParamDataSize(const TParam& param) {
    const TFieldType type = param.DataType();
    if (const int size = FixedSize(type)) return size;
    if (type == ftString || type == ftMemo) return static_cast<int>(AnsiText(param).size()) + 1;
    if (IsBlobForm(type)) return static_cast<int>(ParamBytes(param).size());
    if (type == ftUnknown) rtl::DatabaseErrorFmt("Field '%s' is of unknown type", param.Name());
    rtl::DatabaseErrorFmt("Field '%s' is of an unsupported type", param.Name());
}

std::string ParamBytes(const TParam& param) {
    if (param.Value().VarType() == rtl::TVarType::Bytes) {
        const rtl::Variant::TBytes bytes = param.Value().AsBytes();
        return {bytes.begin(), bytes.end()};
    }
    return param.AsString();
}

void GetParamData(const TParam& param, std::uint8_t* buffer) {
    const TFieldType type = param.DataType();
    const int size = ParamDataSize(param);
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    if (param.IsNull() && FixedSize(type) != 0) return;
    switch (type) {
        case ftString:
        case ftMemo: {
            const std::string text = AnsiText(param);
            std::memcpy(buffer, text.data(), text.size());
            break;
        }
        case ftSmallint: Put(buffer, static_cast<std::int16_t>(param.AsInteger())); break;
        case ftWord: Put(buffer, static_cast<std::uint16_t>(param.AsInteger())); break;
        case ftBoolean: Put<std::int16_t>(buffer, param.AsBoolean() ? 1 : 0); break;
        case ftInteger:
        case ftAutoInc: Put(buffer, param.AsInteger()); break;
        case ftFloat:
        case ftCurrency: Put(buffer, param.AsFloat()); break;
        case ftBCD: Put(buffer, CurrToBCD(4, param.AsBCD())); break;
        case ftDate: Put(buffer, rtl::DateTimeToTimeStamp(param.AsDateTime()).Date); break;
        case ftTime: Put(buffer, rtl::DateTimeToTimeStamp(param.AsDateTime()).Time); break;
        case ftDateTime: Put(buffer, rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(param.AsDateTime()))); break;
        default: {
            const std::string bytes = ParamBytes(param);
            std::memcpy(buffer, bytes.data(), bytes.size());
            break;
        }
    }
}

bool SetParamData(TParam& param, const std::uint8_t* data, std::size_t length) {
    const TFieldType type = param.DataType();
    if (length < static_cast<std::size_t>(FixedSize(type))) return false;
    rtl::Variant value;
    switch (type) {
        case ftString:
        case ftMemo: {
            const void* zero = length > 0 ? std::memchr(data, 0, length) : nullptr;
            const std::size_t size = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data) : length;
            value = rtl::Variant(rtl::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
            break;
        }
        case ftSmallint: value = rtl::Variant(static_cast<std::int32_t>(Get<std::int16_t>(data))); break;
        case ftWord: value = rtl::Variant(static_cast<std::int32_t>(Get<std::uint16_t>(data))); break;
        case ftBoolean: value = rtl::Variant(Get<std::int16_t>(data) != 0); break;
        case ftInteger:
        case ftAutoInc: value = rtl::Variant(Get<std::int32_t>(data)); break;
        case ftFloat:
        case ftCurrency: value = rtl::Variant(Get<double>(data)); break;
        case ftBCD: value = rtl::Variant(BCDToCurr(Get<std::int64_t>(data))); break;
        case ftDate: value = rtl::Variant::FromDateTime(rtl::TimeStampToDateTime({0, Get<std::int32_t>(data)})); break;
        case ftTime:
            value = rtl::Variant::FromDateTime(static_cast<double>(Get<std::int32_t>(data)) / rtl::MSecsPerDay);
            break;
        case ftDateTime:
            value = rtl::Variant::FromDateTime(rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(Get<double>(data))));
            break;
        default:
            if (!IsBlobForm(type)) return false;
            value = rtl::Variant(rtl::Variant::TBytes(data, data + length));
            break;
    }
    param.SetValue(value);
    return true;
}

void TVantrelParams::WriteData(rtl::TStream& stream) const {
    auto put = [&stream](const auto value) { stream.WriteBuffer(&value, sizeof value); };
    put(std::uint16_t{1});
    put(static_cast<std::uint16_t>(Count()));
    for (int i = 0; i < Count(); ++i) {
        const TParam& param = (*this)[i];
        // The 8-bit length would not describe the bytes that follow it.
        if (param.Name().size() > kMaxStreamedParamName)
            rtl::DatabaseErrorFmt("Parameter '%s', cannot save a name longer than %d characters", param.Name(),
                                  static_cast<int>(kMaxStreamedParamName));
        put(static_cast<std::uint8_t>(param.Name().size()));
        stream.WriteBuffer(param.Name().data(), static_cast<std::int64_t>(param.Name().size()));
        put(static_cast<std::uint8_t>(param.ParamType()));
        put(static_cast<std::uint8_t>(param.DataType()));
        if (param.DataType() != ftUnknown) {
            const int size = ParamDataSize(param);
            if (size > kMaxStreamedParamData)
                rtl::DatabaseErrorFmt("Parameter '%s', cannot save data larger than %d bytes", param.Name(),
                                      kMaxStreamedParamData);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
            GetParamData(param, data.data());
            put(static_cast<std::uint16_t>(size));
            stream.WriteBuffer(data.data(), size);
        }
        put(static_cast<std::uint8_t>(param.IsNull() ? 1 : 0));
        put(static_cast<std::uint8_t>(param.Bound() ? 1 : 0));
    }
}

void TVantrelParams::ReadData(rtl::TStream& stream) {
    TStreamReader in(stream);
    const auto version = in.Value<std::uint16_t>();
    if (version > 2) LoadFailed();
    const bool wide = version == 2;
    const std::uint32_t count = wide ? in.Value<std::uint32_t>() : in.Value<std::uint16_t>();
    // Each parameter takes at least its name length, two types and two flags.
    const std::uint64_t smallest = wide ? 8 : 5;
    if (count > in.Left() / smallest) LoadFailed();
    TParams read;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name(in.Length(wide, true, kMaxStreamedParamName), '\0');
        in.Bytes(name.data(), name.size());
        const auto paramType = in.Value<std::uint8_t>();
        const auto dataType = in.Value<std::uint8_t>();
        if (paramType > ptResult || dataType >= kFieldTypeCount) LoadFailed();
        TParam& param = read.CreateParam(static_cast<TFieldType>(dataType), name, static_cast<TParamType>(paramType));
        if (param.DataType() != ftUnknown) {
            std::vector<std::uint8_t> data(in.Length(wide, false, kMaxStreamedParamData));
            in.Bytes(data.data(), data.size());
            if (!SetParamData(param, data.data(), data.size())) LoadFailed();
        }
        if (in.Value<std::uint8_t>() != 0) param.Clear();
        param.SetBound(in.Value<std::uint8_t>() != 0);
    }
    Assign(read);
}

bool TVantrelParams::DataNeeded(const TVantrelParams* ancestor) const {
    return ancestor != nullptr ? !IsEqual(*ancestor) : Count() > 0;
}

}  // namespace vantrel
