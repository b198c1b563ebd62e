// Filters and the record-number sets: a filter text is parsed, checked and
// prepared with the expression engine; conditions an index can answer are
// read as key ranges from that index, the rest is evaluated record by record
// (under AND only on the records the served side kept). Both ways follow the
// evaluation's NULL rules: a served condition's null keys are in or out
// exactly as the condition evaluates for a NULL value.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "engine/storage/cursor/cursor_filters.h"

#include "engine/storage/cursor/cursor_brackets.h"
#include "engine/storage/cursor/cursor_navigation.h"
#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"
#include "engine/storage/table/record_values.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_file_header.h"
#include "engine/storage/index/index_iterator.h"
#include "engine/support/text/collation.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_checker.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_operators.h"
#include "engine/support/expression/expression_preparer.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/expression/expression_values.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/text/string_utils.h"
#include "engine/support/core/records_bitmap.h"
#include "engine/support/expression/exp_token.h"
#include "platform/rtl/heartbeat.h"

namespace vantrel {
namespace {

using TKey = std::vector<std::uint8_t>;

// A bitmap from the pool for the length of a scope.
class TSet {
public:
    explicit TSet(std::int32_t count) : set_(NewRecordsBitmap()) {
        set_->SetRecordCount(count);
        set_->ClearAll();
    }
    ~TSet() { FreeRecordsBitmap(set_); }
    TSet(const TSet&) = delete;
    TSet& operator=(const TSet&) = delete;
    TRecordsBitmap& operator*() const { return *set_; }
    TRecordsBitmap* operator->() const { return set_; }

private:
    TRecordsBitmap* set_;
};

// One end of a key range: the first `Length` bytes of Key, inclusive or not.
struct TBound {
    TKey Key;
    std::int32_t Length = 0;
    bool Inclusive = true;
    bool Given = false;
};

bool IsColumn(const TExpToken* node) { return node && node->Kind == ExpKind::Column && node->FieldNumber != 0; }
bool IsConstant(const TExpToken* node) { return node && node->Kind == ExpKind::Constant; }
// Follows Right chains (IN lists of any length) in a loop; recurses only
// through the tree's levels, which the parser limits.
bool HasColumn(const TExpToken* node) {
    for (; node; node = node->Right) {
        if (node->Kind == ExpKind::Column) return true;
        if (HasColumn(node->Left) || HasColumn(node->Third)) return true;
    }
    return false;
}
// The column a served condition is about: the column itself or UPPER's.
const TExpToken* ColumnOf(const TExpToken* node) {
    if (IsColumn(node)) return node;
    if (IsUpperOfColumn(node)) return node->Left;
    return nullptr;
}

// Turns "constant op column" at the root into "column op' constant".
void Normalise(TExpToken* node) {
    while (node && node->Kind == ExpKind::Unary &&
           (node->Code == ExpCode::Not || node->Code == ExpCode::Negate || node->Code == ExpCode::Positive)) {
        node = node->Left;
    }
    if (!node || node->Kind != ExpKind::Binary || node->Code < ExpCode::Equal || node->Code > ExpCode::LessEqual) {
        return;
    }
    if (HasColumn(node->Left) || !HasColumn(node->Right)) return;
    std::swap(node->Left, node->Right);
    switch (node->Code) {
        case ExpCode::Greater: node->Code = ExpCode::Less; break;
        case ExpCode::Less: node->Code = ExpCode::Greater; break;
        case ExpCode::GreaterEqual: node->Code = ExpCode::LessEqual; break;
        case ExpCode::LessEqual: node->Code = ExpCode::GreaterEqual; break;
        default: break;
    }
}

bool BindFilterColumn(void* context, TExpToken* node) {
    const auto* fields = static_cast<const std::span<const TFieldDescriptor>*>(context);
    for (const TFieldDescriptor& field : *fields) {
        if (!SameTextIgnoreCase(field.Name.Get(), node->ColumnName)) continue;
        node->FieldNumber = field.FieldNumber;
        node->DataType = static_cast<TEngineFieldType>(field.FieldType);
        node->SubType = field.SubType;
        node->SetDataSize(field.PhysicalSize);
        node->Scale = field.Decimals;
        return true;
    }
    return false;
}

// Every column reads as NULL: how a condition judges a record whose field is null.
void NullColumn(void*, const void*, TExpToken* node) {
    node->SetCapacity(std::max<std::int32_t>(node->DataSize, 8));
    std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
    node->IsNull = 1;
}

// The most a record-by-record test reads at once. Its buffer stays with the
// cursor's filters: memory a process touches for the first time costs more
// than the further reads of a smaller run.
constexpr std::int64_t kTestRunBytes = std::int64_t{512} << 10;
// The most a set computation keeps of the records it read.
constexpr std::size_t kKeptBytes = std::size_t{2} << 20;

bool IsTrue(TExpToken* result) { return result && !result->IsNull && expvalue::ReadWord(*result) != 0; }

// "column op constant" tested record after record through one reused node for
// the column's value: the outcome EvaluateExpression gives, without taking,
// copying and returning a node per operand for every record, and with the
// column read as the cursor's column callback reads it, straight from the
// field's descriptor. Only for columns read in place (not BLOBs, whose
// reading sizes the node).
class TColumnComparison {
public:
    static bool Fits(const TExpToken* node) {
        return node && node->Kind == ExpKind::Binary && node->Code >= ExpCode::Equal &&
               node->Code <= ExpCode::LessEqual && IsColumn(node->Left) && node->Left->DataType != eftBlob &&
               IsConstant(node->Right);
    }
    TColumnComparison(TExpToken* node, const TFieldDescriptor& field)
        : node_(node), field_(field), column_(NewExpToken()) {
        column_->Assign(*node->Left);
        column_->Left = column_->Right = column_->Third = nullptr;
        column_->SetCapacity(std::max<std::int32_t>(field.PhysicalSize, 8));
        // The bytes past the value stay zero: each read copies the value
        // over the rest, and the comparison only reads the node.
        written_ = std::min<std::int64_t>(IsAutoIncrementField(field) ? 4 : field.PhysicalSize, column_->Capacity);
        std::memset(column_->Value, 0, static_cast<std::size_t>(column_->Capacity));
        // A float column ordered against a float constant: the comparison's
        // own rule (a NULL value reads as zero) on the stored double.
        const TExpToken& constant = *node->Right;
        floatOrder_ = field.FieldType == eftFloat && column_->DataType == eftFloat && field.PhysicalSize == 8 &&
                      constant.DataType == eftFloat && node->Code != ExpCode::Equal &&
                      node->Code != ExpCode::NotEqual;
        if (floatOrder_ && !constant.IsNull && constant.Value && constant.Capacity >= 8) {
            std::memcpy(&limit_, constant.Value, sizeof limit_);
        }
    }
    ~TColumnComparison() { FreeExpToken(column_); }
    TColumnComparison(const TColumnComparison&) = delete;
    TColumnComparison& operator=(const TColumnComparison&) = delete;

