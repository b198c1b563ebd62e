/*
 * Owns the support library's four process-wide objects (token pool, bitmap pool, file registry,
 * collation map cache) behind one started flag. The accessors hand out raw pointers, which are
 * nullptr before InitEngineLibrary and after DoneEngineLibrary.
 */
#include "engine/support/core/engine_library.h"

#include "engine/support/text/collation.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/files/file_list.h"
#include "engine/support/core/records_bitmap.h"

namespace vantrel {
namespace {
bool gStarted = false;
TExpTokenStack* gTokenPool = nullptr;
TRecordsBitmapStack* gBitmapPool = nullptr;
TFileList* gFileList = nullptr;
TLanguageCharMapsList* gCharMaps = nullptr;
}  // namespace

void InitEngineLibrary() {
    // A second start is a no-op, so nothing is created twice.
    if (gStarted) return;
    gTokenPool = new TExpTokenStack();
    gBitmapPool = new TRecordsBitmapStack();
    gFileList = new TFileList();
    gCharMaps = new TLanguageCharMapsList();
    // The format-settings lock is a static of engine_heap.cpp and always exists.
    gStarted = true;
}

void DoneEngineLibrary() {
    if (!gStarted) return;
    // The objects are deleted in reverse order of creation, and each pointer is reset so the
    // accessors see nullptr.
    gStarted = false;
    delete gCharMaps;
    gCharMaps = nullptr;
    delete gFileList;
    gFileList = nullptr;
    delete gBitmapPool;
    gBitmapPool = nullptr;
    delete gTokenPool;
    gTokenPool = nullptr;
}

bool EngineLibraryStarted() { return gStarted; }

TExpTokenStack* ExpTokenPool() { return gTokenPool; }

TRecordsBitmapStack* RecordsBitmapPool() { return gBitmapPool; }

TFileList* FileList() { return gFileList; }

TLanguageCharMapsList* LanguageCharMapsList() { return gCharMaps; }

}  // namespace vantrel
