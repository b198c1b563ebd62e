// Session components: the engine started by the first database open and
// stopped with the default session, settings handed to the engine session,
// every refusal, the session lock across two sessions, automatic session
// names and the password callback.
#include <gtest/gtest.h>

#include "engine/components/database_bound_data_set.h"
#include "engine/components/locale_language.h"
#include "engine/support/core/engine_error.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using dataset::MakeComponent;
using dataset::MakeOwnedComponent;
using dataset::TComponent;

// Runs the action and returns the error code of the first entry (index 0) in an engine error's
// list, or 0 when nothing is thrown. Exceptions of any other type pass through to the test. For
// example, calling GetDefaultSession before the first open yields err::EngineNotInitialized.
int EngineCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EVantrelEngineError& e) {
        return e.GetError(0).ErrorCode;
    }
    return 0;
}

TEST_F(SessionTest, TheEngineStartsAtTheFirstDatabaseOpen) {
    EXPECT_TRUE(Default().IsDefault());
    EXPECT_EQ(Default().SessionName(), "Default");
    // The default session takes its language from the process language rather than from a fixed
    // value.
    EXPECT_EQ(Default().LanguageID(), ProcessLanguageID());
    auto other = MakeComponent<TVantrelSession>();
    other->SetSessionName("Other");
    EXPECT_FALSE(other->IsDefault());

    // Until the engine has started, GetDefaultSession throws an engine error; it does not hand
    // back a null session.
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(EngineCodeOf([] { GetDefaultSession(); }), err::EngineNotInitialized);
    auto database = Declare("ComicData");
    // Declaring a database only registers it. The engine starts at the first Open, not at Declare.
    EXPECT_FALSE(EngineStarted()) << "declaring a database starts nothing";

    // Opening the database activates the default session. From then on GetDefaultSession returns
    // that session's engine session.
    database->Open();
    EXPECT_TRUE(Default().Active());
    EXPECT_EQ(EngineCodeOf([] { GetDefaultSession(); }), 0);
    EXPECT_EQ(GetDefaultSession(), Default().EngineSession());
    // The first open activates only the default session. A session that was merely created stays
    // inactive.
    EXPECT_FALSE(other->Active()) << "other sessions stay as they are";
}

// Activating a non-default session first activates the default one, which starts the engine. The
// second session then gets an engine session of its own, distinct from the default's.
TEST_F(SessionTest, ASecondSessionStartsTheEngineThroughTheDefaultOne) {
    auto second = MakeComponent<TVantrelSession>();
    second->SetSessionName("Second");
    second->SetActive(true);
    EXPECT_TRUE(Default().Active());
    ASSERT_NE(second->EngineSession(), nullptr);
    EXPECT_NE(second->EngineSession(), Default().EngineSession());
    // Deactivating the second session makes the default engine session current again. The engine
    // keeps running because the default session is still active.
    second->SetActive(false);
    EXPECT_EQ(GetDefaultSession(), Default().EngineSession()) << "the default session is current again";
    EXPECT_TRUE(EngineStarted());
}

