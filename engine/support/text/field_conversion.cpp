/*
 * Converts one field value in place, inside a buffer of kConversionBufferSize bytes, from one
 * engine field type to another. ConvertFieldValue first handles the cases that only trim bytes:
 * the same type, raw byte sources, and plain types going to a bytes field. Everything else goes
 * through ConvertBetweenTypes, which picks a converter by source type. Each converter loads the
 * typed value, then stores the target value through TConversionBuffer, which clears the whole
 * buffer before every store. A refused conversion or a caught rtl conversion or math exception
 * leaves the buffer zeroed. The one exception is a failed date, time or timestamp parse of text,
 * which keeps what the parse stored.
 */
#include "engine/support/text/field_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/support/text/value_forms.h"
#include "engine/support/text/value_text.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/number_text.h"

namespace vantrel {
namespace {

// The buffer with its typed loads and stores; every store replaces the
// whole buffer so that no byte of the old value survives behind the new one.
class TConversionBuffer {
public:
    explicit TConversionBuffer(void* buffer) : b_(static_cast<unsigned char*>(buffer)) {}

    template <class T>
    T Load() const {
        T value;
        // memcpy keeps the load well defined whatever the buffer's alignment.
        std::memcpy(&value, b_, sizeof value);
        return value;
    }
    template <class T>
    void Store(T value) {
        Clear();
        std::memcpy(b_, &value, sizeof value);
    }

    std::string LoadText() const {
        const void* end = std::memchr(b_, 0, kConversionBufferSize);
        // Without a NUL inside the buffer, the text is taken as size minus one bytes, matching
        // what StoreText can ever write.
        const std::size_t length =
            end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - b_) : kConversionBufferSize - 1;
        return std::string(reinterpret_cast<const char*>(b_), length);
    }
    void StoreText(const std::string& text) {
        Clear();
        // At most size minus one bytes are copied after clearing, so the last byte stays zero and
        // the text is always terminated; longer text is cut.
        std::memcpy(b_, text.data(), std::min(text.size(), kConversionBufferSize - 1));
    }

    // Keeps the first `count` bytes (at most the buffer) and clears the rest.
    void KeepBytes(int count) {
        // Negative counts clamp to zero and clear everything; counts beyond the buffer keep it
        // all. For example, 4 keeps bytes 0-3 and zeroes the rest.
        const auto keep = static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(kConversionBufferSize)));
        std::memset(b_ + keep, 0, kConversionBufferSize - keep);
    }

    void Clear() { std::memset(b_, 0, kConversionBufferSize); }
    char* Text() { return reinterpret_cast<char*>(b_); }

private:
    unsigned char* b_;
};

bool IsRawBytesType(TEngineFieldType type) { return type == eftBytes || type == eftVarBytes; }

// Types whose stored bytes may be taken over as they are by a bytes field.
bool CopiesAsBytes(TEngineFieldType type) {
    switch (type) {
        case eftString:
        case eftDate:
        case eftBoolean:
        case eftSmallInt:
        case eftInteger:
        case eftFloat:
        case eftBCD:
        case eftTime:
        case eftTimeStamp:
        case eftWord:
            return true;
        default:
            return false;
    }
}

