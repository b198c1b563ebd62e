/*
 * Takes, polls and gives back a statement's long read locks. Take skips a table already locked
 * through an earlier cursor, or one whose long locks are already held. LetWaitingWriterIn polls
 * cheaply, by row count and then by clock, and calls Release once any held table's semaphore is
 * held elsewhere. The destructor gives back whatever is still held.
 */
#include "engine/sql/statement/statement_read_locks.h"

#include <algorithm>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/support/core/release_quietly.h"
#include "platform/rtl/clock.h"

namespace vantrel {

TStatementReadLocks::~TStatementReadLocks() {
    // Same order as Release. Errors are swallowed because a destructor may run while an exception
    // unwinds.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        TDataCursor* cursor = *it;
        ReleaseQuietly([cursor] { cursor->UnlockForRead(); });
    }
}

void TStatementReadLocks::Take(const std::vector<TDataCursor*>& cursors) {
    for (TDataCursor* cursor : cursors) {
        // Two cursors on one table share its long locks: the first takes them.
        const bool shared = std::any_of(held_.begin(), held_.end(),
                                        [cursor](const TDataCursor* c) { return c->Table() == cursor->Table(); });
        if (shared || cursor->Table()->LongReadLocksHeld()) continue;
        cursor->LockForRead();
        held_.push_back(cursor);
    }
    // The first look comes after the first few rows, whatever the time.
    rowsSinceLook_ = 0;
    lastLook_.reset();
}

void TStatementReadLocks::LetWaitingWriterIn() {
    // With nothing held there is nothing to give back. Otherwise only every 64th call goes on to
    // the clock check.
    if (held_.empty() || ++rowsSinceLook_ < kRowsBetweenLooks) return;
    rowsSinceLook_ = 0;
    const std::uint32_t now = rtl::TickCount();
    // Unsigned subtraction keeps the gap right across a tick-count wraparound.
    if (lastLook_ && now - *lastLook_ < kMsBetweenLooks) return;
    lastLook_ = now;
    if (std::any_of(held_.begin(), held_.end(), [](TDataCursor* c) { return c->Table()->SemaphoreHeldElsewhere(); }))
        Release();
}

void TStatementReadLocks::Release() {
    while (!held_.empty()) {
        TDataCursor* cursor = held_.back();
        held_.pop_back();
        cursor->UnlockForRead();
    }
}

}  // namespace vantrel
