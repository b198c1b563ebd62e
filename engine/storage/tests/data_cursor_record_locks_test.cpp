// Waiting for a record another process holds, to lock it or to delete it: the
// waiter must not keep the holder from posting, and gets the record on its
// next try after the post.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "cursor_fixture.h"
#include "peer_process.h"

namespace vantrel {
namespace {

using testing_support::PeerProcess;

class CursorRecordLocks : public CursorTest {
protected:
    // Runs `wait` on the one record while another process holds it and posts
    // a change 50 ms later; the code `wait` ended with.
    int WaitWhileTheHolderPosts(const std::function<void(TDataCursor&)>& wait);
};

int CursorRecordLocks::WaitWhileTheHolderPosts(const std::function<void(TDataCursor&)>& wait) {
    CreateIssues();
    cursors_.back()->Close(false);
    Fill({{"Batman", "DC", 1, 1.0}});
    // The waiter's tries span 16 x 250 ms = 4 s; the holder would wait far
    // longer than that for its write locks, so a post held up by the waiter
    // shows as a post that takes seconds and a waiter that never gets in.
    session_->LockRetryCount = 15;
    session_->LockWaitTime = 250;
    FileLockRetry() = TFileLockRetry{4000, 3};
    constexpr std::int32_t kStalled = 2000;  // ms: half the waiter's tries

    PeerProcess holder([&](std::int32_t command) -> std::int32_t {
        static TDataCursor* c = nullptr;
        static std::vector<std::uint8_t> seen;
        try {
            if (command == 1) {
                c = &NewCursor();
                c->Open();
                seen.resize(static_cast<std::size_t>(c->RecordSize()));
                c->First();
                if (c->Next(seen.data()) != 0) return -1;
                return c->GetCurrentRecord(seen.data(), true);
            }
            // Posts a new issue number 50 ms from now; answers how long the post took.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto start = std::chrono::steady_clock::now();
            const std::int32_t issueNo = 9;
            c->SetFieldValue(fIssueNo, seen.data(), &issueNo, false);
            c->ModifyRecord(seen.data(), true, false);
            return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
        } catch (const EVantrelEngineError& e) {
            return -e.GetError(0).ErrorCode;
        }
    });
    if (!holder.Started()) {
        ADD_FAILURE() << "the holder did not start";
        return -1;
    }

    TDataCursor& waiter = NewCursor();
    waiter.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(waiter.RecordSize()));
    waiter.First();
    if (waiter.Next(record.data()) != 0 || holder.Ask(1) != 0) {
        ADD_FAILURE() << "the record could not be read and held";
        return -1;
    }

    std::int32_t postMs = PeerProcess::kGone;
    std::thread post([&] { postMs = holder.Ask(2); });
    const int code = EngineErrorOf([&] { wait(waiter); });
    post.join();
    EXPECT_GE(postMs, 0) << "the post failed with " << -postMs;
    EXPECT_LT(postMs, kStalled) << "the post waited for the waiter's tries";
    return code;
}

TEST_F(CursorRecordLocks, AWaiterLetsTheHolderPostAndGetsTheRecordAfterIt) {
    TDataCursor* waiter = nullptr;
    std::vector<std::uint8_t> record;
    const int code = WaitWhileTheHolderPosts([&](TDataCursor& c) {
        waiter = &c;
        record.resize(static_cast<std::size_t>(c.RecordSize()));
        c.LockRecord(0);
    });
    ASSERT_EQ(code, 0) << "the waiter gets the record once the holder posted";
    ASSERT_EQ(waiter->GetCurrentRecord(record.data(), false), 0);
    std::int32_t issueNo = 0;
    bool isNull = true;
    waiter->GetFieldValue(fIssueNo, record.data(), &issueNo, isNull);
    EXPECT_EQ(issueNo, 9) << "the waiter reads the record as posted";
    waiter->UnlockRecord(0);
}

// A delete waits for the record before it takes the write locks, under which
// the holder posts.
TEST_F(CursorRecordLocks, ADeleteWaitingForTheRecordLetsTheHolderPost) {
    TDataCursor* waiter = nullptr;
    const int code = WaitWhileTheHolderPosts([&](TDataCursor& c) {
        waiter = &c;
        c.DeleteRecord(nullptr, true);
    });
    ASSERT_EQ(code, 0) << "the delete gets the record once the holder posted";
    EXPECT_EQ(waiter->GetTableRecordCount(), 0);
}

}  // namespace
}  // namespace vantrel
