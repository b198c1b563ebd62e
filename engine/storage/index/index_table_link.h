#pragma once
// What an index file asks of the open table it belongs to. The open table
// implements it; an index file without a link behaves as a table nobody else
// writes: not write-locked, short reads of pages it appended accepted, no
// BLOB fields.
#include <cstdint>
#include <string>

namespace vantrel {

class TIndexTableLink {
public:
    virtual ~TIndexTableLink() = default;
    // The table name that engine errors of the index file name.
    virtual std::string TableName() const = 0;
    // A table lock or transaction of this session keeps dirty pages in memory.
    virtual bool WriteLocked() const = 0;
    virtual void MarkWrittenTo() = 0;
    // A page read may come back short only when its page was appended by
    // this writer and is not on disk yet.
    virtual bool ShortReadAllowed() const = 0;
    virtual bool IsBlobField(std::int32_t fieldNumber) const = 0;
};

}  // namespace vantrel
