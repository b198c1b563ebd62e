#pragma once
// TVantrelQuery: a data set over the result of one SQL text. The text's
// `:name` markers become `?` markers and a parameter list (Params) whose
// values are bound before each run, by the offset at which the statement
// reports each marker; a data source (DataSource) may supply the values of
// unbound parameters from its fields and reopens the query as it scrolls.
// Opening prepares and runs the statement and shows its result cursor (the
// source table's own cursor for a live result, a result table otherwise);
// ExecSQL runs data changes and definitions without opening.
//
// Owns the statement while prepared (and through it the result cursor,
// which the data set shows but never frees), the SQL lists, the parameters
// and the parameter link. The statement stays prepared while any use flag
// is held: Prepare holds one of its own, an Open or ExecSQL without it
// unprepares when it ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_set/vantrel_data_set.h"
#include "engine/components/query/sql_markers.h"
#include "engine/components/query/vantrel_params.h"
#include "platform/dataset/data_set/data_link.h"
#include "platform/rtl/string_list.h"

namespace vantrel {

class TQueryStatement;
class TVantrelQuery;

using TQueryProgressEvent = std::function<void(TVantrelQuery& sender, std::int32_t currentRecord,
                                               std::int16_t percent, bool& abortQuery)>;
using TSaveProgressEvent = std::function<void(TVantrelQuery& sender, std::int32_t currentRecord, std::int16_t percent)>;
using TQueryScriptErrorEvent = std::function<void(TVantrelQuery& sender, const rtl::Exception& error, bool& abortScript)>;

// Follows the query's DataSource: a new master record (or the master
// opening or closing) runs the open query again with the new values.
class TVantrelQueryDataLink : public dataset::TDataLink {
public:
    explicit TVantrelQueryDataLink(TVantrelQuery& query) : query_(query) {}

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void RecordChanged(dataset::TField* field) override;

private:
    TVantrelQuery& query_;
};

class TVantrelQuery : public TVantrelDBDataSet {
public:
    explicit TVantrelQuery(dataset::TComponent* owner);
    ~TVantrelQuery() override;

    // --- properties
    std::string EngineVersion() const;
    void SetEngineVersion(const std::string&) {}
    dataset::TDataSource* DataSource() const { return dataLink_->DataSource(); }
    // Refuses a source whose chain of masters leads back to this query.
    void SetDataSource(dataset::TDataSource* source);
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool value) { paramCheck_ = value; }
    bool RequestLive() const { return requestLive_; }
    // Takes effect at the next prepare.
    void SetRequestLive(bool value) { requestLive_ = value; }
    std::int32_t MaxRowCount() const { return maxRowCount_; }
    // Also handed to a prepared statement, for its next execution.
    void SetMaxRowCount(std::int32_t value);
    // Editing the list in place runs QueryChanged for each change.
    rtl::TStringList& SQL() { return sql_; }
    // Closes and unprepares first when the text differs.
    void SetSQL(const rtl::TStringList& lines);
    rtl::TStringList& SQLScript() { return sqlScript_; }
    void SetSQLScript(const rtl::TStringList& lines);
    TVantrelParams& Params() { return *params_; }
    // Values copied by name.
    void SetParams(const TVantrelParams& values) { params_->AssignValues(values); }
    dataset::TParam& ParamByName(const std::string& name) { return params_->ParamByName(name); }
    void SetDatabaseName(const std::string& name) override;

    // The text the statement is prepared with (markers rewritten).
    const std::string& Text() const { return text_; }
    bool Prepared() const { return prepared_; }
    // Rows of the last result, or rows inserted, updated or deleted.
    std::int32_t RowsAffected() const { return rowCount_; }
    double ExecutionTime() const { return executionTime_; }
    // The statement while prepared.
    TQueryStatement* Statement() const { return statement_.get(); }

    // The binary "Data" block a form stored for the query, kept as read and
    // written back byte for byte; a new SQL text drops it.
    const std::vector<std::uint8_t>& FormData() const { return formData_; }
    void SetFormData(std::vector<std::uint8_t> data) { formData_ = std::move(data); }

    // --- operations
    // Prepares and keeps the statement (and the database) until UnPrepare;
    // a failed prepare keeps neither.
    void Prepare();
    void UnPrepare();
    // Runs the statement without showing a result; the query must be closed.
    void ExecSQL();
    // Copies the open result into the named table (a name without a path
    // is placed beside the result); a closed query has none and raises.
    void SaveToTable(const std::string& tableName);
    // Rewrites the `:name` markers of `text` to `?`; with a list, appends a
    // parameter of unknown type per marker.
    static std::string ParseSQL(dataset::TParams* params, const std::string& text,
                                std::vector<TSqlMarker>* markers = nullptr);

    dataset::TDataSource* GetDataSource() const override { return DataSource(); }
    void SetDBFlag(TDBFlag flag, bool value) override;
    void CloseForDatabase() override;

    TQueryProgressEvent OnQueryProgress;
    TSaveProgressEvent OnSaveProgress;
    TQueryScriptErrorEvent OnScriptError;  // stored; nothing raises it

protected:
    friend class TVantrelQueryDataLink;

    std::unique_ptr<TDataCursor> CreateCursor() override;
    // The statement owns the result cursor: it is taken back, not closed.
    void DestroyCursor() override;
    bool CursorIsQueryResult() const override { return true; }
    // A live result is the source table's cursor, which counts the table's
    // fields: only the result's columns become definitions.
    void InternalInitFieldDefs() override;
    // A canned result is a copy: only a live one takes changes.
    bool GetCanModify() override;
    // The data set's filters live on the statement's cursor, which stays
    // open after the data set closes: they go with the data set.
    void InternalClose() override;

    void QueryChanged();
    // Makes or frees the statement; the caller holds a use flag, so that the
    // database is open.
    void SetPrepared(bool value);
    void PrepareStatement(const std::string& text);
    void FreeStatement();
    TDataCursor* ExecuteStatement();
    void BindParams();
    void SetParamsFromDataSource();
    void RefreshParams();

private:
    // Prepares as needed, takes values from the master and runs; the result
    // cursor (or null) stays the statement's.
    TDataCursor* Run();
    // The named marker whose '?' stands at `offset`; null when none does.
    const TSqlMarker* MarkerAt(std::int32_t offset) const;
    // Refuses a named marker where the statement takes no value.
    void CheckMarkersTaken();

    static void QueryProgressCallback(void* context, std::int32_t current, std::int32_t percent, bool& abort);
    static void SaveProgressCallback(void* context, std::int32_t current, std::int32_t percent);

    std::unique_ptr<TQueryStatement> statement_;
    rtl::TStringList sql_;
    rtl::TStringList sqlScript_;
    bool prepared_ = false;
    std::unique_ptr<TVantrelParams> params_;
    std::string text_;
    // The markers of text_ when ParseSQL made it; without ParamCheck the
    // text goes as written and values bind by position.
    std::vector<TSqlMarker> markers_;
    bool markersKnown_ = false;
    std::unique_ptr<TVantrelQueryDataLink> dataLink_;
    bool requestLive_ = false;
    std::int32_t maxRowCount_ = -1;
    std::int32_t rowCount_ = 0;
    double executionTime_ = 0;
    std::vector<std::uint8_t> formData_;
    bool paramCheck_ = true;
};

}  // namespace vantrel
