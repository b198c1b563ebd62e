/*
 * Implements the date, time and date-time fields, whose stored form depends on DataType: a 32-bit
 * day number, 32-bit milliseconds of the day, or a double of total milliseconds. GetValue converts
 * each form to TDateTime and is shared by every reader. SetAsDateTime checks the value, converts
 * it to a time stamp, and stores the part the type keeps. Texts use the date, time or combined
 * conversion according to the type, and DisplayFormat affects only display text.
 */
#include "platform/dataset/fields/date_time_fields.h"

#include <cmath>

#include "platform/rtl/database_error.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace dataset {

bool TDateTimeField::GetValue(rtl::TDateTime& value) const {
    switch (DataType()) {
        case ftDate: {
            std::int32_t day = 0;
            if (!GetData(&day)) return false;
            // A stamp with a zero time part gives midnight of that day.
            value = rtl::TimeStampToDateTime({0, day});
            return true;
        }
        case ftTime: {
            std::int32_t msecs = 0;
            if (!GetData(&msecs)) return false;
            // Milliseconds divided by MSecsPerDay give the fraction of a day: 43,200,000 ms gives
            // 0.5, noon.
            value = static_cast<double>(msecs) / rtl::MSecsPerDay;
            return true;
        }
        default: {
            double msecs = 0;
            if (!GetData(&msecs)) return false;
            value = rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(msecs));
            return true;
        }
    }
}

rtl::TDateTime TDateTimeField::AsDateTime() const {
    rtl::TDateTime value = 0;
    return GetValue(value) ? value : 0;
}

void TDateTimeField::SetAsDateTime(rtl::TDateTime value) {
    // Past this the day number no longer fits, and the stamp is meaningless.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        rtl::DatabaseErrorFmt("%s is not a valid date for field '%s'",
                              rtl::FloatToStr(value, rtl::FormatSettings().DecimalSeparator), DisplayName());
    const rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(value);
    // Only time fields skip the day-range check, since they keep just the time part.
    if (DataType() != ftTime && (stamp.Date < 1 || stamp.Date > rtl::MaxDayNumber))
        rtl::DatabaseErrorFmt("%s is not a valid date for field '%s'",
                              rtl::FloatToStr(value, rtl::FormatSettings().DecimalSeparator), DisplayName());
    switch (DataType()) {
        case ftDate: SetData(&stamp.Date); break;
        // A time field stores only the time part, dropping the day.
        case ftTime: SetData(&stamp.Time); break;
        default: {
            const double msecs = rtl::TimeStampToMSecs(stamp);
            SetData(&msecs);
        }
    }
}

std::string TDateTimeField::AsString() const {
    rtl::TDateTime value = 0;
    if (!GetValue(value)) return std::string();
    switch (DataType()) {
        case ftDate: return rtl::DateToStr(value);
        case ftTime: return rtl::TimeToStr(value);
        default: return rtl::DateTimeToStr(value);
    }
}

void TDateTimeField::SetAsString(const std::string& text) {
    // Empty text clears the field instead of being parsed.
    if (text.empty()) {
        Clear();
        return;
    }
    switch (DataType()) {
        case ftDate: SetAsDateTime(rtl::StrToDate(text)); break;
        case ftTime: SetAsDateTime(rtl::StrToTime(text)); break;
        default: SetAsDateTime(rtl::StrToDateTime(text));
    }
}

rtl::Variant TDateTimeField::AsVariant() const {
    rtl::TDateTime value = 0;
    return GetValue(value) ? rtl::Variant::FromDateTime(value) : rtl::Variant::Null();
}

void TDateTimeField::SetAsVariant(const rtl::Variant& value) {
    if (value.IsClear()) Clear();
    else SetAsDateTime(value.AsDateTime());
}

std::string TDateTimeField::GetClassText(bool displayText) const {
    rtl::TDateTime value = 0;
    if (!GetValue(value)) return std::string();
    // The display format is used only for display text and only when it is set; edit text and an
    // empty format fall back to AsString.
    if (displayText && !displayFormat_.empty()) return rtl::FormatDateTime(displayFormat_, value);
    return AsString();
}

}  // namespace dataset
