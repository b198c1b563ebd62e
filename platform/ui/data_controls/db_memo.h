#pragma once
// TDBMemo: a multi-line edit of a memo (or string) field. The field keeps
// the Windows line breaks (CR LF) that the collection's memos have always
// held; the control shows plain line breaks. A character Windows-1252 cannot
// hold is refused when the value goes to the field, with the user's text
// kept in the control.
#include <QPlainTextEdit>

#include "platform/ui/data_controls/db_text_edit.h"

namespace ui {

class TDBMemo : public TDBTextEdit<QPlainTextEdit> {
public:
    explicit TDBMemo(QWidget* parent = nullptr);

private:
    void DataChange();
};

// Between the stored memo text (CR LF) and the control's (LF).
QString MemoTextFromField(const std::string& stored);
std::string MemoTextToField(const QString& shown);

}  // namespace ui
