/*
 * Builds a prepared copy of a checked expression tree and leaves the source untouched.
 * PrepareExpression bundles the options into a TPreparation, which a TPreparer holds by reference
 * for the one call. Prepare copies each node with its links cut, then rehangs prepared children
 * through Attach according to the node's kind. String = and <> with a trailing '*', and LIKE
 * prefix patterns, become PartialCompare nodes with the wildcard cut off, and other constants
 * compared with a value are converted against the left operand. IF and aggregate operands are
 * plain deep copies and are never prepared.
 */
#include "engine/support/expression/expression_preparer.h"

#include <algorithm>
#include <string>

#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {
namespace {

// The options of one PrepareExpression call; the preparer reads them and never changes them.
struct TPreparation {
    TColumnValue ColumnValue;
    std::uint16_t LanguageId = 0;
    std::uint16_t SortId = 0;
    bool CaseInsensitive = false;
    bool NoPartialCompare = false;
};

// True for a constant and for a sign over one, so `x > -5` counts as a comparison with a constant
// just like `x > 5`.
bool IsConstantOperand(const TExpToken* node) {
    if (!node) return false;
    if (node->Kind == ExpKind::Constant) return true;
    return node->Kind == ExpKind::Unary && (node->Code == ExpCode::Negate || node->Code == ExpCode::Positive) &&
           node->Left && node->Left->Kind == ExpKind::Constant;
}

// A NULL string constant does not count, so `name = NULL` takes the ordinary conversion path.
bool IsStringConstant(const TExpToken* node) {
    return node && node->Kind == ExpKind::Constant && node->DataType == eftString && !node->IsNull;
}

// Hangs `child` on `slot` of `parent`, which owns it from then on.
void Attach(TExpToken* parent, TExpToken*& slot, TExpTokenPtr child) {
    slot = child.release();
    // A null child leaves the slot empty and sets no Parent.
    if (slot) slot->Parent = parent;
}

// Cuts the last character (the wildcard) off a prepared string constant.
void DropLastCharacter(TExpToken* constant) {
    const std::string text = constant->StringValue();
    if (text.empty()) return;
    // For 'abc*' the byte at index 3 becomes 0 and DataSize becomes 4; an empty constant is left
    // unchanged.
    constant->Value[text.size() - 1] = 0;
    constant->DataSize = static_cast<std::int32_t>(text.size());
}

class TPreparer {
public:
    explicit TPreparer(const TPreparation& p) : p_(p) {}

    // Returns nullptr for a null source; otherwise the copy owns its whole prepared subtree, and
    // its Parent still holds the source's until PrepareExpression or Attach resets it.
    TExpTokenPtr Prepare(const TExpToken* source) {
        if (!source) return nullptr;
        TExpTokenPtr copy(NewExpToken());
        copy->Assign(*source);
        // Assign copies the source's links too; cutting them keeps the copy's deleter from walking
        // into, and freeing, the source's children if a later step fails.
        copy->Left = copy->Right = copy->Third = nullptr;
        TExpToken* c = copy.get();
        switch (source->Kind) {
            case ExpKind::Unary:
                Attach(c, c->Left, Prepare(source->Left));
                break;
            case ExpKind::Binary:
                // Only a comparison with a constant, or a signed constant, on the right is
                // specialised; `5 < x` and `x = y` take the plain path.
                if (IsComparison(*source) && IsConstantOperand(source->Right))
                    PrepareComparison(source, c);
                else
                    PrepareBoth(source, c);
                break;
            case ExpKind::PartialCompare:
                PrepareBoth(source, c);
                break;
            case ExpKind::Predicate:
                PreparePredicate(source, c);
                break;
            case ExpKind::Function:
                PrepareFunction(source, c);
                break;
            default:  // columns, constants, sub-selects: the copy alone
                break;
        }
        return copy;
    }

private:
    void PrepareBoth(const TExpToken* source, TExpToken* c) {
        Attach(c, c->Left, Prepare(source->Left));
        Attach(c, c->Right, Prepare(source->Right));
    }

    // Converts `constant` to the type of `target`, the operand it is compared with, using the
    // column value and collation from the options.
    TExpTokenPtr ConstantAs(const TExpToken* target, const TExpToken* constant) {
        return TExpTokenPtr(EvaluateConstantAs(target, constant, p_.ColumnValue, p_.LanguageId, p_.SortId));
    }

