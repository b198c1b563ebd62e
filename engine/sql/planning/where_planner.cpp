// The WHERE conditions of a single-table query: normalised once at prepare,
// checked again at each execution (parameters are bound by then) and split
// into the parts an index serves, installed as cursor filters, and the rest,
// evaluated per row. Join edges are planned with the join planner.
#include <utility>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_preparer.h"

namespace vantrel {
namespace {

bool IsComparison(const TExpToken& node) {
    return node.Kind == ExpKind::Binary && node.Code >= ExpCode::Equal && node.Code <= ExpCode::LessEqual;
}

bool HasColumns(const TExpToken* root) {
    std::vector<const TExpToken*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Kind == ExpKind::Column) return true;
        for (const TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) pending.push_back(child);
    }
    return false;
}

std::uint8_t Mirrored(std::uint8_t code) {
    switch (code) {
        case ExpCode::Greater: return ExpCode::Less;
        case ExpCode::Less: return ExpCode::Greater;
        case ExpCode::GreaterEqual: return ExpCode::LessEqual;
        case ExpCode::LessEqual: return ExpCode::GreaterEqual;
        default: return code;
    }
}

// The ANDed parts of a tree, left to right.
void CollectParts(TExpToken* node, std::vector<TExpToken*>& parts) {
    if (node->Kind == ExpKind::Binary && node->Code == ExpCode::And) {
        CollectParts(node->Left, parts);
        CollectParts(node->Right, parts);
    } else {
        parts.push_back(node);
    }
}

TExpTokenPtr AndNode(TExpTokenPtr left, TExpTokenPtr right) {
    if (!left) return right;
    TExpTokenPtr both(NewExpToken());
    both->Kind = ExpKind::Binary;
    both->Code = ExpCode::And;
    both->Text = "AND";
    both->DataType = eftBoolean;
    both->SetDataSize(2);
    both->Left = left.release();
    both->Right = right.release();
    both->Left->Parent = both->Right->Parent = both.get();
    return both;
}

}  // namespace

void TDataQuery::AnalyzeWhere() {
    if (!Where) return;
    // A constant compared with a column is turned round, so that the column
    // stands left where the cursor's index search expects it.
    std::vector<TExpToken*> pending{Where.get()};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (IsComparison(*node) && node->Left && node->Right && !HasColumns(node->Left) && HasColumns(node->Right)) {
            std::swap(node->Left, node->Right);
            node->Code = Mirrored(node->Code);
        }
        const bool logical = (node->Kind == ExpKind::Binary && (node->Code == ExpCode::And || node->Code == ExpCode::Or)) ||
                             (node->Kind == ExpKind::Unary && node->Code == ExpCode::Not);
        if (logical) {
            if (node->Left) pending.push_back(node->Left);
            if (node->Right) pending.push_back(node->Right);
        }
    }
}

void TDataQuery::ResetFilters() {
    for (auto it = installedFilters_.rbegin(); it != installedFilters_.rend(); ++it) {
        const TInstalledFilter installed = *it;
        ReleaseQuietly([installed] { installed.Cursor->DropFilter(installed.Filter); });
    }
    installedFilters_.clear();
    WhereFilter = nullptr;
    // A live result's IN (SELECT ...) filter sits on the source cursor.
    if (LiveResult && ResultFilter && DrivingTable && DrivingTable->Cursor) {
        TFilter* filter = ResultFilter;
        ReleaseQuietly([this, filter] { DrivingTable->Cursor->DropFilter(filter); });
    }
    ResultFilter = nullptr;
    SingleTableResiduals.reset();
    HasSingleTableResiduals = false;
}

void TDataQuery::CheckConditions() {
    if (!HasWhereOrOnConditions || !Where) return;
    CheckTree(Where.get(), "WHERE or JOIN clause", false);
    if (Where->DataType != eftBoolean)
        RaiseEngineError(err::SqlError, {}, {}, {}, "WHERE or JOIN clause must be a boolean expression");
}

void TDataQuery::InstallWhereFilters(int mode) {
    if (!Where || !DrivingTable) return;
    std::vector<TExpToken*> parts;
    CollectParts(Where.get(), parts);
    TDataCursor& cursor = *DrivingTable->Cursor;
    for (TExpToken* part : parts) {
        TExpTokenPtr copy(PrepareExpression(part, {ReadSourceColumn, this}, LanguageForEvaluation(),
                                            SortForEvaluation(), false, false));
        bool install = LiveResult || SingleTableCount;
        if (!install) {
            const bool served = cursor.CanOptimizeFilter(0, copy.get(), false) != 0;
            if (served) {
                install = mode == 1;
            } else if (mode == 0) {
                SingleTableResiduals = AndNode(std::move(SingleTableResiduals), std::move(copy));
                HasSingleTableResiduals = true;
            }
        } else if (mode != 0) {
            install = false;  // installed once, in mode 0
        }
        if (!install || !copy) continue;
        TFilter* filter = nullptr;
        TFilterParams params;
        params.Expression = copy.get();
        params.OwnsExpression = true;
        cursor.AddFilter(params, filter);
        copy.release();  // the filter holds it now
        installedFilters_.push_back({&cursor, filter});
        if (!WhereFilter) WhereFilter = filter;
        cursor.ActivateFilter(filter);
    }
}

}  // namespace vantrel
