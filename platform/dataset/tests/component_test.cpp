/*
 * Tests the ownership tree of components: an owner frees the components it holds, owners and
 * siblings hear each insert and remove, free notifications clear references held across owners,
 * names are checked as identifiers unique within their owner, and a component can move between
 * owners. TProbe is the one component class used, and every probe appends to a vector the test
 * owns, which each test then compares with the expected order. A static map from address to tag
 * lets a probe name the component a notification is about. The probe drops its own entry in its
 * destructor, so notifications sent later in its destruction name it as '?'.
 */
#include "platform/dataset/component/component.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/rtl/exception.h"

namespace dataset {
namespace {

// Records its own destruction and every notification it hears.
class TProbe : public TComponent {
public:
    // The tests expect insert notifications to name the new probe, so they can only come after
    // this constructor has stored the tag.
    TProbe(TComponent* owner, std::string tag, std::vector<std::string>* log)
        : TComponent(owner), tag_(std::move(tag)), log_(log) {
        Tags()[this] = tag_;
    }
    ~TProbe() override {
        // The suffix marks a probe whose destructor ran before it was marked as destroying;
        // OwnerFreesItsComponentsLastFirst expects no suffix on any line.
        log_->push_back("free " + tag_ + (IsDestroying() ? "" : " (not marked)"));
        // Erased before the base destructor runs, so notifications sent during the rest of
        // destruction log '?' instead of the tag, as
        // SiblingsHearInsertAndRemoveOnceTheClassIsComplete expects.
        Tags().erase(this);
    }

    // A removed component is part-way destroyed: receivers know it by its
    // address only.
    void Notification(TComponent* component, TOperation operation) override {
        // The base handling runs first; the probe logs only after it.
        TComponent::Notification(component, operation);
        auto tag = Tags().find(component);
        log_->push_back(tag_ + (operation == opInsert ? " sees insert " : " sees remove ") +
                        (tag != Tags().end() ? tag->second : "?"));
        // Only a remove of the very component referred to clears the pointer; this is what leaves
        // dataSet->reference null once the database is freed.
        if (operation == opRemove && component == reference) reference = nullptr;
    }

    // A reference across owners, cleared when the other side goes.
    void Refer(TComponent* other) {
        reference = other;
        // Asks to be told when other is freed even though other has a different owner; without it
        // Notification never sees opRemove for other and reference would keep a freed address.
        FreeNotification(other);
    }

    TComponent* reference = nullptr;

private:
    // Tags stay known until the component's base destructor has finished telling.
    static std::map<const TComponent*, std::string>& Tags() {
        static std::map<const TComponent*, std::string> tags;
        return tags;
    }

