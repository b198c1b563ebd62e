#include "engine/storage/session/engine_startup.h"

#include <cstdlib>

#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/engine_library.h"
#include "platform/rtl/clock.h"

namespace vantrel {
namespace {
bool gStarted = false;
TDataSession* gCurrentSession = nullptr;

// The random read-lock bytes of the lock layer draw from the C generator,
// seeded once from the clock when the module is loaded.
const bool gRandomSeeded = [] {
    std::srand(static_cast<unsigned>(rtl::TickCount()));
    return true;
}();
}  // namespace

void InitializeEngine() {
    if (gStarted) return;
    gStarted = true;
    InitEngineLibrary();
    gCurrentSession = new TDataSession();
}

void ShutdownEngine() {
    if (!gStarted) return;
    delete gCurrentSession;
    gCurrentSession = nullptr;
    DoneEngineLibrary();
    gStarted = false;
}

bool EngineStarted() { return gStarted; }

TDataSession* GetDefaultSession() {
    if (!gStarted) RaiseEngineError(err::EngineNotInitialized);
    return gCurrentSession;
}

void SetDefaultSession(TDataSession* session) { gCurrentSession = session; }

TDataSession* CreateSession() { return new TDataSession(); }

void FreeSession(TDataSession* session) { delete session; }

}  // namespace vantrel
