#pragma once
// The windows' keyboard answers live with the other window conventions.
#include "platform/ui/windows/dialog_keys.h"

namespace panelvault {

using ui::SetDialogKeys;

}  // namespace panelvault
