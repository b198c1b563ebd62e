// TVantrelQuery: the SQL text and its markers, preparing, binding and
// running the statement, the parameter link and saving a result.
#include "engine/components/query/vantrel_query.h"

#include <cstring>

#include "engine/components/data_set/field_type_mapping.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/text/field_types.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/rtl/database_error.h"

namespace vantrel {

using namespace dataset;

namespace {
// A string parameter goes to the statement as a string value, whose size
// the descriptor holds in one byte: no longer than the longest string field.
constexpr std::size_t kMaxStringParam = 250;
constexpr std::size_t kMaxParamNameLength = 30;

// Gives back an engine-heap block when it goes.
struct THeapBlock {
    std::uint8_t* Data = nullptr;
    explicit THeapBlock(std::int64_t size) : Data(static_cast<std::uint8_t*>(EngineGetMem(size))) {}
    ~THeapBlock() { EngineFreeMem(Data); }
    THeapBlock(const THeapBlock&) = delete;
    THeapBlock& operator=(const THeapBlock&) = delete;
};

// Enables the data set's controls again when it goes.
struct TControlsDisabled {
    TDataSet& DataSet;
    explicit TControlsDisabled(TDataSet& dataSet) : DataSet(dataSet) { DataSet.DisableControls(); }
    ~TControlsDisabled() { DataSet.EnableControls(); }
    TControlsDisabled(const TControlsDisabled&) = delete;
    TControlsDisabled& operator=(const TControlsDisabled&) = delete;
};
}  // namespace

// ---------------------------------------------------------------- parameter link

void TVantrelQueryDataLink::ActiveChanged() {
    if (query_.Active()) query_.RefreshParams();
}

void TVantrelQueryDataLink::CheckBrowseMode() {
    if (query_.Active()) query_.CheckBrowseMode();
}

void TVantrelQueryDataLink::RecordChanged(TField* field) {
    // A field edited on the master waits until its record is posted.
    if (field == nullptr && query_.Active()) query_.RefreshParams();
}

// ---------------------------------------------------------------- lifetime

TVantrelQuery::TVantrelQuery(TComponent* owner)
    : TVantrelDBDataSet(owner),
      params_(std::make_unique<TVantrelParams>()),
      dataLink_(std::make_unique<TVantrelQueryDataLink>(*this)) {
    sql_.OnChange = [this](rtl::TObject*) { QueryChanged(); };
}

TVantrelQuery::~TVantrelQuery() {
    Destroying();
    dataLink_->SetDataSource(nullptr);
    UnPrepare();
}

// ---------------------------------------------------------------- properties

std::string TVantrelQuery::EngineVersion() const { return kEngineVersion; }

void TVantrelQuery::SetDataSource(TDataSource* source) {
    // The source's own chain of masters must not lead back here.
    TDataSource* step = source;
    for (int steps = 0; step != nullptr && steps < 1000; ++steps) {
        if (step->DataSet() == this) rtl::DatabaseError("Circular datalinks are not allowed");
        step = step->DataSet() != nullptr ? step->DataSet()->GetDataSource() : nullptr;
    }
    dataLink_->SetDataSource(source);
}

void TVantrelQuery::SetMaxRowCount(std::int32_t value) {
    maxRowCount_ = value;
    if (statement_) statement_->SetMaxRowCount(value);
}

void TVantrelQuery::SetSQL(const rtl::TStringList& lines) {
    if (sql_.Text() == lines.Text()) return;
    Close();
    UnPrepare();
    sql_.Assign(lines);
}

void TVantrelQuery::SetSQLScript(const rtl::TStringList& lines) {
    if (sqlScript_.Text() != lines.Text()) sqlScript_.Assign(lines);
}

void TVantrelQuery::SetDatabaseName(const std::string& name) {
    if (name == DatabaseName()) return;
    CheckInactive();
    UnPrepare();
    TVantrelDBDataSet::SetDatabaseName(name);
}

std::string TVantrelQuery::ParseSQL(TParams* params, const std::string& text, std::vector<TSqlMarker>* markers) {
    std::vector<TSqlMarker> local;
    std::vector<TSqlMarker>& found = markers != nullptr ? *markers : local;
    std::string rewritten = RewriteSqlMarkers(text, found);
    if (params != nullptr)
        for (const TSqlMarker& marker : found) params->CreateParam(ftUnknown, marker.Name, ptUnknown);
    return rewritten;
}

void TVantrelQuery::QueryChanged() {
    const std::string text = sql_.Text();
    if (IsLoading()) {
        // The parameters come from the form's stream.
        text_ = ParseSQL(nullptr, text, &markers_);
        markersKnown_ = true;
    } else {
        Close();
        UnPrepare();
        formData_.clear();
        if (paramCheck_ || IsDesigning()) {
            TVantrelParams parsed;
            text_ = ParseSQL(&parsed, text, &markers_);
            markersKnown_ = true;
            try {
                parsed.AssignValues(*params_);
                params_->Assign(parsed);
            } catch (const rtl::Exception&) {
                // A list that cannot take the old values is dropped; the old
                // list stays, and the text is still the new one.
            }
        } else {
            text_ = text;
            markers_.clear();
            markersKnown_ = false;
        }
    }
    DataEvent(dePropertyChange, 0);
}

// ---------------------------------------------------------------- preparing

void TVantrelQuery::Prepare() {
    SetDBFlag(dbfPrepared, true);
    try {
        SetPrepared(true);
    } catch (...) {
        SetDBFlag(dbfPrepared, false);
        throw;
    }
}

void TVantrelQuery::UnPrepare() {
    SetPrepared(false);
    SetDBFlag(dbfPrepared, false);
}

void TVantrelQuery::SetPrepared(bool value) {
    if (Cursor() != nullptr) rtl::DatabaseError("Cannot perform this operation on an open dataset");
    if (value == prepared_) return;
    if (value) {
        if (text_.size() < 2) rtl::DatabaseError("No SQL statement available");
        PrepareStatement(text_);
    } else {
        FreeStatement();
    }
    prepared_ = value;
}

const TSqlMarker* TVantrelQuery::MarkerAt(std::int32_t offset) const {
    for (const TSqlMarker& marker : markers_)
        if (marker.Offset == offset) return &marker;
    return nullptr;
}

void TVantrelQuery::PrepareStatement(const std::string& text) {
    TEngineCall call(*this);
    auto statement = std::make_unique<TQueryStatement>(Database()->EngineDirectory());
    statement->SetRequestLive(requestLive_);
    statement->SetMaxRowCount(maxRowCount_);
    statement->SetPasswordCallback(Database()->Session(), &TVantrelSession::SessionPasswordCallback);
    std::int32_t consumed = 0;
    try {
        statement->Prepare(text, consumed);
    } catch (const EVantrelEngineError& e) {
        // A marker where the statement takes none is named, not counted.
        const TSqlMarker* marker = nullptr;
        if (markersKnown_ && statement->Parser().IsTokenKind('?'))
            marker = MarkerAt(statement->Parser().TokenOffset());
        if (marker == nullptr) throw;
        rtl::DatabaseErrorFmt("Parameter '%s' is not allowed here: %s", marker->Name, e.Message());
    }
    statement_ = std::move(statement);
    try {
        CheckMarkersTaken();
    } catch (...) {
        statement_.reset();
        throw;
    }
}

void TVantrelQuery::CheckMarkersTaken() {
    if (!markersKnown_) return;
    const std::vector<TExpToken*>& taken = statement_->Parameters();
    for (const TSqlMarker& marker : markers_) {
        bool found = false;
        for (const TExpToken* token : taken) found = found || token->TextOffset == marker.Offset;
        if (!found) rtl::DatabaseErrorFmt("Parameter '%s' is not allowed here", marker.Name);
    }
}

void TVantrelQuery::FreeStatement() {
    if (!statement_) return;
    TEngineCall call(*this);
    statement_.reset();
}

// ---------------------------------------------------------------- running

void TVantrelQuery::SetDBFlag(TDBFlag flag, bool value) {
    if (!value && DBFlag(flag)) {
        bool others = false;
        for (int f = dbfOpened; f <= dbfIndexList; ++f)
            others = others || (f != flag && DBFlag(static_cast<TDBFlag>(f)));
        if (!others) SetPrepared(false);
    }
    TVantrelDBDataSet::SetDBFlag(flag, value);
}

void TVantrelQuery::CloseForDatabase() {
    TVantrelDBDataSet::CloseForDatabase();
    // Closed now, and the database has let go of every use flag.
    SetPrepared(false);
}

TDataCursor* TVantrelQuery::Run() {
    if (sql_.Count() == 0) rtl::DatabaseError("No SQL statement available");
    SetPrepared(true);
    if (DataSource() != nullptr) SetParamsFromDataSource();
    return ExecuteStatement();
}

std::unique_ptr<TDataCursor> TVantrelQuery::CreateCursor() {
    // Not owned: DestroyCursor gives it back to the statement.
    return std::unique_ptr<TDataCursor>(Run());
}

void TVantrelQuery::DestroyCursor() { (void)TakeCursor().release(); }

void TVantrelQuery::InternalInitFieldDefs() {
    if (!statement_ || !statement_->MainQuery().Plan().LiveResult) {
        TVantrelDBDataSet::InternalInitFieldDefs();
        return;
    }
    TEngineCall call(*this);
    FieldDefs().Clear();
    const std::int32_t count = statement_->MainQuery().ResultColumnCount();
    for (std::int32_t fieldNo = 1; fieldNo <= count; ++fieldNo) {
        TFieldDescriptor descriptor;
        Cursor()->GetFieldDesc(fieldNo, descriptor);
        if (descriptor.Hidden == 0) AddFieldDefFromDescriptor(descriptor, descriptor.Required != 0, fieldNo);
    }
}

void TVantrelQuery::InternalClose() {
    if (Cursor() != nullptr) {
        TEngineCall call(*this);
        if (textFilter_ != nullptr) Cursor()->DropFilter(textFilter_);
        if (recordFilter_ != nullptr) Cursor()->DropFilter(recordFilter_);
    }
    TVantrelDBDataSet::InternalClose();
}

bool TVantrelQuery::GetCanModify() {
    return TVantrelDBDataSet::GetCanModify() && statement_ && statement_->MainQuery().Plan().LiveResult;
}

TDataCursor* TVantrelQuery::ExecuteStatement() {
    TEngineCall call(*this);
    const bool withParams = markersKnown_ ? !markers_.empty() || !statement_->Parameters().empty() : params_->Count() > 0;
    if (withParams) BindParams();
    // Without a handler nothing is reported: a SELECT then reads its tables
    // under read locks taken once.
    statement_->SetProgressCallback(this, OnQueryProgress ? &TVantrelQuery::QueryProgressCallback : nullptr);
    TDataCursor* cursor = nullptr;
    statement_->Execute(cursor);
    rowCount_ = statement_->GetRowCount();
    executionTime_ = statement_->GetExecutionTime();
    return cursor;
}

void TVantrelQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(dbfExecSQL, true);
    try {
        Run();  // a result, if any, is not shown
    } catch (...) {
        SetDBFlag(dbfExecSQL, false);
        throw;
    }
    SetDBFlag(dbfExecSQL, false);
}

