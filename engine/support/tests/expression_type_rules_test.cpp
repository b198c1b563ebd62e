/*
 * Checks the expression type rules against tables that the test writes itself. Each binary
 * operator is tried on every ordered pair of the fifteen sample types, and each unary operator and
 * cast on every single type. Short group names stand for types, and Expand turns compact "left
 * right result" rows into a map keyed by type and subtype. ExpectBinaryTable compares that map
 * with OperandTypesValid and BinaryResultType: a pair missing from the map must be rejected, and a
 * present pair must be accepted and give the mapped type. Result subtypes, unary results and casts
 * are checked case by case or from per-code lists.
 */
#include "engine/support/expression/expression_type_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/support/expression/exp_token.h"

namespace vantrel {
namespace {

// A type with its subtype; "M" is a memo, "B" any other BLOB.
struct TTyped {
    // Raw type number, turned into TEngineFieldType by T when a rule is called.
    int Type;
    // In the group and full-type tables, only the type-3 entries carry a nonzero subtype: 22 for
    // the memo and 26 for the other BLOB.
    std::uint8_t SubType;
};

// A plain cast, so the tables can hold ints.
TEngineFieldType T(int type) { return static_cast<TEngineFieldType>(type); }

// Letter or digit names map to the types they stand for, and "i" and "n" gather several types so
// one row covers every pair of them. Where a name is used as a result, or in a unary or cast list,
// only its first member counts. A multi-type name there would therefore act as type 5.
const std::map<std::string, std::vector<TTyped>>& Groups() {
    static const std::map<std::string, std::vector<TTyped>> groups = {
        {"0", {{0, 0}}},   {"S", {{1, 0}}},  {"D", {{2, 0}}},   {"B", {{3, 26}}}, {"M", {{3, 22}}},
        {"L", {{4, 0}}},   {"5", {{5, 0}}},  {"6", {{6, 0}}},   {"F", {{7, 0}}},  {"N", {{8, 0}}},
        {"Y", {{9, 0}}},   {"T", {{10, 0}}}, {"X", {{11, 0}}},  {"W", {{12, 0}}}, {"V", {{15, 0}}},
        {"i", {{5, 0}, {6, 0}, {12, 0}}},  // integer
        {"n", {{5, 0}, {6, 0}, {7, 0}, {8, 0}, {12, 0}}},  // number
    };
    return groups;
}

const std::vector<TTyped>& AllTypes() {
    // Fifteen entries, with type 3 listed twice so that the memo and the other BLOB get separate
    // rows. Types 13 and 14 are absent, so no rule for them is checked.
    static const std::vector<TTyped> all = {{0, 0}, {1, 0}, {2, 0}, {3, 26}, {3, 22}, {4, 0},  {5, 0},
                                            {6, 0}, {7, 0}, {8, 0}, {9, 0},  {10, 0}, {11, 0}, {12, 0}, {15, 0}};
    return all;
}

using TPairTable = std::map<std::pair<int, int>, int>;  // (left, right) keyed by type*100+subtype -> result type

// Packs type and subtype into one int, so {3, 22} gives 322 and {3, 26} gives 326. The key stays
// unique only while subtypes are below 100.
int Key(const TTyped& t) { return t.Type * 100 + t.SubType; }

// "left right result" triples of group names; a later triple overrides.
TPairTable Expand(const std::string& rows) {
    TPairTable table;
    std::istringstream in(rows);
    std::string left, right, result;
    // Reads whitespace-separated triples until the stream runs dry. A trailing partial triple is
    // dropped, and an unknown group name makes at() throw.
    while (in >> left >> right >> result) {
        // Each row fills the cross product of its two groups. A result of "=" means the left
        // operand's own type; any other result name gives its first type. Plain assignment lets a
        // later row overwrite an earlier one, as Divide's "i i F" replaces the shared "i i 6".
        for (const TTyped& l : Groups().at(left))
            for (const TTyped& r : Groups().at(right))
                table[{Key(l), Key(r)}] = result == "=" ? l.Type : Groups().at(result).front().Type;
    }
    return table;
}

// Sweeps all 15 × 15 = 225 ordered pairs. Validity must match presence in the table, and the
// result type is compared only for accepted pairs.
void ExpectBinaryTable(std::uint8_t code, const TPairTable& table) {
    for (const TTyped& l : AllTypes()) {
        for (const TTyped& r : AllTypes()) {
            const auto it = table.find({Key(l), Key(r)});
            const bool allowed = it != table.end();
            EXPECT_EQ(OperandTypesValid(code, T(l.Type), l.SubType, T(r.Type), r.SubType), allowed)
                << "code " << int(code) << ": " << Key(l) << " with " << Key(r);
            if (allowed) {
                EXPECT_EQ(BinaryResultType(code, T(l.Type), T(r.Type)), it->second)
                    << "code " << int(code) << ": " << Key(l) << " with " << Key(r);
            }
        }
    }
}

TEST(ExpressionTypeRules, Comparisons) {
    // Equality accepts group 0 on the right of S, M, B, D, X, T, L and n, and it accepts the BLOB
    // only with group 0. It also pairs strings with memos and dates with X. Ordering drops group
    // 0, the BLOB and L. Every accepted comparison gives L.
    const std::string equality = "S 0 L S S L S M L  M 0 L M S L M M L  B 0 L  D 0 L D D L D X L  X 0 L X D L X X L "
                                 "T 0 L T T L  L 0 L L L L  n 0 L n n L";
    const std::string ordering = "S S L S M L  M S L M M L  D D L D X L  X D L X X L  T T L  n n L";
    for (std::uint8_t code : {ExpCode::Equal, ExpCode::NotEqual}) ExpectBinaryTable(code, Expand(equality));
    for (std::uint8_t code : {ExpCode::Greater, ExpCode::Less, ExpCode::GreaterEqual, ExpCode::LessEqual})
        ExpectBinaryTable(code, Expand(ordering));
    // And and Or accept only two L operands.
    for (std::uint8_t code : {ExpCode::And, ExpCode::Or}) ExpectBinaryTable(code, Expand("L L L"));
}

TEST(ExpressionTypeRules, Arithmetic) {
    // The integer, float and BCD rows shared by every operator, then each operator's own rows.
    const std::string numbers = "i i 6  i F F  i N N  F n F  N i N  N F F  N N N ";
    // Strings give S, but a memo on either side makes the result type 3. D, T and X keep their own
    // type when added to an integer, in either order.
    ExpectBinaryTable(ExpCode::Add,
                      Expand(numbers + "S S S  S M B  M S B  M M B  D i =  T i =  X i =  i D D  i T T  i X X"));
    // Two dates or two T give 6, X minus D or T gives 6, and X minus X gives F. Subtracting an
    // integer keeps the left type. W minus an integer stays W because that row comes after the
    // shared "i i 6" row, which covers W as well.
    ExpectBinaryTable(ExpCode::Subtract,
                      Expand(numbers + "D D 6  D i =  T T 6  T i =  X D 6  X T 6  X X F  X i =  W i W"));
    ExpectBinaryTable(ExpCode::Multiply, Expand(numbers));
    // Dividing two integers yields F, which overrides the shared row.
    ExpectBinaryTable(ExpCode::Divide, Expand(numbers + "i i F"));
    // A code with no rules is rejected even for string operands, which the comparisons accept.
    EXPECT_FALSE(OperandTypesValid(ExpCode::Like, eftString, 0, eftString, 0)) << "no other codes";
}

// A memo on either side of Add carries subtype 22 into the result. Subtype 21 on type 7 survives
// Add and Multiply with a type-6 partner, but Subtract and Divide keep it only when it sits on the
// left. Adding a date drops it, and subtype 29 on type 6 and every comparison give 0.
TEST(ExpressionTypeRules, ResultSubTypes) {
    struct Case {
        std::uint8_t Code;
        TTyped Left, Right;
        std::uint8_t SubType;
    } cases[] = {
        {ExpCode::Add, {1, 0}, {3, 22}, 22},  {ExpCode::Add, {1, 0}, {1, 0}, 0},
        {ExpCode::Add, {3, 22}, {1, 0}, 22},  {ExpCode::Add, {6, 0}, {7, 21}, 21},
        {ExpCode::Multiply, {6, 0}, {7, 21}, 21}, {ExpCode::Subtract, {6, 0}, {7, 21}, 0},
        {ExpCode::Divide, {6, 0}, {7, 21}, 0}, {ExpCode::Subtract, {7, 21}, {6, 0}, 21},
        {ExpCode::Divide, {7, 21}, {7, 0}, 21}, {ExpCode::Add, {7, 21}, {2, 0}, 0},
        {ExpCode::Add, {6, 29}, {6, 0}, 0},   {ExpCode::Equal, {7, 21}, {7, 21}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BinaryResultSubType(c.Code, T(c.Left.Type), c.Left.SubType, T(c.Right.Type), c.Right.SubType), c.SubType)
            << int(c.Code) << " " << Key(c.Left) << " " << Key(c.Right);
}

// The logical codes accept only L and yield eftBoolean. Negate and Positive accept the listed
// numeric and time groups and keep the operand's type, and only Positive also accepts W.
TEST(ExpressionTypeRules, UnaryOperators) {
    const std::map<std::uint8_t, std::string> allowed = {
        {ExpCode::IsNull, "L"}, {ExpCode::IsNotNull, "L"}, {ExpCode::Not, "L"},
        {ExpCode::Negate, "D 5 6 F N T X"}, {ExpCode::Positive, "D 5 6 F N T X W"}};
    for (const auto& [code, names] : allowed) {
        std::map<int, bool> ok;
        std::istringstream in(names);
        // The keys come from each group's first member and never include a type-3 entry, so both
        // the memo and the BLOB must be rejected.
        for (std::string g; in >> g;) ok[Key(Groups().at(g).front())] = true;
        for (const TTyped& t : AllTypes()) {
            // UnaryOperandValid sees only the type, so the two type-3 entries must agree.
            EXPECT_EQ(UnaryOperandValid(code, T(t.Type)), ok.count(Key(t)) > 0) << int(code) << " " << Key(t);
            if (!ok.count(Key(t))) continue;
            const bool logical = code != ExpCode::Negate && code != ExpCode::Positive;
            EXPECT_EQ(UnaryResultType(code, T(t.Type)), logical ? eftBoolean : T(t.Type));
        }
    }
    // Negate keeps the operand's subtype 21, while Not turns subtype 5 into 0.
    EXPECT_EQ(UnaryResultSubType(ExpCode::Negate, eftFloat, 21), 21);
    EXPECT_EQ(UnaryResultSubType(ExpCode::Not, eftBoolean, 5), 0);
}

TEST(ExpressionTypeRules, Casts) {
    // Maps each target to the sources that may be cast to it. S and Y take every sampled type
    // except type 3, and the type-3 target takes only type 3.
    const std::map<std::string, std::string> sources = {
        {"S", "0 S D L 5 6 F N Y T X W V"},    {"Y", "0 S D L 5 6 F N Y T X W V"},
        {"D", "S D Y X V"},                    {"T", "S Y T X V"},
        {"X", "S D Y T X V"},                  {"L", "S L 5 6 N Y W V"},
        {"5", "S L 5 6 W F N Y V"},            {"W", "S L 5 6 W F N Y V"},
        {"6", "S 5 6 W F N Y V"},              {"F", "S 5 6 W F N Y V"},
        {"N", "S 5 6 W F N Y V"},              {"B", "B M"},
    };
    for (const auto& [target, names] : sources) {
        std::map<int, bool> ok;
        std::istringstream in(names);
        // Keyed by type alone, so "B" also admits the memo entry, which shares type 3.
        for (std::string g; in >> g;) ok[Groups().at(g).front().Type] = true;
        const TEngineFieldType to = T(Groups().at(target).front().Type);
        for (const TTyped& from : AllTypes())
            EXPECT_EQ(CastAllowed(to, T(from.Type)), ok.count(from.Type) > 0) << int(to) << " from " << int(from.Type);
    }
    // Var bytes is not a target in the map, and it rejects a string source even though both types
    // can be cast to S.
    EXPECT_FALSE(CastAllowed(eftVarBytes, eftString));
}

}  // namespace
}  // namespace vantrel
