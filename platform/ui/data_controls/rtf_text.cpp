#include "platform/ui/data_controls/rtf_text.h"

#include <QString>

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/rtl/ansi_text.h"

namespace ui {
namespace {

// Groups whose content is not text.
bool IsSkippedDestination(const std::string& word) {
    static const char* const kWords[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer",
                                         "headerl", "headerr", "footerl", "footerr", "listtable", "listoverridetable",
                                         "rsidtbl", "generator", "xmlnstbl", "themedata", "latentstyles", "object"};
    for (const char* skipped : kWords)
        if (word == skipped) return true;
    return false;
}

std::string Utf8Of(char32_t code) {
    const char32_t units[1] = {code};
    return QString::fromUcs4(units, 1).toStdString();
}

struct TGroup {
    bool skip = false;
    int unicodeSkip = 1;  // characters after \uN that stand in for it
};

}  // namespace

bool IsRtf(const std::string& text) { return text.rfind("{\\rtf", 0) == 0; }

std::string RtfToText(const std::string& rtf) {
    std::string out;
    std::vector<TGroup> groups{TGroup{}};
    int pendingSkip = 0;  // fallback characters of a \uN still to drop
    char16_t highSurrogate = 0;  // the first half of a character beyond 16 bits
    bool groupStart = false;
    const auto put = [&](const std::string& text) {
        if (groups.back().skip) return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        out += text;
    };
    for (std::size_t i = 0; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '{') {
            groups.push_back(groups.back());
            groupStart = true;
            ++i;
            continue;
        }
        if (c == '}') {
            if (groups.size() > 1) groups.pop_back();
            groupStart = false;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            std::size_t end = i + 1;
            // One UTF-8 character at a time, so that \uN fallbacks count right.
            while (end < rtf.size() && (static_cast<unsigned char>(rtf[end]) & 0xC0) == 0x80) ++end;
            put(rtf.substr(i, end - i));
            groupStart = false;
            i = end;
            continue;
        }
        // A control sequence.
        ++i;
        if (i >= rtf.size()) break;
        const char next = rtf[i];
        const bool atStart = groupStart;
        groupStart = false;
        if (next == '\\' || next == '{' || next == '}') {
            put(std::string(1, next));
            ++i;
        } else if (next == '\'') {
            unsigned value = 0;
            if (i + 1 < rtf.size() && std::sscanf(rtf.substr(i + 1, 2).c_str(), "%2x", &value) == 1) {
                put(rtl::AnsiToUtf8(std::string(1, static_cast<char>(value))));
            }
            i += 3;
        } else if (next == '*') {
            groups.back().skip = true;
            ++i;
        } else if (next == '~') {
            put("\u00A0");
            ++i;
        } else if (next == '_') {
            put("-");
            ++i;
        } else if (next == '\r' || next == '\n') {
            put("\n");
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(next))) {
            std::size_t end = i;
            while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end]))) ++end;
            const std::string word = rtf.substr(i, end - i);
            std::size_t numberStart = end;
            if (end < rtf.size() && rtf[end] == '-') ++end;
            while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[end]))) ++end;
            const bool hasNumber = end > numberStart && !(end == numberStart + 1 && rtf[numberStart] == '-');
            const long number = hasNumber ? std::strtol(rtf.substr(numberStart, end - numberStart).c_str(), nullptr, 10) : 0;
            if (end < rtf.size() && rtf[end] == ' ') ++end;
            i = end;
            if (atStart && IsSkippedDestination(word)) groups.back().skip = true;
            else if (word == "par" || word == "line") put("\n");
            else if (word == "tab") put("\t");
            else if (word == "uc") groups.back().unicodeSkip = static_cast<int>(number);
            else if (word == "u" && hasNumber) {
                const auto unit = static_cast<char16_t>(number < 0 ? number + 65536 : number);
                if (QChar::isHighSurrogate(unit)) {
                    highSurrogate = unit;
                } else if (QChar::isLowSurrogate(unit) && highSurrogate != 0) {
                    put(Utf8Of(QChar::surrogateToUcs4(highSurrogate, unit)));
                    highSurrogate = 0;
                } else {
                    put(Utf8Of(unit));
                }
                if (!groups.back().skip) pendingSkip = groups.back().unicodeSkip;
            } else if (word == "emdash") put("\u2014");
            else if (word == "endash") put("\u2013");
            else if (word == "bullet") put("\u2022");
            else if (word == "lquote") put("\u2018");
            else if (word == "rquote") put("\u2019");
            else if (word == "ldblquote") put("\u201C");
            else if (word == "rdblquote") put("\u201D");
        } else {
            ++i;  // a control symbol without text
        }
    }
    // The editor ends every document with a paragraph mark of its own.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string TextToRtf(const std::string& utf8) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}}\\uc1\\pard\\f0\\fs16 ";
    const QString text = QString::fromStdString(utf8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t unit = ch.unicode();
        if (unit == '\n') rtf += "\\par\n";
        else if (unit == '\r') continue;
        else if (unit == '\t') rtf += "\\tab ";
        else if (unit == '\\' || unit == '{' || unit == '}') rtf += std::string("\\") + static_cast<char>(unit);
        else if (unit < 0x80) rtf += static_cast<char>(unit);
        else {
            std::string ansi;
            char32_t bad = 0;
            if (!ch.isSurrogate() && rtl::TryUtf8ToAnsi(QString(ch).toStdString(), ansi, bad)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(ansi[0]));
                rtf += hex;
            } else {
                // Signed 16-bit units, each with a '?' for readers without Unicode.
                rtf += "\\u" + std::to_string(static_cast<std::int16_t>(unit)) + "?";
            }
        }
    }
    rtf += "\\par\n}";
    return rtf;
}

}  // namespace ui
