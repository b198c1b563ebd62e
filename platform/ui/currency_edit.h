#pragma once
// TCurrencyEdit: an edit of an amount of money that is not bound to a
// field. It shows the amount through a display format ("$ ,0.00;-$ ,0.00")
// while it has no focus and the plain number while it is edited. Value()
// reads the text; text that is no number raises EConvertError.
#include <QLineEdit>

#include <string>

namespace ui {

class TCurrencyEdit : public QLineEdit {
public:
    explicit TCurrencyEdit(std::string displayFormat, QWidget* parent = nullptr);

    double Value() const;
    void SetValue(double value);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The number in the text: the display format's currency sign, blanks and
    // thousands separators are not part of it.
    static double Parse(const QString& text);
    void Show();

    std::string format_;
    double value_ = 0;
};

}  // namespace ui