    bool Passes(const std::uint8_t* record, std::uint16_t languageId, std::uint16_t sortId) {
        if (floatOrder_) {
            double value = 0;
            if (record[field_.Offset] != 0) std::memcpy(&value, record + field_.Offset + 1, sizeof value);
            const int order = value < limit_ ? -1 : (limit_ < value ? 1 : 0);
            switch (node_->Code) {
                case ExpCode::Greater: return order > 0;
                case ExpCode::Less: return order < 0;
                case ExpCode::GreaterEqual: return order >= 0;
                default: return order <= 0;
            }
        }
        auto* value = static_cast<std::uint8_t*>(column_->Value);
        bool isNull = false;
        ReadFieldValue(field_, record, value, isNull, nullptr);
        column_->IsNull = isNull ? 1 : 0;
        if (isNull) std::memset(value, 0, static_cast<std::size_t>(written_));
        return CompareTokens(node_->Code, *column_, *node_->Right, languageId, sortId);
    }

private:
    TExpToken* node_;
    const TFieldDescriptor& field_;
    TExpToken* column_;
    std::int64_t written_ = 0;
    bool floatOrder_ = false;
    double limit_ = 0;
};

}  // namespace

TCursorFilters::TCursorFilters(TCursorState& state, TDataCursor& cursor) : state_(state), cursor_(cursor) {}

TCursorFilters::~TCursorFilters() { FreeFilters(); }

// ---------------------------------------------------------------- adding and dropping

void TCursorFilters::AddFilter(const TFilterParams& params, TFilter*& filter) {
    const std::string& filterText = params.Text;
    TExpToken* expression = params.Expression;
    TFilterRoutine routine = params.Routine;
    filter = nullptr;
    if (static_cast<std::int32_t>(filters_.size()) >= kMaxFilters) state_.Raise(err::TooManyFilters);
    TExpToken* prepared = nullptr;
    bool owns = params.OwnsExpression;
    if (!filterText.empty() || (!expression && !routine)) {
        if (TrimBlanks(filterText).empty()) {
            RaiseEngineError(err::FilterError, state_.tableName_, {}, {}, "filter expression is empty");
        }
        const TDataSession* session = state_.Session();
        TExpTokenPtr tree;
        {
            TLanguageSettingsSwitch use(session ? session->LanguageID : state_.languageId_,
                                        session ? session->SortID : state_.sortId_);
            if (!filterParser_) filterParser_ = std::make_unique<TExpressionParser>();
            TExpressionParser& parser = *filterParser_;
            parser.ErrorCode = err::FilterError;
            parser.TableName = state_.tableName_;
            parser.Context = "filter expression";
            parser.SetText(filterText);
            parser.NextToken();
            tree.reset(parser.ParseExpression(ParseFlag::Predicates));
            if (!parser.IsTokenKind(TokenKind::End)) {
                const std::string rest = parser.TokenText();
                parser.FreeText();
                parser.RaiseError("Expected end of filter expression but instead found '" + rest +
                                  "' in filter expression");
            }
            parser.FreeText();
            std::span<const TFieldDescriptor> fields = state_.TableFields();
            CheckExpression(err::FilterError, state_.tableName_, "filter expression", tree.get(), nullptr,
                            {BindFilterColumn, &fields}, true);
        }
        if (tree->DataType != eftBoolean) {
            RaiseEngineError(err::FilterError, state_.tableName_, {}, {}, "filter expression must be a boolean expression");
        }
        Normalise(tree.get());
        prepared = PrepareExpression(tree.get(), {TDataCursor::ReadColumnValue, &cursor_}, state_.languageId_, state_.sortId_, params.CaseInsensitive,
                                     params.NoPartialCompare);
        owns = true;
    } else if (expression) {
        prepared = expression;
    }
    auto made = std::make_unique<TFilter>(&cursor_);
    made->Expression = prepared;
    made->OwnsExpression = prepared ? owns : false;
    made->Context = params.Context;
    made->Routine = prepared ? nullptr : routine;
    made->IsRoutine = prepared == nullptr;
    made->EvaluateLast = params.EvaluateLast;
    made->AllowComplement = params.AllowComplement;
    made->OptimizeLevel = prepared ? CanOptimizeFilter(0, prepared, false) : 0;
    filter = made.get();
    auto at = filters_.end();
    if (!params.EvaluateLast) {
        at = std::find_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->EvaluateLast; });
    }
    filters_.insert(at, std::move(made));
}

bool TCursorFilters::FiltersActive() const {
    return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
}

