/*
 * Reads, writes, defaults and checks field values in a record buffer. Each field has a presence
 * byte at its offset followed by its value bytes, except the auto-increment field, whose 4-byte
 * value is the record id. WriteFieldValue trims strings, applies character case, normalises
 * booleans and derives presence, and WriteDefaultValues turns each default text into a stored form
 * and passes it through WriteFieldValue. ValidateFieldValues raises an engine error for a null
 * required field or a value outside its limits, with CompareWithText parsing each limit text by
 * the field's type. TLanguageSettingsSwitch makes the table's language and sort current while
 * texts are parsed or compared.
 */
#include "engine/storage/table/record_values.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/table/field_rules.h"
#include "engine/support/core/byte_fields.h"
#include "engine/support/text/collation.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/text/field_types.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/text/string_utils.h"
#include "engine/support/text/value_forms.h"
#include "engine/support/text/value_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/number_text.h"

namespace vantrel {
namespace {

// A stored time is divided by this as milliseconds since midnight to get a day fraction. Example:
// 43200000 gives 0.5, noon.
constexpr double kMsPerDay = 86400000.0;

// Truncates toward zero, dropping the time: 45000.75 gives 45000.0.
rtl::TDateTime DatePart(rtl::TDateTime value) { return static_cast<double>(static_cast<std::int64_t>(value)); }

// Compares after trimming blanks and ignoring case, so " now " matches NOW.
bool Is(const std::string& text, const char* word) { return SameTextIgnoreCase(TrimBlanks(text), word); }

// A date, time or timestamp text as a date-time: the keywords DATE (today at
// midnight), TIME (the current time on day 0) and NOW where the type has
// them, otherwise the text read under the current format settings.
rtl::TDateTime TextAsDateTime(TEngineFieldType type, const std::string& text) {
    // A date accepts only the DATE keyword and a time only TIME; a timestamp accepts all three.
    if (type == eftDate) return Is(text, "DATE") ? rtl::CurrentDate() : rtl::StrToDate(text);
    if (type == eftTime) {
        if (Is(text, "TIME")) return rtl::CurrentTime();
        return rtl::StrToTime(text);
    }
    if (Is(text, "NOW")) return rtl::Now();
    if (Is(text, "DATE")) return rtl::CurrentDate();
    if (Is(text, "TIME")) return rtl::CurrentTime();
    return rtl::StrToDateTime(text);
}

std::int32_t DayNumber(rtl::TDateTime value) { return rtl::DateTimeToTimeStamp(value).Date; }
// Only the day fraction is converted: 45000.25 becomes 0.25, a quarter day, six in the morning.
std::int32_t TimeOfDay(rtl::TDateTime value) { return rtl::DateTimeToTimeStamp(value - DatePart(value)).Time; }
// The millisecond form stored for timestamps; CompareWithText reads it back through
// MSecsToTimeStamp.
double TimeStampValue(rtl::TDateTime value) { return rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(value)); }

char DecimalSeparator() { return rtl::FormatSettings().DecimalSeparator; }

template <class T>
int Order(T a, T b) {
    // Uses only operator<, so it works for any comparable type.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The order of the field's bytes against a limit text; false for types
// without limits.
bool CompareWithText(const TFieldDescriptor& field, const std::uint8_t* record, const std::string& text,
                     TLanguageID languageId, TSortID sortId, int& order) {
    // A null field has zero bytes when the engine wrote it; read it as zero
    // whatever its bytes hold.
    const bool present = IsAutoIncrementField(field) || record[field.Offset] != 0;
    // Supplies zero value bytes for a null field of any type read here.
    std::uint8_t zero[256] = {};
    // The auto-increment field reads the record id and is never null.
    const std::uint8_t* value = IsAutoIncrementField(field) ? record + kRecordIdOffset
                                : present                   ? record + field.Offset + 1
                                                            : zero;
    switch (field.FieldType) {
        case eftString: {
            // Reads up to the first zero byte or PhysicalSize, whichever comes first.
            std::string stored(reinterpret_cast<const char*>(value),
                               strnlen(reinterpret_cast<const char*>(value), field.PhysicalSize));
            order = CompareLangStr(languageId, sortId, stored, text, false);
            return true;
        }
        case eftDate:
            // The stored day count is shifted by rtl::DateDelta to the date-time scale the limit
            // text is parsed to.
            order = Order(static_cast<double>(LoadAs<std::int32_t>(value) - rtl::DateDelta),
                          TextAsDateTime(eftDate, text));
            return true;
        case eftSmallInt:
            // Widening to 64 bits keeps word values and negative limits in their true order.
            order = Order<std::int64_t>(LoadAs<std::int16_t>(value), rtl::StrToInt(text));
            return true;
        case eftWord:
            order = Order<std::int64_t>(LoadAs<std::uint16_t>(value), rtl::StrToInt(text));
            return true;
        case eftInteger:
            order = Order<std::int64_t>(LoadAs<std::int32_t>(value), rtl::StrToInt(text));
            return true;
        case eftFloat:
            order = Order(LoadAs<double>(value), rtl::StrToFloat(text, DecimalSeparator()));
            return true;
        case eftBCD: {
            // The limit is converted at the field's scale, so both sides compare digit for digit.
            const TStoredBCD limit = CurrToBCD(field.Decimals, rtl::StrToCurr(text, DecimalSeparator()));
            // A null field has no scale digit: it is zero at the field's scale.
            const TStoredBCD stored = present ? LoadAs<TStoredBCD>(value) : CurrToBCD(field.Decimals, {});
            order = Order(stored, limit);
            return true;
        }
        case eftTime:
            // A stored time is scaled to a day fraction, matching the time-only value StrToTime
            // gives.
            order = Order(static_cast<double>(LoadAs<std::int32_t>(value)) / kMsPerDay, TextAsDateTime(eftTime, text));
            return true;
        case eftTimeStamp: {
            const rtl::TDateTime stored =
                present ? rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(LoadAs<double>(value))) : 0.0;
            order = Order(stored, TextAsDateTime(eftTimeStamp, text));
            return true;
        }
        default:
            // Booleans, BLOBs and other types have no limits, so callers skip those checks.
            return false;
    }
}

}  // namespace

