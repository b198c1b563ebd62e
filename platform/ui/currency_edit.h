#pragma once
// TCurrencyEdit: an edit of an amount of money that is not bound to a
// field. It shows the amount in the format settings' money layout (as a
// currency field does) while it has no focus and the plain number while it
// is edited. Value() reads the text; text that is no number raises
// EConvertError, and such text stays as typed when the edit loses or
// takes the focus.
#include <QLineEdit>

#include <optional>

namespace ui {

class TCurrencyEdit : public QLineEdit {
public:
    explicit TCurrencyEdit(QWidget* parent = nullptr);

    double Value() const;
    void SetValue(double value);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The number in the text: the currency sign, blanks and thousands
    // separators are not part of it; brackets or a minus before or after it
    // make it negative, as the money layouts write it.
    static double Parse(const QString& text);
    // The same, or nothing for text that is no number.
    static std::optional<double> ParsedOrNone(const QString& text);
    void Show();
    // The plain number, as it is edited.
    void ShowPlain();

    double value_ = 0;
};

}  // namespace ui