void TCursorFilters::FreeFilters() {
    visibleKept_ = false;
    ClearKept();
    filters_.clear();
    FreeTestBuffers();
    if (rangeSet_) FreeRecordsBitmap(rangeSet_);
}

namespace {
template <class List>
auto FindFilter(List& filters, const TFilter* filter) {
    return std::find_if(filters.begin(), filters.end(), [filter](const auto& f) { return f.get() == filter; });
}
}  // namespace

// Drops, activates or deactivates one filter (nullptr: all), then the sets
// and the position follow.
static void ChangeFilters(TDataCursor& cursor, std::vector<std::unique_ptr<TFilter>>& filters, TFilter* filter,
                          TFilterChange change, const std::function<void()>& after) {
    auto it = filters.end();
    if (filter) {
        it = FindFilter(filters, filter);
        if (it == filters.end()) RaiseEngineError(err::InvalidFilterHandle, cursor.TableName());
    }
    switch (change) {
        case TFilterChange::Drop:
            if (filter) {
                filters.erase(it);
            } else {
                filters.clear();
            }
            break;
        case TFilterChange::Activate:
        case TFilterChange::Deactivate:
            for (auto& f : filters) {
                if (!filter || f.get() == filter) f->Active = change == TFilterChange::Activate;
            }
            break;
    }
    after();
}

void TCursorFilters::DropFilter(TFilter* filter) { ChangeFilterList(filter, TFilterChange::Drop); }
void TCursorFilters::ActivateFilter(TFilter* filter) { ChangeFilterList(filter, TFilterChange::Activate); }
void TCursorFilters::DeactivateFilter(TFilter* filter) { ChangeFilterList(filter, TFilterChange::Deactivate); }

void TCursorFilters::FreeTestBuffers() {
    if (filterBusy_) return;  // a computation is reading into them
    std::vector<std::uint8_t>().swap(testRun_);
    std::vector<std::uint8_t>().swap(testFromCache_);
}

void TCursorFilters::ChangeFilterList(TFilter* filter, TFilterChange change) {
    visibleKept_ = false;
    TReadBracket read(cursor_);
    ChangeFilters(cursor_, filters_, filter, change, [&] {
        if (filters_.empty()) FreeTestBuffers();
        // The other filters' Results are current only while the sets were kept.
        const bool setsKept =
            state_.filterActive_ && state_.visibleSet_->RecordCount() == state_.Data().NextRecordNumber() - 1;
        state_.filterActive_ = state_.IsPhysicalOrder() || FiltersActive();
        if (state_.filterActive_) {
            if (filter && change == TFilterChange::Activate && setsKept) {
                ComputeFilterSets(false, filter);
            } else {
                // Dropped or deactivated filters may have narrowed what an
                // EvaluateLast filter tested: all Results again.
                RecomputeSets();
            }
        }
        cursor_.Navigation().RepositionOnWorkRecord();
    });
    read.End();
}

void TCursorFilters::UpdateFilter(TExpToken* expression, TFilter* filter) {
    if (!expression) return;
    const auto it = FindFilter(filters_, filter);
    if (it == filters_.end() || !filter->Active) state_.Raise(err::InvalidFilterHandle);
    TReadBracket read(cursor_);
    filter->ReleaseExpression();
    filter->Expression = expression;
    filter->IsRoutine = false;
    filter->OptimizeLevel = CanOptimizeFilter(0, expression, false);
    ComputeFilterSets(false, filter);
    cursor_.Navigation().RepositionOnWorkRecord();
    read.End();
}

// ---------------------------------------------------------------- what indexes serve

std::int32_t TCursorFilters::ServingIndex(const TExpToken* column, bool caseInsensitive, bool anyCase) const {
    const TExpToken* field = ColumnOf(column);
    if (!field) return -1;
    const bool upper = IsUpperOfColumn(column);
    const TIndexFile& index = state_.Index();
    const bool isString = field->DataType == eftString;
    for (std::int32_t slot = 0; slot <= index.SecondaryCount(); ++slot) {
        if (slot == 0 && index.NoPrimaryIndex()) continue;
        const TIndexDescriptor& d = index.Descriptor(slot);
        if (d.FieldCount == 0 || d.FieldNumbers[0] != field->FieldNumber) continue;
        const bool ci = d.CaseInsensitive != 0;
        if (anyCase) return slot;
        if (upper || caseInsensitive) {
            if (ci) return slot;
        } else if (!isString || !ci) {
            return slot;
        }
    }
    return -1;
}

