#include "platform/ui/currency_edit.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/number_text.h"

namespace ui {

TCurrencyEdit::TCurrencyEdit(std::string displayFormat, QWidget* parent)
    : QLineEdit(parent), format_(std::move(displayFormat)) {
    Show();
}

double TCurrencyEdit::Parse(const QString& text) {
    const rtl::TFormatSettings& settings = rtl::FormatSettings();
    QString number = text;
    number.remove(QString::fromStdString(settings.CurrencyString));
    number.remove('$');
    number.remove(' ');
    number.remove(QChar(settings.ThousandSeparator));
    if (number.isEmpty()) return 0;
    return rtl::StrToFloat(number.toStdString(), settings.DecimalSeparator);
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
    setText(QString::fromStdString(rtl::FormatFloat(format_, value_, rtl::FormatSettings())));
}

void TCurrencyEdit::focusInEvent(QFocusEvent* event) {
    setText(QString::fromStdString(rtl::FloatToStr(value_, rtl::FormatSettings().DecimalSeparator)));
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
