#pragma once
// The seam through which the expression engine calls up into the SQL engine
// for IN (SELECT ...): the statement that owns a parser creates and parses the
// sub-select, and the sub-select binds its result column and answers how many
// of its result records pass a filter. The SQL engine implements both; the
// statement owns the sub-select, a node only refers to it.
#include <cstdint>

namespace vantrel {

class TExpressionParser;
class TExpToken;

class TSubSelect {
public:
    virtual ~TSubSelect() = default;
    // Columns of the sub-select's result.
    virtual std::int32_t ResultColumnCount() = 0;
    // Binds the node to the one result column (type, subtype, size, scale and
    // what evaluation needs to read it); false when it cannot be found.
    virtual bool ResolveColumnToken(TExpToken* token) = 0;
    // Installs the comparison (outer value against the result column) as the
    // filter of the result, replacing an earlier one.
    virtual void SetResultFilter(TExpToken* condition) = 0;
    // Records of the result that pass the filter.
    virtual std::int32_t ResultRecordCount() = 0;
};

class TSubSelectOwner {
public:
    virtual ~TSubSelectOwner() = default;
    // Called with the parser on the SELECT keyword: makes a sub-select for the
    // statement, adds it to the statement's queries, asks for a live result and
    // parses it with this parser, which it leaves on the first token after the
    // sub-select. Errors are raised as parse errors.
    virtual TSubSelect* CreateSubSelect(TExpressionParser& parser) = 0;
};

}  // namespace vantrel