std::uint8_t TCursorFilters::CanOptimizeFilter(std::uint8_t parentCode, TExpToken* node, bool estimate) {
    if (!node) return 0;
    std::uint8_t level = 0;
    if (state_.queryResult_ && !state_.IsPhysicalOrder()) {
        node->OptimizeLevel = 0;
        return 0;
    }
    // A served column compared with a constant of its own type that its
    // key can hold; UPPER(column) only with constants already upper case.
    auto servedConstant = [this](const TExpToken* column, const TExpToken* constant) {
        const TExpToken* field = ColumnOf(column);
        if (!field || !IsConstant(constant)) return false;
        if (constant->IsNull) return true;
        if (constant->DataType != field->DataType) return false;
        if (field->DataType == eftString) {
            const std::string text = constant->StringValue();
            const TFieldDescriptor& d = state_.FieldFor(field->FieldNumber, true);
            if (static_cast<std::int32_t>(text.size()) > d.PhysicalSize - 1) return false;
            if (IsUpperOfColumn(column) && LangUpperCase(state_.languageId_, state_.sortId_, text) != text) return false;
        }
        return true;
    };
    switch (node->Kind) {
        case ExpKind::Unary:
            if (node->Code == ExpCode::IsNull || node->Code == ExpCode::IsNotNull) {
                level = IsColumn(node->Left) && ServingIndex(node->Left, false, true) >= 0 ? 2 : 0;
            } else if (node->Code == ExpCode::Not || node->Code == ExpCode::Negate ||
                       node->Code == ExpCode::Positive) {
                level = CanOptimizeFilter(node->Code, node->Left, estimate);
            }
            break;
        case ExpKind::Binary:
            if (node->Code == ExpCode::And) {
                const std::uint8_t l = CanOptimizeFilter(node->Code, node->Left, estimate);
                const std::uint8_t r = CanOptimizeFilter(node->Code, node->Right, estimate);
                level = l == 2 && r == 2 ? 2 : (l > 0 || r > 0 ? 1 : 0);
                if (l < r) std::swap(node->Left, node->Right);
            } else if (node->Code == ExpCode::Or) {
                const std::uint8_t l = CanOptimizeFilter(node->Code, node->Left, estimate);
                const std::uint8_t r = CanOptimizeFilter(node->Code, node->Right, estimate);
                level = l == 2 && r == 2 ? 2 : 0;
            } else if (node->Code >= ExpCode::Equal && node->Code <= ExpCode::LessEqual) {
                level = ServingIndex(node->Left, false, false) >= 0 && servedConstant(node->Left, node->Right) ? 2 : 0;
            }
            break;
        case ExpKind::PartialCompare:
            level = ServingIndex(node->Left, node->CaseInsensitive != 0, false) >= 0 &&
                            servedConstant(node->Left, node->Right)
                        ? 2
                        : 0;
            break;
        case ExpKind::Predicate:
            if (node->Code == ExpCode::In || node->Code == ExpCode::NotIn) {
                bool all = ServingIndex(node->Left, false, false) >= 0;
                for (const TExpToken* item = node->Right; item && all; item = item->Right) {
                    all = servedConstant(node->Left, item);
                }
                level = all ? 2 : 0;
            } else if (node->Code == ExpCode::Between || node->Code == ExpCode::NotBetween) {
                level = ServingIndex(node->Left, false, false) >= 0 && node->Right &&
                                servedConstant(node->Left, node->Right) && servedConstant(node->Left, node->Right->Right)
                            ? 2
                            : 0;
            }
            break;
        default:
            break;
    }
    // For the planner: a condition under an operator whose range selects
    // nearly the whole table is cheaper tested record by record.
    const bool combining = (node->Kind == ExpKind::Binary && (node->Code == ExpCode::And || node->Code == ExpCode::Or)) ||
                           (node->Kind == ExpKind::Unary && (node->Code == ExpCode::Not || node->Code == ExpCode::Negate ||
                                                             node->Code == ExpCode::Positive));
    if (estimate && parentCode != 0 && level == 2 && !combining) {
        const std::int64_t limit = static_cast<std::int64_t>(state_.Index().RecordCount()) * 9 / 10;
        if (CollectCondition(nullptr, node, nullptr) > limit) level = 0;
    }
    node->OptimizeLevel = level;
    return level;
}

// ---------------------------------------------------------------- computing sets

namespace {
// Records whose keys in the slot lie between the bounds, in index order.
void CollectBetween(TIndexFile& file, std::int32_t slot, const TKeyComparer& cmp, const TBound& low,
                    const TBound& high, TRecordsBitmap& set) {
    auto beforeLow = [&](const std::uint8_t* key) {
        if (!low.Given) return false;
        const int c = cmp.Compare(key, low.Key.data(), low.Length);
        return low.Inclusive ? c < 0 : c <= 0;
    };
    auto beyondHigh = [&](const std::uint8_t* key) {
        if (!high.Given) return false;
        const int c = cmp.Compare(key, high.Key.data(), high.Length);
        return high.Inclusive ? c > 0 : c >= 0;
    };
    TIndexIterator it(file, slot, cmp);
    bool more = low.Given ? it.Seek(low.Key.data(), low.Length,
                                    low.Inclusive ? TIndexIterator::TBound::AtLeast : TIndexIterator::TBound::After)
                          : it.SeekFirst();
    for (; more; more = it.Next()) {
        const std::uint8_t* key = it.Key();
        if (beforeLow(key)) continue;
        if (beyondHigh(key)) break;
        const std::int32_t record = it.RecordNumber();
        if (record >= 1 && record <= set.RecordCount()) set.SetBit(record);
    }
}

std::int32_t KeysBetween(TIndexFile& file, std::int32_t slot, const TKeyComparer& cmp, const TBound& low,
                         const TBound& high) {
    const std::int32_t before = low.Given ? IndexKeysBelow(file, slot, cmp, low.Key.data(), low.Length, !low.Inclusive) : 0;
    std::int32_t through = 0;
    if (high.Given) {
        through = IndexKeysBelow(file, slot, cmp, high.Key.data(), high.Length, high.Inclusive);
    } else {
        through = TIndexIterator(file, slot, cmp).Count();
    }
    return std::max(0, through - before);
}

// Adds the records of the keys between the bounds to set. With
// allowComplement, a range holding more than half of the table's records is
// read from the keys outside it and inverted: the extra deleted or
// out-of-range numbers this brings in fall to the live and range sets.
void CollectRange(TIndexFile& file, std::int32_t slot, const TKeyComparer& cmp, const TBound& low,
                  const TBound& high, TRecordsBitmap& set, bool allowComplement) {
    if (allowComplement) {
        const std::int32_t inside = KeysBetween(file, slot, cmp, low, high);
        if (file.RecordCount() - inside < inside) {
            TSet outside(set.RecordCount());
            if (low.Given) CollectBetween(file, slot, cmp, TBound{}, TBound{low.Key, low.Length, !low.Inclusive, true}, *outside);
            if (high.Given) CollectBetween(file, slot, cmp, TBound{high.Key, high.Length, !high.Inclusive, true}, TBound{}, *outside);
            outside->Invert();
            set.OrWith(*outside);
            return;
        }
    }
    CollectBetween(file, slot, cmp, low, high, set);
}
}  // namespace

