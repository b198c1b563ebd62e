#include "engine/support/engine_library.h"

#include "engine/support/records_bitmap.h"

namespace vantrel {
namespace {
bool gStarted = false;
TRecordsBitmapStack* gBitmapPool = nullptr;
}  // namespace

void InitEngineLibrary() {
    if (gStarted) return;
    // Token pool: created here once the expression engine exists.
    gBitmapPool = new TRecordsBitmapStack();
    // File registry and collation map cache: created here by their modules.
    // The format-settings lock is a static of engine_heap.cpp and always exists.
    gStarted = true;
}

void DoneEngineLibrary() {
    if (!gStarted) return;
    gStarted = false;
    delete gBitmapPool;
    gBitmapPool = nullptr;
}

bool EngineLibraryStarted() { return gStarted; }

TRecordsBitmapStack* RecordsBitmapPool() { return gBitmapPool; }

}  // namespace vantrel
