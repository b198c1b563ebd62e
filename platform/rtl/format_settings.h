#pragma once
// The process's format settings: separators, currency layout, date and time
// formats and the month and day names that every text <-> value conversion
// of the run-time layer and the engine uses. There is one current set per
// process; the engine switches it to a table's language around a conversion
// while holding its format-settings lock.
//
// Texts and characters are single-byte strings in the code page of the
// language the set was made for (Windows-1252 for the standard set).
//
// Format strings use these letters (case-insensitive unless noted):
//   d, dd, ddd, dddd   day, two-digit day, short and long day name
//   m, mm, mmm, mmmm   month, two-digit month, short and long month name
//                      (minutes when right after an hour)
//   yy, yyyy           two- and four-digit year
//   h, hh  n, nn  s, ss  z, zzz   hour, minute, second, milliseconds
//   AMPM               TimeAMString / TimePMString and a 12-hour clock
//   /  :               DateSeparator and TimeSeparator
//   '...' and "..."    literal text
#include <array>
#include <cstdint>
#include <string>

namespace rtl {

struct TFormatSettings {
    std::string CurrencyString;
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    std::uint8_t CurrencyFormat = 0;
    // 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-",
    // 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $",
    // 14 "($ 1)", 15 "(1 $)".
    std::uint8_t NegCurrFormat = 0;
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    std::uint8_t CurrencyDecimals = 2;
    char DateSeparator = '/';
    std::string ShortDateFormat;
    std::string LongDateFormat;
    char TimeSeparator = ':';
    std::string TimeAMString;
    std::string TimePMString;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::array<std::string, 12> ShortMonthNames;  // January first
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames;  // Sunday first
    std::array<std::string, 7> LongDayNames;

    bool operator==(const TFormatSettings&) const = default;
};

// English month and day names, as in every set that has no names of its own.
extern const std::array<const char*, 12> kEnglishShortMonthNames;
extern const std::array<const char*, 12> kEnglishLongMonthNames;
extern const std::array<const char*, 7> kEnglishShortDayNames;
extern const std::array<const char*, 7> kEnglishLongDayNames;

// The US English set ("$", "M/d/yyyy", "h:mm AMPM", ...) that the process
// starts with, whatever the machine's own locale.
TFormatSettings UsEnglishFormatSettings();

// The process's current set. Reading it needs no lock; changing it is done
// only by the engine's language switch or at program start.
TFormatSettings& FormatSettings();

}  // namespace rtl
