#pragma once
// The components as a program has them: the session list started before
// each test and finished after it, the default session's private directory
// in a fresh folder, and an encrypted table made straight through a cursor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/components/session_list.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/session/engine_startup.h"
#include "engine/support/text/field_types.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/rtl/exception.h"

namespace vantrel {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeSessionList();
        Default().SetPrivateDir(dir_.Dir());
    }
    void TearDown() override {
        FinalizeSessionList();
        EXPECT_FALSE(EngineStarted()) << "freeing the default session stops the engine";
    }

    static TVantrelSession& Default() { return *DefaultSessionComponent(); }

    // A database declared without owner, on the test's folder.
    dataset::TComponentPtr<TVantrelDatabase> Declare(const std::string& name, bool shared = false) {
        auto database = dataset::MakeComponent<TVantrelDatabase>();
        database->SetHandleShared(shared);
        database->SetDatabaseName(name);
        database->SetDirectory(dir_.Dir());
        return database;
    }

    testing_support::TempDir dir_;
};

// The message of the database error `action` raises; empty when none.
inline std::string DatabaseErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const rtl::EDatabaseError& e) {
        return e.Message();
    }
    return {};
}

// A one-field table; encrypted with a non-empty password.
inline void CreateTable(TDataDirectory* directory, const std::string& name, const std::string& password = {}) {
    TDataCursor cursor(directory);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    std::vector<TFieldDescriptor> fields{MakeField(1, "Title", eftString, 20)};
    TIndexDescriptor noPrimary{};
    TCreateTableParams params;
    params.Encrypted = !password.empty();
    params.Password = password;
    params.BlobBlockSize = 1024;
    params.FieldCount = 1;
    params.Fields = fields.data();
    params.Indexes = &noPrimary;
    params.AllowNoPrimaryIndex = true;
    cursor.CreateTable(params);
}

}  // namespace vantrel
