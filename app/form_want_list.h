#pragma once
// TFormWantList: "Missing Issues", the want list of the main window's
// current title or of every title it lists, as text, with its report. The
// main window writes the mode (WantList\Type) and opens the window; the
// list is made once, on the window's first activation. A single instance,
// not modal.
#include <QWidget>

#include <string>
#include <vector>

#include "app/catalogue/want_list.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/dataset/component/component.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/screen_cursor.h"

class QPlainTextEdit;
class QPushButton;

namespace dataset {
class TDataSet;
}

namespace panelvault {

// What the window needs of the program: the settings and the main window's
// titles (books.dat with the publisher filter; the current one is the
// current title). The window runs its statements on the database
// "ComicData". Neither is owned; both outlive the window.
struct TWantListHost {
    settings::TRegIniFile& Settings;
    dataset::TDataSet& Titles;
};

class TFormWantList : public QWidget {
public:
    explicit TFormWantList(const TWantListHost& host);
    ~TFormWantList() override;

    QPlainTextEdit* MemoList = nullptr;
    QPushButton* CmdReport = nullptr;
    QPushButton* CmdClose = nullptr;
    QPushButton* CmdHelp = nullptr;

    void ApplyOptions();
    // Makes the list, on the first activation only.
    void FormActivate();
    void CmdReportClick();
    void CmdHelpClick(bool down);

    // The memo's lines, in order.
    std::vector<std::string> Lines() const;
    // The titles listed so far, in the order made (the report's rows).
    const std::vector<TWantEntry>& Entries() const { return entries_; }
    bool Generated() const { return generated_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void GenerateCurrent();
    void GenerateGlobal();
    // Adds one title's list: its lines, the warning on its final issue.
    void AddEntry(TWantEntry entry, TWantMode mode);

    TWantListHost host_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> QueryWant_;
    std::vector<TWantEntry> entries_;
    bool generated_ = false;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

TFormWantList& ShowFormWantList(const TWantListHost& host);
TFormWantList* FormWantList();

}  // namespace panelvault
