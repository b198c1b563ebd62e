#pragma once
// The table component's lists of field and index definitions for
// restructuring. They carry what the framework's definitions cannot:
// defaults, minimum and maximum, descriptions, character case, field
// numbers and index compression. The table fills them from its structure
// (OnUpdate) and turns them into engine descriptors for a restructure.
//
// Each list owns its definitions. It is "loaded" once filled from the table
// and not changed since; any Add or Delete clears the mark, so Update after
// a change reloads the table's structure and drops the change.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/table/field_descriptor.h"
#include "platform/dataset/definitions/index_defs.h"
#include "platform/dataset/fields/field_type.h"

namespace vantrel {

class TRestructureFieldDef {
public:
    std::string Name;
    dataset::TFieldType DataType = dataset::ftUnknown;
    bool Required = false;
    std::int16_t Size = 0;
    std::int32_t FieldNo = 0;  // written into the descriptor's number
    std::string Default, Minimum, Maximum, Description;
    std::uint8_t CharCase = 0;  // 0 as typed, 1 lower, 2 upper
};

class TRestructureFieldDefs {
public:
    // Raises "Field name missing", "Duplicate field name '%s'" (names
    // compared without case) and "Invalid field size".
    TRestructureFieldDef& Add(const std::string& name, dataset::TFieldType dataType, int size = 0,
                              bool required = false, const std::string& defaultValue = {},
                              const std::string& minimum = {}, const std::string& maximum = {},
                              const std::string& description = {}, std::uint8_t charCase = 0,
                              std::int32_t fieldNo = 0);
    // The reverse type mapping and size rule; nothing for an engine type
    // without a framework type.
    void AddFromDescriptor(const TFieldDescriptor& descriptor, bool required, std::int32_t fieldNo,
                           std::uint8_t charCase, const std::string& defaultValue, const std::string& minimum,
                           const std::string& maximum, const std::string& description);
    void Delete(int index);
    // Last first.
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TRestructureFieldDef& Items(int index) const;
    int IndexOf(const std::string& name) const;
    // Raises "Field '%s' not found".
    TRestructureFieldDef& Find(const std::string& name) const;

    bool Loaded() const { return loaded_; }
    void SetLoaded(bool value) { loaded_ = value; }
    // Fills the list through OnUpdate unless it is loaded.
    void Update();
    std::function<void()> OnUpdate;

private:
    std::vector<std::unique_ptr<TRestructureFieldDef>> items_;
    bool loaded_ = false;
};

class TRestructureIndexDef {
public:
    std::string Name;
    std::string Fields;  // names separated by ';'
    dataset::TIndexOptions Options = 0;
    std::uint8_t Compression = kCompressNone;
};

class TRestructureIndexDefs {
public:
    // Raises "Duplicate index name '%s'" (names compared without case).
    TRestructureIndexDef& Add(const std::string& name, const std::string& fields, dataset::TIndexOptions options,
                              std::uint8_t compression = kCompressNone);
    void Assign(const TRestructureIndexDefs& source);
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TRestructureIndexDef& Items(int index) const;
    int IndexOf(const std::string& name) const;

    bool Loaded() const { return loaded_; }
    void SetLoaded(bool value) { loaded_ = value; }
    void Update();
    std::function<void()> OnUpdate;

private:
    std::vector<std::unique_ptr<TRestructureIndexDef>> items_;
    bool loaded_ = false;
};

// A restructure descriptor: all zero, then name, number, type, size,
// required flag, the default, minimum, maximum and description texts (each
// at most 50 characters) and the character case.
void FillRestructureFieldDescriptor(TFieldDescriptor& descriptor, const TRestructureFieldDef& definition);
// As FillIndexDescriptor, with the field numbers of `fieldDefs` and the
// definition's compression.
void FillRestructureIndexDescriptor(TIndexDescriptor& descriptor, const TRestructureIndexDef& definition,
                                    const TRestructureFieldDefs& fieldDefs);

}  // namespace vantrel
