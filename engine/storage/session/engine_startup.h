#pragma once
// Start-up and shut-down of the storage engine, once per process, and the
// current engine session. The engine owns the session InitializeEngine
// creates; sessions made by CreateSession belong to their caller until
// FreeSession.
namespace vantrel {

class TDataSession;

// Starts the support library and makes a new session current; later calls
// do nothing.
void InitializeEngine();
// Frees the current session and stops the support library.
void ShutdownEngine();
bool EngineStarted();
// The current session; raises 10758 before start-up.
TDataSession* GetDefaultSession();
void SetDefaultSession(TDataSession* session);
TDataSession* CreateSession();
void FreeSession(TDataSession* session);

}  // namespace vantrel
