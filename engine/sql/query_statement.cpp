#include "engine/sql/query_statement.h"

#include <utility>

#include "engine/support/core/engine_error.h"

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
    const std::int32_t end = parser_->TokenOffset() + (parser_->IsTokenKind(';') ? 1 : 0);
    consumed += end;
}

TDataQuery& TQueryStatement::AddQuery(std::unique_ptr<TDataQuery> query) {
    queries_.push_back(std::move(query));
    return *queries_.back();
}

TSubSelect* TQueryStatement::CreateSubSelect(TExpressionParser&) {
    TDataQuery& query = AddQuery(std::make_unique<TDataQuery>(this));
    query.RequestLive = true;
    query.Parse(true);
    return &query;
}

void TQueryStatement::CollectParameters(const TDataQuery& query) {
    switch (query.Kind) {
        case TStatementKind::Select:
            CollectMarkers(query.Where.get(), parameters_);
            CollectMarkers(query.Having.get(), parameters_);
            break;
        case TStatementKind::Insert:
        case TStatementKind::Update:
            for (const auto& value : query.UpdateValues) CollectMarkers(value->Expression.get(), parameters_);
            CollectMarkers(query.Where.get(), parameters_);
            break;
        case TStatementKind::Delete:
            CollectMarkers(query.Where.get(), parameters_);
            break;
        default:
            break;
    }
}

}  // namespace vantrel