// The key ranges of a served condition: collected into set, or without a set
// only counted (the keys the condition's range would select; an IN list
// from its first value upward).
std::int32_t TCursorFilters::CollectCondition(const TFilter* filter, TExpToken* node, TRecordsBitmap* set) {
    TExpToken* column = node->Left;
    const TExpToken* field = ColumnOf(column);
    const bool anyCase = node->Kind == ExpKind::Unary;
    const bool ci = node->Kind == ExpKind::PartialCompare && node->CaseInsensitive != 0;
    const std::int32_t slot = ServingIndex(column, ci, anyCase);
    if (!field || slot < 0) state_.Raise(err::IndexPagesCorrupt);
    TIndexFile& index = state_.Index();
    const TIndexKeyLayout layout = state_.LayoutOf(slot);
    const TFieldDescriptor& d = state_.FieldFor(field->FieldNumber, true);
    const bool autoInc = IsAutoIncrementField(d);
    const bool reversed = index.Descriptor(slot).Descending != 0 || index.Descriptor(slot).FieldDescending[0] != 0;
    const std::int32_t fullLength = layout.PrefixLength(1);
    const bool complement = filter && filter->AllowComplement && state_.languageId_ == 0;
    std::int32_t counted = 0;

    // The key of a record holding `value` (nullptr: zero bytes) in the field.
    auto keyOf = [&](const TExpToken* value, bool present, std::int32_t prefix) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max(state_.recordSize_, kRecordHeaderSize)), 0);
        std::uint8_t* target = autoInc ? record.data() + kRecordIdOffset : record.data() + d.Offset + 1;
        const std::int32_t size = autoInc ? 4 : d.PhysicalSize;
        if (!autoInc) record[d.Offset] = present ? 1 : 0;
        if (present && value && !value->IsNull && value->Value) {
            if (d.FieldType == eftString) {
                std::string text = value->StringValue();
                if (prefix > 0 && static_cast<std::int32_t>(text.size()) > prefix) text.resize(prefix);
                std::memcpy(target, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1)));
            } else {
                std::memcpy(target, value->Value, static_cast<std::size_t>(std::min<std::int64_t>(size, value->Capacity)));
            }
        }
        TKey key(kMaxKeySize, 0);
        layout.BuildKey(record.data(), key.data());
        return key;
    };
    auto collect = [&](TBound low, TBound high) {
        if (reversed) std::swap(low, high);
        if (set) {
            CollectRange(index, slot, layout, low, high, *set, complement);
        } else {
            counted += KeysBetween(index, slot, layout, low, high);
        }
    };
    const TBound anyPresent{keyOf(nullptr, true, 0), 1, true, true};
    auto equal = [&](const TExpToken* value, std::int32_t length) {
        if (value->IsNull) return;  // only null fields equal NULL: the null rule below
        TBound b{keyOf(value, true, length - 1), length, true, true};
        collect(b, b);
    };

    if (set) set->ClearAll();
    bool invert = false;
    switch (node->Kind) {
        case ExpKind::Unary:
            if (node->Code == ExpCode::IsNotNull) collect(anyPresent, anyPresent);
            if (node->Code == ExpCode::IsNull && !set && !autoInc) {
                const TBound nullKey{keyOf(nullptr, false, 0), 1, true, true};
                collect(nullKey, nullKey);
            }
            break;
        case ExpKind::PartialCompare: {
            const std::int32_t length = node->PartialLength > 0 ? node->PartialLength + 1 : fullLength;
            equal(node->Right, std::min(length, fullLength));
            invert = node->Code == ExpCode::NotEqual;
            break;
        }
        case ExpKind::Binary: {
            const TBound v{keyOf(node->Right, true, 0), fullLength, true, true};
            TBound strict = v;
            strict.Inclusive = false;
            switch (node->Code) {
                case ExpCode::Equal: equal(node->Right, fullLength); break;
                case ExpCode::NotEqual:
                    equal(node->Right, fullLength);
                    invert = !node->Right->IsNull;
                    if (node->Right->IsNull) collect(anyPresent, anyPresent);
                    break;
                case ExpCode::Greater: collect(strict, anyPresent); break;
                case ExpCode::GreaterEqual: collect(v, anyPresent); break;
                case ExpCode::Less: collect(anyPresent, strict); break;
                case ExpCode::LessEqual: collect(anyPresent, v); break;
                default: break;
            }
            break;
        }
        case ExpKind::Predicate:
            if (node->Code == ExpCode::In || node->Code == ExpCode::NotIn) {
                if (!set) {
                    if (node->Right) collect(TBound{keyOf(node->Right, true, 0), fullLength, true, true}, anyPresent);
                    break;
                }
                for (const TExpToken* item = node->Right; item; item = item->Right) equal(item, fullLength);
                invert = node->Code == ExpCode::NotIn;
            } else {
                const TBound lowBound{keyOf(node->Right, true, 0), fullLength, true, true};
                const TBound highBound{keyOf(node->Right->Right, true, 0), fullLength, true, true};
                collect(lowBound, highBound);
                invert = node->Code == ExpCode::NotBetween;
            }
            break;
        default:
            break;
    }
    if (!set) return counted;
    if (invert) set->Invert();

    // Null fields: in or out as the condition evaluates for a NULL value.
    if (!autoInc) {
        TSet nulls(set->RecordCount());
        const TBound nullKey{keyOf(nullptr, false, 0), 1, true, true};
        CollectBetween(index, slot, layout, nullKey, nullKey, *nulls);
        TExpToken* outcome = EvaluateExpression(node, nullptr, {NullColumn, nullptr}, state_.languageId_, state_.sortId_);
        const bool nullsPass = IsTrue(outcome);
        FreeExpression(outcome);
        if (nullsPass) {
            set->OrWith(*nulls);
        } else {
            nulls->Invert();
            set->AndWith(*nulls);
        }
    }
    return 0;
}

