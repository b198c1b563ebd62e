#pragma once
// The read and write brackets of a cursor held for a scope, for the cursor's
// parts: what a bracket took is given back however the scope is left.
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/support/core/release_quietly.h"

namespace vantrel {

// The cursor's read bracket from construction to End, or to the end of the
// scope however it is left. `Locked` takes the read locks whatever the
// session's change detection (BeginLockedRead), and tells through Changed
// whether the cursor was re-positioned; `Plain` is BeginRead. `Long` takes
// the table's long read locks (LockForRead), under which the brackets of
// every cursor on the table take nothing: for a walk through cursor moves
// that must see one state of the table; locks held before stay held. With
// take false the caller holds the bracket already and nothing is taken or
// given.
class TReadBracket {
public:
    enum class TKind { Plain, Locked, Long };
    explicit TReadBracket(TDataCursor& cursor, TKind kind = TKind::Plain, bool take = true)
        : cursor_(cursor), kind_(kind) {
        if (!take) return;
        if (kind == TKind::Long) {
            if (cursor.Table()->LongReadLocksHeld()) return;
            changed_ = cursor.LockForRead();
        } else if (kind == TKind::Locked) {
            changed_ = cursor.BeginLockedRead();
        } else {
            cursor.BeginRead();
        }
        held_ = true;
    }
    ~TReadBracket() {
        if (held_) ReleaseQuietly([&] { Release(); });
    }
    TReadBracket(const TReadBracket&) = delete;
    TReadBracket& operator=(const TReadBracket&) = delete;
    bool Changed() const { return changed_; }
    // Ends the bracket, raising when the locks cannot be released.
    void End() {
        if (!held_) return;
        held_ = false;
        Release();
    }

private:
    void Release() {
        if (kind_ == TKind::Long) {
            cursor_.UnlockForRead();
        } else {
            cursor_.EndRead();
        }
    }

    TDataCursor& cursor_;
    TKind kind_;
    bool held_ = false;
    bool changed_ = false;
};

// Runs body inside the cursor's read bracket, unless the caller holds it
// already (take false); the bracket ends on failure too.
template <class Body>
void InReadBracket(TDataCursor& cursor, Body&& body, bool take = true) {
    TReadBracket read(cursor, TReadBracket::TKind::Plain, take);
    body();
    read.End();
}

// The write locks of one record change, from construction (which also
// re-positions after another session's change, and holds nothing when that
// fails) to End, or to the end of the scope however it is left.
class TWriteBracket {
public:
    explicit TWriteBracket(TDataCursor& cursor) : cursor_(cursor) {
        cursor.BeginWrite();
        held_ = true;
    }
    ~TWriteBracket() {
        if (held_) ReleaseQuietly([&] { cursor_.EndWrite(); });
    }
    TWriteBracket(const TWriteBracket&) = delete;
    TWriteBracket& operator=(const TWriteBracket&) = delete;
    // Ends the bracket, raising when the locks cannot be released.
    void End() {
        held_ = false;
        cursor_.EndWrite();
    }

private:
    TDataCursor& cursor_;
    bool held_ = false;
};

}  // namespace vantrel
