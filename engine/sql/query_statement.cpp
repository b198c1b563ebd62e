#include "engine/sql/query_statement.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/path_utils.h"

namespace vantrel {
namespace {

// Parameter markers of a tree in text order. Most nodes hold their operands
// in Left then Right; the functions whose written arguments come in another
// order are listed.
void CollectMarkers(const TExpToken* root, std::vector<TExpToken*>& out) {
    std::vector<const TExpToken*> pending;  // the top is visited next
    if (root) pending.push_back(root);
    auto push = [&pending](std::initializer_list<const TExpToken*> inTextOrder) {
        for (auto it = std::rbegin(inTextOrder); it != std::rend(inTextOrder); ++it)
            if (*it) pending.push_back(*it);
    };
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        switch (node->Kind) {
            case ExpKind::Constant:
                if (node->IsParameter) out.push_back(const_cast<TExpToken*>(node));
                // A constant may be an item of a list chained through Right.
                if (node->Right) pending.push_back(node->Right);
                break;
            case ExpKind::Column:
            case ExpKind::SubSelect:
                if (node->Right) pending.push_back(node->Right);
                break;
            case ExpKind::Predicate:
                // The sub-select's own markers are collected with its query.
                if (node->Code == ExpCode::InSelect || node->Code == ExpCode::NotInSelect)
                    push({node->Left});
                else
                    push({node->Left, node->Right});
                break;
            case ExpKind::Function:
                switch (node->Code) {
                    case ExpCode::Replace:  // (search WITH replacement IN text)
                    case ExpCode::Pos:      // (part IN text)
                    case ExpCode::Occurs:
                    case ExpCode::TrimLeading:  // (LEADING char FROM text)
                    case ExpCode::TrimTrailing:
                    case ExpCode::TrimBoth:
                        push({node->Right, node->Left});
                        break;
                    case ExpCode::Upper:
                    case ExpCode::Lower:
                    case ExpCode::Abs:
                    case ExpCode::Sum:
                    case ExpCode::Count:
                    case ExpCode::Min:
                    case ExpCode::Max:
                    case ExpCode::Avg:
                        // Right links such a node, as an item, to the next one.
                        push({node->Left, node->Right});
                        break;
                    case ExpCode::Cast:
                        push({node->Left});  // the type is no operand
                        break;
                    default:
                        if (node->Code >= ExpCode::ExtractYear && node->Code <= ExpCode::ExtractSecond)
                            push({node->Left, node->Right});
                        else
                            push({node->Left, node->Right, node->Third});
                        break;
                }
                break;
            default:
                push({node->Left, node->Right, node->Third});
                break;
        }
    }
}

}  // namespace

TQueryStatement::TQueryStatement(TDataDirectory* directory)
    : directory_(directory), parser_(std::make_unique<TExpressionParser>(this)) {
    queries_.push_back(std::make_unique<TDataQuery>(this));
}

TQueryStatement::~TQueryStatement() {
    while (!queries_.empty()) queries_.pop_back();
    parameters_.clear();
    parser_.reset();
}

void TQueryStatement::Parse(const std::string& text, std::int32_t& consumed) {
    parser_->SetText(text);
    parser_->NextToken();
    parameters_.clear();
    MainQuery().Parse(false);
    for (const auto& query : queries_) CollectParameters(*query);
    // Bound in the order the markers stand in the text: a sub-select's
    // markers between those of the query around it.
    std::stable_sort(parameters_.begin(), parameters_.end(),
                     [](const TExpToken* a, const TExpToken* b) { return a->TextOffset < b->TextOffset; });
    const std::int32_t end = parser_->TokenOffset() + (parser_->IsTokenKind(';') ? 1 : 0);
    consumed += end;
}

void TQueryStatement::SetRequestLive(bool value) { MainQuery().SetRequestLive(value); }

void TQueryStatement::SetMaxRowCount(std::int32_t value) { MainQuery().SetMaxRowCount(value); }

void TQueryStatement::SetPasswordCallback(void* context, TDataQuery::TPasswordRoutine routine) {
    MainQuery().SetPasswordCallback(context, routine);
}

void TQueryStatement::SetProgressCallback(void* context, TDataQuery::TProgressRoutine routine) {
    MainQuery().Run().SetProgressCallback(context, routine);
}

void TQueryStatement::Prepare(const std::string& text, std::int32_t& consumed) {
    std::int32_t offset = 0;
    Parse(text, offset);
    for (auto it = queries_.rbegin(); it != queries_.rend(); ++it) {
        (*it)->SetIndexOnlyReads(indexOnlyReads_);
        (*it)->Prepare();
    }
    consumed += offset;
}

