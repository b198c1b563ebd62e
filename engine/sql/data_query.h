#pragma once
// One SQL statement or sub-select, tying together what its text says (its
// TParsedStatement, filled by the parse), what the planner decided for it
// (its TQueryPlan: source tables, result columns, join edges, the split
// WHERE tree and the result's form) and the state of its executions (its
// TQueryRun: result table, filters, row enumeration, read locks, progress).
// The parsers, planners and executors are its members and fill or read those
// three; outside it they are read through Parsed, Plan and Run. Owned by its
// statement (TQueryStatement); owns all three. It closes the source tables
// before the run closes the result.
//
// Parsing (data_query_parse.cpp and the data_query_*.cpp files per statement
// kind) raises every syntax error as engine error 11949. Whatever a failed
// parse had built stays owned here and is released with the query.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/parsed_statement.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/query_run.h"
#include "engine/sql/result_field.h"
#include "engine/sql/source_table.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/expression/sub_select.h"

namespace vantrel {

class TDataCursor;
class TDataDirectory;
class TExpressionParser;
class TQueryStatement;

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
    // INSERT ... SELECT copies the stored bytes of the columns whose layout
    // the target shares with the sub-select's rows, in runs of the row,
    // instead of column by column (on unless a test compares the two).
    static void SetRowBytesCopied(bool copied);

    // Bound by the planner; until a result exists these report no column and
    // no record.
    std::int32_t ResultColumnCount() override;
    bool ResolveColumnToken(TExpToken* token) override;
    void SetResultFilter(TExpToken* condition) override;
    std::int32_t ResultRecordCount() override;

    // The statement it belongs to, and the options its statement sets: a
    // live result asked, the row limit (-1: none) and the routine asked for
    // the password of an encrypted table.
    TQueryStatement* Statement() const { return statement_; }
    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool value) { requestLive_ = value; }
    void SetMaxRowCount(std::int32_t value) { maxRowCount_ = value; }
    // Whether the next Prepare may plan a SELECT that reads rows from an
    // index's entries (TQueryPlan::IndexOnlySlot); on unless turned off, as
    // tests do to compare with the record reads.
    void SetIndexOnlyReads(bool value) { indexOnlyReads_ = value; }
    void SetPasswordCallback(void* context, TPasswordRoutine routine) {
        passwordContext_ = context;
        passwordRoutine_ = routine;
    }

    // What the text says, what the planner decided, and the state of the
    // executions: all three the query's own, read by its statement and the
    // data sets over it.
    const TParsedStatement& Parsed() const { return parsed_; }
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
    void FindIndexOnlyWalk();
    // This execution walks the plan's index: not under a row limit, which
    // keeps the rows that come first in physical order.
    bool WalksIndexOnly() const { return plan_.IndexOnlySlot >= 0 && maxRowCount_ < 0; }
    void PlaceIndexOnlyWalk();
    // The WHERE parts `column = constant` on the index's leading fields, in
    // key order, up to the first field without one; `bound` receives a
    // record holding their values.
    std::vector<const TExpToken*> EqualityPrefix(std::int32_t slot, std::vector<std::uint8_t>& bound) const;
    // The walked index gives the rows in the order ORDER BY asks for.
    bool WalkGivesOrder() const;
    // The ORDER BY leaves rows equal in its keys that may differ in a result
    // column: their order, the order the rows were read in, shows. They keep
    // the order of their records, so no index is walked.
    bool SortShowsReadOrder() const;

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

    TQueryStatement* const statement_;
    bool subSelect_ = false;
    bool requestLive_ = false;
    std::int32_t maxRowCount_ = -1;
    bool indexOnlyReads_ = true;
    void* passwordContext_ = nullptr;
    TPasswordRoutine passwordRoutine_ = nullptr;

    TParsedStatement parsed_;
    TQueryPlan plan_;
    TQueryRun run_{plan_};
};

}  // namespace vantrel
