/*
 * Edits an amount of money held in value_, switching the text between the money layout and a plain
 * number as the focus comes and goes. SetValue and a focus-out with a readable number set value_
 * and redraw it; a focus-in redraws it plainly. Value parses whatever text is shown.
 */
#include "platform/ui/currency_edit.h"

#include "platform/dataset/fields/float_field.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/number_text.h"

namespace ui {

TCurrencyEdit::TCurrencyEdit(QWidget* parent) : QLineEdit(parent) {
    Show();
}

double TCurrencyEdit::Parse(const QString& text) {
    const rtl::TFormatSettings& settings = rtl::FormatSettings();
    QString number = text;
    if (!settings.CurrencyString.empty()) number.remove(QString::fromStdString(settings.CurrencyString));
    number.remove('$');
    number.remove(' ');
    number.remove(QChar(settings.ThousandSeparator));
    bool negative = false;
    // Example: "(1,234.50)" with ',' as thousands separator loses the comma, then the brackets,
    // giving -1234.5; "12-" gives -12. The size check keeps a lone "-" from being taken as a sign;
    // it goes on to the conversion.
    if (number.size() >= 2 && number.startsWith('(') && number.endsWith(')')) {
        negative = true;
        number = number.mid(1, number.size() - 2);
    } else if (number.size() >= 2 && number.endsWith('-')) {
        negative = true;
        number.chop(1);
    }
    // Text made only of currency signs, blanks or separators, or "()", reads as zero rather than
    // failing.
    if (number.isEmpty()) return 0;
    const double value = rtl::StrToFloat(number.toStdString(), settings.DecimalSeparator);
    return negative ? -value : value;
}

double TCurrencyEdit::Value() const { return Parse(text()); }

void TCurrencyEdit::SetValue(double value) {
    value_ = value;
    // While focused the user is editing, so the value is shown plain, ready to be typed over.
    if (hasFocus())
        ShowPlain();
    else
        Show();
}

void TCurrencyEdit::Show() {
    setText(QString::fromStdString(dataset::FormatMoney(value_, rtl::FormatSettings())));
}

void TCurrencyEdit::ShowPlain() {
    setText(QString::fromStdString(rtl::FloatToStr(value_, rtl::FormatSettings().DecimalSeparator)));
}

std::optional<double> TCurrencyEdit::ParsedOrNone(const QString& text) {
    try {
        return Parse(text);
    } catch (const rtl::Exception&) {
        // Only rtl::Exception counts as no number; any other exception passes on.
        return std::nullopt;
    }
}

// Text that is no number is the user's to fix, for Value() to refuse: it
// stays as typed whichever way the focus goes.
void TCurrencyEdit::focusInEvent(QFocusEvent* event) {
    if (ParsedOrNone(text())) ShowPlain();
    QLineEdit::focusInEvent(event);
}

void TCurrencyEdit::focusOutEvent(QFocusEvent* event) {
    if (const std::optional<double> value = ParsedOrNone(text())) {
        value_ = *value;
        Show();
    }
    QLineEdit::focusOutEvent(event);
}

}  // namespace ui
