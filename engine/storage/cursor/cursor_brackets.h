#pragma once
// The read and write brackets of a cursor held for a scope, for the cursor's
// parts: what a bracket took is given back however the scope is left.
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/release_quietly.h"

namespace vantrel {

// The cursor's read bracket from construction to End, or to the end of the
// scope however it is left. `Locked` takes the read locks whatever the
// session's change detection (BeginLockedRead), and tells through Changed
// whether the cursor was re-positioned; `Plain` is BeginRead. With take
// false the caller holds the bracket already and nothing is taken or given.
class TReadBracket {
public:
    enum class TKind { Plain, Locked };
    explicit TReadBracket(TDataCursor& cursor, TKind kind = TKind::Plain, bool take = true) : cursor_(cursor) {
        if (!take) return;
        if (kind == TKind::Locked) {
            changed_ = cursor.BeginLockedRead();
        } else {
            cursor.BeginRead();
        }
        held_ = true;
    }
    ~TReadBracket() {
        if (held_) ReleaseQuietly([&] { cursor_.EndRead(); });
    }
    TReadBracket(const TReadBracket&) = delete;
    TReadBracket& operator=(const TReadBracket&) = delete;
    bool Changed() const { return changed_; }
    // Ends the bracket, raising when the locks cannot be released.
    void End() {
        if (!held_) return;
        held_ = false;
        cursor_.EndRead();
    }

private:
    TDataCursor& cursor_;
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
