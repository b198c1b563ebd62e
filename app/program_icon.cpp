#include "app/program_icon.h"

namespace panelvault {

QIcon ProgramIcon() { return QIcon(":/panelvault/panelvault.png"); }

}  // namespace panelvault
