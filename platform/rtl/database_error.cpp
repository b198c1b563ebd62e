#include "platform/rtl/database_error.h"

namespace rtl {

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

}  // namespace rtl