// Each setting reaches the engine session in two ways: it is applied when the session activates,
// and it is pushed at once when changed while active. The test reads the engine session's fields
// directly to check both.
TEST_F(SessionTest, SettingsReachTheEngineSessionAtActivationAndWhileActive) {
    auto session = MakeComponent<TVantrelSession>();
    session->SetSessionName("Settings");
    testing_support::TempDir privateDir;
    session->SetPrivateDir(privateDir.Dir());
    session->SetForceBufferFlush(true);
    session->SetStrictChangeDetection(true);
    session->SetLockRetryCount(3);
    session->SetLockWaitTime(7);
    session->SetLanguageID(0x0407);
    session->SetSortID(1);
    session->SetActive(true);
    // This pointer is kept for the second half of the test. Changes made while active must land on
    // this same engine session object, without any reactivation.
    TDataSession* engine = session->EngineSession();
    EXPECT_EQ(engine->GetPrivateDir(), privateDir.Dir());
    EXPECT_TRUE(engine->ForceBufferFlush);
    EXPECT_TRUE(engine->StrictChangeDetection);
    EXPECT_EQ(engine->LockRetryCount, 3);
    EXPECT_EQ(engine->LockWaitTime, 7);
    EXPECT_EQ(engine->LanguageID, 0x0407);
    EXPECT_EQ(engine->SortID, 1);

    // Every value differs from the first round, so each check proves the setter wrote through to
    // the live engine session.
    session->SetPrivateDir(dir_.Dir());
    session->SetForceBufferFlush(false);
    session->SetStrictChangeDetection(false);
    session->SetLockRetryCount(4);
    session->SetLockWaitTime(8);
    session->SetLanguageID(0x0409);
    session->SetSortID(0);
    EXPECT_EQ(engine->GetPrivateDir(), dir_.Dir());
    EXPECT_FALSE(engine->ForceBufferFlush);
    EXPECT_FALSE(engine->StrictChangeDetection);
    EXPECT_EQ(engine->LockRetryCount, 4);
    EXPECT_EQ(engine->LockWaitTime, 8);
    EXPECT_EQ(engine->LanguageID, 0x0409);
    EXPECT_EQ(engine->SortID, 0);
}

TEST_F(SessionTest, AFailedActivationLeavesTheSessionInactive) {
    auto session = MakeComponent<TVantrelSession>();
    session->SetSessionName("Failing");
    // An OnStartup handler that throws aborts SetActive(true). The database error reaches the
    // caller unchanged.
    session->OnStartup = [](rtl::TObject*) { throw rtl::EDatabaseError("startup failed"); };
    EXPECT_EQ(DatabaseErrorOf([&] { session->SetActive(true); }), "startup failed");
    // A failed activation leaves no half-active state. Once the handler is cleared, the same
    // session activates normally.
    EXPECT_FALSE(session->Active());
    session->OnStartup = nullptr;
    session->SetActive(true);
    EXPECT_TRUE(session->Active());
}

TEST_F(SessionTest, MisuseIsRefusedWithItsMessage) {
    // Shared state for the refusals: an auto-named session under owner, an active session, an
    // unnamed one, and twoOwner holding two sessions so that first cannot become an auto-session.
    auto owner = MakeComponent<TComponent>();
    auto* autoSession = MakeOwnedComponent<TVantrelSession>(*owner);
    autoSession->SetName("Browse");
    autoSession->SetAutoSessionName(true);
    auto active = MakeComponent<TVantrelSession>();
    active->SetSessionName("Active");
    active->SetActive(true);
    auto unnamed = MakeComponent<TVantrelSession>();
    auto twoOwner = MakeComponent<TComponent>();
    auto* first = MakeOwnedComponent<TVantrelSession>(*twoOwner);
    MakeOwnedComponent<TVantrelSession>(*twoOwner);
    // One slash plus 300 characters makes 301, which is over the 255-character limit on the
    // private directory.
    const std::string longPath = "/" + std::string(300, 'p');

    struct Case {
        const char* What;
        std::function<void()> Action;
        std::string Message;
    };
    // The cases run in order against the shared state. Each must raise a database error whose
    // message matches exactly. The case "a name in use" is refused for "default" while the
    // existing session is named "Default", so session names are compared without regard to case.
    const Case cases[] = {
        {"unknown name", [] { SessionList().GetSession("Nowhere"); }, "Session name Nowhere is not valid."},
        {"activating without a name", [&] { unnamed->SetActive(true); }, "Session name is missing."},
        {"renaming an active session", [&] { active->SetSessionName("Renamed"); },
         "Cannot perform this operation on an active session."},
        {"auto-naming an active session", [&] { active->SetAutoSessionName(true); },
         "Cannot perform this operation on an active session."},
        {"renaming an auto-session", [&] { autoSession->SetSessionName("Mine"); },
         "Cannot perform this operation on the active auto-session."},
        {"auto-naming beside another session", [&] { first->SetAutoSessionName(true); },
         "The active auto-session can be the only active session."},
        {"a second session beside an auto-session", [&] { MakeOwnedComponent<TVantrelSession>(*owner); },
         "This auto-session already exists."},
        {"a name in use", [&] { unnamed->SetSessionName("default"); }, "Session name default already exists."},
        {"a private directory over the limit", [&] { unnamed->SetPrivateDir(longPath); },
         "The private directory " + longPath + " is longer than 255 characters."},
    };
    // The What text labels whichever case fails.
    for (const Case& c : cases) EXPECT_EQ(DatabaseErrorOf(c.Action), c.Message) << c.What;
    // The refused second session under owner was not left among owner's components; only
    // autoSession remains.
    EXPECT_EQ(owner->ComponentCount(), 1) << "the refused auto-session was not made";
    // Refused calls change nothing. The name stays empty, the over-long directory is neither
    // stored nor truncated, and first keeps AutoSessionName false.
    EXPECT_EQ(unnamed->SessionName(), "");
    EXPECT_EQ(unnamed->PrivateDir(), "") << "a long path is not cut";
    EXPECT_FALSE(first->AutoSessionName());
}

