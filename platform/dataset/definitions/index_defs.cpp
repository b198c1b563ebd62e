/*
 * Keeps an owned list of index definitions looked up by name ignoring case, with changes reported
 * through OnChange and lazy filling through Update. GetIndexForFields splits both the asked names
 * and each index's names on ';' and ranks candidates: an exact match in any position beats a
 * prefix match. FindIndexForFields wraps it with an error and never asks for case-insensitivity.
 */
#include "platform/dataset/definitions/index_defs.h"

#include "platform/dataset/definitions/name_list.h"
#include "platform/rtl/database_error.h"

namespace dataset {

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    // Empty names are never checked, so several unnamed indexes may exist.
    if (!name.empty() && IndexOf(name) >= 0) rtl::DatabaseErrorFmt("Duplicate index name '%s'", name);
    auto def = std::make_unique<TIndexDef>();
    def->Name = name;
    def->Fields = fields;
    def->Options = options;
    items_.push_back(std::move(def));
    Changed();
    return *items_.back();
}

TIndexDef& TIndexDefs::operator[](int index) const {
    if (index < 0 || index >= Count()) rtl::DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[static_cast<std::size_t>(index)];
}

int TIndexDefs::IndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (SameName(items_[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

TIndexDef& TIndexDefs::Find(const std::string& name) const {
    const int index = IndexOf(name);
    if (index < 0) rtl::DatabaseErrorFmt("Index '%s' not found", name);
    return *items_[static_cast<std::size_t>(index)];
}

void TIndexDefs::Delete(int index) {
    (void)(*this)[index];
    items_.erase(items_.begin() + index);
    Changed();
}

void TIndexDefs::Clear() {
    if (items_.empty()) return;
    while (!items_.empty()) items_.pop_back();
    Changed();
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) const {
    const std::vector<std::string> asked = SplitFieldNames(fields);
    // A blank or separator-only string such as ";" asks for nothing and finds nothing.
    if (asked.empty()) return nullptr;
    auto qualifies = [&](const TIndexDef& def) {
        return !HasOption(def.Options, ixDescending) &&
               (!caseInsensitive || HasOption(def.Options, ixCaseInsensitive));
    };
    // How the index's fields relate to the asked ones: 2 equal, 1 begin with them, 0 neither.
    auto match = [&](const TIndexDef& def) {
        const std::vector<std::string> own = SplitFieldNames(def.Fields);
        // Example for asked "A;B": "A;B" gives 2, "A;B;C" gives 1, and both "A" and "B;A" give 0.
        if (own.size() < asked.size()) return 0;
        for (std::size_t i = 0; i < asked.size(); ++i)
            if (!SameName(own[i], asked[i])) return 0;
        return own.size() == asked.size() ? 2 : 1;
    };
    // Two passes, so an exact match anywhere beats an earlier prefix match.
    for (const auto& def : items_)
        if (qualifies(*def) && match(*def) == 2) return def.get();
    for (const auto& def : items_)
        if (qualifies(*def) && match(*def) == 1) return def.get();
    return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(const std::string& fields) const {
    // Not case-insensitive, so any non-descending index qualifies.
    TIndexDef* def = GetIndexForFields(fields, false);
    if (def == nullptr) rtl::DatabaseErrorFmt("No index for fields '%s'", fields);
    return *def;
}

void TIndexDefs::Update() {
    if (updated_) return;
    if (OnUpdate) OnUpdate();
    updated_ = true;
}

void TIndexDefs::Assign(const rtl::TPersistent& source) {
    auto defs = dynamic_cast<const TIndexDefs*>(&source);
    if (defs == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    if (defs == this) return;
    std::vector<std::unique_ptr<TIndexDef>> copy;
    for (const auto& def : defs->items_) copy.push_back(std::make_unique<TIndexDef>(*def));
    items_ = std::move(copy);
    Changed();
}

void TIndexDefs::Changed() {
    if (OnChange) OnChange();
}

}  // namespace dataset
