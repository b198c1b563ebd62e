#include "engine/support/engine_library.h"

#include "engine/support/collation.h"
#include "engine/support/records_bitmap.h"

namespace vantrel {
namespace {
bool gStarted = false;
TRecordsBitmapStack* gBitmapPool = nullptr;
TLanguageCharMapsList* gCharMaps = nullptr;
}  // namespace

void InitEngineLibrary() {
    if (gStarted) return;
    // Token pool: created here once the expression engine exists.
    gBitmapPool = new TRecordsBitmapStack();
    // File registry: created here by its module.
    gCharMaps = new TLanguageCharMapsList();
    // The format-settings lock is a static of engine_heap.cpp and always exists.
    gStarted = true;
}

void DoneEngineLibrary() {
    if (!gStarted) return;
    gStarted = false;
    delete gCharMaps;
    gCharMaps = nullptr;
    delete gBitmapPool;
    gBitmapPool = nullptr;
}

bool EngineLibraryStarted() { return gStarted; }

TRecordsBitmapStack* RecordsBitmapPool() { return gBitmapPool; }

TLanguageCharMapsList* LanguageCharMapsList() { return gCharMaps; }

}  // namespace vantrel
