#pragma once
// The comparison's engine side: one session, one directory, one cursor
// opened shared (so that every post outside a transaction is written back,
// as another user of the table would need), transactions on the directory.
#include <memory>

#include "bench_data.h"

namespace bench {

std::unique_ptr<TBenchTable> MakeEngineTable();

}  // namespace bench
