#include "engine/support/engine_library.h"

#include "engine/support/file_list.h"
#include "engine/support/records_bitmap.h"

namespace vantrel {
namespace {
bool gStarted = false;
TRecordsBitmapStack* gBitmapPool = nullptr;
TFileList* gFileList = nullptr;
}  // namespace

void InitEngineLibrary() {
    if (gStarted) return;
    // Token pool: created here once the expression engine exists.
    gBitmapPool = new TRecordsBitmapStack();
    gFileList = new TFileList();
    // Collation map cache: created here by its module.
    // The format-settings lock is a static of engine_heap.cpp and always exists.
    gStarted = true;
}

void DoneEngineLibrary() {
    if (!gStarted) return;
    gStarted = false;
    delete gFileList;
    gFileList = nullptr;
    delete gBitmapPool;
    gBitmapPool = nullptr;
}

bool EngineLibraryStarted() { return gStarted; }

TRecordsBitmapStack* RecordsBitmapPool() { return gBitmapPool; }

TFileList* FileList() { return gFileList; }

}  // namespace vantrel
