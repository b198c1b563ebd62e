#pragma once
// TDBRichEdit: the text of a formatted-memo field. The field holds an RTF
// document (rtf_text.h); the control shows and edits its text, and a
// changed text goes back as an RTF document. A field whose value is not RTF
// is shown and written as plain text, as it came.
#include <QTextEdit>

#include "platform/ui/data_controls/db_text_edit.h"

namespace ui {

class TDBRichEdit : public TDBTextEdit<QTextEdit> {
public:
    explicit TDBRichEdit(QWidget* parent = nullptr);

private:
    void DataChange();
    void UpdateData();

    bool fieldIsRtf_ = true;  // how the shown value was stored
};

}  // namespace ui
