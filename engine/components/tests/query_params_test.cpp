// The query's text rewriting (`:name` markers to `?`) and its parameter
// list's "Data" stream: values written and read back, damaged streams
// refused without touching the list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/query/sql_markers.h"
#include "engine/components/query/vantrel_params.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/memory_stream.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using namespace dataset;

TEST(ParseSql, MarkersBecomeQuestionMarksOutsideLiterals) {
    struct TCase {
        const char* Text;
        const char* Rewritten;
        std::vector<std::string> Names;
    } const cases[] = {
        {"SELECT * FROM t WHERE a = :a", "SELECT * FROM t WHERE a = ?", {"a"}},
        {"WHERE a = ':a' AND b = \":b\"", "WHERE a = ':a' AND b = \":b\"", {}},
        // A doubled quote closes and opens the literal again: still inside.
        {"WHERE a = 'it''s :x' AND b=:b", "WHERE a = 'it''s :x' AND b=?", {"b"}},
        {"WHERE a = \"say \"\":x\"\"\" OR c = :c", "WHERE a = \"say \"\":x\"\"\" OR c = ?", {"c"}},
        {"WHERE a = \"it's\" AND d = :d", "WHERE a = \"it's\" AND d = ?", {"d"}},
        {"SELECT a::b, '::' FROM t", "SELECT a:b, '::' FROM t", {}},
        {"WHERE (x=:x) AND y IN (:p,:q);", "WHERE (x=?) AND y IN (?,?);", {"x", "p", "q"}},
        {"WHERE x=:x\nAND y=:y\r\nAND z=:z", "WHERE x=?\nAND y=?\r\nAND z=?", {"x", "y", "z"}},
        // Operators do not end a name; only blanks, line breaks, ')', ',' and ';' do.
        {"WHERE x=:x+1", "WHERE x=?", {"x+1"}},
        {"WHERE a = :'my name' AND b = :\"q\"", "WHERE a = ? AND b = ?", {"my name", "q"}},
        {"WHERE a = :a OR b = :A", "WHERE a = ? OR b = ?", {"a", "A"}},
        {"WHERE a = :last", "WHERE a = ?", {"last"}},
        {"WHERE a = 1:", "WHERE a = 1:", {}},
        {"WHERE a = ': unclosed :x", "WHERE a = ': unclosed :x", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TParams params;
        std::vector<TSqlMarker> markers;
        // ParseSQL returns the rewritten text and adds one parameter and one marker for each
        // marker replaced.
        EXPECT_EQ(TVantrelQuery::ParseSQL(&params, c.Text, &markers), c.Rewritten);
        std::vector<std::string> names;
        for (int i = 0; i < params.Count(); ++i) {
            names.push_back(params[i].Name());
            // Parameters made by parsing start with unknown data and parameter types.
            EXPECT_EQ(params[i].DataType(), ftUnknown);
            EXPECT_EQ(params[i].ParamType(), ptUnknown);
        }
        EXPECT_EQ(names, c.Names);
        ASSERT_EQ(markers.size(), c.Names.size());
        // Each marker's Offset must point at its '?' in the rewritten text, not in the original.
        for (const TSqlMarker& marker : markers) EXPECT_EQ(c.Rewritten[static_cast<std::size_t>(marker.Offset)], '?');
    }
}

// The stream as bytes.
std::vector<std::uint8_t> Written(const TVantrelParams& params) {
    rtl::TMemoryStream stream;
    params.WriteData(stream);
    return stream.Memory();
}

void ReadInto(TVantrelParams& params, const std::vector<std::uint8_t>& bytes) {
    rtl::TMemoryStream stream;
    // Writing leaves the position at the end, so it is reset to 0 before reading. An empty vector
    // gives an empty stream.
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    params.ReadData(stream);
}

// One parameter of every type the stream carries, a null one, an unbound
// one and one of unknown type.
void FillEveryType(TVantrelParams& params) {
    // Each setter on an ftUnknown parameter gives it its data type. "none" is bound with no value,
    // "later" is left unbound, and "unknown" has no types at all.
    params.CreateParam(ftUnknown, "s", ptInput).SetAsString("Maus");
    params.CreateParam(ftUnknown, "small", ptInput).SetAsSmallInt(-7);
    params.CreateParam(ftUnknown, "word", ptInput).SetAsWord(65000);
    params.CreateParam(ftUnknown, "int", ptOutput).SetAsInteger(-123456);
    params.CreateParam(ftUnknown, "flag", ptInput).SetAsBoolean(true);
    params.CreateParam(ftUnknown, "float", ptInput).SetAsFloat(2.5);
    params.CreateParam(ftUnknown, "money", ptInput).SetAsCurrency(19.95);
    params.CreateParam(ftUnknown, "bcd", ptInput).SetAsBCD(rtl::Currency::FromRaw(123456));
    params.CreateParam(ftUnknown, "date", ptInput).SetAsDate(36526);
    params.CreateParam(ftUnknown, "time", ptInput).SetAsTime(0.75);
    params.CreateParam(ftUnknown, "stamp", ptInput).SetAsDateTime(36526.5);
    params.CreateParam(ftUnknown, "memo", ptInput).SetAsMemo("long text");
    params.CreateParam(ftUnknown, "blob", ptInput).SetAsBlob(std::string("a\0b", 3));
    TParam& null = params.CreateParam(ftInteger, "none", ptInput);
    null.SetBound(true);
    params.CreateParam(ftString, "later", ptInputOutput);
    params.CreateParam(ftUnknown, "unknown", ptUnknown);
}

TEST(ParamStream, WrittenAndReadBack) {
    TVantrelParams params;
    FillEveryType(params);
    const std::vector<std::uint8_t> bytes = Written(params);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 1);  // version 1
    // The third byte holds the parameter count, which fits in one byte here.
    EXPECT_EQ(bytes[2], params.Count());

    TVantrelParams read;
    ReadInto(read, bytes);
    ASSERT_EQ(read.Count(), params.Count());
    for (int i = 0; i < params.Count(); ++i) {
        SCOPED_TRACE(params[i].Name());
        EXPECT_EQ(read[i].Name(), params[i].Name());
        EXPECT_EQ(read[i].DataType(), params[i].DataType());
        EXPECT_EQ(read[i].ParamType(), params[i].ParamType());
        EXPECT_EQ(read[i].IsNull(), params[i].IsNull());
        EXPECT_EQ(read[i].Bound(), params[i].Bound());
        EXPECT_EQ(read[i].AsString(), params[i].AsString());
    }
    EXPECT_EQ(read.ParamByName("bcd").AsBCD(), rtl::Currency::FromRaw(123456));
    EXPECT_EQ(read.ParamByName("stamp").AsDateTime(), 36526.5);
    EXPECT_EQ(read.ParamByName("blob").AsString().size(), 3u);

    // DataNeeded is false only when the other list matches. It turns true after one value changes,
    // and it is true against null for a non-empty list but false for an empty one.
    EXPECT_FALSE(params.DataNeeded(&read));
    read[0].SetAsString("Saga");
    EXPECT_TRUE(params.DataNeeded(&read));
    EXPECT_TRUE(params.DataNeeded(nullptr));
    EXPECT_FALSE(TVantrelParams().DataNeeded(nullptr));
}

