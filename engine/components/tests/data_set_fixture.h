#pragma once
// A data set over one table of the test's folder, opened through a
// temporary database named by the folder's path, and a table shaped like
// the collection's issues table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_set/field_type_mapping.h"
#include "engine/components/data_set/vantrel_data_set.h"
#include "session_fixture.h"

namespace vantrel {

// The table component's part that this test needs: a cursor on a named
// table and index.
class TTestTable : public TVantrelDBDataSet {
public:
    using TVantrelDBDataSet::TVantrelDBDataSet;
    ~TTestTable() override = default;

    std::string TableName;
    std::string IndexName;
    bool NoCursor = false;

    // Protected parts reached by the tests.
    dataset::TGetResult ReadCurrent(bool doCheck) { return GetRecord(TempBuffer(), dataset::gmCurrent, doCheck); }
    // As the table component changes its index: switch, then resynchronise.
    void UseIndex(const std::string& name) {
        SwitchIndex(name);
        Resync({});
    }
    void AddDefinition(const TFieldDescriptor& descriptor) {
        AddFieldDefFromDescriptor(descriptor, false, descriptor.FieldNumber);
    }
    std::int32_t ActiveRecordNumber() { return BufferRecordNumber(ActiveBuffer()); }

protected:
    std::unique_ptr<TDataCursor> CreateCursor() override {
        if (NoCursor) return nullptr;
        auto cursor = std::make_unique<TDataCursor>(Database()->EngineDirectory());
        cursor->SetTableName(TableName);
        cursor->SetPasswordCallback(Database()->Session(), &TVantrelSession::SessionPasswordCallback);
        cursor->Open();
        cursor->SwitchToIndex(IndexName);
        return cursor;
    }
};

class DataSetTest : public SessionTest {
protected:
    // Made from framework definitions, as the table component will.
    void CreateFromDefs(const std::string& name, const dataset::TFieldDefs& fields, const dataset::TIndexDefs& indexes,
                        bool primary) {
        auto database = Declare("maker");
        database->Open();
        std::vector<TFieldDescriptor> fieldDescs(static_cast<std::size_t>(fields.Count()));
        for (int i = 0; i < fields.Count(); ++i) {
            TFieldDescriptor& d = fieldDescs[static_cast<std::size_t>(i)];
            FillFieldDescriptor(d, fields[i].Name, fields[i].Size, fields[i].DataType);
            d.FieldNumber = static_cast<std::uint16_t>(i + 1);
            d.Required = fields[i].Required ? 1 : 0;
        }
        std::vector<TIndexDescriptor> indexDescs(static_cast<std::size_t>(indexes.Count() + 1));
        for (int i = 0; i < indexes.Count(); ++i) {
            const std::size_t slot = primary ? static_cast<std::size_t>(i) : static_cast<std::size_t>(i + 1);
            FillIndexDescriptor(indexDescs[slot], indexes[i].Name, indexes[i].Options, indexes[i].Fields, fields);
        }
        TDataCursor cursor(database->EngineDirectory());
        cursor.SetTableName(name);
        cursor.SetExclusive(true);
        TCreateTableParams params;
        params.UserMajorVersion = 1;
        params.BlobBlockSize = 512;
        params.FieldCount = fields.Count();
        params.Fields = fieldDescs.data();
        params.IndexCount = primary ? indexes.Count() - 1 : indexes.Count();
        params.Indexes = indexDescs.data();
        params.AllowNoPrimaryIndex = true;
        cursor.CreateTable(params);
    }

    // Id (auto-increment, primary), Title, Publisher, Number, Price (BCD,
    // 2 decimals), Released, Notes (memo), Cover (graphic); index ByTitle
    // (Title;Number, case-insensitive), ByPriceDown (Price, descending).
    void CreateIssues(const std::string& name = "issues") {
        dataset::TFieldDefs fields;
        fields.Add("Id", dataset::ftAutoInc);
        fields.Add("Title", dataset::ftString, 40, true);
        fields.Add("Publisher", dataset::ftString, 30);
        fields.Add("Number", dataset::ftInteger);
        fields.Add("Price", dataset::ftBCD, 2);
        fields.Add("Released", dataset::ftDate);
        fields.Add("Notes", dataset::ftMemo);
        fields.Add("Cover", dataset::ftGraphic);
        dataset::TIndexDefs indexes;
        indexes.Add("", "Id", dataset::ixPrimary | dataset::ixUnique);
        indexes.Add("ByTitle", "Title;Number", dataset::ixCaseInsensitive);
        indexes.Add("ByPriceDown", "Price", dataset::ixDescending);
        CreateFromDefs(name, fields, indexes, true);
    }

    dataset::TComponentPtr<TTestTable> Table(const std::string& name = "issues", const std::string& index = {}) {
        auto table = dataset::MakeComponent<TTestTable>();
        table->SetDatabaseName(dir_.Dir());
        table->TableName = name;
        table->IndexName = index;
        return table;
    }

    static void AddIssue(TTestTable& table, const std::string& title, int number, double price) {
        table.Append();
        table.FieldByName("Title").SetAsString(title);
        table.FieldByName("Number").SetAsInteger(number);
        table.FieldByName("Price").SetAsFloat(price);
        table.Post();
    }
};

}  // namespace vantrel
