#pragma once
// Test support for the expression engine: trees printed in a compact
// prefix form, the message of a failing parse or check, and a fake column
// binder over a small table of columns.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/support/expression/exp_token.h"
#include "engine/support/expression/expression_checker.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/expression/sub_select.h"

namespace vantrel::testing_support {

// (op left right), a column as written, 'text', 12, 1.5, TRUE, NULL, ?;
// list items and function arguments follow their head in order.
std::string DumpExpression(const TExpToken* node);

// "<code>: <extra message>" of the engine error that `action` raises, or
// "no error".
std::string ErrorOf(const std::function<void()>& action);

struct TFakeColumn {
    std::string Name;
    TEngineFieldType Type;
    std::uint8_t SubType = 0;
    std::int32_t Size = 0;
    std::uint8_t Scale = 0;
};

// Binds names (ignoring case) to 1-based positions of its columns, the way the
// cursor binds filter columns: the qualifier is emptied.
class TFakeTable {
public:
    explicit TFakeTable(std::vector<TFakeColumn> columns) : Columns(std::move(columns)) {}
    TBindColumn Binder() { return TBindColumn{&TFakeTable::Bind, this}; }

    std::vector<TFakeColumn> Columns;
    std::vector<std::string> Asked;  // every name the checker asked for

private:
    static bool Bind(void* context, TExpToken* node);
};

// A sub-select whose one result column is configurable.
class TFakeSubSelect : public TSubSelect {
public:
    std::int32_t Columns = 1;
    bool Resolves = true;
    TEngineFieldType Type = eftInteger;
    int Resolved = 0;

    std::int32_t ResultColumnCount() override { return Columns; }
    bool ResolveColumnToken(TExpToken* token) override;
    void SetResultFilter(TExpToken*) override {}
    std::int32_t ResultRecordCount() override { return 0; }
};

// A statement that "parses" a sub-select by skipping to its closing
// parenthesis; every sub-select it makes is `Query`.
class TFakeStatement : public TSubSelectOwner {
public:
    TSubSelect* CreateSubSelect(TExpressionParser& parser) override;
    TFakeSubSelect Query;
    int Created = 0;
};

}  // namespace vantrel::testing_support
