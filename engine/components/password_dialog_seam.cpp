#include "engine/components/password_dialog_seam.h"

#include <atomic>

namespace vantrel {
namespace {
std::atomic<TPasswordDialogRoutine> gRoutine{nullptr};
}  // namespace

TPasswordDialogRoutine SetPasswordDialogRoutine(TPasswordDialogRoutine routine) { return gRoutine.exchange(routine); }

bool RunPasswordDialog(TVantrelSession& session) {
    const TPasswordDialogRoutine routine = gRoutine.load();
    return routine != nullptr && routine(session);
}

}  // namespace vantrel
