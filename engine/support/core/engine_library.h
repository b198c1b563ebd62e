#pragma once
// Start-up and shut-down of the support library's process-wide objects.
// Called once per process by the storage engine's start-up and shut-down.

namespace vantrel {

class TExpTokenStack;
class TFileList;
class TRecordsBitmapStack;
class TLanguageCharMapsList;

// Creates, in order: token pool, bitmap pool, file registry, collation map
// cache, format-settings lock. Shut-down destroys them in reverse order.
void InitEngineLibrary();
void DoneEngineLibrary();
bool EngineLibraryStarted();

// The expression node pool; nullptr outside InitEngineLibrary..DoneEngineLibrary.
TExpTokenStack* ExpTokenPool();
// The bitmap pool; nullptr outside InitEngineLibrary..DoneEngineLibrary.
TRecordsBitmapStack* RecordsBitmapPool();
// The file registry; nullptr outside InitEngineLibrary..DoneEngineLibrary.
TFileList* FileList();
// The collation map cache; nullptr outside InitEngineLibrary..DoneEngineLibrary.
TLanguageCharMapsList* LanguageCharMapsList();

}  // namespace vantrel
