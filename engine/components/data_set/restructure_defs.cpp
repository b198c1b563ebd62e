#include "engine/components/data_set/restructure_defs.h"

#include <cstring>

#include "engine/components/data_set/field_type_mapping.h"
#include "platform/dataset/definitions/name_list.h"
#include "platform/rtl/database_error.h"

namespace vantrel {
namespace {

[[noreturn]] void ListIndexError(int index) {
    rtl::DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
}

template <class Items>
int IndexOfName(const Items& items, const std::string& name) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (dataset::SameName(items[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

}  // namespace

// --- fields

TRestructureFieldDef& TRestructureFieldDefs::Add(const std::string& name, dataset::TFieldType dataType, int size,
                                                 bool required, const std::string& defaultValue,
                                                 const std::string& minimum, const std::string& maximum,
                                                 const std::string& description, std::uint8_t charCase,
                                                 std::int32_t fieldNo) {
    if (name.empty()) rtl::DatabaseError("Field name missing");
    if (IndexOf(name) >= 0) rtl::DatabaseErrorFmt("Duplicate field name '%s'", name);
    CheckFieldDefSize(dataType, size);
    auto def = std::make_unique<TRestructureFieldDef>();
    def->Name = name;
    def->DataType = dataType;
    def->Required = required;
    def->Size = static_cast<std::int16_t>(size);
    def->FieldNo = fieldNo;
    def->Default = defaultValue;
    def->Minimum = minimum;
    def->Maximum = maximum;
    def->Description = description;
    def->CharCase = charCase;
    items_.push_back(std::move(def));
    loaded_ = false;
    return *items_.back();
}

void TRestructureFieldDefs::AddFromDescriptor(const TFieldDescriptor& descriptor, bool required,
                                              std::int32_t fieldNo, std::uint8_t charCase,
                                              const std::string& defaultValue, const std::string& minimum,
                                              const std::string& maximum, const std::string& description) {
    dataset::TFieldType type;
    if (!FrameworkFieldType(descriptor.FieldType, descriptor.SubType, type)) return;
    Add(descriptor.Name.Get(), type, FieldDefSizeOf(descriptor), required, defaultValue, minimum, maximum,
        description, charCase, fieldNo);
}

void TRestructureFieldDefs::Delete(int index) {
    if (index < 0 || index >= Count()) ListIndexError(index);
    items_.erase(items_.begin() + index);
    loaded_ = false;
}

void TRestructureFieldDefs::Clear() {
    while (!items_.empty()) items_.pop_back();
    loaded_ = false;
}

TRestructureFieldDef& TRestructureFieldDefs::Items(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
    return *items_[static_cast<std::size_t>(index)];
}

int TRestructureFieldDefs::IndexOf(const std::string& name) const { return IndexOfName(items_, name); }

TRestructureFieldDef& TRestructureFieldDefs::Find(const std::string& name) const {
    const int index = IndexOf(name);
    if (index < 0) rtl::DatabaseErrorFmt("Field '%s' not found", name);
    return *items_[static_cast<std::size_t>(index)];
}

void TRestructureFieldDefs::Update() {
    if (loaded_ || !OnUpdate) return;
    OnUpdate();
    loaded_ = true;
}

// --- indexes

TRestructureIndexDef& TRestructureIndexDefs::Add(const std::string& name, const std::string& fields,
                                                 dataset::TIndexOptions options, std::uint8_t compression) {
    // The primary index may be unnamed, as in the framework's list.
    if (!name.empty() && IndexOf(name) >= 0) rtl::DatabaseErrorFmt("Duplicate index name '%s'", name);
    auto def = std::make_unique<TRestructureIndexDef>();
    def->Name = name;
    def->Fields = fields;
    def->Options = options;
    def->Compression = compression;
    items_.push_back(std::move(def));
    loaded_ = false;
    return *items_.back();
}

void TRestructureIndexDefs::Assign(const TRestructureIndexDefs& source) {
    if (&source == this) return;
    Clear();
    for (const auto& def : source.items_) Add(def->Name, def->Fields, def->Options, def->Compression);
}

void TRestructureIndexDefs::Delete(int index) {
    if (index < 0 || index >= Count()) ListIndexError(index);
    items_.erase(items_.begin() + index);
    loaded_ = false;
}

void TRestructureIndexDefs::Clear() {
    while (!items_.empty()) items_.pop_back();
    loaded_ = false;
}

TRestructureIndexDef& TRestructureIndexDefs::Items(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
    return *items_[static_cast<std::size_t>(index)];
}

int TRestructureIndexDefs::IndexOf(const std::string& name) const { return IndexOfName(items_, name); }

void TRestructureIndexDefs::Update() {
    if (loaded_ || !OnUpdate) return;
    OnUpdate();
    loaded_ = true;
}

// --- descriptors

void FillRestructureFieldDescriptor(TFieldDescriptor& descriptor, const TRestructureFieldDef& definition) {
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.Name.Set(definition.Name);
    descriptor.FieldNumber = static_cast<std::uint16_t>(definition.FieldNo);
    SetDescriptorType(descriptor, definition.DataType, definition.Size);
    descriptor.Required = definition.Required ? 1 : 0;
    descriptor.DefaultValue.Set(definition.Default);
    descriptor.MinValue.Set(definition.Minimum);
    descriptor.MaxValue.Set(definition.Maximum);
    descriptor.Description.Set(definition.Description);
    descriptor.CharCase = definition.CharCase;
}

void FillRestructureIndexDescriptor(TIndexDescriptor& descriptor, const TRestructureIndexDef& definition,
                                    const TRestructureFieldDefs& fieldDefs) {
    FillIndexDescriptorWith(descriptor, definition.Name, definition.Options, definition.Fields,
                            definition.Compression,
                            [&](const std::string& field) { return fieldDefs.Find(field).FieldNo; });
}

}  // namespace vantrel