    void PrepareComparison(const TExpToken* source, TExpToken* c) {
        if ((source->Code == ExpCode::Equal || source->Code == ExpCode::NotEqual) &&
            IsStringConstant(source->Right)) {
            const std::string text = source->Right->StringValue();
            // A closing '*' of a written constant asks for a prefix; a bound
            // parameter's value is compared whole, its '*' a character.
            const bool wildcard = !source->Right->IsParameter && !text.empty() && text.back() == '*';
            if (wildcard || p_.CaseInsensitive) {
                c->Kind = ExpKind::PartialCompare;
                c->CaseInsensitive = p_.CaseInsensitive ? 1 : 0;
                // 'abc*' gets PartialLength 3 and its right copy becomes 'abc'; a case-insensitive
                // 'abc' gets 0 and keeps every character. With noPartialCompare set the length
                // stays 0, so the '*' is not cut and stays in the compared string.
                c->PartialLength =
                    wildcard && !p_.NoPartialCompare ? static_cast<std::int32_t>(text.size()) - 1 : 0;
                // The string constant is only copied here, not converted by ConstantAs, so it
                // stays a string whatever the left operand's type.
                PrepareBoth(source, c);
                if (c->PartialLength > 0) DropLastCharacter(c->Right);
                return;
            }
        }
        // Every other comparison with a constant gets a converted copy of the constant on the
        // right.
        Attach(c, c->Left, Prepare(source->Left));
        Attach(c, c->Right, ConstantAs(source->Left, source->Right));
    }

    // LIKE 'abc%': exactly one %, at the end, no _, at least two characters.
    static bool IsPrefixPattern(const TExpToken* pattern) {
        if (!IsStringConstant(pattern)) return false;
        const std::string text = pattern->StringValue();
        return text.size() >= 2 && text.back() == '%' && std::count(text.begin(), text.end(), '%') == 1 &&
               text.find('_') == std::string::npos;
    }

    void PreparePredicate(const TExpToken* source, TExpToken* c) {
        switch (source->Code) {
            case ExpCode::Like:
            case ExpCode::NotLike:
                // 'abc%' becomes a partial compare = (NOT LIKE gives <>) with PartialLength 3 and
                // right constant 'abc'; it is always case-sensitive, since the caseInsensitive
                // option is not applied here.
                if (IsPrefixPattern(source->Right)) {
                    c->Kind = ExpKind::PartialCompare;
                    c->Code = source->Code == ExpCode::Like ? ExpCode::Equal : ExpCode::NotEqual;
                    c->CaseInsensitive = 0;
                    c->PartialLength = static_cast<std::int32_t>(source->Right->StringValue().size()) - 1;
                    PrepareBoth(source, c);
                    DropLastCharacter(c->Right);
                    return;
                }
                // Other patterns keep the LIKE node, with the pattern copied and not converted.
                return PrepareBoth(source, c);
            case ExpCode::In:
            case ExpCode::NotIn:
            case ExpCode::Between:
            case ExpCode::NotBetween: {
                Attach(c, c->Left, Prepare(source->Left));
                // Items and bounds are constants, converted once to the value's type.
                TExpToken** slot = &c->Right;
                // The items form a Right chain starting at source->Right. Each converted item is
                // hung on the previous item's Right, yet every item's Parent is set to the
                // predicate node c.
                for (const TExpToken* item = source->Right; item; item = item->Right) {
                    Attach(c, *slot, ConstantAs(source->Left, item));
                    slot = &(*slot)->Right;
                }
                return;
            }
            default:  // IN and NOT IN with a sub-select
                return PrepareBoth(source, c);
        }
    }

    void PrepareFunction(const TExpToken* source, TExpToken* c) {
        switch (source->Code) {
            case ExpCode::If:
                // The three operands are deep-copied, not prepared, so no comparison inside an IF
                // is rewritten or converted.
                Attach(c, c->Left, TExpTokenPtr(CopyExpression(source->Left)));
                Attach(c, c->Right, TExpTokenPtr(CopyExpression(source->Right)));
                Attach(c, c->Third, TExpTokenPtr(CopyExpression(source->Third)));
                return;
            case ExpCode::Sum:
            case ExpCode::Count:
            case ExpCode::Min:
            case ExpCode::Max:
            case ExpCode::Avg:
                // Filters and WHERE clauses hold no aggregates; should one come,
                // the copy owns its argument rather than share the source's.
                Attach(c, c->Left, TExpTokenPtr(CopyExpression(source->Left)));
                return;
            default:
                break;
        }
        // Other functions carry Left, Right and Right's Right, each prepared; the third hangs on
        // the prepared second.
        Attach(c, c->Left, Prepare(source->Left));
        if (!source->Right) return;
        Attach(c, c->Right, Prepare(source->Right));
        if (source->Right->Right) Attach(c, c->Right->Right, Prepare(source->Right->Right));
    }

    // The TPreparation must outlive the preparer; in PrepareExpression it is a local of the same
    // call.
    const TPreparation& p_;
};

}  // namespace

TExpToken* PrepareExpression(const TExpToken* tree, const TColumnValue& columnValue, std::uint16_t languageId,
                             std::uint16_t sortId, bool caseInsensitive, bool noPartialCompare) {
    const TPreparation p{columnValue, languageId, sortId, caseInsensitive, noPartialCompare};
    TExpTokenPtr root = TPreparer(p).Prepare(tree);
    // Assign copied the source root's Parent; the prepared tree becomes a root of its own.
    if (root) root->Parent = nullptr;
    // The caller owns the result; a null tree gives nullptr.
    return root.release();
}

}  // namespace vantrel
