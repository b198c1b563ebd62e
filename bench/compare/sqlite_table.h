#pragma once
// The comparison's SQLite side: prepared statements, the default (rollback)
// journal, synchronous=FULL in transactions and OFF for autocommit posts.
#include <memory>

#include "bench_data.h"

namespace bench {

std::unique_ptr<TBenchTable> MakeSqliteTable();

}  // namespace bench
