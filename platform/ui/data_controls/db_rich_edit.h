#pragma once
// TDBRichEdit: the text of a formatted-memo field. The field holds an RTF
// document (rtf_text.h); the control shows and edits its text, and a
// changed text goes back as an RTF document. A field whose value is not RTF
// is shown and written as plain text, as it came.
#include <QTextEdit>

#include "platform/ui/data_controls/data_control.h"

namespace ui {

class TDBRichEdit : public QTextEdit, public TDataControl {
public:
    explicit TDBRichEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();
    void UpdateData();

    bool showing_ = false;
    bool fieldIsRtf_ = true;  // how the shown value was stored
};

}  // namespace ui