std::int32_t TQueryStatement::SetParamValues(std::int32_t count, const TFieldDescriptor* descriptors,
                                             const std::uint8_t* values, std::size_t valuesSize) {
    auto fail = [] { RaiseEngineError(err::SqlError, {}, {}, {}, "Internal parameter error"); };
    for (std::int32_t i = 0; i < count; ++i) {
        if (i >= static_cast<std::int32_t>(parameters_.size())) fail();
        const TFieldDescriptor& desc = descriptors[i];
        const std::size_t entry = desc.Offset;
        const bool blob = desc.FieldType == eftBlob;
        // An entry must lie inside the buffer the caller gave.
        const std::size_t valueSize = blob ? sizeof(TBlobParameter) : desc.PhysicalSize;
        if (!values || entry + 1 + valueSize > valuesSize) fail();
        const bool present = values[entry] != 0;
        TExpToken& marker = *parameters_[static_cast<std::size_t>(i)];
        marker.DataType = static_cast<TEngineFieldType>(desc.FieldType);
        marker.SubType = desc.SubType;
        if (blob) {
            TBlobParameter parameter{};
            std::memcpy(&parameter, values + entry + 1, sizeof parameter);
            if (parameter.Length < 0 || (parameter.Length > 0 && !parameter.Bytes)) fail();
            // One byte more keeps a text value terminated; the size first,
            // as a size of 0 lets the value's buffer go.
            marker.SetDataSize(parameter.Length);
            marker.SetCapacity(static_cast<std::int64_t>(parameter.Length) + 1);
            marker.Scale = 0;
            std::memset(marker.Value, 0, static_cast<std::size_t>(marker.Capacity));
            if (parameter.Length > 0) std::memcpy(marker.Value, parameter.Bytes, static_cast<std::size_t>(parameter.Length));
        } else {
            marker.SetDataSize(desc.PhysicalSize);
            marker.SetCapacity(std::max<std::int64_t>(desc.PhysicalSize, 8) + 1);
            marker.Scale = desc.Decimals;
            std::memset(marker.Value, 0, static_cast<std::size_t>(marker.Capacity));
            std::memcpy(marker.Value, values + entry + 1, desc.PhysicalSize);
        }
        marker.IsNull = present ? 0 : 1;
    }
    return 0;
}

void TQueryStatement::Execute(TDataCursor*& cursor) {
    cursor = nullptr;
    // A marker never bound has no value: it reads as NULL wherever it
    // stands, as a marker bound without a value does. Only now, not while
    // planning, which must not take a marker bound later for NULL.
    for (TExpToken* marker : parameters_)
        if (marker->DataType == eftNone) marker->IsNull = 1;
    for (std::size_t i = queries_.size(); i > 1; --i) queries_[i - 1]->Execute();
    cursor = MainQuery().Execute();
}

std::int32_t TQueryStatement::GetRowCount() { return queries_.empty() ? 0 : MainQuery().Run().RowCount(); }

double TQueryStatement::GetExecutionTime() { return queries_.empty() ? 0 : MainQuery().Run().ExecutionTime(); }

void TQueryStatement::SaveToTable(const std::string& tableName) {
    TDataQuery& query = MainQuery();
    TDataCursor* source = query.Result();
    if (!source) RaiseEngineError(err::SqlError, {}, {}, {}, "The statement has no result to save");
    // A live result is its table's cursor: the copy holds the rows and
    // columns it shows, not every record of the table.
    if (query.Plan().LiveResult) {
        source->CopyTable(tableName, false, TDataCursor::TCopyPlacement::BesideSource, TDataCursor::TCopyRows::Shown);
        return;
    }
    if (!query.Plan().ResultInMemory) {
        source->CopyTable(tableName, false);
        return;
    }
    // A result kept in memory stands for one in the private directory: the
    // copy goes where it would have gone from there.
    const bool qualified = tableName.find('/') != std::string::npos;
    const TDataSession* session = directory_ ? directory_->Session() : nullptr;
    const std::string name = qualified || !session ? tableName : AddTrailingBackslash(session->GetPrivateDir()) + tableName;
    source->CopyTable(name, false, TDataCursor::TCopyPlacement::OnDisk);
}

TDataQuery& TQueryStatement::AddQuery(std::unique_ptr<TDataQuery> query) {
    queries_.push_back(std::move(query));
    return *queries_.back();
}

TQueryParts& TQueryStatement::AddSubQuery() { return AddQuery(std::make_unique<TDataQuery>(this)); }

TSubSelect* TQueryStatement::CreateSubSelect(TExpressionParser&) {
    TDataQuery& query = AddQuery(std::make_unique<TDataQuery>(this));
    query.SetRequestLive(true);
    query.Parse(true);
    return &query;
}

void TQueryStatement::CollectParameters(const TDataQuery& query) {
    switch (query.Parsed().Kind) {
        case TStatementKind::Select:
            CollectMarkers(query.Parsed().Where.get(), parameters_);
            CollectMarkers(query.Parsed().Having.get(), parameters_);
            break;
        case TStatementKind::Insert:
        case TStatementKind::Update:
            for (const auto& value : query.Parsed().UpdateValues) CollectMarkers(value->Expression.get(), parameters_);
            CollectMarkers(query.Parsed().Where.get(), parameters_);
            break;
        case TStatementKind::Delete:
            CollectMarkers(query.Parsed().Where.get(), parameters_);
            break;
        default:
            break;
    }
}

}  // namespace vantrel
