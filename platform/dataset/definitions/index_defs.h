#pragma once
// TIndexDefs: the indexes of a table as the framework describes them: a
// name, the indexed fields as names separated by ';', and options. The
// list owns its definitions; Update and OnChange work as for TFieldDefs.
//
// Finding an index for fields (GetIndexForFields): an index whose field
// list equals the asked one (names ignoring case) wins; else the first
// index whose field list begins with the asked fields. Descending indexes
// never qualify; when a case-insensitive index is asked for, only
// case-insensitive indexes qualify (any other ask takes either kind).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

namespace dataset {

enum TIndexOption : std::uint8_t {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
};
// A set of TIndexOption bits.
using TIndexOptions = std::uint8_t;
constexpr TIndexOptions operator|(TIndexOption a, TIndexOption b) {
    return static_cast<TIndexOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasOption(TIndexOptions options, TIndexOption option) { return (options & option) != 0; }

class TIndexDef {
public:
    std::string Name;
    std::string Fields;  // "Books;Number"
    TIndexOptions Options = 0;
};

class TIndexDefs : public rtl::TPersistent {
public:
    // Raises "Duplicate index name '<name>'" for a non-empty name already in
    // the list (ignoring case); the primary index of a table may be unnamed.
    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    int Count() const { return static_cast<int>(items_.size()); }
    TIndexDef& operator[](int index) const;
    int IndexOf(const std::string& name) const;
    // Raises "Index '<name>' not found" when absent.
    TIndexDef& Find(const std::string& name) const;
    void Delete(int index);
    void Clear();

    // The index for the fields (see above), or null.
    TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive) const;
    // The same, raising "No index for fields '<fields>'" when there is none.
    TIndexDef& FindIndexForFields(const std::string& fields) const;

    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    void Update();

    void Assign(const rtl::TPersistent& source) override;

    std::function<void()> OnUpdate;
    std::function<void()> OnChange;

private:
    void Changed();

    std::vector<std::unique_ptr<TIndexDef>> items_;
    bool updated_ = false;
};

}  // namespace dataset
