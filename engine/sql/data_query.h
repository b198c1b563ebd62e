#pragma once
// One SQL statement or sub-select as the parsers leave it: the statement
// kind and its options, the parts of each clause and the expression trees of
// WHERE and HAVING. The planner's decisions (with the source tables and
// result columns) are its plan (TQueryPlan), the executions' state with the
// result table its run (TQueryRun). Owned by its statement
// (TQueryStatement); owns its lists with their members, its expression trees
// (returned to the token pool), its plan and its run. It closes the source
// tables before the run closes the result.
//
// Parsing (data_query_parse.cpp and the data_query_*.cpp files per statement
// kind) raises every syntax error as engine error 11949. Whatever a failed
// parse had built stays owned here and is released with the query.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/create_field.h"
#include "engine/sql/create_index.h"
#include "engine/sql/group_by_field.h"
#include "engine/sql/order_by_field.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/query_run.h"
#include "engine/sql/result_field.h"
#include "engine/sql/source_table.h"
#include "engine/sql/statement_kind.h"
#include "engine/sql/update_field.h"
#include "engine/sql/update_value.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/expression/sub_select.h"

namespace vantrel {

class TDataCursor;
class TDataDirectory;
class TExpressionParser;
class TFilter;
class TQueryStatement;
class TStatementReadLocks;

class TDataQuery : public TEngineObject, public TSubSelect {
public:
    using TPasswordRoutine = bool (*)(void* context);
    using TProgressRoutine = TQueryRun::TProgressRoutine;

    explicit TDataQuery(TQueryStatement* statement);
    TDataQuery(const TDataQuery&) = delete;
    TDataQuery& operator=(const TDataQuery&) = delete;
    // Frees the source tables, closes the result, then frees the rest.
    ~TDataQuery() override;

    // Parses one statement from the parser's current token under the
    // session's language settings; `subSelect` skips the end-of-statement
    // check. Does nothing once the query has executed.
    void Parse(bool subSelect);
    // Back to the state before a parse (lists and trees stay until replaced).
    void Reset();

    // Planning (planning/select_planner.cpp): opens the source tables and
    // plans a SELECT (result columns, live or canned, the clause checks and
    // the result table). INSERT, UPDATE and DELETE are planned in
    // planning/change_planner.cpp; a definition statement only places its
    // table. Errors are engine errors; the statement is then spent.
    void Prepare();
    // Binding callbacks of the expression checker: a source column (WHERE,
    // ON, select list) and a result column (HAVING). False when not found.
    bool ResolveColumn(TExpToken* token);
    bool ResolveResultColumnToken(TExpToken* token);

    // Execution (execution/select_execution.cpp): runs the query and returns
    // its result cursor (nullptr for other than SELECT), which stays owned
    // by the run (or by the driving table when live). Sets RowCount and
    // ExecutionTime. INSERT, UPDATE and DELETE (execution/change_execution.cpp)
    // leave in RowCount the rows they changed; the definition statements
    // (execution/definition_execution.cpp) change one table.
    TDataCursor* Execute();
    // The result cursor: the driving table's own when live.
    TDataCursor* Result() const;

    // Checks the WHERE tree at prepare, so that a wrong column or sub-select
    // fails there, then hands it to the plan to split (planning/
    // where_planner.cpp): the plan's filters are checked again at each
    // execution with the parameters bound. A constant left of a comparison
    // that reads columns is first turned round as the split would turn it:
    // the checker takes NULL only on the right.
    void CheckWhereAtPrepare();
    void AnalyzeWhere();
    void CheckConditions();
    // Mode 1 installs the parts an index serves; mode 0 the rest, or keeps
    // them as residual conditions evaluated per row.
    void InstallWhereFilters(int mode);
    // Join planning (the plan's, planning/join_planner.cpp and
    // query_plan.cpp): at prepare ChainTables, AnalyzeWhere, OrderByPosition
    // and PruneJoinEdges; at each execution ChooseDrivingTable, which starts
    // again from the prepared edges.

    // Reads a column of a source table's current row into the node; the
    // column value routine of every evaluation over source rows.
    static void ReadSourceColumn(void* context, const void* record, TExpToken* node);
    // The language and sort evaluations compare strings under: the
    // session's, else the statement's.
    std::uint16_t LanguageForEvaluation() const;
    std::uint16_t SortForEvaluation() const;
    // Rows changed between two commits of INSERT ... SELECT, UPDATE and
    // DELETE in a transaction of their own without COMMIT INTERVAL: about
    // 256 KB of records, at most 8191.
    static std::int32_t DefaultCommitInterval(std::int32_t physicalRecordSize);