bool TCursorFilters::AcceptsRecord(TFilter& filter, const std::uint8_t* record, std::int32_t physicalNo) {
    if (filter.IsRoutine) return filter.Routine && filter.Routine(filter.Context, record, physicalNo);
    if (!filter.Expression) return true;
    TExpToken* outcome = EvaluateExpression(filter.Expression, record, {TDataCursor::ReadColumnValue, &cursor_}, state_.languageId_, state_.sortId_);
    const bool pass = IsTrue(outcome);
    FreeExpression(outcome);
    return pass;
}

void TCursorFilters::TestRecords(TFilter& filter, TExpToken* node, bool underAnd, TRecordsBitmap& set) {
    if (!underAnd) set.Assign(*state_.liveSet_);
    TDataFile& data = state_.Data();
    const std::int32_t recordSize = state_.recordSize_;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(recordSize), 0);
    std::optional<TColumnComparison> comparison;
    if (!filter.IsRoutine && TColumnComparison::Fits(node)) comparison.emplace(node, state_.FieldFor(node->Left->FieldNumber, true));
    // A record that is not deleted, in a buffer of its own of at least the
    // cursor's record size, judged by the filter.
    const auto passes = [&](std::uint8_t* record, std::int32_t n) {
        if (filter.IsRoutine) return AcceptsRecord(filter, record, n);
        if (comparison) {
            return comparison->Passes(record, state_.languageId_, state_.sortId_);
        }
        TExpToken* outcome =
            EvaluateExpression(node, record, {TDataCursor::ReadColumnValue, &cursor_}, state_.languageId_, state_.sortId_);
        const bool pass = IsTrue(outcome);
        FreeExpression(outcome);
        return pass;
    };
    // The candidates are read in runs of the file, up to kTestRunBytes each,
    // one read and one change check per run rather than a cache entry per
    // record; a run ends early at a gap the cache's own read-ahead would not
    // bridge, so that a sparse set reads little more than its records.
    const std::int32_t length = data.RecordLength();
    const std::int32_t runLimit = std::max<std::int32_t>(1, static_cast<std::int32_t>(kTestRunBytes / std::max(length, 1)));
    const std::int32_t gapLimit = std::max<std::int32_t>(1, data.ReadAheadCount());
    std::vector<std::uint8_t>& run = testRun_;
    std::vector<std::uint8_t>& fromCache = testFromCache_;
    const std::int32_t count = set.RecordCount();
    std::int32_t counter = 0;
    std::int32_t n = 0;
    bool more = set.FindNext(n, 1, counter);
    while (more) {
        if (n >= data.NextRecordNumber()) {
            set.ClearBit(n);
            more = set.FindNext(n, 1, counter);
            continue;
        }
        const std::int32_t first = n;
        std::int32_t last = n;
        std::int32_t next = n;
        for (;;) {
            more = set.FindNext(next, 1, counter);
            if (!more || next - last > gapLimit || next - first >= runLimit || next >= data.NextRecordNumber()) break;
            last = next;
        }
        const std::int32_t runCount = last - first + 1;
        run.resize(static_cast<std::size_t>(runCount) * static_cast<std::size_t>(std::max(length, 0)));
        fromCache.resize(static_cast<std::size_t>(runCount));
        // A run that finds the table changed raises ETableChanged out of the
        // computation, which starts over (ComputeFilterSets).
        const std::int32_t copied = data.CopyRecords(cursor_.Reader(), first, runCount, run.data(), fromCache.data());
        for (std::int32_t m = first; m <= last && m <= count; ++m) {
            if (!set.GetBit(m)) continue;
            bool pass = false;
            if (m - first < copied) {
                std::uint8_t* record = run.data() + static_cast<std::int64_t>(m - first) * length;
                if (record[0] == 0) {
                    if (length >= recordSize) {
                        // The run is this computation's own copy.
                        pass = passes(record, m);
                    } else {
                        std::fill(buffer.begin(), buffer.end(), 0);
                        std::memcpy(buffer.data(), record, static_cast<std::size_t>(length));
                        pass = passes(buffer.data(), m);
                    }
                }
                if (pass && keeping_ && fromCache[static_cast<std::size_t>(m - first)] == 0) Keep(m, record, length);
            } else {
                // Held neither by the file nor the cache: read as any record is.
                TPinnedRecord record;
                data.GetRecord(cursor_.Reader(), m, true, false, true, record);
                std::fill(buffer.begin(), buffer.end(), 0);
                std::memcpy(buffer.data(), record->Buffer(),
                            std::min(buffer.size(), static_cast<std::size_t>(record->RecordLength())));
                const bool deleted = record->IsDeleted();
                record.Release();
                pass = !deleted && passes(buffer.data(), m);
            }
            if (!pass) set.ClearBit(m);
            // A filter over a large table is tested for seconds before its
            // first record is shown.
            rtl::Heartbeat();
        }
        n = next;
    }
    keeping_ = false;
}

void TCursorFilters::Keep(std::int32_t recordNumber, const std::uint8_t* record, std::int32_t length) {
    if (keptBytes_.size() + static_cast<std::size_t>(length) > kKeptBytes) {
        keeping_ = false;
        return;
    }
    if (keptLength_ != length) ClearKept();
    keptLength_ = length;
    keptNumbers_.push_back(recordNumber);
    keptBytes_.insert(keptBytes_.end(), record, record + length);
}

