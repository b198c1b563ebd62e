#include "app/catalogue/missing_covers.h"

#include "app/catalogue/statement.h"
#include "engine/components/query/vantrel_query.h"

namespace panelvault {

void OpenMissingCovers(vantrel::TVantrelQuery& query, const std::function<void(int percent)>& progress) {
    TQueryProgressScope progressScope(query, progress);
    OpenStatement(query, kMissingCoversSql, {});
}

}  // namespace panelvault