// Stores the low-order bytes of `value` that the target's width holds;
// masking first keeps the narrowing well defined for any 64-bit value.
void StoreInteger(TConversionBuffer& buffer, TEngineFieldType type, std::int64_t value) {
    // For example, 70000 stored as a 16-bit value: 70000 & 0xFFFF = 4464; and -1 becomes 0xFFFF.
    const auto bits = static_cast<std::uint64_t>(value);
    if (type == eftInteger)
        buffer.Store(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
    else
        buffer.Store(static_cast<std::uint16_t>(bits & 0xFFFFu));
}

// Read from the current format settings on each call, so text conversions follow whatever
// separator is set at that moment.
char DecimalSeparator() { return rtl::FormatSettings().DecimalSeparator; }

// The timestamp's day and time, or false for a value no calendar day holds.
bool SplitTimeStamp(TStoredTimeStamp value, rtl::TTimeStamp& stamp) {
    const double limit = (static_cast<double>(rtl::MaxDayNumber) + 1) * rtl::MSecsPerDay;
    // NaN, infinities, negatives, and anything at or past the end of the last representable day
    // are rejected before MSecsToTimeStamp sees them.
    if (!std::isfinite(value) || value < 0 || value >= limit) return false;
    stamp = rtl::MSecsToTimeStamp(value);
    return true;
}

bool IsValidDay(std::int32_t day) { return day >= 1 && day <= rtl::MaxDayNumber; }
bool IsValidTime(std::int32_t ms) { return ms >= 0 && ms < rtl::MSecsPerDay; }

// Integer sources (boolean, 16-bit, 32-bit, unsigned 16-bit), already read
// as a 64-bit value.
bool ConvertInteger(TEngineFieldType fromType, std::int64_t value, TEngineFieldType toType, int toScale,
                    TConversionBuffer& buffer) {
    switch (toType) {
        case eftString:
            buffer.StoreText(fromType == eftBoolean ? BooleanToText(value != 0) : rtl::IntToStr(value));
            return true;
        case eftBoolean:
            // Only 16-bit signed and unsigned sources may become a boolean; a 32-bit integer is
            // refused.
            if (fromType != eftSmallInt && fromType != eftWord) return false;
            buffer.Store(NormalizeBoolean(value));
            return true;
        case eftSmallInt:
        case eftWord:
        case eftInteger:
            // A boolean source becomes exactly 0 or 1, whatever nonzero value it held.
            StoreInteger(buffer, toType, fromType == eftBoolean ? (value != 0 ? 1 : 0) : value);
            return true;
        case eftFloat:
            // Boolean to float is refused, although boolean to BCD below is allowed.
            if (fromType == eftBoolean) return false;
            buffer.Store(static_cast<double>(value));
            return true;
        case eftBCD:
            buffer.Store(CurrToBCD(toScale, rtl::Currency::FromInt64(fromType == eftBoolean ? value != 0 : value)));
            return true;
        default:
            return false;
    }
}

bool ConvertFromString(TEngineFieldType toType, int toScale, TConversionBuffer& buffer) {
    const std::string text = buffer.LoadText();
    switch (toType) {
        case eftDate:
        case eftTime:
        case eftTimeStamp: {
            buffer.StoreText(text);  // terminated within the buffer, whatever came in
            // The parse works on the buffer's own text and leaves its result at the start of the
            // same buffer.
            const bool ok = TextToDateTimeValue(buffer.Text(), toType);
            // Only the value's own bytes stay; the rest of the text goes.
            buffer.KeepBytes(toType == eftTimeStamp ? sizeof(TStoredTimeStamp) : sizeof(TStoredDate));
            return ok;
        }
        case eftBoolean:
            // Boolean parsing never reports failure; whatever TextToBoolean returns is stored as 1
            // or 0.
            buffer.Store<TStoredBoolean>(TextToBoolean(text) ? 1 : 0);
            return true;
        case eftSmallInt:
        case eftInteger:
        case eftWord:
            // If StrToInt or the float and currency parsers below throw EConvertError or
            // EMathError, ConvertFieldValue catches it and clears the buffer.
            StoreInteger(buffer, toType, rtl::StrToInt(text));
            return true;
        case eftFloat:
            buffer.Store(rtl::StrToFloat(text, DecimalSeparator()));
            return true;
        case eftBCD:
            buffer.Store(CurrToBCD(toScale, rtl::StrToCurr(text, DecimalSeparator())));
            return true;
        default:
            return false;
    }
}

bool ConvertFromFloat(TEngineFieldType toType, int toScale, TConversionBuffer& buffer) {
    const double value = buffer.Load<double>();
    switch (toType) {
        case eftString:
            buffer.StoreText(rtl::FloatToStr(value, DecimalSeparator()));
            return true;
        case eftSmallInt:
        case eftInteger:
        case eftWord:
            // The value is truncated toward an integer first, then narrowed to the target width by
            // StoreInteger.
            StoreInteger(buffer, toType, TruncFloat(value));
            return true;
        case eftBCD:
            buffer.Store(CurrToBCD(toScale, rtl::Currency::FromDouble(value)));
            return true;
        default:
            return false;
    }
}

bool ConvertFromBCD(TEngineFieldType toType, TConversionBuffer& buffer) {
    const rtl::Currency value = BCDToCurr(buffer.Load<TStoredBCD>());
    switch (toType) {
        case eftString:
            buffer.StoreText(rtl::CurrToStr(value, DecimalSeparator()));
            return true;
        case eftSmallInt:
        case eftInteger:
        case eftWord:
            // Currency values go through the same truncate-then-narrow path as floats.
            StoreInteger(buffer, toType, TruncCurr(value));
            return true;
        case eftFloat:
            buffer.Store(value.ToDouble());
            return true;
        default:
            return false;
    }
}

bool ConvertFromDate(TEngineFieldType toType, TConversionBuffer& buffer) {
    const auto day = buffer.Load<TStoredDate>();
    switch (toType) {
        case eftString:
            // Day numbers outside 1..MaxDayNumber are refused as text; subtracting DateDelta moves
            // the stored day onto the rtl date origin.
            if (!IsValidDay(day)) return false;
            buffer.StoreText(rtl::DateToStr(day - rtl::DateDelta));
            return true;
        case eftTimeStamp:
            // A date becomes midnight of that day in milliseconds; this path does not check the
            // day.
            buffer.Store<TStoredTimeStamp>(static_cast<double>(day) * rtl::MSecsPerDay);
            return true;
        default:
            return false;
    }
}

bool ConvertFromTime(TEngineFieldType toType, TConversionBuffer& buffer) {
    const auto ms = buffer.Load<TStoredTime>();
    switch (toType) {
        case eftString:
            // Only times from 0 up to just under one day are written as text, given as a fraction
            // of the day.
            if (!IsValidTime(ms)) return false;
            buffer.StoreText(rtl::TimeToStr(static_cast<double>(ms) / rtl::MSecsPerDay));
            return true;
        case eftTimeStamp:
            // A time becomes that many milliseconds into day DateDelta.
            buffer.Store<TStoredTimeStamp>(static_cast<double>(rtl::DateDelta) * rtl::MSecsPerDay + ms);
            return true;
        default:
            return false;
    }
}

bool ConvertFromTimeStamp(TEngineFieldType toType, TConversionBuffer& buffer) {
    rtl::TTimeStamp stamp;
    if (!SplitTimeStamp(buffer.Load<TStoredTimeStamp>(), stamp)) return false;
    switch (toType) {
        case eftString:
            // A timestamp on day 0 passes SplitTimeStamp but is still refused as text.
            if (!IsValidDay(stamp.Date)) return false;
            buffer.StoreText(rtl::DateTimeToStr(rtl::TimeStampToDateTime(stamp)));
            return true;
        case eftDate:
            buffer.Store<TStoredDate>(stamp.Date);
            return true;
        case eftTime:
            buffer.Store<TStoredTime>(stamp.Time);
            return true;
        default:
            return false;
    }
}

bool ConvertBetweenTypes(TEngineFieldType fromType, TEngineFieldType toType, int toScale, TConversionBuffer& buffer) {
    switch (fromType) {
        case eftString:
            return ConvertFromString(toType, toScale, buffer);
        case eftBoolean:
            // Each integer source is read at its own width and sign, so an unsigned 16-bit 65535
            // stays 65535 and is not read as -1.
            return ConvertInteger(fromType, buffer.Load<TStoredBoolean>(), toType, toScale, buffer);
        case eftSmallInt:
            return ConvertInteger(fromType, buffer.Load<std::int16_t>(), toType, toScale, buffer);
        case eftInteger:
            return ConvertInteger(fromType, buffer.Load<std::int32_t>(), toType, toScale, buffer);
        case eftWord:
            return ConvertInteger(fromType, buffer.Load<std::uint16_t>(), toType, toScale, buffer);
        case eftFloat:
            return ConvertFromFloat(toType, toScale, buffer);
        case eftBCD:
            return ConvertFromBCD(toType, buffer);
        case eftDate:
            return ConvertFromDate(toType, buffer);
        case eftTime:
            return ConvertFromTime(toType, buffer);
        case eftTimeStamp:
            return ConvertFromTimeStamp(toType, buffer);
        default:
            return false;
    }
}

}  // namespace