void ReadFieldValue(const TFieldDescriptor& field, const std::uint8_t* record, void* value, bool& isNull,
                    const TOpenBlobSizes* openBlobs) {
    // The auto-increment field is never null, and value receives the 4-byte record id.
    if (IsAutoIncrementField(field)) {
        isNull = false;
        if (value) StoreAs(static_cast<std::uint8_t*>(value), LoadAs<std::int32_t>(record + kRecordIdOffset));
        return;
    }
    const std::uint8_t* stored = record + field.Offset + 1;
    isNull = record[field.Offset] == 0;
    if (field.FieldType == eftBlob) {
        const std::int32_t word = LoadAs<std::int32_t>(stored);
        std::int32_t size = 0;
        // A negative word is an open value's handle. If openBlobs knows it, the field is null
        // exactly when the open size is 0; an unknown handle counts as present whatever the
        // presence byte says.
        if (word < 0 && openBlobs && openBlobs->OpenBlobSize(word, size)) {
            isNull = size == 0;
        } else if (word < 0) {
            isNull = false;
        }
        if (value) StoreAs(static_cast<std::uint8_t*>(value), word);
        return;
    }
    // Copies PhysicalSize bytes, so value must hold that many.
    if (value) std::memcpy(value, stored, field.PhysicalSize);
}

void WriteFieldValue(const TFieldDescriptor& field, std::uint8_t* record, const void* value,
                     TLanguageID languageId, TSortID sortId, const TOpenBlobSizes* openBlobs) {
    const bool autoInc = IsAutoIncrementField(field);
    if (autoInc) {
        // A nullptr value leaves the record id unchanged.
        if (value) std::memcpy(record + kRecordIdOffset, value, 4);
        return;
    }
    std::uint8_t* presence = record + field.Offset;
    std::uint8_t* stored = presence + 1;
    const std::size_t size = field.PhysicalSize;
    if (value == nullptr) {
        *presence = 0;
        std::memset(stored, 0, size);
        return;
    }
    switch (field.FieldType) {
        case eftString: {
            const char* text = static_cast<const char*>(value);
            // Example: "ab  " in a field of size 10 has strnlen 4, drops its blanks to 2, and
            // min(2, 9) keeps 2. The cut to size - 1 always leaves a terminating zero. An
            // all-blank string ends at length 0 and is stored as null.
            std::size_t length = strnlen(text, size);
            while (length > 0 && text[length - 1] == ' ') --length;
            length = std::min(length, size > 0 ? size - 1 : 0);
            char buffer[256] = {};
            std::memcpy(buffer, text, length);
            // CharCase 1 lowers, 2 raises; any other value keeps the case as given.
            if (field.CharCase == 1) LangLowerCase(languageId, sortId, buffer, buffer, length);
            if (field.CharCase == 2) LangUpperCase(languageId, sortId, buffer, buffer, length);
            std::memset(stored, 0, size);
            std::memcpy(stored, buffer, length);
            *presence = length > 0 ? 1 : 0;
            return;
        }
        case eftBlob: {
            const std::int32_t word = LoadAs<std::int32_t>(static_cast<const std::uint8_t*>(value));
            StoreAs(stored, word);
            std::int32_t openSize = 0;
            if (word < 0 && openBlobs && openBlobs->OpenBlobSize(word, openSize)) {
                *presence = openSize > 0 ? 1 : 0;
            } else {
                *presence = word != 0 ? 1 : 0;
            }
            return;
        }
        case eftBoolean:
            // The value is normalised before storing, so any stored boolean reads back as a
            // canonical value.
            StoreAs<TStoredBoolean>(stored,
                                  NormalizeBoolean(LoadAs<TStoredBoolean>(static_cast<const std::uint8_t*>(value))));
            *presence = 1;
            return;
        default:
            // Other types are copied byte for byte and always marked present.
            std::memcpy(stored, value, size);
            *presence = 1;
            return;
    }
}

