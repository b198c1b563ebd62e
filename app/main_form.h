#pragma once
// TMainForm: the collection program's main window. For now a window with
// its caption that holds what start-up prepares for it (the database, the
// titles, issues and trades tables with the issues following the current
// title, the lookup query and the help hook); its controls come with the
// main window's own code.
#include <QMainWindow>

#include <memory>

#include "app/startup/help_hook.h"
#include "app/startup/startup_host.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"

namespace panelvault {

class TMainForm : public QMainWindow, public TStartupHost {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    vantrel::TVantrelDatabase& ComicData() override { return *ComicData_; }
    vantrel::TVantrelTable& TableBooks() override { return *TableBooks_; }
    vantrel::TVantrelTable& TableComics() override { return *TableComics_; }
    vantrel::TVantrelTable& TableTrades() override { return *TableTrades_; }
    vantrel::TVantrelQuery& QueryLookup() override { return *QueryLookup_; }

    void ApplyOptions() override {}
    void LockFields() override {}
    void QuickListRead(const TQuickList&, const QStringList&) override {}
    void ForgetQuickFillNames() override {}
    void SetHelpSystem(std::unique_ptr<THookHelpSystem> hook) override { help_ = std::move(hook); }
    void SetReportFolder(const QString& folder) override { reportFolder_ = folder; }
    void ShowMainWindow() override;

    THookHelpSystem* HelpSystem() const { return help_.get(); }
    const QString& ReportFolder() const { return reportFolder_; }

private:
    // The database goes last: the data sets on it close first.
    dataset::TComponentPtr<vantrel::TVantrelDatabase> ComicData_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableBooks_;
    dataset::TComponentPtr<dataset::TDataSource> DataBooks_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableComics_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableTrades_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> QueryLookup_;
    std::unique_ptr<THookHelpSystem> help_;
    QString reportFolder_;
};

}  // namespace panelvault