TEST(ParamStream, VersionTwoHasWideLengths) {
    // A hand-made version-2 stream with 32-bit count and lengths, holding one integer parameter,
    // abc = 42.
    std::vector<std::uint8_t> bytes = {2, 0, 1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', ptInput, ftInteger,
                                       4, 0, 0, 0, 42, 0, 0, 0, 0, 1};
    TVantrelParams read;
    ReadInto(read, bytes);
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read[0].Name(), "abc");
    EXPECT_EQ(read[0].AsInteger(), 42);
    EXPECT_TRUE(read[0].Bound());
}

TEST(ParamStream, DamagedStreamsAreRefusedAndTheListStays) {
    TVantrelParams params;
    FillEveryType(params);
    const std::vector<std::uint8_t> good = Written(params);

    std::vector<std::vector<std::uint8_t>> damaged;
    // Every cut-off stream, down to an empty one.
    for (std::size_t size = 0; size < good.size(); ++size) damaged.emplace_back(good.begin(), good.begin() + size);
    auto v2 = [](std::vector<std::uint8_t> tail) {
        std::vector<std::uint8_t> bytes = {2, 0, 1, 0, 0, 0};
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    damaged.push_back({3, 0, 0, 0});                                            // a version not known
    damaged.push_back({1, 0, 0xFF, 0xFF, 1, 'a', ptInput, ftUnknown, 0, 0});   // more parameters than bytes
    damaged.push_back({2, 0, 0xFF, 0xFF, 0xFF, 0x7F});                          // likewise, 32-bit
    damaged.push_back(v2({0xFF, 0xFF, 0xFF, 0x7F, 'a'}));                       // name beyond the stream
    damaged.push_back(v2({0, 1, 0, 0}));                                        // name beyond 255 characters
    // The length bytes 0x01, 0x08 read little-endian give 2049, and the resize appends that many
    // bytes plus two more. Only the 2048-byte limit can then refuse the stream.
    std::vector<std::uint8_t> bigData = v2({1, 0, 0, 0, 'a', ptInput, ftBlob, 0x01, 0x08, 0, 0});
    bigData.resize(bigData.size() + 2049 + 2, 0);
    damaged.push_back(bigData);                                                 // data beyond 2048 bytes
    damaged.push_back({1, 0, 1, 0, 1, 'a', ptInput, ftInteger, 2, 0, 1, 2, 0, 1});  // an integer of 2 bytes
    damaged.push_back({1, 0, 1, 0, 1, 'a', ptInput, 200, 0, 0});               // no such data type
    damaged.push_back({1, 0, 1, 0, 1, 'a', 9, ftUnknown, 0, 0});               // no such parameter type
    damaged.push_back({1, 0, 1, 0, 1, 'a', ptInput, ftBytes, 1, 0, 7, 0, 1});  // a type without binding form

    for (const std::vector<std::uint8_t>& bytes : damaged) {
        SCOPED_TRACE(::testing::PrintToString(bytes.size()) + " bytes");
        TVantrelParams read;
        read.CreateParam(ftString, "kept", ptInput).SetAsString("still here");
        EXPECT_EQ(DatabaseErrorOf([&] { ReadInto(read, bytes); }), "Unable to load bind parameters");
        ASSERT_EQ(read.Count(), 1);
        // After each failure the list still holds its one earlier parameter with its value, so a
        // failed read leaves the list as it was.
        EXPECT_EQ(read[0].AsString(), "still here");
    }
}

TEST(ParamStream, WriterRefusesWhatTheStreamCannotHold) {
    TVantrelParams params;
    // 2049 bytes is one over the limit the writer enforces. 2048 bytes is written and read back
    // whole.
    params.CreateParam(ftUnknown, "cover", ptInput).SetAsBlob(std::string(2049, 'x'));
    EXPECT_EQ(DatabaseErrorOf([&] { Written(params); }), "Parameter 'cover', cannot save data larger than 2048 bytes");
    params[0].SetAsBlob(std::string(2048, 'x'));
    TVantrelParams read;
    ReadInto(read, Written(params));
    EXPECT_EQ(read[0].AsString(), std::string(2048, 'x'));

    TVantrelParams named;
    // A 256-character name is one over the limit.
    named.CreateParam(ftUnknown, std::string(256, 'n'), ptInput);
    EXPECT_EQ(DatabaseErrorOf([&] { Written(named); }),
              "Parameter '" + std::string(256, 'n') + "', cannot save a name longer than 255 characters");

    TVantrelParams odd;
    // ftBytes has no form in the stream, so the writer refuses it.
    odd.CreateParam(ftBytes, "raw", ptInput);
    EXPECT_EQ(DatabaseErrorOf([&] { Written(odd); }), "Field 'raw' is of an unsupported type");
}

TEST(ParamStream, ItemsAnswerWithTheFirstParameterOfTheName) {
    TVantrelParams params;
    params.CreateParam(ftUnknown, "id", ptUnknown).SetAsInteger(4);
    params.CreateParam(ftUnknown, "ID", ptUnknown);
    // Items(1) looks up the name of parameter 1, "ID", and returns the first parameter of that
    // name regardless of case. Here that is "id", holding 4.
    EXPECT_EQ(&params.Items(1), &params[0]);
    EXPECT_EQ(params.Items(1).AsInteger(), 4);
}

}  // namespace
}  // namespace vantrel
