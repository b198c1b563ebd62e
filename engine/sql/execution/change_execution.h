#pragma once
// Running INSERT, UPDATE and DELETE. INSERT ... VALUES writes one record in
// whatever transaction the caller has. INSERT ... SELECT, UPDATE and DELETE
// step through their source rows in a transaction of their own when the
// caller has none, commit every COMMIT INTERVAL rows (or the default
// interval) and roll back what is not committed when a row fails.
#include <cstdint>
#include <functional>

#include "engine/sql/statement/query_parts.h"

namespace vantrel {

class TChangeExecutor {
public:
    explicit TChangeExecutor(TQueryParts& query);

    // Runs the statement once; the run's row count is the rows changed.
    void Execute();

    // Rows changed between two commits in a transaction of the statement's
    // own without COMMIT INTERVAL: about 256 KB of records, at most 8191.
    static std::int32_t DefaultCommitInterval(std::int32_t physicalRecordSize);
    // Whether INSERT ... SELECT copies stored bytes in runs of the row.
    static void SetRowBytesCopied(bool copied);

private:
    void ExecuteInsert();
    void ExecuteChangeRows();
    void ExecuteInsertSelectRows(const std::function<void()>& afterRow, std::int32_t& ordinal, std::int32_t& total);
    void ExecuteUpdateDeleteRows(const std::function<void()>& afterRow, std::int32_t& ordinal, std::int32_t& total);
    void UpdateCurrentRow();
    void SetTargetColumn(const TUpdateField& field, const TUpdateValue& value, const TExpToken& result,
                         std::uint8_t* record, bool update);

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryPlan& plan_;
    TQueryRun& run_;
};

}  // namespace vantrel