void TCursorFilters::ClearKept() {
    keptNumbers_.clear();
    keptBytes_.clear();
    keptLength_ = 0;
    keptCovered_ = 0;
}

TCursorFilters::TKeptStamp TCursorFilters::KeptStamp() const {
    const TDataFile& data = state_.Data();
    return {data.ChangeCounter(), state_.Index().ChangeCounter(), data.Writes, data.NextRecordNumber()};
}

bool TCursorFilters::CopyKeptRecord(std::int32_t recordNumber, std::vector<std::uint8_t>& out) {
    if (keptNumbers_.empty()) return false;
    const auto it = std::lower_bound(keptNumbers_.begin(), keptNumbers_.end(), recordNumber);
    if (it == keptNumbers_.end() || *it != recordNumber) return false;
    if (KeptStamp() != keptStamp_) {
        ClearKept();
        return false;
    }
    TDataFile& data = state_.Data();
    // What the session changed since is in the cache.
    if (data.IsCached(recordNumber)) return false;
    if (keptCovered_ <= 0) {
        // The check a miss runs: the file has not moved since the records
        // were kept when no other session wrote it (their counters stand)
        // and this one did not either (its writes stand).
        state_.table_->CheckBeforeMiss();
        keptCovered_ = std::max(1, data.ReadAheadCount());
    }
    --keptCovered_;
    const std::size_t at = static_cast<std::size_t>(it - keptNumbers_.begin()) * static_cast<std::size_t>(keptLength_);
    std::memcpy(out.data(), keptBytes_.data() + at, std::min(out.size(), static_cast<std::size_t>(keptLength_)));
    return true;
}

void TCursorFilters::EvaluateNode(TFilter& filter, TExpToken* node, bool underAnd, TRecordsBitmap& set) {
    const bool recordByRecord =
        node->OptimizeLevel == 0 ||
        (node->Kind == ExpKind::Predicate && (node->Code == ExpCode::Like || node->Code == ExpCode::NotLike ||
                                              node->Code == ExpCode::InSelect || node->Code == ExpCode::NotInSelect));
    if (recordByRecord) return TestRecords(filter, node, underAnd, set);
    const std::int32_t count = set.RecordCount();
    if (node->Kind == ExpKind::Unary && node->Code == ExpCode::Not) {
        TSet operand(count);
        operand->Assign(set);
        EvaluateNode(filter, node->Left, false, *operand);
        set.Assign(*operand);
        set.Invert();
        return;
    }
    if (node->Kind == ExpKind::Unary && (node->Code == ExpCode::Negate || node->Code == ExpCode::Positive)) {
        return EvaluateNode(filter, node->Left, underAnd, set);
    }
    if (node->Kind == ExpKind::Binary && node->Code == ExpCode::And) {
        TSet left(count);
        left->Assign(set);
        EvaluateNode(filter, node->Left, true, *left);
        TSet right(count);
        right->Assign(*left);
        EvaluateNode(filter, node->Right, true, *right);
        set.Assign(*left);
        set.AndWith(*right);
        return;
    }
    if (node->Kind == ExpKind::Binary && node->Code == ExpCode::Or) {
        TSet left(count);
        left->Assign(set);
        EvaluateNode(filter, node->Left, false, *left);
        TSet right(count);
        right->SetAll();
        EvaluateNode(filter, node->Right, false, *right);
        set.Assign(*left);
        set.OrWith(*right);
        return;
    }
    CollectCondition(&filter, node, &set);
}

void TCursorFilters::EvaluateFilter(TFilter& filter) {
    if (filter.IsRoutine || !filter.Expression) {
        TestRecords(filter, nullptr, true, *filter.Result);
        return;
    }
    EvaluateNode(filter, filter.Expression, true, *filter.Result);
}

void TCursorFilters::ComputeLiveSet() {
    const std::int32_t physical = state_.Data().NextRecordNumber() - 1;
    state_.liveSet_->SetRecordCount(physical);
    state_.liveSet_->ClearAll();
    // "Sys Deleted" orders the live records (deleted flag 0) first.
    TIndexIterator it(state_.Index(), kSysDeletedSlot);
    const std::int32_t keys = it.Count();
    if (keys == 0) return;
    // One key per physical record: the live set is every record but the
    // deleted ones, read from the end of the order; the live part, most of
    // the index, is not walked.
    const bool fromDeleted = keys == physical && physical > 0;
    if (fromDeleted) state_.liveSet_->SetAll();
    static const std::uint8_t kDeletedFlag = 1;
    bool more = fromDeleted ? it.Seek(&kDeletedFlag, 1, TIndexIterator::TBound::AtLeast) : it.SeekFirst();
    for (; more; more = it.Next()) {
        const bool deleted = it.Key()[0] != 0;
        if (deleted != fromDeleted) {
            if (fromDeleted) continue;
            break;
        }
        const std::int32_t number = it.RecordNumber();
        if (number < 1 || number > physical) state_.Index().RaisePagesCorrupt();
        if (fromDeleted) {
            state_.liveSet_->ClearBit(number);
        } else {
            state_.liveSet_->SetBit(number);
        }
    }
}

void TCursorFilters::ComputeRangeSet() {
    const std::int32_t physical = state_.Data().NextRecordNumber() - 1;
    if (!rangeSet_) rangeSet_ = NewRecordsBitmap();
    rangeSet_->SetRecordCount(physical);
    rangeSet_->ClearAll();
    if (!state_.rangeActive_ || state_.IsPhysicalOrder()) {
        rangeSet_->SetAll();
        return;
    }
    const std::int32_t size = state_.layout_.KeySize();
    const TBound low{state_.rangeStartKey_, size, true, true};
    const TBound high{state_.rangeEndKey_, size, true, true};
    CollectRange(state_.Index(), state_.currentIndex_, state_.layout_, low, high, *rangeSet_, state_.languageId_ == 0);
}