bool ConvertFieldValue(TEngineFieldType fromType, int fromSize, TEngineFieldType toType, int toSize, int toScale,
                       void* buffer) {
    TConversionBuffer b(buffer);
    if (fromType == toType) {
        // Same-type strings and byte fields are cut to the shorter of the two sizes; other
        // same-type values are left untouched.
        if (fromType == eftString || IsRawBytesType(fromType)) b.KeepBytes(std::min(fromSize, toSize));
        return true;
    }
    if (IsRawBytesType(fromType)) {
        if (toType == eftBlob) return false;  // the buffer stays as it was
        b.KeepBytes(std::min(fromSize, toSize));
        return true;
    }
    // The source's stored bytes are kept as they are, up to the smaller size; no value conversion
    // takes place.
    if (IsRawBytesType(toType) && CopiesAsBytes(fromType)) {
        b.KeepBytes(std::min(fromSize, toSize));
        return true;
    }
    // Any source and target pair not handled above reaches the per-type converters.
    try {
        if (ConvertBetweenTypes(fromType, toType, toScale, b)) return true;
        // A date, time or timestamp read from a text keeps the value the
        // failed parse stored; everything else falls back to zero.
        if (fromType == eftString && (toType == eftDate || toType == eftTime || toType == eftTimeStamp)) return false;
    } catch (const rtl::EConvertError&) {
    } catch (const rtl::EMathError&) {
    }
    // Reached for every refused pair and every caught exception, so the buffer never holds a
    // partly converted value.
    b.Clear();
    return false;
}

}  // namespace vantrel
