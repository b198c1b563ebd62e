#include "engine/support/engine_library.h"

#include "engine/support/collation.h"
#include "engine/support/file_list.h"
#include "engine/support/records_bitmap.h"

namespace vantrel {
namespace {
bool gStarted = false;
TRecordsBitmapStack* gBitmapPool = nullptr;
TFileList* gFileList = nullptr;
TLanguageCharMapsList* gCharMaps = nullptr;
}  // namespace

void InitEngineLibrary() {
    if (gStarted) return;
    // Token pool: created here once the expression engine exists.
    gBitmapPool = new TRecordsBitmapStack();
    gFileList = new TFileList();
    gCharMaps = new TLanguageCharMapsList();
    // The format-settings lock is a static of engine_heap.cpp and always exists.
    gStarted = true;
}

void DoneEngineLibrary() {
    if (!gStarted) return;
    gStarted = false;
    delete gCharMaps;
    gCharMaps = nullptr;
    delete gFileList;
    gFileList = nullptr;
    delete gBitmapPool;
    gBitmapPool = nullptr;
}

bool EngineLibraryStarted() { return gStarted; }

TRecordsBitmapStack* RecordsBitmapPool() { return gBitmapPool; }

TFileList* FileList() { return gFileList; }

TLanguageCharMapsList* LanguageCharMapsList() { return gCharMaps; }

}  // namespace vantrel
