#pragma once
// TFieldDefs: the descriptions of a data set's columns (name, type, size,
// required, number), read from the table or the query result before any
// field exists. The list owns its definitions. Each added definition gets
// FieldNo = its position + 1.
//
// Update asks the data set to fill the list (OnUpdate) unless it is up to
// date; every change of the list marks it changed (OnChange), which a table
// uses to remember that its definitions must be stored.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/fields/field_type.h"
#include "platform/rtl/object.h"

namespace dataset {

class TFieldDef {
public:
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    int FieldNo = 0;
    // Total digits of a BCD column.
    int Precision = 0;
    bool InternalCalcField = false;
};

class TFieldDefs : public rtl::TPersistent {
public:
    // Raises "Field name missing" for an empty name and "Duplicate field
    // name '<name>'" for a name already in the list (ignoring case).
    TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
    int Count() const { return static_cast<int>(items_.size()); }
    TFieldDef& operator[](int index) const;
    // -1 when absent (names compared ignoring case).
    int IndexOf(const std::string& name) const;
    // Raises "Field '<name>' not found" when absent.
    TFieldDef& Find(const std::string& name) const;
    void Delete(int index);
    void Clear();

    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    // Fills the list through OnUpdate unless it is up to date.
    void Update();

    void Assign(const rtl::TPersistent& source) override;

    std::function<void()> OnUpdate;
    std::function<void()> OnChange;

private:
    void Changed();

    std::vector<std::unique_ptr<TFieldDef>> items_;
    bool updated_ = false;
};

}  // namespace dataset
