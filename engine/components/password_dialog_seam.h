#pragma once
// The seam through which a session reaches the password dialog without the
// engine libraries linking a window library: the dialog's library installs
// its routine (a program does so in main, once its application object
// exists). Without one, a request for a password is declined.
namespace vantrel {

class TVantrelSession;

// True when the user closed the dialog with OK.
using TPasswordDialogRoutine = bool (*)(TVantrelSession& session);

// Installs a routine (null removes it) and returns the one it replaces.
TPasswordDialogRoutine SetPasswordDialogRoutine(TPasswordDialogRoutine routine);
// The installed routine's answer; false when none is installed.
bool RunPasswordDialog(TVantrelSession& session);

}  // namespace vantrel
