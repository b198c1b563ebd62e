/*
 * Answers an index file's questions about its table: a fixed table name, short reads always
 * allowed, and a lock flag, written-to counter and BLOB field set that a test sets and reads.
 */
#pragma once
// A stand-in for the open table behind an index file.
#include <set>
#include <string>

#include "engine/storage/index/index_table_link.h"

namespace vantrel::testing_support {

class TTestTableLink : public TIndexTableLink {
public:
    std::string TableName() const override { return "comic"; }
    bool WriteLocked() const override { return Locked; }
    void MarkWrittenTo() override { ++Written; }
    bool ShortReadAllowed(bool) const override { return true; }
    bool IsBlobField(std::int32_t fieldNumber) const override { return BlobFields.count(fieldNumber) != 0; }

    bool Locked = false;
    int Written = 0;
    std::set<std::int32_t> BlobFields;
};

}  // namespace vantrel::testing_support
