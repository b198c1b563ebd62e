#include "platform/ui/data_controls/db_memo.h"

#include "platform/dataset/fields/field.h"

namespace ui {

QString MemoTextFromField(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace("\r\n", "\n");
    return text;
}

std::string MemoTextToField(const QString& shown) {
    QString text = shown;
    text.replace("\r\n", "\n");
    text.replace('\n', "\r\n");
    return text.toStdString();
}

TDBMemo::TDBMemo(QWidget* parent) : TDBTextEdit(parent) {
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnUpdateData = [this] { Field()->SetAsString(MemoTextToField(toPlainText())); };
}

void TDBMemo::DataChange() {
    ShowText(Field() != nullptr ? MemoTextFromField(Field()->AsString()) : QString());
}

}  // namespace ui
