#pragma once
// One side of the SQL comparison: a database holding the collection's
// titles and issues, and the statements of the collection program run on
// it as text, as the program runs them (each prepared anew).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "collection_data.h"

namespace bench {

class TSqlSide {
public:
    virtual ~TSqlSide() = default;
    // Creates the collection's tables in the empty directory `dir`, indexed
    // as the collection indexes them, and fills them; the issues get the ids
    // 3691, 3692, ... in order.
    virtual void Create(const std::string& dir, const std::vector<TTitleRow>& titles,
                        const std::vector<TCollectionIssue>& issues) = 0;
    // Temporary results go into `privateDir`.
    virtual void Open(const std::string& dir, const std::string& privateDir) = 0;
    virtual void Close() = 0;
    // Prepares and runs a SELECT and reads every column of every row into
    // the digest; `orderColumns` as for TResultDigest.
    virtual TWorkResult Select(const std::string& text, const std::vector<int>& orderColumns) = 0;
    // Prepares and runs INSERT, UPDATE or DELETE with the text parameters
    // bound in marker order; the rows it changed.
    virtual std::int64_t Change(const std::string& text, const std::vector<std::string>& params) = 0;
    // An empty table `name` with the issues table's columns, its id a plain
    // integer that is the primary key.
    virtual void CreateIssuesCopy(const std::string& name) = 0;
    // How the changes are written, as printed.
    virtual std::string Durability() const = 0;
    // The caches and mapping it runs with, as printed.
    virtual std::string Memory() const = 0;
};

std::unique_ptr<TSqlSide> MakeEngineSql();
std::unique_ptr<TSqlSide> MakeSqliteSql();

// What the engine writes per commit when INSERT ... SELECT fills a table
// with the records of `table` in the engine's database in `dir`: the bytes
// a record takes in the data file and the rows between two commits at the
// default interval of a statement in a transaction of its own.
struct TCommitShape {
    std::int32_t RecordBytes = 0;
    std::int32_t RowsPerCommit = 0;
};
TCommitShape EngineCommitShape(const std::string& dir, const std::string& privateDir, const std::string& table);
// The rows between two commits of such a statement for records of that size.
std::int32_t EngineRowsPerCommit(std::int32_t recordBytes);

}  // namespace bench
