#pragma once
// One node of an expression tree of a filter or an SQL statement; a node is at
// once a syntax node and a typed value held in its value buffer (stored value
// forms). A node owns its Left, Right and Third subtrees; Parent and SubQuery
// are plain links. Nodes are taken from and returned to the process-wide pool
// (exp_token_stack.h), never deleted while the engine runs.
#include <cstdint>
#include <string>

#include "engine/support/text/field_types.h"
#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TSubSelect;

namespace ExpKind {
inline constexpr std::uint8_t Unary = 1;
inline constexpr std::uint8_t Binary = 2;
inline constexpr std::uint8_t PartialCompare = 3;
inline constexpr std::uint8_t Column = 4;
inline constexpr std::uint8_t Constant = 5;
inline constexpr std::uint8_t SubSelect = 6;
inline constexpr std::uint8_t Function = 10;
inline constexpr std::uint8_t Predicate = 12;
}  // namespace ExpKind

// Operator, function and predicate codes (0 for columns, constants and sub-selects).
namespace ExpCode {
inline constexpr std::uint8_t IsNull = 1;
inline constexpr std::uint8_t IsNotNull = 2;
inline constexpr std::uint8_t Equal = 3;
inline constexpr std::uint8_t NotEqual = 4;
inline constexpr std::uint8_t Greater = 5;
inline constexpr std::uint8_t Less = 6;
inline constexpr std::uint8_t GreaterEqual = 7;
inline constexpr std::uint8_t LessEqual = 8;
inline constexpr std::uint8_t Not = 9;
inline constexpr std::uint8_t And = 10;
inline constexpr std::uint8_t Or = 11;
inline constexpr std::uint8_t Negate = 15;
inline constexpr std::uint8_t Positive = 16;
inline constexpr std::uint8_t Add = 17;  // also the concatenation ||
inline constexpr std::uint8_t Subtract = 18;
inline constexpr std::uint8_t Multiply = 19;
inline constexpr std::uint8_t Divide = 20;
inline constexpr std::uint8_t Sum = 23;
inline constexpr std::uint8_t Count = 24;
inline constexpr std::uint8_t Min = 25;
inline constexpr std::uint8_t Max = 26;
inline constexpr std::uint8_t Avg = 27;
inline constexpr std::uint8_t Like = 31;
inline constexpr std::uint8_t In = 32;
inline constexpr std::uint8_t InSelect = 33;
inline constexpr std::uint8_t Upper = 35;
inline constexpr std::uint8_t Lower = 36;
inline constexpr std::uint8_t Between = 40;
inline constexpr std::uint8_t NotBetween = 41;
inline constexpr std::uint8_t NotLike = 42;
inline constexpr std::uint8_t NotIn = 43;
inline constexpr std::uint8_t NotInSelect = 44;
inline constexpr std::uint8_t Substring = 45;
inline constexpr std::uint8_t Replace = 46;
inline constexpr std::uint8_t Pos = 47;
inline constexpr std::uint8_t Occurs = 48;
inline constexpr std::uint8_t TrimLeading = 49;
inline constexpr std::uint8_t TrimTrailing = 50;
inline constexpr std::uint8_t TrimBoth = 51;
inline constexpr std::uint8_t Cast = 52;
inline constexpr std::uint8_t ExtractYear = 53;
inline constexpr std::uint8_t ExtractMonth = 54;
inline constexpr std::uint8_t ExtractDay = 55;
inline constexpr std::uint8_t ExtractDayOfWeek = 56;
inline constexpr std::uint8_t ExtractHour = 57;
inline constexpr std::uint8_t ExtractMinute = 58;
inline constexpr std::uint8_t ExtractSecond = 59;
inline constexpr std::uint8_t If = 60;
inline constexpr std::uint8_t Abs = 61;
inline constexpr std::uint8_t Round = 62;
}  // namespace ExpCode

class TExpToken : public TEngineObject {
public:
    TExpToken();
    TExpToken(const TExpToken&) = delete;
    TExpToken& operator=(const TExpToken&) = delete;
    ~TExpToken();

    // Grows the value buffer to `size` rounded up to 255 bytes, keeping its
    // contents; never shrinks; below 1 frees it.
    void SetCapacity(std::int64_t size);
    void SetDataSize(std::int32_t size);
    // Makes a pooled node like new but keeps (and zero-fills) its buffer.
    void Clear();
    // Copies every field; links are shallow (the same child nodes).
    void Assign(const TExpToken& source);
    // Same node apart from field numbers, marks, links and bindings.
    bool SameAs(const TExpToken& other) const;

    // Typed access to the value buffer in its stored form.
    void SetStringValue(const std::string& text);  // type string, size length + 1
    std::string StringValue() const;                // up to the first terminator
    void SetIntegerValue(std::int32_t value);       // 32 bits, no type change
    std::int32_t IntegerValue() const;
    void SetWordValue(std::uint16_t value);         // 16 bits, no type change
    std::uint16_t WordValue() const;
    void SetFloatValue(double value);               // 8 bytes, no type change
    double FloatValue() const;

    std::int64_t Capacity = 0;
    std::string Text;
    std::uint8_t Kind = 0;
    std::uint8_t Code = 0;
    std::uint8_t OptimizeLevel = 0;  // the cursor's filter optimiser
    std::uint8_t JoinMark = 0;       // SQL parsing and planning
    std::uint8_t PlannerMark = 0;    // SQL planner
    std::string ColumnName;          // at most 255 characters
    std::uint16_t FieldNumber = 0;   // 1-based; 0 when unbound
    std::string TableQualifier;      // at most 255 characters
    void* ColumnRef = nullptr;       // SQL binding; copied, never read here
    TSubSelect* SubQuery = nullptr;  // not owned
    std::uint8_t* Value = nullptr;
    std::uint8_t IsNull = 0;
    std::uint8_t IsParameter = 0;
    std::int32_t TextOffset = 0;     // of a parameter marker in the statement text
    std::int32_t PartialLength = 0;
    std::uint8_t CaseInsensitive = 0;
    TEngineFieldType DataType = eftNone;
    std::uint8_t SubType = 0;
    std::int32_t DataSize = 0;
    std::uint8_t Scale = 0;
    std::uint8_t BoundFromText = 0;
    TEngineFieldType SavedType = eftNone;
    std::uint8_t SavedSubType = 0;
    std::uint32_t SavedSize = 0;
    std::uint8_t SavedScale = 0;
    TExpToken* Parent = nullptr;
    TExpToken* Left = nullptr;
    TExpToken* Right = nullptr;  // also the link of a chain
    TExpToken* Third = nullptr;
};

}  // namespace vantrel
