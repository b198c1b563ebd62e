#pragma once
// The repair log: the lines a table repair writes, one per problem found and
// fixed, handed to whoever asked for the repair. An empty routine drops them.
#include <functional>
#include <string>

namespace vantrel {

using TRepairLog = std::function<void(const std::string& line)>;

}  // namespace vantrel
