#pragma once
// Running one of the catalogue's statements through a query component: the
// statement's text is fixed by the caller, and every value that comes from
// the user or the data is bound to a parameter marker by name, never
// spliced into the text. A bound string is a value, compared whole (a '*'
// in it is a character, not a prefix mark), and reaches the engine in the
// tables' code page as field values do. Texts compare as the collection's
// tables compare them, byte for byte, whatever the user's locale: the
// session's language is the tables' while the statement runs.
//
// Each call but OpenStatement leaves the query closed with its text
// cleared, also when the statement fails (the engine's error is raised unchanged), so that one
// query component can serve any number of statements.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace dataset {
class TDataSet;
}
namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

// The values of a statement's markers, by name, in the order given.
class TStatementValues {
public:
    TStatementValues& Text(const std::string& name, const std::string& value);
    TStatementValues& Integer(const std::string& name, std::int32_t value);
    void BindTo(vantrel::TVantrelQuery& query) const;

private:
    struct TValue {
        std::string Name;
        std::variant<std::string, std::int32_t> Value;
    };
    std::vector<TValue> values_;
};

// Runs a statement that changes rows (INSERT, UPDATE, DELETE); returns the
// number of rows it changed.
int ExecuteStatement(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values = {});

// Runs a SELECT and calls `row` once per result row, the query's fields
// holding that row.
void ForEachRow(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values,
                const std::function<void(const dataset::TDataSet& row)>& row);

// Hands the engine's percentage of the query's runs to `progress` (may be
// empty: nothing is handed) for the scope's lifetime.
class TQueryProgressScope {
public:
    TQueryProgressScope(vantrel::TVantrelQuery& query, const std::function<void(int percent)>& progress);
    ~TQueryProgressScope();
    TQueryProgressScope(const TQueryProgressScope&) = delete;
    TQueryProgressScope& operator=(const TQueryProgressScope&) = delete;

private:
    vantrel::TVantrelQuery& query_;
};

// Runs a SELECT and leaves the query open on its first row, for a grid to
// show; its text stays. On failure the query is left closed without text.
void OpenStatement(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values);

// The float fields of the open data set named in `names` show their values
// as money, as every window shows a price ("$2.50", "$0.00"); a name the
// data set lacks is passed over.
void ShowAsMoney(dataset::TDataSet& data, std::initializer_list<const char*> names);

// The first column of a SELECT's first row as an integer; 0 without rows
// or for a null.
std::int32_t QueryInteger(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values = {});

}  // namespace panelvault