    // Bound by the planner; until a result exists these report no column and
    // no record.
    std::int32_t ResultColumnCount() override;
    bool ResolveColumnToken(TExpToken* token) override;
    void SetResultFilter(TExpToken* condition) override;
    std::int32_t ResultRecordCount() override;

    // 1. Identity and options.
    TQueryStatement* const Statement;
    bool SubSelect = false;
    TStatementKind Kind = TStatementKind::None;
    bool RequestLive = false;
    std::int32_t MaxRowCount = -1;  // -1: no limit
    void* PasswordContext = nullptr;
    TPasswordRoutine PasswordRoutine = nullptr;

    // 2. Clause flags.
    bool Distinct = false;
    bool HasAvg = false;
    bool HasExpressionColumns = false;
    bool HasJoin = false;  // more than one source table
    bool NoJoinOptimize = false;
    bool HasWhereOrOnConditions = false;
    bool HavingGiven = false;
    bool OrderByGiven = false;

    // 3. Ordering and grouping.
    std::vector<std::unique_ptr<TOrderByField>> OrderBy;
    bool OrderByNoCase = false;
    bool Grouped = false;  // GROUP BY given, or an all-aggregate select list
    std::vector<std::unique_ptr<TGroupByField>> GroupBy;

    // 4. Statement flags.
    bool HavingPresent = false;
    bool Memory = false;  // the target or INTO table is in the in-memory store
    bool InsertSelect = false;

    // 5. Names.
    std::string TargetTableName;
    std::string IndexName;  // of DROP INDEX

    // 6. Result (its table is the run's).
    bool WithLocks = false;

    // 7. Lists (the source tables and result columns are the plan's).
    std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
    std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
    std::vector<std::unique_ptr<TCreateField>> CreateFields;
    std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;

    // 8. Expression trees. The WHERE tree goes to the plan when it is split.
    TExpTokenPtr Where;  // every WHERE and ON condition, ANDed in the order met
    std::vector<TQueryPlan::TOnClause> OnClauses;
    TExpTokenPtr Having;

    // 10. Table options.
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

    // 11. Which options the statement named.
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

    // What the planner decided, and the state of the executions: both the
    // query's own, read by its statement and the data sets over it.
    const TQueryPlan& Plan() const { return plan_; }
    TQueryRun& Run() { return run_; }
    const TQueryRun& Run() const { return run_; }

private:
    // Planning steps.
    void PrepareSelect();
    void OpenSourceTables();
    void OpenSourceTable(TSourceTable& table);
    TSourceTable* FindSourceTable(const std::string& correlationName) const;
    void ResolveResultColumns();
    void ExpandAllColumns(std::size_t at, TResultField& star);
    void CheckResultExpressions();
    void NameResultColumns();
    bool CanReturnLiveResult() const;
    TResultField* FindResultField(const std::string& correlationName, const std::string& name,
                                  bool aggregates) const;
    void FindOrderByIndex();
    void SetLiveFieldDescriptors();
    void CheckOrderBy();
    void CheckGroupBy();
    void CheckDistinct();
    void OpenResultCursor(bool forSelect);
    void CreateResultTable();
    bool ResultMayStayInMemory() const;
    // Before the first filling (the result cursor is handed out after it and
    // stays valid): moves a result held in memory to the private directory
    // unless its rows are known to be few.
    void PlaceResultForRows();
    void MoveResultToDisk();
    void CheckTree(TExpToken* tree, const std::string& context, bool result);
    void BindHavingAggregates();

    // Execution steps.
    void ExecuteLive();
    void ExecuteCanned();
    void ExecuteSelect();
    void CopyResultRow(std::uint8_t* record);
    void EvaluateExpressionColumns(std::uint8_t* record);
    void SortResult();
    // Aggregates and grouping (execution/aggregate_execution.cpp).
    void ExecuteAggregateSelect();
    void CopyAggregateArgument(const TResultField& field, std::uint8_t* record);
    // A plain column argument read from its row without the evaluator;
    // false when the argument needs the evaluation.
    bool CopyColumnArgument(const TResultField& field, const TExpToken& argument, std::uint8_t* record);
    void GroupRecord(bool first, const std::uint8_t* record, std::uint8_t* group);
    void FinishAverages(std::uint8_t* group);
    bool HavingAccepts(const std::uint8_t* group);
    void SortGroups();
    void KeepFirstRecords(std::int32_t count);
    static void ReadResultColumn(void* context, const void* record, TExpToken* node);

