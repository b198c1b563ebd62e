#include "platform/ui/data_controls/db_rich_edit.h"

#include "platform/dataset/fields/field.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_controls/rtf_text.h"

namespace ui {

TDBRichEdit::TDBRichEdit(QWidget* parent) : TDBTextEdit(parent) {
    setAcceptRichText(false);
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnUpdateData = [this] { UpdateData(); };
}

void TDBRichEdit::DataChange() {
    QString value;
    fieldIsRtf_ = true;
    if (Field() != nullptr && !Field()->IsNull()) {
        const std::string stored = Field()->AsString();
        fieldIsRtf_ = IsRtf(stored);
        value = fieldIsRtf_ ? QString::fromStdString(RtfToText(stored)) : MemoTextFromField(stored);
    }
    ShowText(value);
}

void TDBRichEdit::UpdateData() {
    const QString text = toPlainText();
    if (text.isEmpty()) Field()->Clear();
    else Field()->SetAsString(fieldIsRtf_ ? TextToRtf(text.toStdString()) : MemoTextToField(text));
}

}  // namespace ui
