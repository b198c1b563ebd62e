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
#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/expression/sub_select.h"

namespace vantrel {

class TDataDirectory;

class TQueryStatement : public TEngineObject, public TSubSelectOwner {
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

    // Appends a query (a sub-select) to the query list.
    TDataQuery& AddQuery(std::unique_ptr<TDataQuery> query);
    // Makes, registers and parses the sub-select the parser stands on.
    TSubSelect* CreateSubSelect(TExpressionParser& parser) override;

    TDataDirectory* Directory() const { return directory_; }
    TExpressionParser& Parser() { return *parser_; }
    TDataQuery& MainQuery() { return *queries_.front(); }
    std::int32_t QueryCount() const { return static_cast<std::int32_t>(queries_.size()); }
    TDataQuery& Query(std::int32_t index) { return *queries_[static_cast<std::size_t>(index)]; }
    const std::vector<TExpToken*>& Parameters() const { return parameters_; }

private:
    void CollectParameters(const TDataQuery& query);

    TDataDirectory* directory_;
    std::unique_ptr<TExpressionParser> parser_;
    std::vector<std::unique_ptr<TDataQuery>> queries_;
    std::vector<TExpToken*> parameters_;
};

}  // namespace vantrel
