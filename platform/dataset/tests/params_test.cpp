/*
 * Tests TParams and TParam: typed setters, name lookup, copying values between collections, and
 * moving values to and from fields that a TRecordHost gives storage. Each test builds its own
 * params and fields.
 */
#include "platform/dataset/definitions/params.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dataset/fields/field_factory.h"
#include "platform/rtl/exception.h"
#include "record_host.h"

namespace dataset {
namespace {

TEST(Params, TypedSettersMarkBoundAndSetTheType) {
    TParams params;
    TParam& p = params.CreateParam(ftUnknown, "Books", ptInput);
    EXPECT_FALSE(p.Bound());
    EXPECT_TRUE(p.IsNull());
    // Each case pairs a setter with the DataType it must leave and the text AsString must then
    // give.
    struct {
        std::function<void(TParam&)> set;
        TFieldType type;
        std::string text;
    } const cases[] = {
        {[](TParam& q) { q.SetAsString("Spawn"); }, ftString, "Spawn"},
        {[](TParam& q) { q.SetAsSmallInt(3); }, ftSmallint, "3"},
        {[](TParam& q) { q.SetAsWord(4); }, ftWord, "4"},
        {[](TParam& q) { q.SetAsInteger(-5); }, ftInteger, "-5"},
        {[](TParam& q) { q.SetAsCurrency(1.5); }, ftCurrency, "1.5"},
        {[](TParam& q) { q.SetAsBCD(rtl::Currency::FromRaw(12345)); }, ftBCD, "1.2345"},
        {[](TParam& q) { q.SetAsBoolean(true); }, ftBoolean, "True"},
        {[](TParam& q) { q.SetAsDate(2); }, ftDate, "1/1/1900"},
        {[](TParam& q) { q.SetAsMemo("long"); }, ftMemo, "long"},
        {[](TParam& q) { q.SetAsBlob("xy"); }, ftBlob, "xy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Bound is cleared before each setter, so the check below shows that this setter set it
        // again.
        p.SetBound(false);
        c.set(p);
        EXPECT_TRUE(p.Bound());
        EXPECT_FALSE(p.IsNull());
        EXPECT_EQ(p.DataType(), c.type);
        EXPECT_EQ(p.AsString(), c.text);
    }
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    // A cleared param reads as zero through these getters rather than throwing.
    EXPECT_EQ(p.AsDateTime(), 0);
    EXPECT_EQ(p.AsInteger(), 0);
}

TEST(Params, ByNameAssignAndAssignValues) {
    TParams params;
    params.CreateParam(ftUnknown, "Books", ptUnknown);
    params.CreateParam(ftUnknown, "Number", ptUnknown);
    params.CreateParam(ftUnknown, "books", ptUnknown);  // a marker used twice
    // Lookup ignores case and returns the first match, so "books" at index 2 is never reached by
    // name.
    EXPECT_EQ(&params.ParamByName("BOOKS"), &params[0]);
    try {
        params.ParamByName("Issue");
        // Reached only when ParamByName did not throw.
        ADD_FAILURE();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Parameter 'Issue' not found");
    }

    TParams values;
    values.CreateParam(ftString, "books", ptInput).SetAsString("lower");
    values.CreateParam(ftString, "Books", ptInput).SetAsString("upper");
    // Each value goes to the param with the same exact name: "Books" gets "upper", "books" gets
    // "lower", and unmatched "Number" stays null.
    params.AssignValues(values);  // exact names only
    EXPECT_EQ(params[0].AsString(), "upper");
    EXPECT_EQ(params[0].ParamType(), ptInput);  // taken while unknown
    EXPECT_TRUE(params[1].IsNull());
    EXPECT_EQ(params[2].AsString(), "lower");

    TParams copy;
    copy.Assign(params);
    EXPECT_TRUE(copy.IsEqual(params));
    copy[1].SetAsInteger(1);
    EXPECT_FALSE(copy.IsEqual(params));
    // Copies made by Assign belong to the new collection.
    EXPECT_EQ(copy[0].Collection(), &copy);

    // The removed param comes back detached, with no collection.
    auto removed = copy.RemoveParam(copy[1]);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(removed->Collection(), nullptr);
}

TEST(Params, FromAndToFields) {
    auto owner = MakeComponent<TComponent>();
    TRecordHost host;
    TField* memo = CreateField(*owner, ftMemo, "Notes");
    memo->SetSize(300);
    TField* number = CreateField(*owner, ftInteger, "Number");
    // Binding gives each field a slot in the host; without it the field has no storage to read or
    // write.
    host.Bind(*memo);
    host.Bind(*number);
    memo->SetAsString("text");

    TParam p;
    p.Assign(*memo);
    EXPECT_EQ(p.DataType(), ftString);  // a long memo binds as a string
    EXPECT_EQ(p.Name(), "Notes");
    EXPECT_EQ(p.AsString(), "text");
    EXPECT_TRUE(p.Bound());
    // Number was never written, so the host reports it absent; Assign takes the null along with
    // the field's type.
    p.Assign(*number);  // null field
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.DataType(), ftInteger);

    p.SetAsInteger(12);
    // The write goes through the host's SetFieldData, which validates, stores and then signals the
    // change.
    p.AssignToField(*number);
    EXPECT_EQ(number->AsInteger(), 12);
}

}  // namespace
}  // namespace dataset
