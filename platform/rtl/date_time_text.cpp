#include "platform/rtl/date_time_text.h"

#include <cmath>
#include <string_view>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when `text` starts with `prefix`, ignoring the case of ASCII letters.
bool StartsWithText(std::string_view text, std::string_view prefix) {
    if (prefix.empty() || text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[i]) != Upper(prefix[i])) return false;
    return true;
}

std::string Padded(int value, std::size_t width) {
    std::string s = std::to_string(value);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

// ---- formatting ----

struct TDateParts {
    int Year = 0, Month = 0, Day = 0, DayOfWeek = 0;  // zeros for an invalid day number
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
    std::int32_t MSecs = 0;
};

TDateParts Decode(const TTimeStamp& stamp) {
    TDateParts p;
    if (DecodeDayNumber(stamp.Date, p.Year, p.Month, p.Day)) p.DayOfWeek = DayNumberDayOfWeek(stamp.Date);
    if (stamp.Time >= 0 && stamp.Time < MSecsPerDay) {
        p.MSecs = stamp.Time;
        DecodeMSecsOfDay(stamp.Time, p.Hour, p.Minute, p.Second, p.MSec);
    }
    return p;
}

// Whether the format asks for a 12-hour clock (am/pm, a/p or ampm outside quotes).
bool UsesTwelveHours(std::string_view format) {
    char quote = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (Upper(c) == 'A' && (StartsWithText(format.substr(i), "am/pm") ||
                                       StartsWithText(format.substr(i), "a/p") ||
                                       StartsWithText(format.substr(i), "ampm"))) {
            return true;
        }
    }
    return false;
}

class TDateFormatter {
public:
    TDateFormatter(const TDateParts& parts, const TFormatSettings& settings) : p_(parts), s_(settings) {}

    void Append(std::string_view format, int depth = 0) {
        // Formats that name other formats (c, ddddd, t) go one level down only,
        // so a settings format that names itself cannot loop.
        if (depth > 2) return;
        const bool twelve = UsesTwelveHours(format);
        char lastLetter = 0;
        std::size_t i = 0;
        while (i < format.size()) {
            const char c = format[i];
            const char u = Upper(c);
            std::size_t run = 1;
            while (i + run < format.size() && Upper(format[i + run]) == u) ++run;
            switch (u) {
                case '\'':
                case '"': {
                    const std::size_t end = format.find(c, i + 1);
                    const std::size_t stop = end == std::string_view::npos ? format.size() : end;
                    out_.append(format.substr(i + 1, stop - i - 1));
                    i = stop == format.size() ? stop : stop + 1;
                    continue;
                }
                case 'C':
                    run = 1;
                    Append(s_.ShortDateFormat, depth + 1);
                    if (p_.MSecs != 0) {
                        out_ += ' ';
                        Append(s_.LongTimeFormat, depth + 1);
                    }
                    break;
                case 'D':
                    AppendDay(run, depth);
                    break;
                case 'M':
                    if (lastLetter == 'H' && run <= 2) {
                        out_ += run == 1 ? std::to_string(p_.Minute) : Padded(p_.Minute, 2);
                    } else if (run <= 2) {
                        out_ += run == 1 ? std::to_string(p_.Month) : Padded(p_.Month, 2);
                    } else if (p_.Month > 0) {
                        out_ += run == 3 ? s_.ShortMonthNames[p_.Month - 1] : s_.LongMonthNames[p_.Month - 1];
                    }
                    break;
                case 'Y':
                    out_ += run <= 2 ? Padded(p_.Year % 100, 2) : Padded(p_.Year, 4);
                    break;
                case 'H': {
                    int hour = p_.Hour;
                    if (twelve) hour = hour % 12 == 0 ? 12 : hour % 12;
                    out_ += run == 1 ? std::to_string(hour) : Padded(hour, 2);
                    break;
                }
                case 'N':
                    out_ += run == 1 ? std::to_string(p_.Minute) : Padded(p_.Minute, 2);
                    break;
                case 'S':
                    out_ += run == 1 ? std::to_string(p_.Second) : Padded(p_.Second, 2);
                    break;
                case 'Z':
                    out_ += run == 1 ? std::to_string(p_.MSec) : Padded(p_.MSec, 3);
                    break;
                case 'T':
                    Append(run == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, depth + 1);
                    break;
                case 'A':
                    run = AppendAmPm(format.substr(i));
                    break;
                case '/':
                    run = 1;
                    out_ += s_.DateSeparator;
                    break;
                case ':':
                    run = 1;
                    out_ += s_.TimeSeparator;
                    break;
                default:
                    out_.append(format.substr(i, run));
                    break;
            }
            if (u >= 'A' && u <= 'Z') lastLetter = u;
            i += run;
        }
    }