void WriteDefaultValues(std::span<const TFieldDescriptor> fields, std::uint8_t* record, TLanguageID languageId,
                        TSortID sortId) {
    // Parsing of dates, numbers and booleans below uses the table's settings.
    TLanguageSettingsSwitch use(languageId, sortId);
    for (const TFieldDescriptor& field : fields) {
        const std::string text = field.DefaultValue.Get();
        // Fields without a default or without their own value bytes keep what the record already
        // holds.
        if (text.empty() || !OwnsRecordBytes(field)) continue;
        std::uint8_t value[256] = {};
        switch (field.FieldType) {
            case eftString: {
                // Cut to 255 bytes so the zero-filled array stays terminated; WriteFieldValue then
                // trims to the field.
                const std::size_t n = std::min<std::size_t>(text.size(), sizeof value - 1);
                std::memcpy(value, text.data(), n);
                break;
            }
            case eftDate: StoreAs(value, DayNumber(TextAsDateTime(eftDate, text))); break;
            case eftBoolean: StoreAs<TStoredBoolean>(value, TextToBoolean(TrimBlanks(text)) ? 1 : 0); break;
            case eftSmallInt: StoreAs(value, static_cast<std::int16_t>(rtl::StrToInt(text))); break;
            case eftWord: StoreAs(value, static_cast<std::uint16_t>(rtl::StrToInt(text))); break;
            case eftInteger: StoreAs(value, rtl::StrToInt(text)); break;
            case eftFloat: StoreAs(value, rtl::StrToFloat(text, DecimalSeparator())); break;
            case eftBCD: StoreAs(value, CurrToBCD(field.Decimals, rtl::StrToCurr(text, DecimalSeparator()))); break;
            case eftTime: StoreAs(value, TimeOfDay(TextAsDateTime(eftTime, text))); break;
            case eftTimeStamp: StoreAs(value, TimeStampValue(TextAsDateTime(eftTimeStamp, text))); break;
            // BLOBs never get a default.
            case eftBlob: continue;
            default: break;  // bytes: zero value bytes, marked present
        }
        // No open-BLOB answers are needed, since no default holds a handle.
        WriteFieldValue(field, record, value, languageId, sortId, nullptr);
    }
}

void ValidateFieldValues(std::span<const TFieldDescriptor> fields, const std::uint8_t* record,
                         TLanguageID languageId, TSortID sortId, const std::string& tableName) {
    // Limit texts are parsed and compared under the table's settings.
    TLanguageSettingsSwitch use(languageId, sortId);
    for (const TFieldDescriptor& field : fields) {
        const std::string minimum = field.MinValue.Get();
        const std::string maximum = field.MaxValue.Get();
        // Fields with neither a Required flag nor a limit cost no parsing.
        if (field.Required == 0 && minimum.empty() && maximum.empty()) continue;
        // Expression columns are never checked.
        if (field.ExpressionColumn != 0) continue;
        const bool isNull = !IsAutoIncrementField(field) && record[field.Offset] == 0;
        // The required check runs before the limit checks, and the first failing field raises.
        if (field.Required != 0 && isNull) {
            RaiseEngineError(err::RequiredValue, tableName, field.Name.Get());
        }
        int order = 0;
        // CompareWithText returning false leaves the limit unchecked.
        if (!minimum.empty() && CompareWithText(field, record, minimum, languageId, sortId, order) && order < 0) {
            RaiseEngineError(err::BelowMinimum, tableName, field.Name.Get());
        }
        if (!maximum.empty() && CompareWithText(field, record, maximum, languageId, sortId, order) && order > 0) {
            RaiseEngineError(err::AboveMaximum, tableName, field.Name.Get());
        }
    }
}

}  // namespace vantrel
