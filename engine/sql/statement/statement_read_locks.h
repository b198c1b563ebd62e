#pragma once
// The read locks a SELECT holds while it reads its source tables: each
// table's long pair of reader bytes, taken once with the change check,
// instead of a reader byte taken and given back at every cache miss. Another
// session's change made before they are taken is seen; none can be made
// while they are held. A writer of another session waits meanwhile; as soon
// as one is seen waiting (it holds the table semaphore while it waits for
// the readers to go), the locks are given back and the statement reads on
// with a lock per miss, as without them. Not owned: the cursors.
#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel {

class TDataCursor;

class TStatementReadLocks {
public:
    TStatementReadLocks() = default;
    TStatementReadLocks(const TStatementReadLocks&) = delete;
    TStatementReadLocks& operator=(const TStatementReadLocks&) = delete;
    // Gives back what is still held, quietly.
    ~TStatementReadLocks();

    // Takes the long read locks of every cursor's table in order; a failure
    // gives back those taken and propagates.
    void Take(const std::vector<TDataCursor*>& cursors);
    // Called per row read: now and then looks whether a writer waits for
    // one of the tables, and then gives every lock back.
    void LetWaitingWriterIn();
    // Gives every lock back, last taken first.
    void Release();
    bool Held() const { return !held_.empty(); }

private:
    static constexpr std::int32_t kRowsBetweenLooks = 64;
    static constexpr std::uint32_t kMsBetweenLooks = 10;
    std::vector<TDataCursor*> held_;
    std::int32_t rowsSinceLook_ = 0;
    std::optional<std::uint32_t> lastLook_;  // tick count
};

}  // namespace vantrel