void TVantrelQuery::BindParams() {
    // The parameter each of the statement's markers takes, in its order.
    std::vector<const TParam*> values;
    if (markersKnown_) {
        for (const TExpToken* token : statement_->Parameters()) {
            const TSqlMarker* marker = MarkerAt(token->TextOffset);
            if (marker == nullptr) rtl::DatabaseErrorFmt("No value for parameter '%s'", "?");
            values.push_back(&params_->ParamByName(marker->Name));
        }
    } else {
        for (int i = 0; i < params_->Count(); ++i) values.push_back(&params_->Items(i));
    }
    if (values.empty()) return;

    struct TEntry {
        TEngineTypePair Type;
        int Size;  // of the value after the presence byte
        bool ByReference;
    };
    std::vector<TEntry> entries;
    std::int64_t total = 0;
    for (const TParam* param : values) {
        const TEngineTypePair type = EngineFieldType(param->DataType());
        if (type.Type == 0) rtl::DatabaseErrorFmt("No value for parameter '%s'", param->Name());
        const int dataSize = ParamDataSize(*param);
        if (param->DataType() == ftString && static_cast<std::size_t>(dataSize) - 1 > kMaxStringParam)
            rtl::DatabaseErrorFmt("Parameter '%s' is longer than the longest string field (%d characters)",
                                  param->Name(), static_cast<int>(kMaxStringParam));
        // BLOB values go by reference: the entry holds their length and address.
        const bool byReference = type.Type == eftBlob;
        const int size = byReference ? static_cast<int>(sizeof(TBlobParameter)) : dataSize;
        entries.push_back({type, size, byReference});
        total += size + 1;
    }

    THeapBlock buffer(total);
    std::vector<TFieldDescriptor> descriptors(values.size());
    std::vector<std::string> blobs(values.size());  // alive until the statement has copied them
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TParam& param = *values[i];
        const TEntry& entry = entries[i];
        TFieldDescriptor& d = descriptors[i];
        std::memset(&d, 0, sizeof d);
        d.FieldNumber = static_cast<std::uint16_t>(i + 1);
        d.Name.Set(param.Name().substr(0, kMaxParamNameLength));
        d.FieldType = entry.Type.Type;
        d.PhysicalSize = static_cast<std::uint8_t>(entry.Size);
        if (entry.Type.Type == eftBCD) {
            d.Decimals = 4;
            d.DecimalsCopy = 4;
        }
        if (entry.ByReference) d.SubType = entry.Type.SubType;
        // The descriptor holds a 16-bit offset: past it an entry would be
        // read from another entry's bytes.
        if (offset > 0xFFFF) rtl::DatabaseError("Parameter values take more than 65535 bytes");
        d.Offset = static_cast<std::uint16_t>(offset);
        std::uint8_t* at = buffer.Data + offset;
        at[0] = param.IsNull() ? 0 : 1;
        if (entry.ByReference) {
            blobs[i] = ParamBytes(param);
            const TBlobParameter reference{static_cast<std::int32_t>(blobs[i].size()), blobs[i].data()};
            std::memcpy(at + 1, &reference, sizeof reference);
        } else {
            GetParamData(param, at + 1);
        }
        offset += entry.Size + 1;
    }
    CheckEngineResult(statement_->SetParamValues(static_cast<std::int32_t>(values.size()), descriptors.data(),
                                                 buffer.Data, static_cast<std::size_t>(total)));
}

