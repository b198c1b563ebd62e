#include "engine/support/expression/expression_checker.h"

#include <algorithm>
#include <limits>

#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/expression/expression_type_rules.h"
#include "engine/support/text/field_conversion.h"
#include "engine/support/text/string_utils.h"
#include "engine/support/expression/sub_select.h"
#include "engine/support/text/value_text.h"

namespace vantrel {
namespace {

// A parameter marker not yet bound: its type comes with the value, so any
// operand type passes until then (the check runs again once bound).
bool UnboundParameter(const TExpToken* node) {
    return node && node->Kind == ExpKind::Constant && node->IsParameter && node->DataType == eftNone;
}

constexpr std::int32_t kMaxStringLength = 250;

// Sizes of strings built from others are kept whole, also beyond the longest
// stored string: the tree's user refuses a result column that cannot hold
// them instead of cutting its values.
std::int32_t DerivedSize(std::int64_t size) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, std::numeric_limits<std::int32_t>::max()));
}

const char* KindWord(const TExpToken* node) {
    switch (node->Kind) {
        case ExpKind::Unary:
        case ExpKind::Binary:
            return "expression";
        case ExpKind::Column:
            return "column";
        case ExpKind::Constant:
            return "constant";
        case ExpKind::Function:
            return "function";
        default:
            return "";
    }
}

bool IsIntegerNode(const TExpToken* node) { return node && node->DataType == eftInteger; }

bool IsIntegerConstant(const TExpToken* node) { return node && node->Kind == ExpKind::Constant && IsIntegerNode(node); }

bool IsStringConstant(const TExpToken* node) {
    return node && node->Kind == ExpKind::Constant && node->DataType == eftString;
}

// String functions give a memo for a memo argument and a string otherwise.
void SetStringResult(TExpToken* node, const TExpToken* argument) {
    const bool memo = argument->DataType == eftBlob;
    node->DataType = memo ? eftBlob : eftString;
    node->SubType = memo ? efsMemo : efsNone;
    node->SetDataSize(argument->DataSize);
    node->Scale = 0;
}

void SetResult(TExpToken* node, TEngineFieldType type, std::int32_t size) {
    node->DataType = type;
    node->SubType = efsNone;
    node->SetDataSize(size);
    node->Scale = 0;
}

const char* PredicateName(std::uint8_t code) {
    switch (code) {
        case ExpCode::Like:
            return "LIKE";
        case ExpCode::NotLike:
            return "NOT LIKE";
        case ExpCode::In:
        case ExpCode::InSelect:
            return "IN";
        case ExpCode::NotIn:
        case ExpCode::NotInSelect:
            return "NOT IN";
        case ExpCode::Between:
            return "BETWEEN";
        default:
            return "NOT BETWEEN";
    }
}

class TChecker {
public:
    TChecker(TEngineErrorCode code, const std::string& table, const std::string& context, const TBindColumn& bind)
        : code_(code), table_(table), context_(context), bind_(bind) {}

    void Check(TExpToken* node, TExpToken* parent, bool convertBooleans);
    void CheckDataTypeArguments(TExpToken* node);

private:
    [[noreturn]] void Raise(const std::string& message) const {
        std::string text = message;
        if (text.size() > kShortStringMax) text.resize(kShortStringMax);
        RaiseEngineError(code_, table_, {}, {}, text);
    }
    [[noreturn]] void RaiseIn(const std::string& prefix) const { Raise(prefix + context_); }
    [[noreturn]] void RaiseInvalidColumn(const TExpToken* node) const {
        Raise("Invalid column name '" + node->ColumnName + "' or table correlation name '" + node->TableQualifier +
              "' specified in " + context_);
    }

    bool Bind(TExpToken* node) const { return bind_.Proc && bind_.Proc(bind_.Context, node); }
    void TryColumnFromText(TExpToken* node);
    void ConvertDateText(TExpToken* text, const TExpToken* dateLike);
    void ApplyBooleanRule(TExpToken* node, bool convertBooleans);

