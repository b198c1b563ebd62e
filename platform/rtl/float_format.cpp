/*
 * Formats a double by a picture of up to three ';'-separated sections: positive, negative and
 * zero. FormatFloat splits the picture, then picks a section by the value's sign. FormatSection
 * scans that section once for the digit shape, rounds and prints the number, then wraps it in the
 * section's text before the first and after the last placeholder. An empty picture falls back to
 * FloatToStr.
 */
#include "platform/rtl/float_format.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/rtl/number_text.h"

namespace rtl {
namespace {

// Quoted text is kept whole, quotes included, so a ';' inside quotes does not split.
std::vector<std::string> Sections(const std::string& format) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (const char c : format) {
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

std::string FormatSection(const std::string& section, double value, bool withSign, const TFormatSettings& settings) {
    // The shape of the number: placeholders before and after the point.
    int minInt = 0, decimals = 0, minDecimals = 0;
    bool thousands = false, point = false, anyDigit = false;
    std::size_t first = std::string::npos, last = std::string::npos;
    char quote = 0;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (c == '0' || c == '#') {
            anyDigit = true;
            if (first == std::string::npos) first = i;
            last = i;
            if (point) {
                ++decimals;
                if (c == '0') minDecimals = decimals;
            } else if (c == '0') {
                ++minInt;
            }
        } else if (c == '.' && !point && first != std::string::npos) {
            point = true;
            last = i;
        } else if (c == '.' && !point) {
            point = true;
            first = last = i;
        } else if (c == ',' && !point) {
            // Anywhere before the point, even ahead of the digits ("$ ,0.00").
            thousands = true;
        }
    }
    // `commas`: whether unquoted commas (thousands marks) are text here.
    auto literal = [&](std::size_t from, std::size_t to, bool commas) {
        std::string out;
        char q = 0;
        for (std::size_t i = from; i < to && i < section.size(); ++i) {
            const char c = section[i];
            if (q != 0) {
                if (c == q) q = 0;
                else out += c;
            } else if (c == '\'' || c == '"') {
                q = c;
            } else if (c != ',' || commas) {
                out += c;
            }
        }
        return out;
    };
    // A section with neither placeholders nor a point prints as its text alone, commas kept,
    // whatever the value.
    if (!anyDigit && !point) return literal(0, section.size(), true);

    if (decimals > 30) decimals = 30;  // beyond a double's digits; keeps the text in its buffer
    char text[400];
    // Halves away from zero, which printf (binary halves to even) does not promise.
    const double scale = std::pow(10.0, decimals);
    // The sign is dropped here and added back below. For example, 2.5 with '0' gives round(2.5) =
    // 3.
    const double rounded = std::round(std::fabs(value) * scale) / scale;
    std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
    std::string digits = text;
    std::string intPart = digits.substr(0, digits.find('.'));
    std::string fracPart = decimals > 0 ? digits.substr(digits.find('.') + 1) : std::string();
    // Trailing zeros are trimmed only down to the last '0' placeholder: 1.5 prints 1.5 with
    // '0.0##' and 1.500 with '0.000'.
    while (static_cast<int>(fracPart.size()) > minDecimals && !fracPart.empty() && fracPart.back() == '0')
        fracPart.pop_back();
    // With no '0' before the point, a zero integer part vanishes: 0.5 with '#.##' prints .5.
    if (intPart == "0" && minInt == 0) intPart.clear();
    // Padded and grouped in one pass each: a long format costs its length.
    if (static_cast<int>(intPart.size()) < minInt) intPart.insert(0, static_cast<std::size_t>(minInt) - intPart.size(), '0');
    if (thousands && intPart.size() > 3) {
        std::string grouped;
        grouped.reserve(intPart.size() + intPart.size() / 3);
        for (std::size_t i = 0; i < intPart.size(); ++i) {
            // A separator goes before each digit that has a multiple of three digits to its right:
            // 1234567 gives 1,234,567.
            if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += settings.ThousandSeparator;
            grouped += intPart[i];
        }
        intPart = std::move(grouped);
    }
    std::string number = intPart;
    if (!fracPart.empty()) number += settings.DecimalSeparator + fracPart;
    // The minus goes only on the first section and only when the rounded value is nonzero, so
    // -0.004 with '0.00' prints 0.00.
    const bool negative = withSign && value < 0 && rounded != 0;
    return literal(0, first, false) + (negative ? "-" : "") + number + literal(last + 1, section.size(), true);
}

}  // namespace

std::string FormatFloat(const std::string& format, double value, const TFormatSettings& settings) {
    if (format.empty()) return FloatToStr(value, settings.DecimalSeparator);
    const std::vector<std::string> sections = Sections(format);
    auto pick = [&](std::size_t i) { return i < sections.size() && !sections[i].empty() ? sections[i] : sections[0]; };
    // Zero uses the third section, or the first if the third is empty. An empty second section
    // sends negatives to the first, which adds a minus.
    if (value == 0 && sections.size() >= 3) return FormatSection(pick(2), value, false, settings);
    if (value < 0 && sections.size() >= 2 && !sections[1].empty()) return FormatSection(sections[1], value, false, settings);
    return FormatSection(sections[0], value, true, settings);
}

}  // namespace rtl
