#pragma once
// A prepared SQLite statement owned for its scope, and a statement text run
// once; both raise std::runtime_error with SQLite's message.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace bench {

class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail(sql);
    }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    ~TStatement() { sqlite3_finalize(stmt_); }

    sqlite3_stmt* operator*() const { return stmt_; }
    // One row, or false at the end.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail("step");
        return false;
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("SQLite: " + what + ": " + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

inline void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "error";
        sqlite3_free(message);
        throw std::runtime_error("SQLite: " + sql + ": " + text);
    }
}

// SQLite's memory, set to match the engine's: a mapping that covers the
// whole database file at every size the benchmarks make (the engine reads
// its data files through a mapping) and a page cache that can hold every
// page a run touches (the engine's caches grow with the work, and a
// transaction keeps all it changed in memory until the commit). SQLite
// takes cache pages as they are used, so the bound costs nothing unused.
inline constexpr long long kSqliteCacheKiB = 1024 * 1024;
inline constexpr long long kSqliteMmapBytes = 1024LL * 1024 * 1024;

inline void SetSqliteMemory(sqlite3* db) {
    Exec(db, "PRAGMA cache_size = -" + std::to_string(kSqliteCacheKiB));
    Exec(db, "PRAGMA mmap_size = " + std::to_string(kSqliteMmapBytes));
}

// The settings as printed beside the durability.
inline std::string SqliteMemory() {
    return "cache_size=-" + std::to_string(kSqliteCacheKiB) + " (up to " + std::to_string(kSqliteCacheKiB / 1024) +
           " MiB), mmap_size=" + std::to_string(kSqliteMmapBytes) + " (" +
           std::to_string(kSqliteMmapBytes >> 20) + " MiB)";
}

}  // namespace bench
