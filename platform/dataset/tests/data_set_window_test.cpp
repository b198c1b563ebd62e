// The record-buffer window against a model of the records: after every
// operation the window must hold consecutive records around the active one,
// as many as fit, with Bof and Eof as the model says.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "memory_data_set.h"
#include "platform/dataset/data_set/data_link.h"
#include "platform/dataset/data_set/data_source.h"

namespace dataset {
namespace {

// No callbacks overridden: the link only tells the data set how many buffers it wants.
class TWindowLink : public TDataLink {};

// The parameter is the number of buffers the fixture's link asks for.
class WindowTest : public ::testing::TestWithParam<int> {
protected:
    WindowTest()
        : dataSet_(MakeComponent<TMemoryDataSet>(std::vector<TMemoryDataSet::Column>{{"Id", ftInteger}})),
          source_(MakeComponent<TDataSource>()) {
        // 1000 records whose Id field holds 0 to 999.
        for (int i = 0; i < 1000; ++i) dataSet_->AddRow({i});
        for (const auto& record : dataSet_->Records()) {
            model_.push_back(record.id);
            // The model takes each initial record's Id value as one less than its record id.
            valueOf_[record.id] = record.id - 1;
        }
        source_->SetDataSet(dataSet_.get());
        // The buffer count is set before the link joins, so opening fills a window of that size.
        link_.SetBufferCount(GetParam());
        link_.SetDataSource(source_.get());
        dataSet_->Open();
    }

    // The whole window checked against the model and the cursor index.
    void Check(const char* step) {
        SCOPED_TRACE(step);
        TMemoryDataSet& ds = *dataSet_;
        const int n = static_cast<int>(model_.size());
        ASSERT_EQ(ds.BufferCount(), GetParam());
        // The window holds as many records as fit: with 3 buffers and 2 records, 2.
        ASSERT_EQ(ds.BufferedRecordCount(), std::min(GetParam(), n));
        if (n == 0) {
            EXPECT_TRUE(ds.Bof() && ds.Eof());
            return;
        }
        const int active = ds.ActiveRecord();
        ASSERT_EQ(ds.BufferId(ds.Buffer(active)), model_[static_cast<std::size_t>(cur_)]);
        // Each buffer holds the model's record at the same distance from the active one.
        for (int i = 0; i < ds.BufferedRecordCount(); ++i) {
            // Buffer i lies i - active records from the cursor: with active 2 and cur_ 10, buffer
            // 0 holds model record 8.
            const int at = cur_ + i - active;
            ASSERT_TRUE(at >= 0 && at < n) << "buffer " << i;
            EXPECT_EQ(ds.BufferId(ds.Buffer(i)), model_[static_cast<std::size_t>(at)]) << "buffer " << i;
            EXPECT_EQ(ds.BufferFlag(ds.Buffer(i)), bfCurrent);
        }
        EXPECT_EQ(ds.Bof(), bof_);
        EXPECT_EQ(ds.Eof(), eof_);
        // The fields show the active record.
        EXPECT_EQ(ds.FieldByName("Id").AsInteger(), valueOf_[model_[static_cast<std::size_t>(cur_)]]);
        EXPECT_TRUE(link_.ActiveRecord() >= 0 && link_.ActiveRecord() < link_.BufferCount());
    }

    void MoveBy(int distance) {
        const int n = static_cast<int>(model_.size());
        // The data set stops at the first or last record: from 998 of 1000, a move of 5 ends at
        // 999 and returns 1.
        const int target = std::clamp(cur_ + distance, 0, n - 1);
        const int moved = dataSet_->MoveBy(distance);
        // A zero move changes neither the position nor the flags.
        if (distance == 0) return;
        EXPECT_EQ(moved, target - cur_);
        // Bof and Eof are set only by a move that hit the end (or is reset).
        if (distance > 0 && !eof_) {
            bof_ = false;
            eof_ = cur_ + distance > n - 1;
        } else if (distance < 0 && !bof_) {
            eof_ = false;
            bof_ = cur_ + distance < 0;
        }
        cur_ = target;
    }

