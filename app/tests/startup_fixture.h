#pragma once
// One start of the program in a test: a fresh program directory, settings
// in memory, the components' session list, scripted prompts, a host that
// holds the data components as the main window does and records what the
// start hands it, and a splash that records its steps.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/quick_lists.h"
#include "app/startup/help_hook.h"
#include "app/startup/program_start.h"
#include "app/startup/startup_host.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace panelvault {

// A table component of its own on a directory, closed when it goes.
inline dataset::TComponentPtr<vantrel::TVantrelTable> Table(const std::string& directory, const std::string& name) {
    auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
    table->SetDatabaseName(directory);
    table->SetTableName(name);
    return table;
}

// Adds a record with the given texts and returns its id.
inline std::int32_t AddRecord(const std::string& directory, const std::string& tableName, const std::string& idField,
                              std::initializer_list<std::pair<const char*, const char*>> values) {
    auto table = Table(directory, tableName);
    table->Open();
    table->Append();
    for (const auto& [field, text] : values) table->FieldByName(field).SetAsString(text);
    table->Post();
    const std::int32_t id = table->FieldByName(idField).AsInteger();
    table->Close();
    return id;
}

class TRecordingSplash : public TStartupSplash {
public:
    void SetLabel(const QString& text) override { Labels << text; }
    void SetGauge(int percent) override { Gauges.push_back(percent); }
    QStringList Labels;
    std::vector<int> Gauges;
};

class TTestHost : public TStartupHost {
public:
    TTestHost()
        : database_(dataset::MakeComponent<vantrel::TVantrelDatabase>()),
          books_(dataset::MakeComponent<vantrel::TVantrelTable>()),
          dataBooks_(dataset::MakeComponent<dataset::TDataSource>()),
          comics_(dataset::MakeComponent<vantrel::TVantrelTable>()),
          trades_(dataset::MakeComponent<vantrel::TVantrelTable>()),
          query_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
        database_->SetDatabaseName("ComicData");
        for (vantrel::TVantrelTable* table : {books_.get(), comics_.get(), trades_.get()})
            table->SetDatabaseName("ComicData");
        books_->SetTableName("books.dat");
        books_->SetIndexName("Stats");
        dataBooks_->SetDataSet(books_.get());
        comics_->SetTableName("comic.dat");
        comics_->SetIndexName("BookIndex");
        comics_->SetMasterSource(dataBooks_.get());
        comics_->SetMasterFields("Books");
        trades_->SetTableName("trades.dat");
        query_->SetDatabaseName("ComicData");
    }
    ~TTestHost() override { CloseAll(); }

    void CloseAll() {
        query_->Close();
        comics_->Close();
        books_->Close();
        database_->Close();
    }

    vantrel::TVantrelDatabase& ComicData() override { return *database_; }
    vantrel::TVantrelTable& TableBooks() override { return *books_; }
    vantrel::TVantrelTable& TableComics() override { return *comics_; }
    vantrel::TVantrelTable& TableTrades() override { return *trades_; }
    vantrel::TVantrelQuery& QueryLookup() override { return *query_; }
    void ApplyOptions() override { Calls << "ApplyOptions"; }
    void LockFields() override { Calls << "LockFields"; }
    void QuickListRead(const TQuickList& list, const QStringList& entries) override {
        Calls << "QuickListRead " + list.Key;
        Lists.emplace_back(list.Key, entries);
    }
    void ForgetQuickFillNames() override { Calls << "ForgetQuickFillNames"; }
    void SetHelpSystem(std::unique_ptr<THookHelpSystem> hook) override { Help = std::move(hook); }
    void SetReportFolder(const QString& folder) override { ReportFolder = folder; }
    void ShowMainWindow() override { Calls << "ShowMainWindow"; }

    QStringList Calls;
    std::vector<std::pair<QString, QStringList>> Lists;
    std::unique_ptr<THookHelpSystem> Help;
    QString ReportFolder;

private:
    dataset::TComponentPtr<vantrel::TVantrelDatabase> database_;
    dataset::TComponentPtr<vantrel::TVantrelTable> books_;
    dataset::TComponentPtr<dataset::TDataSource> dataBooks_;
    dataset::TComponentPtr<vantrel::TVantrelTable> comics_;
    dataset::TComponentPtr<vantrel::TVantrelTable> trades_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> query_;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantrel::InitializeSessionList();
        std::filesystem::create_directories(paths_.ProgramDir());
        std::filesystem::create_directories(privateDir_.Path("private"));
        vantrel::DefaultSessionComponent()->SetPrivateDir(privateDir_.Path("private"));
        host_ = std::make_unique<TTestHost>();
    }
    void TearDown() override {
        host_.reset();
        vantrel::FinalizeSessionList();
    }

    // As if the program started again: the engine forgets the directories
    // and tables of the last start.
    void NewProcess() {
        host_.reset();
        vantrel::FinalizeSessionList();
        vantrel::InitializeSessionList();
        vantrel::DefaultSessionComponent()->SetPrivateDir(privateDir_.Path("private"));
        host_ = std::make_unique<TTestHost>();
    }

    TStartResult Start() {
        TStartupContext context{*host_, paths_, ini_, splash_};
        return FormCreate(context);
    }

    std::filesystem::path ProgramDir() const { return paths_.ProgramDir(); }
    std::filesystem::path DataDir() const { return paths_.DataDir(); }
    std::set<std::string> DataFiles() const {
        std::set<std::string> names;
        if (std::filesystem::exists(DataDir()))
            for (const auto& entry : std::filesystem::directory_iterator(DataDir()))
                // An open table keeps its (idle) journal beside it.
                if (entry.path().extension() != ".JNL") names.insert(entry.path().filename().string());
        return names;
    }

    testing_support::TempDir home_;
    testing_support::TempDir privateDir_;
    ui::AppPaths paths_{std::filesystem::path(home_.Path("program"))};
    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    ui::TScriptedPrompts prompts_;
    ui::TScopedPrompts installPrompts_{prompts_};
    TRecordingSplash splash_;
    std::unique_ptr<TTestHost> host_;
};

}  // namespace panelvault
