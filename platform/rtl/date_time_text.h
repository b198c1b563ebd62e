#pragma once
// Text forms of dates and times under a set of format settings (the
// process's current set unless one is given).
//
// Formatting follows the format letters of format_settings.h, plus
// c (short date, then the long time unless it is midnight), ddddd and
// dddddd (short and long date), t and tt (short and long time), am/pm and
// a/p (the letters' own case, 12-hour clock).
//
// Reading is lenient about blanks and leading zeros:
// - a date is three numbers split by the date separator, in the order of day,
//   month and year in the short date format; the month may also be written
//   as a short or long month name; a year of one or two digits means 1950 to
//   2049 (00-49 are 20xx);
// - a time is hour, separator, minute, optionally separator and second and
//   then the decimal separator and milliseconds, followed by an optional
//   AM/PM string (TimeAMString, TimePMString, "AM" or "PM", any case) that
//   asks for an hour from 1 to 12; an hour alone needs the AM/PM string;
// - a date and time is a date, optionally followed by a time, or a time alone
//   (on 30 December 1899).
// Failures raise EConvertError "'<text>' is not a valid date" (time, date
// and time).
#include <string>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings);
std::string FormatDateTime(const std::string& format, TDateTime value);

// The short date format; the long time format; both (c).
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value);

// The results are whole days, times of a day, and both.
bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDate(const std::string& text, TDateTime& value);
bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(const std::string& text, TDateTime& value);
bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(const std::string& text, TDateTime& value);
TDateTime StrToDate(const std::string& text, const TFormatSettings& settings);
TDateTime StrToDate(const std::string& text);
TDateTime StrToTime(const std::string& text, const TFormatSettings& settings);
TDateTime StrToTime(const std::string& text);
TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings);
TDateTime StrToDateTime(const std::string& text);

}  // namespace rtl
