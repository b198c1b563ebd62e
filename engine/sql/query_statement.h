#pragma once
// One SQL text run against a database: the parser over the text, the main
// query and every sub-select met while parsing it (IN (SELECT ...) operands
// and the SELECT of INSERT ... SELECT), and the parameter markers of all of
// them in binding order. Owns the parser and the queries; the directory and
// the parameter tokens (which belong to the queries' trees) are not owned.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/statement/statement_scope.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/expression/sub_select.h"

namespace vantrel {

class TDataCursor;
class TDataDirectory;
struct TFieldDescriptor;

// The value of a BLOB parameter in the value buffer, after its presence
// byte: the length and where the bytes are (read during SetParamValues only).
#pragma pack(push, 1)
struct TBlobParameter {
    std::int32_t Length;
    const void* Bytes;
};
#pragma pack(pop)

class TQueryStatement : public TEngineObject, public TSubSelectOwner, public TStatementScope {
public:
    explicit TQueryStatement(TDataDirectory* directory);
    TQueryStatement(const TQueryStatement&) = delete;
    TQueryStatement& operator=(const TQueryStatement&) = delete;
    // Frees the queries last to first, then the parser.
    ~TQueryStatement() override;

    // The parsing half of preparing: hands the text to the parser, parses
    // the main query (and its sub-selects), collects the parameter markers
    // and adds to `consumed` the offset just after the statement (after its
    // ";" when it has one). Errors propagate; the statement is then spent.
    void Parse(const std::string& text, std::int32_t& consumed);

    // Options of the main query; sub-selects keep none of them.
    void SetRequestLive(bool value);
    void SetMaxRowCount(std::int32_t value);  // -1: no limit
    void SetPasswordCallback(void* context, TDataQuery::TPasswordRoutine routine);
    void SetProgressCallback(void* context, TDataQuery::TProgressRoutine routine);

    // Parses, then plans every query from the last to the first, so that a
    // sub-select has its result before the query using it is checked.
    void Prepare(const std::string& text, std::int32_t& consumed);
    // Binds `count` values in marker order from the value buffer of
    // `valuesSize` bytes: each entry (at the descriptor's Offset) is a
    // presence byte and the value in its stored form, or a TBlobParameter
    // for a BLOB. A surplus value or an entry outside the buffer raises
    // 11949 "Internal parameter error"; markers beyond `count` keep their
    // values. Returns 0.
    std::int32_t SetParamValues(std::int32_t count, const TFieldDescriptor* descriptors, const std::uint8_t* values,
                                std::size_t valuesSize);
    // Runs the sub-selects last to first, then the main query; `cursor`
    // receives a SELECT's result (owned by the statement), else nullptr.
    void Execute(TDataCursor*& cursor);
    // Rows of a SELECT's result, or rows inserted, updated or deleted by the
    // last execution (rows changed for ALTER TABLE). After a failed INSERT
    // ... SELECT, UPDATE or DELETE: in a transaction of its own the rows of
    // its last interval commit, in the caller's the rows changed so far.
    std::int32_t GetRowCount();
    double GetExecutionTime();  // seconds of the last execution
    // Copies the main query's result to a table of that name, leaving out
    // the hidden columns.
    void SaveToTable(const std::string& tableName);

    // Appends a query (a sub-select) to the query list.
    TDataQuery& AddQuery(std::unique_ptr<TDataQuery> query);
    // Makes, registers and parses the sub-select the parser stands on.
    TSubSelect* CreateSubSelect(TExpressionParser& parser) override;

    // Whether the next Prepare may read rows from index entries instead of
    // records (TDataQuery::SetIndexOnlyReads); on unless turned off.
    void SetIndexOnlyReads(bool value) { indexOnlyReads_ = value; }

    TDataDirectory* Directory() const override { return directory_; }
    TExpressionParser& Parser() override { return *parser_; }
    TDataQuery& MainQuery() { return *queries_.front(); }
    std::int32_t QueryCount() const override { return static_cast<std::int32_t>(queries_.size()); }
    TDataQuery& Query(std::int32_t index) { return *queries_[static_cast<std::size_t>(index)]; }
    TQueryParts& Parts(std::int32_t index) override { return Query(index); }
    // The markers in the order they stand in the text (each knows its
    // TextOffset), across the main query and its sub-selects.
    const std::vector<TExpToken*>& Parameters() const override { return parameters_; }
    TQueryParts& AddSubQuery() override;

private:
    void CollectParameters(const TDataQuery& query);

    TDataDirectory* directory_;
    std::unique_ptr<TExpressionParser> parser_;
    std::vector<std::unique_ptr<TDataQuery>> queries_;
    std::vector<TExpToken*> parameters_;
    bool indexOnlyReads_ = true;
};

}  // namespace vantrel
