#pragma once
// A temporary collection made by CreateDataTables, with the issues table
// open on its title order, and helpers that add titles and issues.
// Scripted prompts answer every question; handler failures are recorded.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/tests/session_fixture.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "shared/schema/create_data_tables.h"

namespace panelvault {

class CollectionTest : public vantrel::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        CreateDataTables(dir_.Dir());
    }

    dataset::TComponentPtr<vantrel::TVantrelTable> OpenTable(const std::string& name, const std::string& index) {
        auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
        table->SetDatabaseName(dir_.Dir());
        table->SetTableName(name);
        table->SetIndexName(index);
        table->Open();
        return table;
    }

    // The collection's database as the windows name it ("ComicData"), on
    // the temporary collection.
    dataset::TComponentPtr<vantrel::TVantrelDatabase> ComicDatabase() const {
        auto database = dataset::MakeComponent<vantrel::TVantrelDatabase>();
        database->SetDatabaseName("ComicData");
        database->SetDirectory(dir_.Dir());
        return database;
    }

    // Appends a record and sets its fields from name/value text pairs.
    static void AddRecord(dataset::TDataSet& table,
                          std::initializer_list<std::pair<const char*, std::string>> values) {
        table.Append();
        for (const auto& [name, value] : values) table.FieldByName(name).SetAsString(value);
        table.Post();
    }

    std::vector<std::string> errors_;
    rtl::TScopedExceptionHandler handler_{[this](rtl::TObject*, std::exception_ptr error) {
        errors_.push_back(rtl::ExceptionMessage(error));
    }};
    ui::TScriptedPrompts prompts_;
    ui::TScopedPrompts promptsScope_{prompts_};
};

// The same with the collection's database "ComicData" declared on it, as
// the program's windows find it, and a query on that database.
class ComicDataTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        database_ = dataset::MakeComponent<vantrel::TVantrelDatabase>();
        database_->SetDatabaseName("ComicData");
        database_->SetDirectory(dir_.Dir());
        query_ = dataset::MakeComponent<vantrel::TVantrelQuery>();
        query_->SetDatabaseName("ComicData");
    }
    void TearDown() override {
        query_.reset();
        database_.reset();
        CollectionTest::TearDown();
    }

    // Each record of the open data set `data` from its first, as the texts
    // of `fields` joined by blanks.
    static std::vector<std::string> RowTexts(dataset::TDataSet& data, std::initializer_list<const char*> fields) {
        std::vector<std::string> rows;
        for (data.First(); !data.Eof(); data.Next()) {
            std::string row;
            for (const char* field : fields) row += (row.empty() ? "" : " ") + data.FieldByName(field).AsString();
            rows.push_back(row);
        }
        return rows;
    }

    dataset::TComponentPtr<vantrel::TVantrelDatabase> database_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> query_;
};

}  // namespace panelvault
