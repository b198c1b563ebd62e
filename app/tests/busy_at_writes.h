#pragma once
// What the busy indicator showed while the issues table was written: a
// fault hook of the OS layer notes, at each write of comic.dat's files, the
// caption of the indicator shown then (empty when none was).
#include <string>
#include <vector>

#include "platform/os/file_system.h"
#include "platform/ui/busy_indicator.h"

namespace panelvault {

inline std::vector<std::string>& BusyAtWrites() {
    static std::vector<std::string> captions;
    return captions;
}

inline int NoteBusyIndicator(const char* operation, const std::string& path) {
    if (std::string(operation) == "write" && path.find("comic") != std::string::npos) {
        const ui::TBusyIndicator* busy = ui::ShownBusyIndicator();
        BusyAtWrites().push_back(busy != nullptr && busy->isVisible() ? busy->windowTitle().toStdString() : "");
    }
    return 0;
}

// Notes the captions for its lifetime.
class TBusyAtWritesScope {
public:
    TBusyAtWritesScope() {
        BusyAtWrites().clear();
        os::SetFaultHook(&NoteBusyIndicator);
    }
    ~TBusyAtWritesScope() { os::SetFaultHook(nullptr); }
    TBusyAtWritesScope(const TBusyAtWritesScope&) = delete;
    TBusyAtWritesScope& operator=(const TBusyAtWritesScope&) = delete;
};

}  // namespace panelvault
