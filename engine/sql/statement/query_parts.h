#pragma once
// One query as its parser, planners and executors see it: what its text
// says (TParsedStatement, filled by the parse), what the planner decided
// (TQueryPlan) and the state of its executions (TQueryRun), with the options
// its statement sets. The parser (parsing/), the planners (planning/) and
// the executors (execution/) each take a query's parts and fill or read
// them; TDataQuery, the statement's face, is made of them. Owns all three;
// closes the source tables before the run closes the result.
#include <cstdint>
#include <string>

#include "engine/sql/statement/parsed_statement.h"
#include "engine/sql/statement/query_plan.h"
#include "engine/sql/statement/query_run.h"
#include "engine/sql/statement/statement_scope.h"

namespace vantrel {

class TDataCursor;
class TDataSession;

// Raises the statement error (11949) of a planner or an executor.
[[noreturn]] void FailSql(const std::string& message);

class TQueryParts : public TQueryScope {
public:
    using TPasswordRoutine = bool (*)(void* context);
    using TProgressRoutine = TQueryRun::TProgressRoutine;

    explicit TQueryParts(TStatementScope* statement) : TQueryScope(statement) {}
    TQueryParts(const TQueryParts&) = delete;
    TQueryParts& operator=(const TQueryParts&) = delete;
    // Frees the source tables, closes the result, then frees the rest.
    virtual ~TQueryParts();

    // Back to the state before a parse (lists and trees stay until replaced).
    void Reset();

    // What the text says, what the planner decided, and the state of the
    // executions.
    TParsedStatement& Parsed() { return parsed_; }
    const TParsedStatement& Parsed() const { return parsed_; }
    TQueryPlan& Plan() { return plan_; }
    const TQueryPlan& Plan() const { return plan_; }
    TQueryRun& Run() { return run_; }
    const TQueryRun& Run() const { return run_; }

    // The options its statement sets: a live result asked, the row limit
    // (-1: none) and the routine asked for the password of an encrypted
    // table. Whether the next Prepare may plan a SELECT that reads rows from
    // an index's entries (TQueryPlan::IndexOnlySlot); on unless turned off,
    // as tests do to compare with the record reads. A sub-select's parse
    // ends without the end-of-statement check.
    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool value) { requestLive_ = value; }
    std::int32_t MaxRowCount() const { return maxRowCount_; }
    void SetMaxRowCount(std::int32_t value) { maxRowCount_ = value; }
    bool IndexOnlyReads() const { return indexOnlyReads_; }
    void SetIndexOnlyReads(bool value) { indexOnlyReads_ = value; }
    void SetPasswordCallback(void* context, TPasswordRoutine routine) {
        passwordContext_ = context;
        passwordRoutine_ = routine;
    }
    void* PasswordContext() const { return passwordContext_; }
    TPasswordRoutine PasswordRoutine() const { return passwordRoutine_; }
    bool IsSubSelect() const { return subSelect_; }
    void SetSubSelect(bool value) { subSelect_ = value; }

    // The result cursor: the driving table's own when live.
    TDataCursor* Result() const;
    // The first query of its statement.
    bool IsMainQuery() const;
    // The session of the statement's database, nullptr without one.
    TDataSession* Session() const;
    // The language and sort evaluations compare strings under: the
    // session's, else the statement's.
    std::uint16_t LanguageForEvaluation() const;
    std::uint16_t SortForEvaluation() const;

private:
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