    std::string tag_;
    std::vector<std::string>* log_;
};

// Expected order: the owner logs first, then its own components go last-inserted first (c, b, a),
// and b frees its child b1 before a is reached.
TEST(Component, OwnerFreesItsComponentsLastFirst) {
    std::vector<std::string> log;
    {
        auto owner = MakeComponent<TProbe>("owner", &log);
        MakeOwnedComponent<TProbe>(*owner, "a", &log);
        auto* b = MakeOwnedComponent<TProbe>(*owner, "b", &log);
        MakeOwnedComponent<TProbe>(*b, "b1", &log);
        MakeOwnedComponent<TProbe>(*owner, "c", &log);
        // Counts direct components only: b1 belongs to b, not to owner.
        EXPECT_EQ(owner->ComponentCount(), 3);
        // Drops the insert notifications so only the order of freeing is compared.
        log.clear();
    }
    // Each is marked as destroying before its own destructor runs; the
    // owner's destructor body runs first, then its components go.
    const std::vector<std::string> expected = {"free owner", "free c", "free b", "free b1", "free a"};
    EXPECT_EQ(log, expected);
}

// a is inserted while it has no siblings, so only the owner hears it; b's insert reaches sibling a
// before the owner. After 'free b' the removal reaches a, then owner, with b's tag already erased.
TEST(Component, SiblingsHearInsertAndRemoveOnceTheClassIsComplete) {
    std::vector<std::string> log;
    auto owner = MakeComponent<TProbe>("owner", &log);
    MakeOwnedComponent<TProbe>(*owner, "a", &log);
    auto* b = MakeOwnedComponent<TProbe>(*owner, "b", &log);
    FreeComponent(b);
    const std::vector<std::string> expected = {"owner sees insert a", "a sees insert b", "owner sees insert b",
                                               "free b", "a sees remove ?", "owner sees remove ?"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(owner->ComponentCount(), 1);
}

TEST(Component, FreedReferenceAcrossOwnersIsClearedOnBothSides) {
    std::vector<std::string> log;
    auto formA = MakeComponent<TProbe>("formA", &log);
    auto formB = MakeComponent<TProbe>("formB", &log);
    auto* dataSet = MakeOwnedComponent<TProbe>(*formA, "dataSet", &log);
    auto* database = MakeOwnedComponent<TProbe>(*formB, "database", &log);
    dataSet->Refer(database);
    // The reverse reference registers the database with the data set too, so freeing the database
    // must end that registration, or freeing formA would notify a freed object.
    database->Refer(dataSet);

    formB.reset();  // frees the database
    EXPECT_EQ(dataSet->reference, nullptr);
    // The data set, freed later, must not tell the freed database anything
    // (ASan would report the use after free).
    formA.reset();
}

TEST(Component, RemovedFreeNotificationIsNotSent) {
    std::vector<std::string> log;
    auto a = MakeComponent<TProbe>("a", &log);
    auto b = MakeComponent<TProbe>("b", &log);
    a->Refer(b.get());
    // Cancels the request made by Refer, so freeing b sends a no opRemove.
    a->RemoveFreeNotification(b.get());
    b.reset();
    EXPECT_NE(a->reference, nullptr);  // not cleared: nobody told it
    // reference still holds b's freed address; clearing it keeps anything later from reaching it.
    a->reference = nullptr;
}

TEST(Component, NamesAreIdentifiersAndUniqueWithinTheOwner) {
    std::vector<std::string> log;
    auto owner = MakeComponent<TProbe>("owner", &log);
    auto* a = MakeOwnedComponent<TProbe>(*owner, "a", &log);
    auto* b = MakeOwnedComponent<TProbe>(*owner, "b", &log);
    a->SetName("TableBooks");
    // Lookup ignores case: 'tablebooks' finds the component named 'TableBooks'.
    EXPECT_EQ(owner->FindComponent("tablebooks"), a);
    struct {
        const char* name;
        const char* message;
    } const refused[] = {
        {"1st", "'1st' is not a valid component name"},
        {"Table Books", "'Table Books' is not a valid component name"},
        {"TABLEBOOKS", "A component named TABLEBOOKS already exists"},
    };
    // Each refused name throws EConvertError and leaves b's name empty: a leading digit, a space,
    // and a name equal to a's but for case.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            b->SetName(c.name);
            ADD_FAILURE() << "accepted";
        } catch (const rtl::EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(b->Name(), "");
    }
    // A leading underscore and a digit after the first character are accepted.
    b->SetName("_Table2");
    // An empty name is accepted and clears the name.
    b->SetName("");
    EXPECT_EQ(b->Name(), "");
}

TEST(Component, LoadingLastsUntilLoaded) {
    std::vector<std::string> log;
    auto c = MakeComponent<TProbe>("c", &log);
    EXPECT_FALSE(c->IsLoading());
    // BeginLoading holds the loading state until Loaded is called; neither call turns on design
    // state.
    c->BeginLoading();
    EXPECT_TRUE(c->IsLoading());
    c->Loaded();
    EXPECT_FALSE(c->IsLoading());
    EXPECT_FALSE(c->IsDesigning());
}

TEST(Component, ComponentMovesBetweenOwners) {
    std::vector<std::string> log;
    auto first = MakeComponent<TProbe>("first", &log);
    auto second = MakeComponent<TProbe>("second", &log);
    auto* c = MakeOwnedComponent<TProbe>(*first, "c", &log);
    log.clear();
    // RemoveComponent hands the component back and it goes straight into second; first hears the
    // remove while the probe is still whole, so its tag is found.
    second->InsertComponent(first->RemoveComponent(c));
    EXPECT_EQ(c->Owner(), second.get());
    EXPECT_EQ(first->ComponentCount(), 0);
    const std::vector<std::string> expected = {"first sees remove c", "second sees insert c"};
    EXPECT_EQ(log, expected);
}

TEST(Component, ANameClashKeepsTheComponentWithItsHolder) {
    std::vector<std::string> log;
    auto owner = MakeComponent<TProbe>("owner", &log);
    MakeOwnedComponent<TProbe>(*owner, "a", &log)->SetName("Same");
    TComponentPtr<TComponent> loose = MakeComponent<TProbe>("loose", &log);
    // Differs from the sibling's name only by case, which counts as a clash.
    loose->SetName("same");
    // The clash throws and the moved-from pointer still owns the component: it stays ownerless and
    // owner keeps its one component.
    EXPECT_THROW(owner->InsertComponent(std::move(loose)), rtl::EConvertError);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->Owner(), nullptr);
    EXPECT_EQ(owner->ComponentCount(), 1);
}

TEST(Component, AssignBetweenUnrelatedClassesIsRefused) {
    std::vector<std::string> log;
    auto a = MakeComponent<TProbe>("a", &log);
    auto b = MakeComponent<TProbe>("b", &log);
    try {
        // Two probes of the same class are still refused, with a message naming both classes.
        a->Assign(*b);
        ADD_FAILURE() << "accepted";
    } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TProbe to a TProbe");
    }
}

}  // namespace
}  // namespace dataset
