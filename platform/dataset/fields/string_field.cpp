/*
 * String field values. UTF-8 texts are converted to the single-byte form by FieldTextToAnsi and
 * stored zero-padded in the Size + 1 byte record slot. Reads go back through GetAnsiValue and
 * AnsiToUtf8. The number, boolean and date accessors work through that text.
 */
#include "platform/dataset/fields/string_field.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/rtl/ansi_text.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace dataset {

std::string FieldTextToAnsi(const TField& field, const std::string& utf8) {
    std::string ansi;
    char32_t bad = 0;
    if (rtl::TryUtf8ToAnsi(utf8, ansi, bad)) return ansi;
    // A bad value of U+FFFD marks input that is not UTF-8; any other value is a character with no
    // single-byte form, shown as e.g. "U+1F600", since %04X pads only to four digits.
    if (bad == 0xFFFD) rtl::DatabaseErrorFmt("Field '%s' was given text that is not valid UTF-8", field.DisplayName());
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(bad));
    rtl::DatabaseErrorFmt("Field '%s' cannot hold the character %s", field.DisplayName(), code);
}

TStringField::TStringField(TComponent* owner) : TField(owner, ftString) { SetSize(20); }

void TStringField::CheckSize(int size) const {
    if (size < 1 || size > 8192) rtl::DatabaseError("Invalid field size");
}

bool TStringField::GetAnsiValue(std::string& value) const {
    // DataSize is Size + 1, so a size-20 field reads through a zeroed 21-byte buffer and yields at
    // most 20 characters, cut at the first zero byte.
    std::vector<char> buffer(static_cast<std::size_t>(DataSize()), '\0');
    if (!GetData(buffer.data())) return false;
    buffer.back() = '\0';  // never read past the field, whatever the buffer held
    value = buffer.data();
    return true;
}

std::string TStringField::AsString() const {
    std::string ansi;
    return GetAnsiValue(ansi) ? rtl::AnsiToUtf8(ansi) : std::string();
}

void TStringField::SetAsString(const std::string& text) {
    std::string ansi = FieldTextToAnsi(*this, text);
    // Longer text is cut to Size bytes without an error, e.g. 25 characters in a size-20 field
    // keep the first 20; the zeroed buffer pads the rest and supplies the terminator.
    if (ansi.size() > static_cast<std::size_t>(Size())) ansi.resize(static_cast<std::size_t>(Size()));
    std::vector<char> buffer(static_cast<std::size_t>(DataSize()), '\0');
    std::memcpy(buffer.data(), ansi.data(), ansi.size());
    SetData(buffer.data());
}

rtl::Variant TStringField::AsVariant() const {
    std::string ansi;
    return GetAnsiValue(ansi) ? rtl::Variant(rtl::AnsiToUtf8(ansi)) : rtl::Variant::Null();
}

void TStringField::SetAsVariant(const rtl::Variant& value) {
    if (value.IsClear()) Clear();
    else SetAsString(value.AsString());
}

std::int32_t TStringField::AsInteger() const { return rtl::StrToInt(AsString()); }

double TStringField::AsFloat() const { return rtl::StrToFloat(AsString(), rtl::FormatSettings().DecimalSeparator); }

void TStringField::SetAsFloat(double value) {
    SetAsString(rtl::FloatToStr(value, rtl::FormatSettings().DecimalSeparator));
}

bool TStringField::AsBoolean() const {
    const std::string text = AsString();
    // Only the first character decides: "Yes" and "true" give true, while "1", "N" and an empty or
    // null value give false.
    return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

rtl::TDateTime TStringField::AsDateTime() const { return rtl::StrToDateTime(AsString()); }

void TStringField::SetAsDateTime(rtl::TDateTime value) { SetAsString(rtl::DateTimeToStr(value)); }

}  // namespace dataset
