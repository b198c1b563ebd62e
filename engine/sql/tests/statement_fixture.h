#pragma once
// A session on a fresh database directory for tests that run statements and
// look at the tables they change.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/tests/library_fixture.h"
#include "value_text.h"

namespace vantrel {

class StatementTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ::mkdir(PrivateDir().c_str(), 0700);
        session_ = std::make_unique<TDataSession>();
        session_->SetPrivateDir(PrivateDir());
        directory_ = session_->OpenDirectory("db", dir_.Dir());
    }
    void TearDown() override {
        session_.reset();
        LibraryTest::TearDown();
    }

    std::string PrivateDir() const { return dir_.Dir() + "private/"; }

    // Creates a table through the cursor; `primary` lists field numbers.
    void MakeTable(const std::string& name, std::vector<TFieldDescriptor> fields, std::vector<std::int16_t> primary = {}) {
        TDataCursor cursor(directory_);
        cursor.SetTableName(name);
        cursor.SetExclusive(true);
        TIndexDescriptor index{};
        for (std::size_t i = 0; i < primary.size(); ++i) index.FieldNumbers[i] = primary[i];
        index.FieldCount = static_cast<std::uint8_t>(primary.size());
        cursor.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                            .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                            .Indexes = &index, .AllowNoPrimaryIndex = true});
    }

    // Runs a statement and gives its row count; `bind` binds parameters
    // after the prepare.
    std::int32_t Run(const std::string& text, const std::function<void(TQueryStatement&)>& bind = {}) {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        if (bind) bind(statement);
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        EXPECT_EQ(cursor, nullptr) << text;
        return statement.GetRowCount();
    }

    // Prepares and runs a SELECT asking for a live result or not, and gives
    // its result cursor (the statement's); the plan must give the form asked.
    static TDataCursor* Execute(TQueryStatement& statement, const std::string& text, bool live) {
        statement.SetRequestLive(live);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        EXPECT_EQ(statement.MainQuery().Plan().LiveResult, live) << text;
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        return cursor;
    }

    // The text of the engine error a statement raises, "" for none.
    std::string ErrorOf(const std::string& text) {
        try {
            Run(text);
        } catch (const EVantrelEngineError& e) {
            return std::to_string(e.GetError(0).ErrorCode) + ": " + e.GetError(0).Message;
        }
        return "";
    }

    // Rows of a table in physical order, "|" between columns, "-" for NULL.
    std::vector<std::string> Rows(const std::string& table) {
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.SetPhysicalOrder(true);
        cursor.Open();
        std::vector<std::string> rows;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
        cursor.First();
        while (cursor.Next(record.data()) == 0) rows.push_back(RowText(cursor, record.data()));
        cursor.Close(false);
        return rows;
    }

    // Each record's bytes in physical order, header included; of a BLOB
    // only the presence byte, its reference naming blocks of the table's
    // own BLOB file (its text is compared through Rows).
    std::vector<std::vector<std::uint8_t>> StoredRecords(const std::string& table) {
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.SetPhysicalOrder(true);
        cursor.Open();
        std::vector<std::vector<std::uint8_t>> all;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
        cursor.First();
        while (cursor.Next(record.data()) == 0) {
            for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
                TFieldDescriptor d{};
                cursor.GetTableFieldDesc(i, d);
                if (d.FieldType == eftBlob) std::memset(record.data() + d.Offset + 1, 0, d.PhysicalSize);
            }
            all.push_back(record);
        }
        cursor.Close(false);
        return all;
    }

    static std::string RowText(TDataCursor& cursor, std::uint8_t* record) {
        std::string row;
        for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
            TFieldDescriptor d{};
            cursor.GetTableFieldDesc(i, d);
            if (i > 1) row += "|";
            if (d.FieldType == eftBlob) {
                row += BlobText(cursor, i, record);
                continue;
            }
            std::vector<char> value(300, 0);
            bool isNull = false;
            cursor.GetTableFieldValue(i, record, value.data(), isNull);
            row += isNull ? std::string("-") : ValueText(d, value.data()).value_or("?");
        }
        return row;
    }

    static std::string BlobText(TDataCursor& cursor, std::int32_t field, const std::uint8_t* record) {
        std::vector<std::uint8_t> copy(record, record + cursor.RecordSize());
        TFieldDescriptor d{};
        cursor.GetTableFieldDesc(field, d);
        if (copy[d.Offset] == 0) return "-";
        std::int32_t size = 0;
        EXPECT_EQ(cursor.OpenBlob(field, copy.data(), 1, true, true), 0);
        EXPECT_EQ(cursor.GetBlobSize(field, copy.data(), size, true), 0);
        std::string text(static_cast<std::size_t>(size), '\0');
        std::int32_t read = 0;
        if (size > 0) {
            EXPECT_EQ(cursor.ReadBlob(field, copy.data(), 0, text.data(), size, read, true), 0);
        }
        cursor.FreeBlob(field, copy.data(), true);
        return text;
    }

    // Field names and types of a table, and its primary index's fields.
    std::string Structure(const std::string& table) {
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.Open();
        std::string out;
        for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
            TFieldDescriptor d{};
            cursor.GetTableFieldDesc(i, d);
            out += d.Name.Get() + ":" + std::to_string(d.FieldType) + "/" + std::to_string(d.Size) +
                   (d.Required ? "!" : "") + " ";
        }
        for (std::int32_t slot = 0; slot <= cursor.GetIndexCount(); ++slot) {
            if (slot == 0 && cursor.HasNoPrimaryIndex()) continue;
            TIndexDescriptor index{};
            cursor.GetIndexDesc(slot, index);
            out += "[" + (slot == 0 ? std::string("primary") : index.Name.Get());
            for (std::int32_t k = 0; k < index.FieldCount; ++k) out += " " + std::to_string(index.FieldNumbers[k]);
            out += "]";
        }
        cursor.Close(false);
        return out;
    }

    // The names of the files in a directory, sorted.
    static std::vector<std::string> Files(const std::string& path) {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != ".." && name != "private") names.push_back(name);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TDataSession> session_;
    TDataDirectory* directory_ = nullptr;
};

}  // namespace vantrel
