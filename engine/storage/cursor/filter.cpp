/*
 * Builds and tears down one filter: construction takes a fresh records bitmap, destruction frees
 * an owned expression and returns the bitmap, and evaluation is handed to the cursor.
 */
#include "engine/storage/cursor/filter.h"

#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/core/records_bitmap.h"
#include "engine/support/expression/exp_token.h"

namespace vantrel {

TFilter::TFilter(TDataCursor* cursor) : Cursor(cursor) { Result = NewRecordsBitmap(); }

TFilter::~TFilter() {
    ReleaseExpression();
    FreeRecordsBitmap(Result);
}

void TFilter::ReleaseExpression() {
    if (OwnsExpression) FreeExpression(Expression);
    Expression = nullptr;
}

void TFilter::Evaluate() { Cursor->EvaluateFilter(*this); }

}  // namespace vantrel
