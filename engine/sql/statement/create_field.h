#pragma once
// One column definition of CREATE TABLE or ALTER TABLE. Each option keeps a
// "given" flag because ALTER TABLE ... REDEFINE changes only what the
// statement names. The type token holds the data type the parser read, its
// arguments on the token's Right chain.
#include <cstdint>
#include <string>

#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TQueryScope;
struct TFieldDescriptor;

// The CHARCASE option, as the field descriptor stores it.
enum class TCharCase : std::uint8_t { NoChange = 0, Lower = 1, Upper = 2 };

class TCreateField : public TEngineObject {
public:
    explicit TCreateField(const TQueryScope* query) : Query(query) {}

    // Fills a zeroed descriptor as a new column: number, name, description,
    // character case, required, minimum, maximum and default texts, type,
    // and the declared size (a string's without its terminator) or scale.
    void ToFieldDescriptor(std::uint16_t number, TFieldDescriptor& desc) const;
    // Sets the type, subtype and declared size or scale alone.
    void SetType(TFieldDescriptor& desc) const;

    const TQueryScope* const Query;
    std::string ColumnName;  // the column as it is named now
    std::string NewName;     // REDEFINE a b: the name the column gets ("b")
    std::uint16_t FieldNumber = 0;
    bool TypeGiven = false;  // the last definition that named a type sets the type
    TEngineFieldType FieldType = eftNone;
    std::uint8_t SubType = 0;
    std::int32_t Size = 0;
    std::uint8_t Decimals = 0;
    std::string Description;
    bool DescriptionGiven = false;
    bool Required = false;
    bool RequiredGiven = false;
    TCharCase CharCase = TCharCase::NoChange;
    bool CharCaseGiven = false;
    std::string MinimumText;
    bool MinimumGiven = false;
    std::string MaximumText;
    bool MaximumGiven = false;
    std::string DefaultText;
    bool DefaultGiven = false;
    bool Add = false;
    bool Redefine = false;
    bool Drop = false;
    std::uint16_t AtPosition = 0;  // 0 for none
    TExpTokenPtr ColumnToken;
    TExpTokenPtr NewNameToken;
    TExpTokenPtr TypeToken;
};

}  // namespace vantrel
