#pragma once
// What the parser, the planners and the executors of one query ask of the
// statement around it (TQueryStatement implements it): its database and
// parser, its other queries and its parameter markers. TQueryScope is what
// every part of a query (a source table, a result column, ...) keeps of its
// query: the statement it belongs to.
#include <cstdint>
#include <vector>

namespace vantrel {

class TDataDirectory;
class TExpressionParser;
class TExpToken;
class TQueryParts;

class TStatementScope {
public:
    // The statement's database; its session gives the language settings.
    virtual TDataDirectory* Directory() const = 0;
    virtual TExpressionParser& Parser() = 0;
    // The main query is 0; the sub-selects follow in the order met.
    virtual std::int32_t QueryCount() const = 0;
    virtual TQueryParts& Parts(std::int32_t index) = 0;
    // The markers of all queries in the order they stand in the text.
    virtual const std::vector<TExpToken*>& Parameters() const = 0;
    // Appends a query (the SELECT of INSERT ... SELECT), owned by the statement.
    virtual TQueryParts& AddSubQuery() = 0;

protected:
    ~TStatementScope() = default;
};

class TQueryScope {
public:
    explicit TQueryScope(TStatementScope* statement) : statement_(statement) {}
    // nullptr for a query made without a statement.
    TStatementScope* Statement() const { return statement_; }

private:
    TStatementScope* const statement_;
};

}  // namespace vantrel