    void CheckUnary(TExpToken* node, bool convertBooleans);
    void CheckBinary(TExpToken* node, bool convertBooleans);
    void CheckColumn(TExpToken* node, bool convertBooleans);
    void CheckSubSelect(TExpToken* node);
    void CheckFunction(TExpToken* node, bool convertBooleans);
    void CheckPredicate(TExpToken* node, bool convertBooleans);
    void CheckListItem(const TExpToken* value, TExpToken* item, const std::string& name);
    std::int32_t PositiveIntegerConstant(const TExpToken* node, const std::string& what);

    TEngineErrorCode code_;
    const std::string& table_;
    const std::string& context_;
    const TBindColumn& bind_;
};

void TChecker::Check(TExpToken* node, TExpToken* parent, bool convertBooleans) {
    node->Parent = parent;
    TryColumnFromText(node);
    switch (node->Kind) {
        case ExpKind::Unary:
            CheckUnary(node, convertBooleans);
            break;
        case ExpKind::Binary:
            CheckBinary(node, convertBooleans);
            break;
        case ExpKind::Column:
            CheckColumn(node, convertBooleans);
            break;
        case ExpKind::SubSelect:
            CheckSubSelect(node);
            break;
        case ExpKind::Function:
            CheckFunction(node, convertBooleans);
            break;
        case ExpKind::Predicate:
            CheckPredicate(node, convertBooleans);
            break;
        default:
            break;  // constants and partial compares
    }
}

void TChecker::TryColumnFromText(TExpToken* node) {
    if (node->Kind != ExpKind::Constant || node->DataType != eftString || node->IsParameter) return;
    node->ColumnName = node->StringValue();
    if (node->ColumnName.size() > kShortStringMax) node->ColumnName.resize(kShortStringMax);
    if (node->ColumnName.empty() || node->ColumnName == "*") return;
    node->SavedType = node->DataType;
    node->SavedSubType = node->SubType;
    node->SavedSize = static_cast<std::uint32_t>(node->DataSize);
    node->SavedScale = node->Scale;
    if (Bind(node)) {
        node->Kind = ExpKind::Column;
        node->BoundFromText = 1;
    } else {
        node->ColumnName.clear();
    }
}

void TChecker::ConvertDateText(TExpToken* text, const TExpToken* dateLike) {
    text->SetCapacity(kConversionBufferSize);
    if (!TextToDateTimeValue(reinterpret_cast<char*>(text->Value), dateLike->DataType))
        Raise("Date, time, or timestamp expression expected, instead found '" + text->Text + "' in " + context_);
    text->DataType = dateLike->DataType;
    text->SetDataSize(dateLike->DataSize);
    text->Scale = dateLike->Scale;
}

void TChecker::ApplyBooleanRule(TExpToken* node, bool convertBooleans) {
    if (node->DataType != eftBoolean || !convertBooleans) return;
    const TExpToken* parent = node->Parent;
    if (!parent || parent->Code == ExpCode::Not || parent->Code == ExpCode::And || parent->Code == ExpCode::Or)
        BooleanColumnToComparison(node);
}

void TChecker::CheckUnary(TExpToken* node, bool convertBooleans) {
    TExpToken* operand = node->Left;
    Check(operand, node, convertBooleans);
    if (!UnaryOperandValid(node->Code, operand->DataType))
        Raise("Type mismatch between '" + node->Text + "' operator and '" + operand->Text + "' in " + context_);
    node->DataType = UnaryResultType(node->Code, operand->DataType);
    node->SubType = UnaryResultSubType(node->Code, operand->DataType, operand->SubType);
    node->SetDataSize(operand->DataSize);
    node->Scale = operand->Scale;
}