// ---------------------------------------------------------------- master values

void TVantrelQuery::SetParamsFromDataSource() {
    TDataSet* master = dataLink_->DataSet();
    if (master == nullptr) return;
    master->FieldDefs().Update();
    for (int i = 0; i < params_->Count(); ++i) {
        TParam& param = (*params_)[i];
        if (param.Bound()) continue;
        const TField& field = master->FieldByName(param.Name());
        const std::string name = param.Name();
        param.AssignField(field);
        param.SetName(name);
        // Not bound: it follows the master on the next run too.
        param.SetBound(false);
    }
}

void TVantrelQuery::RefreshParams() {
    TControlsDisabled disabled(*this);
    TDataSet* master = dataLink_->DataSet();
    if (master == nullptr || !master->Active() || master->State() == dsSetKey) return;
    Close();
    Open();
}

// ---------------------------------------------------------------- saving and progress

void TVantrelQuery::SaveToTable(const std::string& tableName) {
    // Without an open result there is nothing to save: say so.
    CheckActive();
    TEngineCall call(*this);
    Cursor()->SetCopyProgressCallback(this, &TVantrelQuery::SaveProgressCallback);
    statement_->SaveToTable(tableName);
}

void TVantrelQuery::QueryProgressCallback(void* context, std::int32_t current, std::int32_t percent, bool& abort) {
    auto* query = static_cast<TVantrelQuery*>(context);
    if (query->OnQueryProgress) query->OnQueryProgress(*query, current, static_cast<std::int16_t>(percent), abort);
}

void TVantrelQuery::SaveProgressCallback(void* context, std::int32_t current, std::int32_t percent) {
    auto* query = static_cast<TVantrelQuery*>(context);
    if (query->OnSaveProgress) query->OnSaveProgress(*query, current, static_cast<std::int16_t>(percent));
}

}  // namespace vantrel