    // A WHERE part of an inner-joined table, kept for its run's screen.
    void AddResidualScreen(TSourceTable& table, const TExpToken& part);

    // INSERT, UPDATE and DELETE (planning/change_planner.cpp,
    // execution/change_execution.cpp).
    void PrepareChange();
    void ResolveTargetColumns();
    void CheckUpdateValues(bool atPrepare);
    void FindChangeTargetReads();
    void ExecuteChange();
    void ExecuteInsert();
    void ExecuteChangeRows();
    void ExecuteInsertSelectRows(const std::function<void()>& afterRow, std::int32_t& ordinal, std::int32_t& total);
    void ExecuteUpdateDeleteRows(const std::function<void()>& afterRow, std::int32_t& ordinal, std::int32_t& total);
    void UpdateCurrentRow();
    void SetTargetColumn(const TUpdateField& field, const TUpdateValue& value, const TExpToken& result,
                         std::uint8_t* record, bool update);
    // Definition statements (execution/definition_execution.cpp).
    void PrepareDefinition();
    void ExecuteDefinition();
    void ExecuteCreateTable();
    void ExecuteCreateIndex();
    void ExecuteAlterTable();
    void ExecuteDropTable();
    void ExecuteDropIndex();

    TExpressionParser& Parser() const;
    [[noreturn]] void Fail(const std::string& message) const;
    // The message with the current token's text and a closing quote.
    [[noreturn]] void FailFound(const std::string& prefix) const;
    void Next() const;
    bool Keyword(const char* word) const;
    bool IsName() const;
    bool IsAliasWord() const;
    void ExpectKeyword(const char* word, const std::string& prefix) const;
    void ParseStatement();
    void EndOfStatement(const char* statementName) const;

    // Clause parsers shared by the statement kinds.
    void ParseSourceColumn(TResultField& field);
    TExpToken* ParseWhere(bool allowSubSelects);
    void ParseHaving();
    void ParseInsertColumn(TUpdateField& field);
    void ParseSetColumn(TUpdateField& field);
    void ParseValue(TUpdateValue& value);
    void ParseColumnDefinition(TCreateField& field, bool typeRequired);
    void ParseIndexColumn(TCreateIndex& index);
    void ParseIndexName();
    void ParseLanguage();
    void ParseEncrypted();

    // Integer options: a plain integer, optionally signed, within the range,
    // else an error naming the option and the value.
    struct TIntegerOption;
    std::int64_t ParseIntegerOption(const TIntegerOption& option);
    void ParseColumnPosition(TCreateField& field);
    void ParseBlobBlockSize();
    void ParseUserVersions();
    void ParseNextAutoInc();
    void ParseCommitInterval();

    // SELECT.
    void ParseSelect();
    TSourceTable& ParseTableReference(bool join, TJoinKind kind);
    void ParseJoin();
    template <class Item>
    void ParseColumnReference(Item& item, const char* expected);
    void ParseGroupByItem();
    void ParseOrderByItem();
    void CheckCorrelationName(const TSourceTable& table) const;

    // INSERT, UPDATE, DELETE.
    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();
    TSourceTable& ParseTargetTable(const char* firstMessage);
    void ParseChangeOptions(bool allowNoAutoInc);

    // Definitions.
    void ParseCreateTable();
    void ParseCreateIndex();
    void ParseAlterTable();
    void ParseDropTable();
    void ParseDropIndex();
    void ParseTargetName(const char* firstMessage);
    void ParseColumnOptions(TCreateField& field, bool alter);
    bool AtIndexClause() const;
    void ParseIndexOptions(TCreateIndex& index);
    void ParseIndexColumns(TCreateIndex& index);
    void ParseCompression(TCreateIndex& index);
    void ParseIndexClause(TCreateIndex& index);
    void ParseTableOptions(bool alter);

    TQueryPlan plan_;
    TQueryRun run_{*this, plan_};
};

}  // namespace vantrel
