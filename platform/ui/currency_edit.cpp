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
    if (number.size() >= 2 && number.startsWith('(') && number.endsWith(')')) {
        negative = true;
        number = number.mid(1, number.size() - 2);
    } else if (number.size() >= 2 && number.endsWith('-')) {
        negative = true;
        number.chop(1);
    }
    if (number.isEmpty()) return 0;
    const double value = rtl::StrToFloat(number.toStdString(), settings.DecimalSeparator);
    return negative ? -value : value;
}

double TCurrencyEdit::Value() const { return Parse(text()); }

void TCurrencyEdit::SetValue(double value) {
    value_ = value;
    if (hasFocus())
        setText(QString::fromStdString(rtl::FloatToStr(value_, rtl::FormatSettings().DecimalSeparator)));
    else
        Show();
}

void TCurrencyEdit::Show() {
    setText(QString::fromStdString(dataset::FormatMoney(value_, rtl::FormatSettings())));
}

void TCurrencyEdit::focusInEvent(QFocusEvent* event) {
    // Text that is no number is the user's to fix: it stays as typed.
    bool number = true;
    try {
        Parse(text());
    } catch (const rtl::Exception&) {
        number = false;
    }
    if (number) setText(QString::fromStdString(rtl::FloatToStr(value_, rtl::FormatSettings().DecimalSeparator)));
    QLineEdit::focusInEvent(event);
}

void TCurrencyEdit::focusOutEvent(QFocusEvent* event) {
    // Text that is no number stays as typed, for Value() to refuse.
    try {
        value_ = Parse(text());
        Show();
    } catch (const rtl::Exception&) {
    }
    QLineEdit::focusOutEvent(event);
}

}  // namespace ui