    TComponentPtr<TMemoryDataSet> dataSet_;
    TComponentPtr<TDataSource> source_;
    TWindowLink link_;
    std::vector<int> model_;          // record ids in order
    std::map<int, int> valueOf_;      // id -> the record's Id field
    int cur_ = 0;
    bool bof_ = true;
    bool eof_ = false;
};

TEST_P(WindowTest, ScrollsThroughEveryRecordBothWays) {
    Check("open");
    // 999 moves reach the last record; the thousandth tries to pass it and sets Eof.
    for (int i = 0; i < 1000; ++i) {
        MoveBy(1);
        Check("next");
    }
    EXPECT_TRUE(dataSet_->Eof());
    for (int i = 0; i < 1000; ++i) {
        MoveBy(-1);
        Check("prior");
    }
    EXPECT_TRUE(dataSet_->Bof());
    dataSet_->Last();
    cur_ = 999;
    bof_ = false;
    eof_ = true;
    Check("last");
    dataSet_->First();
    cur_ = 0;
    bof_ = true;
    eof_ = false;
    Check("first");
}

TEST_P(WindowTest, RandomMovesInsertsAndDeletes) {
    // Seeded with the parameter, so each window size replays its own fixed sequence.
    std::mt19937 random(GetParam());
    int tag = 5000;
    for (int step = 0; step < 400; ++step) {
        const int n = static_cast<int>(model_.size());
        switch (random() % 8) {
            case 0:
            case 1: MoveBy(static_cast<int>(random() % 7) - 3); break;
            case 2: MoveBy(static_cast<int>(random() % 61) - 30); break;
            case 3: {
                // Insert puts the new record at the cursor, before the current one, and it stays
                // current after Post.
                dataSet_->Insert();
                dataSet_->FieldByName("Id").SetAsInteger(tag++);
                dataSet_->Post();
                // Read after Post, when the active buffer holds the stored record's id.
                const int id = dataSet_->BufferId(dataSet_->ActiveBuffer());
                valueOf_[id] = tag - 1;
                model_.insert(model_.begin() + cur_, id);
                bof_ = eof_ = false;
                break;
            }
            case 4: {
                dataSet_->Append();
                dataSet_->FieldByName("Id").SetAsInteger(tag++);
                dataSet_->Post();
                model_.push_back(dataSet_->BufferId(dataSet_->ActiveBuffer()));
                valueOf_[model_.back()] = tag - 1;
                cur_ = static_cast<int>(model_.size()) - 1;
                bof_ = eof_ = false;
                break;
            }
            case 5:
            case 6:
                // Deleting only when more than one record is left keeps the model from ever
                // becoming empty.
                if (n > 1) {
                    dataSet_->Delete();
                    model_.erase(model_.begin() + cur_);
                    // Deleting the last record leaves the cursor on the new last one.
                    cur_ = std::min(cur_, static_cast<int>(model_.size()) - 1);
                    bof_ = eof_ = false;
                }
                break;
            case 7: {
                const bool forward = random() % 2 == 0;
                if (forward) dataSet_->First();
                else dataSet_->Last();
                cur_ = forward ? 0 : n - 1;
                bof_ = forward;
                eof_ = !forward;
                break;
            }
        }
        // A fatal failure in Check ends the test at the first broken step.
        ASSERT_NO_FATAL_FAILURE(Check("step"));
    }
}

// A link that asks for more buffers grows the window around the active
// record; one that leaves shrinks it back.
TEST_P(WindowTest, WindowFollowsTheLargestLink) {
    MoveBy(500);
    Check("moved");
    {
        TWindowLink wide;
        // Asks for 7 more buffers than the fixture's link.
        wide.SetBufferCount(GetParam() + 7);
        wide.SetDataSource(source_.get());
        EXPECT_EQ(dataSet_->BufferCount(), GetParam() + 7);
        EXPECT_EQ(dataSet_->BufferedRecordCount(), GetParam() + 7);
        EXPECT_EQ(dataSet_->BufferId(dataSet_->ActiveBuffer()), model_[500]);
    }
    // The wide link leaving shrinks the window back to the fixture's count.
    Check("shrunk");
    // One buffer more than the window stays allocated.
    EXPECT_EQ(dataSet_->LiveBuffers(), GetParam() + 1);
}

// Window sizes of one, three and twenty buffers.
INSTANTIATE_TEST_SUITE_P(Windows, WindowTest, ::testing::Values(1, 3, 20));

}  // namespace
}  // namespace dataset