void TChecker::CheckBinary(TExpToken* node, bool convertBooleans) {
    TExpToken* left = node->Left;
    TExpToken* right = node->Right;
    Check(left, node, convertBooleans);
    Check(right, node, convertBooleans);

    // Two columns: the one made from a quoted string was meant as text.
    if (left->Kind == ExpKind::Column && right->Kind == ExpKind::Column) {
        TExpToken* text = right->BoundFromText ? right : (left->BoundFromText ? left : nullptr);
        if (text) {
            text->Kind = ExpKind::Constant;
            text->ColumnName.clear();
            text->DataType = text->SavedType;
            text->SubType = text->SavedSubType;
            text->SetDataSize(static_cast<std::int32_t>(text->SavedSize));
            text->Scale = text->SavedScale;
        }
    }

    if (left->Kind == ExpKind::Constant || right->Kind == ExpKind::Constant) {
        if (IsDateLikeType(left->DataType) && right->DataType == eftString)
            ConvertDateText(right, left);
        else if (IsDateLikeType(right->DataType) && left->DataType == eftString)
            ConvertDateText(left, right);
    }

    if (!UnboundParameter(left) && !UnboundParameter(right) &&
        !OperandTypesValid(node->Code, left->DataType, left->SubType, right->DataType, right->SubType))
        Raise(std::string("Type mismatch between ") + KindWord(left) + " '" + left->Text + "' and " + KindWord(right) +
              " '" + right->Text + "' in " + context_);
    node->DataType = BinaryResultType(node->Code, left->DataType, right->DataType);
    node->SubType = BinaryResultSubType(node->Code, left->DataType, left->SubType, right->DataType, right->SubType);

    auto textual = [](const TExpToken* n) { return n->DataType == eftString || n->DataType == eftBlob; };
    if (node->Code == ExpCode::Add && textual(left) && textual(right)) {
        node->SetDataSize(DerivedSize(static_cast<std::int64_t>(left->DataSize) + right->DataSize - 1));
        node->Scale = 0;
    } else {
        node->SetDataSize(DerivedSize(std::max(left->DataSize, right->DataSize)));
        node->Scale = std::max(left->Scale, right->Scale);
    }
}

void TChecker::CheckColumn(TExpToken* node, bool convertBooleans) {
    if (node->ColumnName != "*" && !Bind(node)) RaiseInvalidColumn(node);
    ApplyBooleanRule(node, convertBooleans);
}

void TChecker::CheckSubSelect(TExpToken* node) {
    TSubSelect* query = node->SubQuery;
    if (query && query->ResultColumnCount() > 1) RaiseIn("More than 1 column for sub-select  specified in ");
    if (!query || !query->ResolveColumnToken(node)) RaiseInvalidColumn(node);
}

std::int32_t TChecker::PositiveIntegerConstant(const TExpToken* node, const std::string& what) {
    if (!IsIntegerConstant(node)) RaiseIn(what + " must be an integer constant in ");
    const std::int32_t value = node->IntegerValue();
    if (value < 1) RaiseIn(what + " must be an integer constant greater than 0 in ");
    return value;
}