TEST_F(SessionTest, TheDefaultSessionStaysWhileAnotherIsActive) {
    auto second = MakeComponent<TVantrelSession>();
    second->SetSessionName("Second");
    // The database is bound to session "Second". Opening it activates Second and, through the
    // default session, the engine.
    auto database = Declare("ComicData");
    database->SetSessionName("Second");
    database->Open();
    // The default session cannot be deactivated while another session is active. The message names
    // the active session.
    EXPECT_EQ(DatabaseErrorOf([] { Default().SetActive(false); }),
              "The default session cannot be deactivated while session Second is active.");
    EXPECT_TRUE(Default().Active());
    EXPECT_TRUE(database->Connected());
    // Creating a table still succeeds, which shows the refused deactivation left the engine
    // running.
    CreateTable(database->EngineDirectory(), "still");  // the engine is still there

    // Deactivating Second closes its databases. After that the default session can be deactivated,
    // and doing so stops the engine.
    second->SetActive(false);
    EXPECT_FALSE(database->Connected()) << "deactivation closes the session's databases";
    Default().SetActive(false);
    EXPECT_FALSE(EngineStarted());
}

TEST_F(SessionTest, ANestedLockOfASecondSessionRestoresTheCurrentSession) {
    auto second = MakeComponent<TVantrelSession>();
    second->SetSessionName("Second");
    // Locking a session activates it and makes it current. Locks nest by count, and only the
    // outermost Unlock of the second session restores the session that was current before it.
    Default().Lock();
    EXPECT_EQ(GetDefaultSession(), Default().EngineSession());
    second->Lock();
    EXPECT_EQ(GetDefaultSession(), second->EngineSession()) << "activated and current inside its lock";
    second->Lock();
    second->Unlock();
    EXPECT_EQ(GetDefaultSession(), second->EngineSession()) << "an inner unlock changes nothing";
    second->Unlock();
    EXPECT_EQ(GetDefaultSession(), Default().EngineSession()) << "the outer session is current again";
    Default().Unlock();

    // Not nested: the session locked last stays current.
    second->Lock();
    // With no outer lock from another session, there is nothing to restore. The last-locked
    // session stays current, and an Unlock with no lock left does nothing.
    second->Unlock();
    EXPECT_EQ(GetDefaultSession(), second->EngineSession());
    second->Unlock();  // unmatched: nothing happens
}

