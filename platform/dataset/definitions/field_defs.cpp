/*
 * Keeps an owned, ordered list of column definitions that are looked up by name ignoring case.
 * Every change of the list goes through Changed, which fires OnChange. Update runs OnUpdate once
 * and then stays quiet until the updated flag is cleared.
 */
#include "platform/dataset/definitions/field_defs.h"

#include "platform/dataset/definitions/name_list.h"
#include "platform/rtl/database_error.h"

namespace dataset {

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
    if (name.empty()) rtl::DatabaseError("Field name missing");
    if (IndexOf(name) >= 0) rtl::DatabaseErrorFmt("Duplicate field name '%s'", name);
    auto def = std::make_unique<TFieldDef>();
    def->Name = name;
    def->DataType = dataType;
    def->Size = size;
    def->Required = required;
    // Numbered before the push, so the third definition added to a fresh list gets 3. Delete does
    // not renumber the others.
    def->FieldNo = Count() + 1;
    items_.push_back(std::move(def));
    Changed();
    return *items_.back();
}

TFieldDef& TFieldDefs::operator[](int index) const {
    if (index < 0 || index >= Count()) rtl::DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[static_cast<std::size_t>(index)];
}

int TFieldDefs::IndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (SameName(items_[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

TFieldDef& TFieldDefs::Find(const std::string& name) const {
    const int index = IndexOf(name);
    if (index < 0) rtl::DatabaseErrorFmt("Field '%s' not found", name);
    return *items_[static_cast<std::size_t>(index)];
}

void TFieldDefs::Delete(int index) {
    (void)(*this)[index];
    items_.erase(items_.begin() + index);
    Changed();
}

void TFieldDefs::Clear() {
    // Clearing an empty list fires no OnChange.
    if (items_.empty()) return;
    while (!items_.empty()) items_.pop_back();  // last first
    Changed();
}

void TFieldDefs::Update() {
    if (updated_) return;
    if (OnUpdate) OnUpdate();
    // Set only after OnUpdate returns, so an OnUpdate that throws leaves the flag clear and the
    // next Update calls it again.
    updated_ = true;
}

void TFieldDefs::Assign(const rtl::TPersistent& source) {
    auto defs = dynamic_cast<const TFieldDefs*>(&source);
    if (defs == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // Self-assignment does nothing. Otherwise definitions are copied, FieldNo included, and the
    // old ones are freed.
    if (defs == this) return;
    std::vector<std::unique_ptr<TFieldDef>> copy;
    for (const auto& def : defs->items_) copy.push_back(std::make_unique<TFieldDef>(*def));
    items_ = std::move(copy);
    Changed();
}

void TFieldDefs::Changed() {
    if (OnChange) OnChange();
}

}  // namespace dataset