void TChecker::CheckFunction(TExpToken* node, bool convertBooleans) {
    TExpToken* argument = node->Left;
    if (node->Code != ExpCode::If) Check(argument, node, convertBooleans);
    const TEngineFieldType type = argument->DataType;
    const bool stringOrMemo = IsStringOrMemo(type, argument->SubType);
    switch (node->Code) {
        case ExpCode::Sum:
        case ExpCode::Min:
        case ExpCode::Max:
        case ExpCode::Avg:
            if (!IsNumberType(type) && !IsDateLikeType(type))
                Raise(node->Text + " aggregate function must contain a numeric, date, time, or timestamp expression in " +
                      context_);
            node->DataType = type;
            node->SubType = argument->SubType;
            node->SetDataSize(argument->DataSize);
            node->Scale = argument->Scale;
            break;
        case ExpCode::Count:
            SetResult(node, eftInteger, 4);
            break;
        case ExpCode::Upper:
        case ExpCode::Lower:
            if (!stringOrMemo) Raise("Type mismatch between " + node->Text + " function and function argument in " + context_);
            SetStringResult(node, argument);
            break;
        case ExpCode::Substring: {
            if (!stringOrMemo) RaiseIn("Expression argument of SUBSTRING function must be a string or memo in ");
            const std::int64_t from = PositiveIntegerConstant(node->Right, "FROM argument of SUBSTRING function");
            const TExpToken* forNode = node->Right->Right;
            std::int64_t size;
            if (forNode)
                size = static_cast<std::int64_t>(PositiveIntegerConstant(forNode, "FOR argument of SUBSTRING function")) + 1;
            else
                size = argument->DataSize - from + 1;
            SetStringResult(node, argument);
            // A FROM beyond the argument still leaves room for the terminator.
            node->SetDataSize(static_cast<std::int32_t>(
                std::clamp<std::int64_t>(size, 1, std::numeric_limits<std::int32_t>::max())));
            break;
        }
        case ExpCode::Replace:
            if (!stringOrMemo) RaiseIn("IN argument of REPLACE function must be a string or memo in ");
            if (!IsStringConstant(node->Right)) RaiseIn("Search argument of REPLACE function must be a string constant in ");
            if (!IsStringConstant(node->Right->Right))
                RaiseIn("WITH argument of REPLACE function must be a string constant in ");
            SetStringResult(node, argument);
            break;
        case ExpCode::Pos:
        case ExpCode::Occurs: {
            const std::string name = node->Code == ExpCode::Pos ? "POS" : "OCCURS";
            if (!stringOrMemo) RaiseIn("Type mismatch between " + name + " function and IN argument in ");
            if (!IsStringConstant(node->Right))
                RaiseIn("Search string argument of " + name + " function must be a string constant in ");
            SetResult(node, eftInteger, 4);
            break;
        }
        case ExpCode::TrimLeading:
        case ExpCode::TrimTrailing:
        case ExpCode::TrimBoth:
            if (!stringOrMemo) RaiseIn("FROM argument of TRIM function must be a string or memo in ");
            if (!IsStringConstant(node->Right) || node->Right->DataSize != 2)
                RaiseIn("Trim character argument of TRIM function must be a single character constant in ");
            SetStringResult(node, argument);
            break;
        case ExpCode::Cast:
            if (!CastAllowed(node->DataType, type))
                Raise(std::string("Type mismatch between ") + KindWord(argument) + " '" + argument->Text +
                      "' and AS argument in " + context_);
            CheckDataTypeArguments(node);
            ApplyBooleanRule(node, convertBooleans);
            break;
        case ExpCode::ExtractYear:
        case ExpCode::ExtractMonth:
        case ExpCode::ExtractDay:
        case ExpCode::ExtractDayOfWeek:
        case ExpCode::ExtractHour:
        case ExpCode::ExtractMinute:
        case ExpCode::ExtractSecond:
            if (!IsDateLikeType(type)) RaiseIn("FROM argument of EXTRACT function must be a date, time, or timestamp in ");
            SetResult(node, eftInteger, 4);
            break;
        case ExpCode::If: {
            Check(argument, node, true);
            if (argument->DataType != eftBoolean)
                RaiseIn("First expression argument of IF function must be a boolean type in ");
            TExpToken* thenNode = node->Right;
            TExpToken* elseNode = node->Third;
            Check(thenNode, node, false);
            Check(elseNode, node, false);
            if (thenNode->DataType != elseNode->DataType || thenNode->SubType != elseNode->SubType)
                RaiseIn("Type mismatch between second and third IF expression arguments in ");
            node->DataType = thenNode->DataType;
            node->SubType = thenNode->SubType;
            node->SetDataSize(DerivedSize(std::max(thenNode->DataSize, elseNode->DataSize)));
            node->Scale = std::max(thenNode->Scale, elseNode->Scale);
            ApplyBooleanRule(node, convertBooleans);
            break;
        }
        case ExpCode::Abs:
            if (!IsNumberType(type))
                RaiseIn("Expression argument of ABS function must be an integer or floating-point type in ");
            SetResult(node, eftInteger, 4);
            break;
        case ExpCode::Round:
            if (type != eftFloat && type != eftBCD)
                RaiseIn("Expression argument of ROUND function must be a floating-point type in ");
            if (const TExpToken* places = node->Right) {
                if (!IsIntegerConstant(places))
                    RaiseIn("Decimal places argument of ROUND function must be an integer constant in ");
                if (places->IntegerValue() < 0 || places->IntegerValue() > 32)
                    RaiseIn("Decimal places argument of ROUND function must be an integer constant between 0 and 32 in ");
            }
            SetResult(node, eftFloat, 8);
            break;
        default:
            break;
    }
}

