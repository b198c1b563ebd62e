#pragma once
// The digest of a statement's result, the same for both engines, so that
// their results can be compared without keeping them: the rows counted,
// each row's values hashed into a sum that does not depend on the order,
// and the row's ordering columns hashed with its position, so that rows out
// of order show while rows that tie on the ordering may come in any order.
// Numbers count by their value rounded to 1/10000, whatever their type.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_data.h"

namespace bench {

class TResultDigest {
public:
    // `orderColumns`: the result columns (from 0) of the ORDER BY.
    explicit TResultDigest(std::vector<int> orderColumns = {}) : orderColumns_(std::move(orderColumns)) {}

    void BeginRow() {
        row_ = kStart;
        key_ = kStart;
    }
    void Null(int column) { Add(column, 0, {}); }
    void Number(int column, double value) {
        const std::int64_t scaled = std::llround(value * 10000);
        Add(column, 1, std::string_view(reinterpret_cast<const char*>(&scaled), sizeof scaled));
    }
    void Text(int column, std::string_view text) { Add(column, 2, text); }
    void EndRow() {
        ++rows_;
        sum_ += row_ + static_cast<std::uint64_t>(rows_) * key_;
    }

    TWorkResult Result() const { return {rows_, static_cast<std::int64_t>(sum_)}; }

private:
    static constexpr std::uint64_t kStart = 14695981039346656037ull;
    static constexpr std::uint64_t kPrime = 1099511628211ull;

    static std::uint64_t Mix(std::uint64_t hash, std::string_view bytes) {
        for (const char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * kPrime;
        return hash;
    }
    void Add(int column, char kind, std::string_view value) {
        const char tag[2] = {static_cast<char>(column), kind};
        const std::uint64_t hashed = Mix(Mix(kStart, std::string_view(tag, 2)), value);
        row_ = (row_ ^ hashed) * kPrime;
        for (const int key : orderColumns_)
            if (key == column) key_ = (key_ ^ hashed) * kPrime;
    }

    std::vector<int> orderColumns_;
    std::uint64_t row_ = kStart;
    std::uint64_t key_ = kStart;
    std::int64_t rows_ = 0;
    std::uint64_t sum_ = 0;
};

// The results of several statements as one: rows added, digests chained in
// statement order.
inline void AddResult(TWorkResult& total, const TWorkResult& part) {
    total.Rows += part.Rows;
    total.Sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(total.Sum) * 1000003u +
                                          static_cast<std::uint64_t>(part.Sum));
}

}  // namespace bench