// An auto-session name is the component name, an underscore and a number. Numbers are taken from
// the lowest free value across sessions, so Browse gets 1 and Edit gets 2.
TEST_F(SessionTest, AutoSessionNamesFollowTheComponentAndItsNumber) {
    auto owner = MakeComponent<TComponent>();
    auto* session = MakeOwnedComponent<TVantrelSession>(*owner);
    session->SetName("Browse");
    auto* declared = MakeOwnedComponent<TVantrelDatabase>(*owner);
    // Before auto-naming, a database beside a plain session binds to the default session. Turning
    // auto-naming on rebinds the owner's databases to the auto-session.
    EXPECT_EQ(declared->Session(), &Default());
    session->SetAutoSessionName(true);
    EXPECT_EQ(session->SessionName(), "Browse_1");
    EXPECT_EQ(declared->SessionName(), "Browse_1") << "the owner's databases follow";
    EXPECT_EQ(declared->Session(), session);

    auto* inserted = MakeOwnedComponent<TVantrelDatabase>(*owner);
    EXPECT_EQ(inserted->Session(), session) << "a database inserted beside an auto-session binds to it";
    EXPECT_EQ(inserted->SessionName(), "Browse_1");

    auto otherOwner = MakeComponent<TComponent>();
    auto* other = MakeOwnedComponent<TVantrelSession>(*otherOwner);
    other->SetName("Edit");
    other->SetAutoSessionName(true);
    EXPECT_EQ(other->SessionName(), "Edit_2");
    // Renaming the component rebuilds the session name with the same number, and the databases
    // beside it follow the new name.
    session->SetName("Look");
    EXPECT_EQ(session->SessionName(), "Look_1");
    EXPECT_EQ(inserted->SessionName(), "Look_1");

    // Turning auto-naming off resets the number to -1 and frees 1, so Third gets "Third_1".
    session->SetAutoSessionName(false);
    EXPECT_EQ(session->AutoSessionNumber(), -1);
    auto third = MakeComponent<TVantrelSession>();
    third->SetName("Third");
    third->SetAutoSessionName(true);
    EXPECT_EQ(third->SessionName(), "Third_1") << "the released number is taken again";
}

// A data set as the data-set component will be: it knows its session name
// and closes when its database does.
class FakeDataSet : public TComponent, public TDatabaseBoundDataSet {
public:
    explicit FakeDataSet(TComponent* owner) : TComponent(owner) {}
    // The session name is kept in a plain field so the test can read it directly.
    const std::string& GetSessionName() const override { return sessionName; }
    // Counts setter calls, so a test can tell the setter path apart from StoreSessionName, which
    // stores the name without counting.
    void SetSessionName(const std::string& name) override {
        sessionName = name;
        ++setterCalls;
    }
    void StoreSessionName(const std::string& name) override { sessionName = name; }
    // Takes itself out of the database's list before forgetting the database, and counts each
    // closure.
    void CloseForDatabase() override {
        if (database != nullptr) database->RemoveDataSet(this);
        database = nullptr;
        ++closed;
    }
    // Registering with the database is what lets the database reach this data set when it closes.
    void Use(TVantrelDatabase& db) {
        database = &db;
        db.AddDataSet(this);
    }

    std::string sessionName;
    TVantrelDatabase* database = nullptr;
    int setterCalls = 0;
    int closed = 0;
};

// A data set created before auto-naming is renamed through its setter, so setterCalls is 1. One
// inserted afterwards has the name stored directly, so setterCalls stays 0.
TEST_F(SessionTest, AutoSessionsNameTheDataSetsBesideThem) {
    auto owner = MakeComponent<TComponent>();
    auto* before = MakeOwnedComponent<FakeDataSet>(*owner);
    auto* session = MakeOwnedComponent<TVantrelSession>(*owner);
    session->SetName("Grid");
    session->SetAutoSessionName(true);
    EXPECT_EQ(before->sessionName, "Grid_1");
    EXPECT_EQ(before->setterCalls, 1) << "through the data set's setter";
    auto* after = MakeOwnedComponent<FakeDataSet>(*owner);
    EXPECT_EQ(after->sessionName, "Grid_1");
    EXPECT_EQ(after->setterCalls, 0) << "stored straight when inserted";
}

