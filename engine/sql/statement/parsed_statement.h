#pragma once
// What the text of one SQL statement or sub-select says, as the parsers
// leave it: the statement kind, the clause flags, the parts of each clause,
// the expression trees of WHERE and HAVING and the table options. Held by
// its query's parts (TQueryParts), whose parser fills it; the prepare settles a few
// entries (DISTINCT dropped under GROUP BY, an all-aggregate list grouped,
// the language and sort of the first source table when none is named, the
// values INSERT ... SELECT copies) and hands the WHERE tree to the plan,
// which splits it. Owns its lists with their members and its trees
// (returned to the token pool).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statement/create_field.h"
#include "engine/sql/statement/create_index.h"
#include "engine/sql/statement/group_by_field.h"
#include "engine/sql/statement/order_by_field.h"
#include "engine/sql/statement/query_plan.h"
#include "engine/sql/statement/statement_kind.h"
#include "engine/sql/statement/update_field.h"
#include "engine/sql/statement/update_value.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

struct TParsedStatement {
    TStatementKind Kind = TStatementKind::None;

    // Clause flags.
    bool Distinct = false;
    bool HasAvg = false;
    bool HasExpressionColumns = false;
    bool HasJoin = false;  // more than one source table
    bool NoJoinOptimize = false;
    bool HasWhereOrOnConditions = false;
    bool HavingGiven = false;
    bool OrderByGiven = false;

    // Ordering and grouping.
    std::vector<std::unique_ptr<TOrderByField>> OrderBy;
    bool OrderByNoCase = false;
    bool Grouped = false;  // GROUP BY given, or an all-aggregate select list
    std::vector<std::unique_ptr<TGroupByField>> GroupBy;

    // Statement flags.
    bool HavingPresent = false;
    bool Memory = false;  // the target or INTO table is in the in-memory store
    bool InsertSelect = false;

    // Names.
    std::string TargetTableName;
    std::string IndexName;  // of DROP INDEX

    // Result (its table is the run's).
    bool WithLocks = false;

    // Lists (the source tables and result columns are the plan's).
    std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
    std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
    std::vector<std::unique_ptr<TCreateField>> CreateFields;
    std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;

    // Expression trees. The WHERE tree goes to the plan when it is split.
    TExpTokenPtr Where;  // every WHERE and ON condition, ANDed in the order met
    std::vector<TQueryPlan::TOnClause> OnClauses;
    TExpTokenPtr Having;

    // Table options.
    bool Encrypted = false;
    std::string Password;
    std::int16_t LanguageID = 0;
    std::int16_t SortID = 0;
    std::uint16_t BlobBlockSize = 512;
    std::string Description;
    std::uint16_t UserMajorVersion = 1;
    std::uint16_t UserMinorVersion = 0;
    std::int32_t LastAutoInc = -1;  // -1 keeps the table's counter
    bool NoAutoInc = false;
    bool NoBackup = false;
    std::int32_t CommitInterval = 0;

    // Which options the statement named.
    bool EncryptedGiven = false;
    bool LanguageGiven = false;
    bool SortGiven = false;
    bool BlobBlockSizeGiven = false;
    bool DescriptionGiven = false;
    bool UserMajorVersionGiven = false;
    bool UserMinorVersionGiven = false;
    bool CommitIntervalGiven = false;

    // Set on the SELECT of INSERT ... SELECT: its FROM list does not take
    // NOAUTOINC or COMMIT as a correlation name.
    bool InsertSelectSource = false;
};

}  // namespace vantrel
