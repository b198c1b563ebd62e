/*
 * Tests for the field classes, each created by the factory and bound to a shared TRecordHost that
 * holds its raw buffer and blob. Per class they check the exact stored bytes, and that a refused
 * value leaves both buffer and blob untouched. They also cover memo code page conversion, blob
 * streaming, the order of validate and change events, default expressions, and display and edit
 * text. Further checks are Assign across classes, factory coverage for every type, and errors from
 * a field with no dataset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/fields/bcd_field.h"
#include "platform/dataset/fields/blob_fields.h"
#include "platform/dataset/fields/boolean_field.h"
#include "platform/dataset/fields/bytes_fields.h"
#include "platform/dataset/fields/date_time_fields.h"
#include "platform/dataset/fields/field_factory.h"
#include "platform/dataset/fields/float_field.h"
#include "platform/dataset/fields/integer_fields.h"
#include "platform/dataset/fields/string_field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/memory_stream.h"
#include "record_host.h"

namespace dataset {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the value's bytes in the machine's own memory order; the expected stored forms below are
// built from this.
template <class T>
Bytes LittleEndian(T value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class FieldTest : public ::testing::Test {
protected:
    FieldTest() : owner_(MakeComponent<TComponent>()) {}

    // A size of -1 keeps the class's default size; any other size is set before binding, so the
    // host lays out a buffer of that size.
    TField& Make(TFieldType type, int size = -1) {
        TField* field = CreateField(*owner_, type, "F");
        if (size >= 0) field->SetSize(size);
        host_.Bind(*field);
        return *field;
    }

    TComponentPtr<TComponent> owner_;
    TRecordHost host_;
};

// Catches the rtl::Exception base, wider than an EDatabaseError-only catch, so conversion and
// range errors are captured as messages too.
std::string Error(const std::function<void()>& action) {
    try {
        action();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return "";
}

// Each class writes its value in the engine's stored form and reads it back.
TEST_F(FieldTest, EveryClassRoundTripsThroughItsBuffer) {
    // The 5 ms in noon makes the stored time 12 h × 3,600,000 + 5 = 43,200,005 ms.
    const double day = rtl::EncodeDate(2003, 7, 14);
    const double noon = rtl::EncodeTime(12, 0, 0, 5);
    // Examples traced through the cases: a size-5 string stores 6 bytes (5 plus a terminator), and
    // the two-byte UTF-8 "½" becomes the single byte 0xBD. "abcdef" in size 3 keeps "abc", and
    // 41.5 rounds to 42. ftDate drops the 0.75 day and stores day + DateDelta. 6:30 PM stores 18.5
    // h = 66,600,000 ms past the day's milliseconds. BCD 12.34 with size 2 stores 123400. Currency
    // raw 19950 stores the double 1.995.
    struct {
        TFieldType type;
        int size;
        std::function<void(TField&)> set;
        Bytes stored;
        std::function<std::string(TField&)> get;
        std::string expected;
    } const cases[] = {
        {ftString, 5, [](TField& f) { f.SetAsString("\xC2\xBD" "ab"); }, {0xBD, 'a', 'b', 0, 0, 0},
         [](TField& f) { return f.AsString(); }, "\xC2\xBD" "ab"},
        {ftString, 3, [](TField& f) { f.SetAsString("abcdef"); }, {'a', 'b', 'c', 0},
         [](TField& f) { return f.AsString(); }, "abc"},
        {ftSmallint, -1, [](TField& f) { f.SetAsInteger(-2); }, LittleEndian<std::int16_t>(-2),
         [](TField& f) { return std::to_string(f.AsInteger()); }, "-2"},
        {ftWord, -1, [](TField& f) { f.SetAsString("65535"); }, LittleEndian<std::uint16_t>(65535),
         [](TField& f) { return std::to_string(f.AsInteger()); }, "65535"},
        {ftInteger, -1, [](TField& f) { f.SetAsFloat(41.5); }, LittleEndian<std::int32_t>(42),
         [](TField& f) { return f.AsString(); }, "42"},
        {ftAutoInc, -1, [](TField& f) { f.SetValue(rtl::Variant(std::int32_t{7})); }, LittleEndian<std::int32_t>(7),
         [](TField& f) { return f.Value().AsString(); }, "7"},
        {ftBoolean, -1, [](TField& f) { f.SetAsString("t"); }, LittleEndian<std::int16_t>(1),
         [](TField& f) { return f.AsString(); }, "True"},
        {ftBoolean, -1, [](TField& f) { f.SetAsBoolean(false); }, LittleEndian<std::int16_t>(0),
         [](TField& f) { return std::to_string(f.AsBoolean()); }, "0"},
        {ftFloat, -1, [](TField& f) { f.SetAsString("2.25"); }, LittleEndian(2.25),
         [](TField& f) { return std::to_string(f.AsFloat()); }, "2.250000"},
        {ftCurrency, -1, [](TField& f) { f.SetAsCurrency(rtl::Currency::FromRaw(19950)); }, LittleEndian(1.995),
         [](TField& f) { return std::to_string(f.AsCurrency().Raw()); }, "19950"},
        {ftBCD, 2, [](TField& f) { f.SetAsString("12.34"); }, LittleEndian<std::int64_t>(123400),
         [](TField& f) { return std::to_string(f.AsBCD().Raw()); }, "123400"},
        {ftDate, -1, [day](TField& f) { f.SetAsDateTime(day + 0.75); },
         LittleEndian<std::int32_t>(rtl::DateDelta + static_cast<std::int32_t>(day)),
         [](TField& f) { return f.AsString(); }, "7/14/2003"},
        {ftTime, -1, [noon](TField& f) { f.SetAsDateTime(noon); }, LittleEndian<std::int32_t>(43'200'005),
         [](TField& f) { return std::to_string(f.AsDateTime() == (43'200'005.0 / rtl::MSecsPerDay)); }, "1"},
        {ftDateTime, -1, [day](TField& f) { f.SetAsString("7/14/2003 6:30 PM"); },
         LittleEndian((rtl::DateDelta + day) * rtl::MSecsPerDay + 66'600'000.0),
         [](TField& f) { return f.AsString(); }, "7/14/2003 6:30:00 PM"},
        {ftBytes, 4, [](TField& f) { f.SetAsString(std::string("\x01\x00\x02", 3)); }, {1, 0, 2, 0},
         [](TField& f) { return std::to_string(f.Value().AsBytes().size()); }, "4"},
        {ftVarBytes, 3, [](TField& f) { f.SetValue(rtl::Variant(rtl::Variant::TBytes{9})); }, {9, 0, 0},
         [](TField& f) { return std::to_string(f.AsString()[0]); }, "9"},
    };
    // Each pass makes a fresh field on the same host: null at first, the expected bytes after the
    // setter, and null again after Clear through both IsNull and Value.
    for (const auto& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.type));
        TField& field = Make(c.type, c.size);
        EXPECT_TRUE(field.IsNull());
        c.set(field);
        EXPECT_EQ(host_.Bytes(field), c.stored);
        EXPECT_EQ(c.get(field), c.expected);
        field.Clear();
        EXPECT_TRUE(field.IsNull());
        EXPECT_TRUE(field.Value().IsNull());
    }
}

TEST_F(FieldTest, RefusedValuesLeaveTheStoredValueAlone) {
    struct {
        TFieldType type;
        int size;
        std::function<void(TField&)> before;
        std::function<void(TField&)> refused;
        std::string message;
    } const cases[] = {
        {ftString, 10, [](TField& f) { f.SetAsString("ok"); }, [](TField& f) { f.SetAsString("\xCE\xA9"); },
         "Field 'F' cannot hold the character U+03A9"},
        {ftString, 10, [](TField& f) { f.SetAsString("ok"); }, [](TField& f) { f.SetAsString("\xC3"); },
         "Field 'F' was given text that is not valid UTF-8"},
        {ftSmallint, -1, [](TField& f) { f.SetAsInteger(1); }, [](TField& f) { f.SetAsInteger(40000); },
         "40000 is not a valid value for field 'F'. The allowed range is -32768 to 32767"},
        {ftWord, -1, [](TField& f) { f.SetAsInteger(1); }, [](TField& f) { f.SetAsInteger(-1); },
         "-1 is not a valid value for field 'F'. The allowed range is 0 to 65535"},
        {ftInteger, -1, [](TField& f) { f.SetAsInteger(1); }, [](TField& f) { f.SetAsString("x1"); },
         "'x1' is not a valid integer value"},
        {ftInteger, -1, [](TField& f) { f.SetAsInteger(1); }, [](TField& f) { f.SetAsFloat(1e10); },
         "10000000000 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
        {ftInteger, -1, [](TField& f) { f.SetAsInteger(1); }, [](TField& f) { f.SetAsBoolean(true); },
         "Cannot access field 'F' as type Boolean"},
        {ftBoolean, -1, [](TField& f) { f.SetAsBoolean(true); }, [](TField& f) { f.SetAsString("maybe"); },
         "'maybe' is not a valid boolean value for field 'F'"},
        {ftBoolean, -1, [](TField& f) { f.SetAsBoolean(true); }, [](TField& f) { f.SetAsInteger(0); },
         "Cannot access field 'F' as type Integer"},
        {ftDate, -1, [](TField& f) { f.SetAsDateTime(1); }, [](TField& f) { f.SetAsDateTime(-700000); },
         "-700000 is not a valid date for field 'F'"},
        {ftBytes, 2, [](TField& f) { f.SetAsString("ab"); }, [](TField& f) { f.SetAsString("abc"); },
         "Value of 3 bytes is too long for field 'F' of 2 bytes"},
        {ftMemo, -1, [](TField& f) { f.SetAsString("ok"); }, [](TField& f) { f.SetAsString("\xE2\x80\x8B"); },
         "Field 'F' cannot hold the character U+200B"},
    };
    // Each case first stores a good value, then snapshots the buffer and blob. The refused call
    // must throw the exact message and leave both snapshots equal. For example, U+03A9 and U+200B
    // have no single byte in the stored character set, "\xC3" is cut-off UTF-8, and 1e10 is
    // outside the int32 range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TField& field = Make(c.type, c.size);
        c.before(field);
        const Bytes bytes = host_.Bytes(field);
        const std::string blob = host_.Blob(field);
        EXPECT_EQ(Error([&] { c.refused(field); }), c.message);
        EXPECT_EQ(host_.Bytes(field), bytes);
        EXPECT_EQ(host_.Blob(field), blob);
    }
}

// Memo text is stored in Windows-1252: "½" becomes 0xBD and "€" becomes 0x80, and reading converts
// back to UTF-8. FmtMemo does the same through SetValue, and setting marks the field modified.
TEST_F(FieldTest, MemoStoresWindows1252AndGivesUtf8) {
    auto& memo = static_cast<TBlobField&>(Make(ftMemo));
    memo.SetAsString("\xC2\xBD price \xE2\x82\xAC" "5");
    EXPECT_EQ(host_.Blob(memo), "\xBD price \x80" "5");
    EXPECT_EQ(memo.AsString(), "\xC2\xBD price \xE2\x82\xAC" "5");
    EXPECT_TRUE(memo.Modified());
    auto& fmt = static_cast<TBlobField&>(Make(ftFmtMemo));
    fmt.SetValue(rtl::Variant("Caf\xC3\xA9"));
    EXPECT_EQ(host_.Blob(fmt), "Caf\xE9");
    // Binary kinds keep their bytes.
    auto& graphic = static_cast<TBlobField&>(Make(ftGraphic));
    graphic.SetAsString("\xBD\x00\xFF");
    EXPECT_EQ(graphic.AsString(), "\xBD\x00\xFF");
}

// The blob starts null, and loading 7 bytes makes it non-null with BlobSize 7. SaveToStream writes
// at out's current position after ">", giving ">picture".
TEST_F(FieldTest, BlobStreamsInAndOut) {
    auto& blob = static_cast<TBlobField&>(Make(ftBlob));
    EXPECT_TRUE(blob.IsNull());
    rtl::TMemoryStream in;
    in.WriteBuffer("picture", 7);  // position at the end: LoadFromStream takes it all
    blob.LoadFromStream(in);
    EXPECT_EQ(blob.BlobSize(), 7);
    EXPECT_FALSE(blob.IsNull());
    rtl::TMemoryStream out;
    out.WriteBuffer(">", 1);
    blob.SaveToStream(out);
    EXPECT_EQ(std::string(out.Memory().begin(), out.Memory().end()), ">picture");
    blob.Clear();
    EXPECT_TRUE(blob.IsNull());
}

// OnValidate already sees the new value through AsInteger. When it throws, the old value 5 stays
// stored and no change event follows, so the log ends with "validate -1".
TEST_F(FieldTest, ValidateSeesTheNewValueAndCanRefuseIt) {
    auto& field = Make(ftInteger);
    std::vector<std::string> events;
    field.OnValidate = [&](TField& f) {
        events.push_back("validate " + f.AsString());
        if (f.AsInteger() < 0) throw rtl::EDatabaseError("negative");
    };
    field.OnChange = [&](TField& f) { events.push_back("change " + f.AsString()); };
    field.SetAsInteger(5);
    EXPECT_EQ(Error([&] { field.SetAsInteger(-1); }), "negative");
    EXPECT_EQ(field.AsInteger(), 5);
    const std::vector<std::string> expected = {"validate 5", "change 5", "validate -1"};
    EXPECT_EQ(events, expected);
}

// "False" gives a non-null false, a quoted literal gives the string inside the quotes, and a field
// with no expression stays null after ApplyDefaultExpression.
TEST_F(FieldTest, DefaultExpressionStartsBooleansFalse) {
    auto& flag = Make(ftBoolean);
    flag.SetDefaultExpression("False");
    flag.ApplyDefaultExpression();
    EXPECT_FALSE(flag.IsNull());
    EXPECT_FALSE(flag.AsBoolean());
    auto& text = Make(ftString, 10);
    text.SetDefaultExpression("'none'");
    text.ApplyDefaultExpression();
    EXPECT_EQ(text.AsString(), "none");
    auto& plain = Make(ftInteger);
    plain.ApplyDefaultExpression();
    EXPECT_TRUE(plain.IsNull());
}

// Currency display uses money formatting with parentheses for negatives, while AsString and Text
// stay plain. A quoted literal in a display format is copied out. "7/4/2003" is read month first
// and shown as 04/07/2003. "n" is accepted as false and shown with the second display value.
// OnGetText overrides both texts and tells them apart by the display flag.
TEST_F(FieldTest, DisplayTexts) {
    auto& price = static_cast<TFloatField&>(Make(ftCurrency));
    price.SetAsFloat(-1234.5);
    EXPECT_EQ(price.AsString(), "-1234.5");
    EXPECT_EQ(price.DisplayText(), "($1,234.50)");
    EXPECT_EQ(price.Text(), "-1234.5");
    auto& count = static_cast<TIntegerField&>(Make(ftInteger));
    count.SetDisplayFormat("#,##0 'issues'");
    count.SetAsInteger(12345);
    EXPECT_EQ(count.DisplayText(), "12,345 issues");
    EXPECT_EQ(count.Text(), "12,345 issues");  // editing uses the display format unless it has its own
    count.SetEditFormat("0");
    EXPECT_EQ(count.Text(), "12345");
    auto& when = static_cast<TDateTimeField&>(Make(ftDate));
    when.SetDisplayFormat("dd/mm/yyyy");
    when.SetAsString("7/4/2003");
    EXPECT_EQ(when.DisplayText(), "04/07/2003");
    auto& owned = static_cast<TBooleanField&>(Make(ftBoolean));
    owned.SetDisplayValues("Yes;No");
    owned.SetAsString("n");
    EXPECT_EQ(owned.DisplayText(), "No");
    owned.OnGetText = [](TField&, std::string& text, bool display) { text = display ? "shown" : "edited"; };
    EXPECT_EQ(owned.DisplayText(), "shown");
    EXPECT_EQ(owned.Text(), "edited");
}

// Assign converts across classes: the string "17" becomes the integer 17, and a null source makes
// the target null.
TEST_F(FieldTest, AssignCopiesValuesAcrossClasses) {
    auto& source = Make(ftString, 10);
    auto& target = Make(ftInteger);
    source.SetAsString("17");
    target.Assign(source);
    EXPECT_EQ(target.AsInteger(), 17);
    source.Clear();
    target.Assign(source);
    EXPECT_TRUE(target.IsNull());
}

// Every type from ftUnknown up to kFieldTypeCount either creates a field reporting that type or
// throws. ftUnknown gets its own message. A field created without binding refuses value access,
// and an integer field refuses SetSize.
TEST_F(FieldTest, FactoryAndFieldsWithoutADataSet) {
    for (int t = ftUnknown; t < kFieldTypeCount; ++t) {
        const auto type = static_cast<TFieldType>(t);
        SCOPED_TRACE(FieldTypeName(type));
        if (HasFieldClass(type)) {
            EXPECT_EQ(CreateField(*owner_, type, "X")->DataType(), type);
        } else {
            EXPECT_EQ(Error([&] { CreateField(*owner_, type, "X"); }),
                      type == ftUnknown ? "Field 'X' is of an unknown type" : "Field 'X' is of an unsupported type");
        }
    }
    TField* loose = CreateField(*owner_, ftInteger, "Loose");
    EXPECT_EQ(Error([&] { (void)loose->IsNull(); }), "Field 'Loose' has no dataset");
    EXPECT_EQ(Error([&] { loose->SetSize(4); }), "Invalid field size");
}

}  // namespace
}  // namespace dataset