void TChecker::CheckListItem(const TExpToken* value, TExpToken* item, const std::string& name) {
    if (item->DataType == eftString && IsDateLikeType(value->DataType) &&
        (item->Kind == ExpKind::Constant || value->Kind == ExpKind::Constant))
        ConvertDateText(item, value);
    const bool constant = item->Kind == ExpKind::Constant ||
                          (item->Kind == ExpKind::Unary && item->Left && item->Left->Kind == ExpKind::Constant);
    if (!constant)
        Raise("Constant expression expected after " + name + " operator, instead found '" + item->Text + "' in " +
              context_);
    if (!UnboundParameter(value) && !UnboundParameter(item) &&
        !OperandTypesValid(ExpCode::Equal, value->DataType, value->SubType, item->DataType, item->SubType))
        Raise("Type mismatch between " + name + " operator and expression '" + item->Text + "' in " + context_);
}

void TChecker::CheckPredicate(TExpToken* node, bool convertBooleans) {
    TExpToken* value = node->Left;
    const std::string name = PredicateName(node->Code);
    Check(value, node, convertBooleans);
    auto mismatch = [&](const TExpToken* culprit) {
        Raise("Type mismatch between " + name + " operator and expression '" + culprit->Text + "' in " + context_);
    };
    switch (node->Code) {
        case ExpCode::Like:
        case ExpCode::NotLike: {
            const TExpToken* pattern = node->Right;
            if (!UnboundParameter(value) && !IsStringOrMemo(value->DataType, value->SubType)) mismatch(value);
            if (pattern->Kind != ExpKind::Constant)
                Raise("Constant expression expected after " + name + " operator, instead found '" + pattern->Text +
                      "' in " + context_);
            if (pattern->DataType != eftString && !UnboundParameter(pattern)) mismatch(pattern);
            break;
        }
        case ExpCode::In:
        case ExpCode::NotIn:
            for (TExpToken* item = node->Right; item; item = item->Right) CheckListItem(value, item, name);
            break;
        case ExpCode::InSelect:
        case ExpCode::NotInSelect: {
            TExpToken* subSelect = node->Right;
            Check(subSelect, node, convertBooleans);
            if (!OperandTypesValid(ExpCode::Equal, value->DataType, value->SubType, subSelect->DataType,
                                   subSelect->SubType))
                mismatch(subSelect);
            break;
        }
        default:  // BETWEEN, NOT BETWEEN
            CheckListItem(value, node->Right, name);
            CheckListItem(value, node->Right->Right, name);
            break;
    }
    SetResult(node, eftBoolean, 2);
}

