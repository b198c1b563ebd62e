#pragma once
// The cover-picture chooser of the editing windows: an open dialog over the
// picture formats; a chosen file that the loader cannot read (whatever its
// extension says) is refused with the window's message.
#include <optional>
#include <string>

namespace ui {

// The chosen picture's path; nothing when the user cancelled or the file
// was refused (after `refusal` was shown as an error).
std::optional<std::string> ChoosePictureFile(const std::string& title, const std::string& refusal);

}  // namespace ui
