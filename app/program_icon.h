#pragma once
// The program's own icon (a comic page in a rounded square), carried in the
// program as a Qt resource: the windows' icon and the about box's picture.
// The same drawing is installed for the desktop entry.
#include <QIcon>

namespace panelvault {

QIcon ProgramIcon();

}  // namespace panelvault
