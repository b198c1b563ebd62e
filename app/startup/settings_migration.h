#pragma once
// The previous version's settings: its options move to the program's key at
// start-up, and whatever else it left (want-list and quick-pick keys) is
// removed afterwards without being copied.
#include "platform/settings/settings_store.h"

namespace panelvault {

inline const QString kOldSettingsRoot = QStringLiteral("Software\\Panvolt");

// Moves Software\Panvolt\Options to the program's Options key when present.
void MoveOldOptions(settings::TSettingsStore& store);
// Deletes Software\Panvolt with everything still below it.
void RemoveOldSettings(settings::TSettingsStore& store);

}  // namespace panelvault
