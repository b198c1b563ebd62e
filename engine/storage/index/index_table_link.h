#pragma once
// The index file reaches its table through the owner interface that the
// data and BLOB files use as well.
#include "engine/storage/table/table_file_owner.h"

namespace vantrel {

using TIndexTableLink = TTableFileOwner;

}  // namespace vantrel