void TCursorFilters::RecomputeSets() { ComputeFilterSets(true, nullptr); }

void TCursorFilters::ComputeFilterSets(bool all, TFilter* only) {
    if (filterBusy_) return;
    filterBusy_ = true;
    visibleKept_ = false;
    TKeptStamp stamp{};
    bool again = false;
    try {
        // A table changed under the computation leaves every set so far
        // stale: it starts over, for all filters, once re-synchronised.
        cursor_.ReadThroughChanges([&] {
            const bool every = all || again;
            again = true;
            ClearKept();
            stamp = KeptStamp();
            keeping_ = true;
            const std::int32_t physical = state_.Data().NextRecordNumber() - 1;
            ComputeLiveSet();
            ComputeRangeSet();
            for (auto& f : filters_) {
                if (!f->Active || (!every && f.get() != only)) continue;
                f->Result->SetRecordCount(physical);
                f->Result->Assign(*state_.liveSet_);
                f->Result->AndWith(*rangeSet_);
                // Only the records the earlier filters kept are worth testing.
                if (!every && f->EvaluateLast && f->OptimizeLevel != 2) {
                    for (auto& earlier : filters_) {
                        if (earlier == f) break;
                        if (!earlier->Active) continue;
                        earlier->Result->SetRecordCount(physical);
                        f->Result->AndWith(*earlier->Result);
                    }
                }
                f->Evaluate();
            }
        });
    } catch (...) {
        filterBusy_ = false;
        keeping_ = false;
        ClearKept();
        throw;
    }
    filterBusy_ = false;
    keeping_ = false;
    // Kept only when nothing moved the file while they were read.
    if (KeptStamp() == stamp) {
        keptStamp_ = stamp;
    } else {
        ClearKept();
    }
    RecomputeVisibleSet();
}

void TCursorFilters::RecomputeVisibleSet() {
    const std::int32_t physical = state_.Data().NextRecordNumber() - 1;
    state_.visibleSet_->SetRecordCount(physical);
    state_.visibleSet_->Assign(*state_.liveSet_);
    if (rangeSet_ && rangeSet_->RecordCount() == physical) state_.visibleSet_->AndWith(*rangeSet_);
    for (auto& f : filters_) {
        if (!f->Active) continue;
        f->Result->SetRecordCount(physical);
        state_.visibleSet_->AndWith(*f->Result);
    }
    state_.visibleCount_ = physical > 0 ? state_.visibleSet_->CountSet() : 0;
    visibleKept_ = rangeSet_ && rangeSet_->RecordCount() == physical;
}

void TCursorFilters::UpdateSetsForRecord(std::int32_t physicalNo, const std::uint8_t* record, bool removed) {
    if (!state_.filterActive_) {
        visibleKept_ = false;
        return;
    }
    const std::int32_t physical = state_.Data().NextRecordNumber() - 1;
    // Only this record changed since the visible set was made (an append
    // adds its one number): the set and its count follow that record alone,
    // instead of being made again over the whole table on every change.
    const std::int32_t covered = state_.visibleSet_->RecordCount();
    const bool oneRecord = visibleKept_ && !filterBusy_ && physicalNo >= 1 && physicalNo <= physical &&
                           (covered == physical || (covered == physical - 1 && physicalNo == physical));
    const bool wasVisible = oneRecord && physicalNo <= covered && state_.visibleSet_->GetBit(physicalNo);
    state_.liveSet_->SetRecordCount(physical);
    if (!rangeSet_) ComputeRangeSet();
    rangeSet_->SetRecordCount(physical);
    for (auto& f : filters_) f->Result->SetRecordCount(physical);
    if (removed) {
        state_.liveSet_->ClearBit(physicalNo);
        rangeSet_->ClearBit(physicalNo);
        for (auto& f : filters_) f->Result->ClearBit(physicalNo);
    } else {
        state_.liveSet_->SetBit(physicalNo);
        bool inRange = true;
        if (state_.rangeActive_ && !state_.IsPhysicalOrder()) {
            TKey key(kMaxKeySize, 0);
            state_.layout_.BuildKey(record, key.data());
            const std::int32_t size = state_.layout_.KeySize();
            inRange = state_.layout_.Compare(key.data(), state_.rangeStartKey_.data(), size) >= 0 &&
                      state_.layout_.Compare(key.data(), state_.rangeEndKey_.data(), size) <= 0;
        }
        if (inRange) {
            rangeSet_->SetBit(physicalNo);
        } else {
            rangeSet_->ClearBit(physicalNo);
        }
        std::vector<std::uint8_t> copy(record, record + state_.recordSize_);
        for (auto& f : filters_) {
            if (!f->Active) continue;
            if (AcceptsRecord(*f, copy.data(), physicalNo)) {
                f->Result->SetBit(physicalNo);
            } else {
                f->Result->ClearBit(physicalNo);
            }
        }
    }
    if (!oneRecord) {
        RecomputeVisibleSet();
        return;
    }
    bool visible = !removed && state_.liveSet_->GetBit(physicalNo) && rangeSet_->GetBit(physicalNo);
    for (auto& f : filters_) {
        if (visible && f->Active) visible = f->Result->GetBit(physicalNo);
    }
    state_.visibleSet_->SetRecordCount(physical);
    if (visible) {
        state_.visibleSet_->SetBit(physicalNo);
    } else {
        state_.visibleSet_->ClearBit(physicalNo);
    }
    state_.visibleCount_ += (visible ? 1 : 0) - (wasVisible ? 1 : 0);
}

}  // namespace vantrel
