#pragma once
// A temporary collection made by CreateDataTables, with the issues table
// open on its title order, and helpers that add titles and issues.
// Scripted prompts answer every question; handler failures are recorded.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace panelvault