    std::string Result() { return std::move(out_); }

private:
    void AppendDay(std::size_t run, int depth) {
        switch (run) {
            case 1: out_ += std::to_string(p_.Day); break;
            case 2: out_ += Padded(p_.Day, 2); break;
            case 3: if (p_.DayOfWeek) out_ += s_.ShortDayNames[p_.DayOfWeek - 1]; break;
            case 4: if (p_.DayOfWeek) out_ += s_.LongDayNames[p_.DayOfWeek - 1]; break;
            case 5: Append(s_.ShortDateFormat, depth + 1); break;
            default: Append(s_.LongDateFormat, depth + 1); break;
        }
    }

    // Writes the AM/PM marker the format starts with; returns its length.
    std::size_t AppendAmPm(std::string_view format) {
        const bool pm = p_.Hour >= 12;
        if (StartsWithText(format, "am/pm")) {
            out_.append(format.substr(pm ? 3 : 0, 2));  // in the case the format wrote it
            return 5;
        }
        if (StartsWithText(format, "a/p")) {
            out_ += format[pm ? 2 : 0];
            return 3;
        }
        if (StartsWithText(format, "ampm")) {
            out_ += pm ? s_.TimePMString : s_.TimeAMString;
            return 4;
        }
        out_ += format[0];
        return 1;
    }

    const TDateParts& p_;
    const TFormatSettings& s_;
    std::string out_;
};

std::string FormatTimeStamp(std::string_view format, const TTimeStamp& stamp, const TFormatSettings& settings) {
    const TDateParts parts = Decode(stamp);
    TDateFormatter formatter(parts, settings);
    formatter.Append(format);
    return formatter.Result();
}

// A value outside the calendar formats as day 0 (all zeros), never as a
// stamp computed from an out-of-range double.
TTimeStamp SafeTimeStamp(TDateTime value) {
    const double limit = static_cast<double>(MaxDayNumber - DateDelta) + 1;
    if (!std::isfinite(value) || value <= -DateDelta || value >= limit) return {0, 0};
    return DateTimeToTimeStamp(value);
}

// ---- reading ----

class TDateScanner {
public:
    TDateScanner(std::string_view text, const TFormatSettings& settings) : t_(text), s_(settings) {}

    void SkipBlanks() {
        while (pos_ < t_.size() && IsBlank(t_[pos_])) ++pos_;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ == t_.size();
    }
    std::size_t Position() const { return pos_; }
    void Rewind() { pos_ = 0; }