// The engine asks the session for a password when opening a protected table. With no OnPassword
// handler and no dialog the request is declined and the open fails with PasswordRequired.
TEST_F(SessionTest, TheCallbackAsksOnPasswordAndDeclinesWithoutADialog) {
    auto database = Declare("Vault");
    database->Open();
    CreateTable(database->EngineDirectory(), "secrets", "opensesame");

    TDataCursor cursor(database->EngineDirectory());
    cursor.SetTableName("secrets");
    // A cursor's callbacks last one opening.
    auto open = [&] {
        cursor.SetPasswordCallback(&Default(), &TVantrelSession::SessionPasswordCallback);
        cursor.Open();
    };
    EXPECT_EQ(EngineCodeOf(open), err::PasswordRequired) << "no handler, no dialog: declined";

    int asked = 0;
    // The handler receives the session as sender and continueWork set to false. Returning without
    // change declines. The second call adds the password and sets continueWork, so the third open
    // succeeds and asked ends at 2, one call per attempt.
    Default().OnPassword = [&](rtl::TObject* sender, bool& continueWork) {
        EXPECT_EQ(sender, &Default());
        EXPECT_FALSE(continueWork);
        if (++asked == 1) return;  // declines once more
        Default().AddPassword("opensesame");
        continueWork = true;
    };
    EXPECT_EQ(EngineCodeOf(open), err::PasswordRequired);
    EXPECT_EQ(EngineCodeOf(open), 0);
    EXPECT_EQ(asked, 2);
    cursor.Close(false);
}

TEST_F(SessionTest, PasswordsGoToTheEngineSessionCutAtTheLimit) {
    // AddPassword activates the default session when needed, because the password list lives in
    // the engine session.
    Default().AddPassword("Batman");
    EXPECT_TRUE(Default().Active()) << "a password list needs the engine session";
    const std::string longPassword(300, 'x');
    Default().AddPassword(longPassword);
    TDataSession* engine = Default().EngineSession();
    // The 300-character password is stored cut to 255 characters. Removing it by the full string
    // still removes the cut entry, so counts go 2, 1, 0.
    EXPECT_TRUE(engine->HasPassword(std::string(255, 'x')));
    EXPECT_EQ(engine->PasswordCount(), 2);
    Default().RemovePassword(longPassword);
    EXPECT_EQ(engine->PasswordCount(), 1);
    Default().RemoveAllPasswords();
    EXPECT_EQ(engine->PasswordCount(), 0);
}

TEST_F(SessionTest, LoadingAppliesTheStoredActiveAtTheEnd) {
    auto session = MakeComponent<TVantrelSession>();
    // While loading, SetActive(true) is only stored. Loaded applies it after the other stored
    // properties, including SessionName, which activation needs.
    session->BeginLoading();
    session->SetSessionName("Loaded");
    session->SetActive(true);
    EXPECT_FALSE(session->Active());
    session->Loaded();
    EXPECT_TRUE(session->Active());
}

TEST_F(SessionTest, FreeingTheListFreesSessionsLeftInIt) {
    auto owner = MakeComponent<TComponent>();
    auto* owned = MakeOwnedComponent<TVantrelSession>(*owner);
    owned->SetSessionName("Owned");
    owned->SetActive(true);
    // Finalizing the list frees every session still in it, including owned ones. Each owner drops
    // the freed session, and the engine stops.
    FinalizeSessionList();
    EXPECT_EQ(owner->ComponentCount(), 0) << "the owner let the freed session go";
    EXPECT_FALSE(EngineStarted());
    // The list is rebuilt so the fixture's TearDown finds one.
    InitializeSessionList();  // for TearDown
}

}  // namespace
}  // namespace vantrel
