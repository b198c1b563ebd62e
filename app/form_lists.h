#pragma once
// TFormLists: the quick-pick list editor, where the user corrects, adds and
// removes the entries of eleven of the quick-pick lists (the series list
// is not among them). Edits stay in the window until "Save..." writes the
// current list; changing lists or "Done" with unsaved edits asks whether to
// save them. A single instance, opened from the options dialog; it stays on
// top.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/options.h"
#include "platform/ui/screen_cursor.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace panelvault {

class TFormLists : public QWidget {
public:
    explicit TFormLists(TOptionsHost& host);
    ~TFormLists() override;

    QComboBox* ComboLists = nullptr;
    QListWidget* RegList = nullptr;
    QLabel* lblCount = nullptr;
    QPushButton* CmdAdd = nullptr;
    QPushButton* CmdDelete = nullptr;
    QPushButton* CmdSave = nullptr;
    QPushButton* CmdClose = nullptr;
    QPushButton* CmdHelp = nullptr;
    // The input box of "Add...": the text confirmed, nothing when cancelled.
    // A Qt input dialog unless replaced (tests answer it).
    std::function<std::optional<QString>(const QString& title, const QString& prompt)> AddDlg;

    void ApplyOptions();
    void FormActivate();
    void ComboListsChange(int index);
    void CmdAddClick();
    void CmdDeleteClick();
    void RegListShowingEditor() { changed_ = true; }
    void CmdSaveClick();
    void CmdCloseClick();
    void CmdHelpClick(bool down);

    // The key of the list shown and whether it holds unsaved edits.
    const QString& CurrentList() const { return currentList_; }
    bool Changed() const { return changed_; }
    // The entries shown, in their order.
    QStringList Entries() const;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ReadList();
    void UpdateCount();
    void AddEntry(const QString& text);

    TOptionsHost& host_;
    QString currentList_;
    bool changed_ = false;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

// The editor's program-wide single instance: opens it, or raises the open one.
TFormLists& ShowFormLists(TOptionsHost& host);
TFormLists* FormLists();

}  // namespace panelvault