    bool ScanChar(char c) {
        SkipBlanks();
        if (pos_ < t_.size() && t_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Up to 9 digits, so the value fits an int.
    bool ScanNumber(int& value, int& digits) {
        SkipBlanks();
        value = digits = 0;
        while (pos_ < t_.size() && IsDigit(t_[pos_])) {
            if (++digits > 9) return false;
            value = value * 10 + (t_[pos_++] - '0');
        }
        return digits > 0;
    }

    // A short or long month name, longest match first.
    bool ScanMonthName(int& month) {
        SkipBlanks();
        std::size_t best = 0;
        for (int m = 0; m < 12; ++m)
            for (const std::string* name : {&s_.LongMonthNames[m], &s_.ShortMonthNames[m]})
                if (name->size() > best && StartsWithText(t_.substr(pos_), *name)) {
                    best = name->size();
                    month = m + 1;
                }
        pos_ += best;
        return best > 0;
    }

    bool ScanDate(std::int32_t& dayNumber) {
        const char order = DateOrder();
        int values[3] = {0, 0, 0};
        int digits[3] = {0, 0, 0};
        for (int part = 0; part < 3; ++part) {
            if (part > 0 && !ScanChar(s_.DateSeparator)) return false;
            const bool monthPart = MonthPosition(order) == part;
            if (!ScanNumber(values[part], digits[part])) {
                if (!monthPart || !ScanMonthName(values[part])) return false;
                digits[part] = 2;
            }
        }
        int year = 0, month = 0, day = 0;
        switch (order) {
            case 'D': day = values[0]; month = values[1]; year = values[2]; break;
            case 'Y': year = values[0]; month = values[1]; day = values[2]; break;
            default: month = values[0]; day = values[1]; year = values[2]; break;
        }
        const int yearDigits = digits[order == 'Y' ? 0 : 2];
        if (yearDigits <= 2) year += year < 50 ? 2000 : 1900;
        return TryEncodeDayNumber(year, month, day, dayNumber);
    }

    bool ScanTime(std::int32_t& msecs) {
        int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
        if (!ScanNumber(hour, digits)) return false;
        bool hasMinute = false;
        if (ScanChar(s_.TimeSeparator)) {
            if (!ScanNumber(minute, digits)) return false;
            hasMinute = true;
            if (ScanChar(s_.TimeSeparator)) {
                if (!ScanNumber(second, digits)) return false;
                if (ScanChar(s_.DecimalSeparator)) {
                    // Fractions of a second, to the millisecond.
                    int fraction = 0;
                    if (!ScanNumber(fraction, digits) || digits > 3) return false;
                    msec = fraction * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
                }
            }
        }
        const int half = ScanAmPm();
        if (half >= 0) {
            if (hour < 1 || hour > 12) return false;
            hour = hour % 12 + 12 * half;
        } else if (!hasMinute) {
            return false;
        }
        return TryEncodeMSecsOfDay(hour, minute, second, msec, msecs);
    }

private:
    // 0 for AM, 1 for PM, -1 for neither.
    int ScanAmPm() {
        SkipBlanks();
        const std::string_view rest = t_.substr(pos_);
        const std::pair<std::string_view, int> markers[] = {
            {s_.TimeAMString, 0}, {s_.TimePMString, 1}, {"AM", 0}, {"PM", 1}};
        for (const auto& [marker, half] : markers)
            if (StartsWithText(rest, marker)) {
                pos_ += marker.size();
                return half;
            }
        return -1;
    }

    // 'D', 'M' or 'Y': whichever of day, month and year the short date format
    // names first; month first when it names none.
    char DateOrder() const {
        char quote = 0;
        for (char c : s_.ShortDateFormat) {
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (Upper(c) == 'D' || Upper(c) == 'M' || Upper(c) == 'Y') {
                return Upper(c);
            }
        }
        return 'M';
    }
    static int MonthPosition(char order) { return order == 'M' ? 0 : 1; }

    std::string_view t_;
    const TFormatSettings& s_;
    std::size_t pos_ = 0;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings) {
    return FormatTimeStamp(format, SafeTimeStamp(value), settings);
}
std::string FormatDateTime(const std::string& format, TDateTime value) {
    return FormatDateTime(format, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}
std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.LongTimeFormat, value, settings);
}
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner scanner(text, settings);
    std::int32_t day = 0;
    if (!scanner.ScanDate(day) || !scanner.AtEnd()) return false;
    value = day - DateDelta;
    return true;
}
bool TryStrToDate(const std::string& text, TDateTime& value) { return TryStrToDate(text, value, FormatSettings()); }

bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner scanner(text, settings);
    std::int32_t msecs = 0;
    if (!scanner.ScanTime(msecs) || !scanner.AtEnd()) return false;
    value = static_cast<double>(msecs) / MSecsPerDay;
    return true;
}
bool TryStrToTime(const std::string& text, TDateTime& value) { return TryStrToTime(text, value, FormatSettings()); }

bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner scanner(text, settings);
    TTimeStamp stamp{0, DateDelta};
    if (scanner.ScanDate(stamp.Date)) {
        if (!scanner.AtEnd() && (!scanner.ScanTime(stamp.Time) || !scanner.AtEnd())) return false;
    } else {
        scanner.Rewind();
        stamp.Date = DateDelta;
        if (!scanner.ScanTime(stamp.Time) || !scanner.AtEnd()) return false;
    }
    value = TimeStampToDateTime(stamp);
    return true;
}
bool TryStrToDateTime(const std::string& text, TDateTime& value) {
    return TryStrToDateTime(text, value, FormatSettings());
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
    TDateTime value = 0;
    if (!TryStrToDate(text, value, settings)) throw EConvertError(Quoted(text) + " is not a valid date");
    return value;
}
TDateTime StrToDate(const std::string& text) { return StrToDate(text, FormatSettings()); }

TDateTime StrToTime(const std::string& text, const TFormatSettings& settings) {
    TDateTime value = 0;
    if (!TryStrToTime(text, value, settings)) throw EConvertError(Quoted(text) + " is not a valid time");
    return value;
}
TDateTime StrToTime(const std::string& text) { return StrToTime(text, FormatSettings()); }

TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings) {
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value, settings))
        throw EConvertError(Quoted(text) + " is not a valid date and time");
    return value;
}
TDateTime StrToDateTime(const std::string& text) { return StrToDateTime(text, FormatSettings()); }

}  // namespace rtl
