/*
 * Rebuilds the index's column names from its tokens, in the order written, replacing any earlier
 * list.
 */
#include "engine/sql/statement/create_index.h"

namespace vantrel {

void TCreateIndex::BuildColumnList() {
    ColumnNames.clear();
    for (const TExpTokenPtr& token : ColumnTokens) {
        // A parameter marker counts as a column token, not as quoted text.
        const bool quoted = token->Kind == ExpKind::Constant && !token->IsParameter;
        ColumnNames.push_back(quoted ? token->Text : token->ColumnName);
    }
}

}  // namespace vantrel