void TChecker::CheckDataTypeArguments(TExpToken* node) {
    const TExpToken* first = node->Right;
    const TExpToken* second = first ? first->Right : nullptr;
    const std::string lengthRange = "Length argument must be an integer greater than 0 and less than or equal to " +
                                    std::to_string(kMaxStringLength) + " in ";
    auto defaultSize = [node] { return node->Left ? node->Left->DataSize : 10; };
    switch (node->DataType) {
        case eftString:
            if (first) {
                if (!IsIntegerNode(first)) RaiseIn("Length argument must be an integer in ");
                const std::int32_t length = first->IntegerValue();
                if (length < 1 || length > kMaxStringLength) RaiseIn(lengthRange);
                node->SetDataSize(length + 1);
            } else {
                node->SetDataSize(defaultSize());
            }
            break;
        case eftBytes:
        case eftVarBytes: {
            if (first && !IsIntegerNode(first)) RaiseIn("Length argument must be an integer in ");
            const std::int32_t size = first ? first->IntegerValue() : defaultSize();
            if (size < 1 || size > kMaxStringLength) RaiseIn(lengthRange);
            node->SetDataSize(size);
            break;
        }
        case eftDate:
        case eftInteger:
        case eftTime:
            node->SetDataSize(4);
            break;
        case eftBoolean:
        case eftSmallInt:
        case eftWord:
            node->SetDataSize(2);
            break;
        case eftFloat:
        case eftBCD:
            node->SetDataSize(8);
            if (second) {
                if (!IsIntegerNode(second)) RaiseIn("Scale argument must be an integer in ");
                if (node->DataType == eftBCD && second->IntegerValue() > 4)
                    RaiseIn("Scale argument must be an integer less than or equal to 4 for the BCD data type ");
                node->Scale = static_cast<std::uint8_t>(second->IntegerValue());
            }
            break;
        case eftTimeStamp:
            node->SetDataSize(8);
            break;
        case eftBlob: {
            if (node->Left) node->SetDataSize(node->Left->DataSize);
            if (!IsIntegerNode(first)) RaiseIn("First BLOB type argument must be an integer with the value of 1 in ");
            if (!IsIntegerNode(second)) RaiseIn("BLOB type argument must be an integer in ");
            const std::int64_t subType = static_cast<std::int64_t>(second->IntegerValue()) + 21;
            if (subType < 22 || subType > 28)
                RaiseIn("BLOB type argument must be an integer greater than 0 and less than or equal to 5 in ");
            node->SubType = static_cast<std::uint8_t>(subType);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void CheckExpression(TEngineErrorCode errorCode, const std::string& tableName, const std::string& context,
                     TExpToken* node, TExpToken* parent, const TBindColumn& bindColumn, bool convertBooleans) {
    TChecker(errorCode, tableName, context, bindColumn).Check(node, parent, convertBooleans);
}

void CheckDataTypeArguments(TEngineErrorCode errorCode, const std::string& tableName, const std::string& context,
                            TExpToken* node) {
    TChecker(errorCode, tableName, context, TBindColumn{}).CheckDataTypeArguments(node);
}

void BooleanColumnToComparison(TExpToken* node) {
    TExpTokenPtr operand(NewExpToken());
    operand->Assign(*node);
    TExpTokenPtr truth(NewExpToken());
    truth->Kind = ExpKind::Constant;
    truth->Text = "True";
    truth->DataType = eftBoolean;
    truth->SetDataSize(2);
    truth->SetWordValue(1);

    // The node keeps its place in the tree and becomes the comparison.
    node->Kind = ExpKind::Binary;
    node->Code = ExpCode::Equal;
    node->Text = "=";
    node->ColumnName.clear();
    node->TableQualifier.clear();
    node->FieldNumber = 0;
    node->ColumnRef = nullptr;
    node->SubQuery = nullptr;
    node->BoundFromText = 0;
    node->DataType = eftBoolean;
    node->SubType = efsNone;
    node->SetDataSize(2);
    node->Scale = 0;
    for (TExpToken* child : {operand->Left, operand->Right, operand->Third})
        if (child) child->Parent = operand.get();
    operand->Parent = node;
    truth->Parent = node;
    node->Left = operand.release();
    node->Right = truth.release();
    node->Third = nullptr;
}

}  // namespace vantrel
