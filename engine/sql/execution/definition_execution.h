#pragma once
// Running CREATE TABLE, CREATE INDEX, ALTER TABLE, DROP TABLE and DROP
// INDEX through the closed cursor the result placer opened at planning.
#include "engine/sql/statement/query_parts.h"

namespace vantrel {

class TDefinitionExecutor {
public:
    explicit TDefinitionExecutor(TQueryParts& query);

    // Runs the statement once; ALTER TABLE's row count is the rows whose
    // values the new structure cut or changed.
    void Execute();

private:
    void ExecuteCreateTable();
    void ExecuteCreateIndex();
    void ExecuteAlterTable();
    void ExecuteDropTable();
    void ExecuteDropIndex();

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryRun& run_;
};

}  // namespace vantrel
