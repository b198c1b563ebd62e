#include "app/startup/settings_migration.h"

#include "app/options.h"

namespace panelvault {

void MoveOldOptions(settings::TSettingsStore& store) {
    const QString source = kOldSettingsRoot + "\\Options";
    // An Options key of this version already there wins; the old one goes
    // with the rest of the old settings.
    if (store.KeyExists(source)) store.MoveKey(source, kSettingsRoot + "\\" + options::kSection);
}

void RemoveOldSettings(settings::TSettingsStore& store) {
    if (!store.KeyExists(kOldSettingsRoot)) return;
    settings::TSettingsBatch batch(store);
    store.DeleteKey(kOldSettingsRoot);
    batch.Commit();
}

}  // namespace panelvault
