#include "engine/sql/planning/tree_check.h"

#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/text/language_settings.h"

namespace vantrel {
namespace {

bool BindSourceColumn(void* context, TExpToken* node) {
    return static_cast<const TQueryPlan*>(context)->ResolveColumn(node);
}

bool BindResultColumn(void* context, TExpToken* node) {
    return static_cast<const TQueryPlan*>(context)->ResolveResultColumn(node);
}

}  // namespace

TBindColumn SourceColumnBinding(const TQueryPlan& plan) {
    return {BindSourceColumn, const_cast<TQueryPlan*>(&plan)};
}

void CheckTree(const TQueryParts& query, TExpToken* tree, const std::string& context, bool result) {
    const TDataSession* session = query.Session();
    const TLanguageSettingsSwitch use(session ? session->LanguageID : 0, session ? session->SortID : 0);
    auto* plan = const_cast<TQueryPlan*>(&query.Plan());
    CheckExpression(err::SqlError, {}, context, tree, nullptr,
                    result ? TBindColumn{BindResultColumn, plan} : SourceColumnBinding(*plan), true);
}

}  // namespace vantrel
