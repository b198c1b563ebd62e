#include "engine/components/component_text.h"

#include "platform/rtl/database_error.h"

namespace vantrel {

bool IsPathName(const std::string& text) {
    return text.empty() || text.find_first_of(":/") != std::string::npos;
}

void CheckEngineTextLength(const std::string& text, const char* what) {
    if (text.size() > kEngineTextLimit) rtl::DatabaseErrorFmt("%s %s is longer than 255 characters.", what, text);
}

std::string EnginePassword(const std::string& text) { return text.substr(0, kEngineTextLimit); }

}  // namespace vantrel
