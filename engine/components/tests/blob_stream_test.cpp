// The BLOB stream of the data-set component on a real table: values of 0, 1,
// 495 and 100,000 bytes written, read at offsets and truncated, the rules of
// writing streams, a damaged chain, and failed writes that leave the old
// value in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data_set_fixture.h"
#include "engine/components/data_set/vantrel_blob_stream.h"
#include "engine/support/core/engine_error.h"
#include "platform/dataset/fields/blob_fields.h"

namespace vantrel {
namespace {

using namespace dataset;

// Runs the data-set component's BLOB stream against the issues table, which SetUp creates and
// opens before each test. The Cover graphic field is reached through streams that Stream downcasts
// from the generic stream CreateBlobStream returns. Values are written through write streams or
// SetBytes, posted, read back after a close and open or a refresh, and compared byte for byte with
// Pattern's data. The cursor's OpenBlobCount shows whether some stream still holds a value open;
// read streams and posts are expected to bring it back to zero. TFailingSource feeds
// LoadFromStream a source that fails part way through, to check that the old value survives.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Each byte is i*7 plus i/251, kept to 8 bits: i = 1 gives 7, and i = 251 gives 1758 & 0xFF =
    // 222. The i/251 term stops the bytes repeating every 256, so a read from a wrong offset does
    // not return the expected bytes by chance.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class BlobStreamTest : public DataSetTest {
protected:
    // The issues table is created first and only then opened through a table component, so each
    // test starts on a freshly made table.
    void SetUp() override {
        DataSetTest::SetUp();
        CreateIssues();
        table_ = Table();
        table_->Open();
    }
    // The table is released first, while everything the base SetUp made is still in place.
    void TearDown() override {
        table_.reset();
        DataSetTest::TearDown();
    }

    // CreateIssues declares Cover as ftGraphic, and this cast takes the field FieldByName returns
    // to be a TBlobField.
    TBlobField& Cover() { return static_cast<TBlobField&>(table_->FieldByName("Cover")); }
    // Takes ownership of the generic stream and returns it as the engine's stream type, so tests
    // can call GetBlobSize. The static cast assumes this table's CreateBlobStream makes
    // TVantrelBlobStream objects.
    std::unique_ptr<TVantrelBlobStream> Stream(TBlobStreamMode mode) {
        std::unique_ptr<rtl::TStream> stream = table_->CreateBlobStream(Cover(), mode);
        return std::unique_ptr<TVantrelBlobStream>(static_cast<TVantrelBlobStream*>(stream.release()));
    }
    // Bytes at an offset, through a read stream.
    std::string ReadAt(std::int64_t offset, std::int64_t count) {
        auto stream = Stream(bmRead);
        std::string bytes(static_cast<std::size_t>(count), '\0');
        EXPECT_EQ(stream->Seek(offset, rtl::TSeekOrigin::soBeginning), offset);
        // Read may return fewer bytes than asked for near the end, so the buffer is cut to the
        // count read. At or past the end it becomes empty.
        bytes.resize(static_cast<std::size_t>(stream->Read(bytes.data(), count)));
        // The position must move by exactly the number of bytes read.
        EXPECT_EQ(stream->Position(), offset + static_cast<std::int64_t>(bytes.size()));
        return bytes;
    }
    // Title is set because the table declares it required, so Post would refuse the record without
    // it.
    void AddWithCover(const std::string& title, const std::string& cover) {
        table_->Append();
        table_->FieldByName("Title").SetAsString(title);
        Cover().SetBytes(cover);
        table_->Post();
    }
    // Upper-cases each name in the test folder so the BLOB file is found whatever case it has on
    // disk. Returns the name as the folder spells it, or an empty string when nothing matches.
    std::string BlobFileName() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir())) {
            std::string name = entry.path().filename().string();
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (name == "ISSUES.BLB") return entry.path().filename().string();
        }
        return {};
    }

    dataset::TComponentPtr<TTestTable> table_;
};

TEST_F(BlobStreamTest, ValuesWrittenReadAtOffsetsAndTruncated) {
    // The sizes cover an empty value, one byte, 495 bytes and 100,000 bytes spread over many of
    // the table's 512-byte BLOB blocks.
    for (const std::size_t size : {0u, 1u, 495u, 100000u}) {
        SCOPED_TRACE(size);
        const std::string value = Pattern(size);
        table_->Append();
        table_->FieldByName("Title").SetAsString("Size " + std::to_string(size));
        {
            auto stream = Stream(bmWrite);
            // In pieces, as a picture loader writes.
            for (std::size_t at = 0; at < size; at += 4096) {
                // The last piece is whatever is left: 100,000 bytes go as 24 pieces of 4096 and
                // one of 1,696. For size 0 the loop does not run at all.
                const std::int64_t n = static_cast<std::int64_t>(std::min<std::size_t>(4096, size - at));
                EXPECT_EQ(stream->Write(value.data() + at, n), n);
            }
            EXPECT_EQ(stream->GetBlobSize(), static_cast<std::int64_t>(size));
        }
        // The value checked below is read after a close and reopen; Last reaches the newest record
        // because the primary index orders records by the auto-increment Id.
        table_->Post();
        table_->Close();
        table_->Open();
        table_->Last();
        ASSERT_EQ(table_->FieldByName("Title").AsString(), "Size " + std::to_string(size));

        // A value of zero bytes reads back as null.
        EXPECT_EQ(Cover().IsNull(), size == 0);
        EXPECT_EQ(Cover().GetBytes(), value);
        const auto n = static_cast<std::int64_t>(size);
        // Offsets are the start, the middle, the last byte, exactly the end, and ten bytes past
        // it. For size 0, n - 1 is -1 and is skipped; for size 1, n / 2 is 0.
        for (const std::int64_t offset : {std::int64_t{0}, n / 2, n - 1, n, n + 10}) {
            if (offset < 0) continue;
            SCOPED_TRACE(offset);
            // Up to 600 bytes from the offset, fewer near the end: for 495 bytes at offset 247,
            // 248 bytes. At or past the end the read returns nothing.
            const std::string expected = offset < n ? value.substr(static_cast<std::size_t>(offset), 600) : "";
            EXPECT_EQ(ReadAt(offset, 600), expected);
        }
        EXPECT_EQ(table_->Cursor()->OpenBlobCount(), 0) << "read streams let their value go";

        table_->Edit();
        {
            auto stream = Stream(bmReadWrite);
            // Seeking back n - n/2 from the end lands on n/2: for 495 that is 495 - 248 = 247, and
            // Truncate cuts the value there.
            EXPECT_EQ(stream->Seek(-(n - n / 2), rtl::TSeekOrigin::soEnd), n / 2);
            stream->Truncate();
            EXPECT_EQ(stream->Size(), n / 2);
        }
        table_->Post();
        // Refresh reads the record again, so the check sees the truncated value as posted.
        table_->Refresh();
        EXPECT_EQ(Cover().GetBytes(), value.substr(0, static_cast<std::size_t>(n / 2)));
        EXPECT_EQ(table_->Cursor()->OpenBlobCount(), 0);
    }
    // One record for each of the four sizes, each kept after its truncation.
    EXPECT_EQ(table_->RecordCount(), 4);
}

TEST_F(BlobStreamTest, WritingStreamsNeedAnEditAndShareItsValue) {
    AddWithCover("Zorro", "front page");

    // Stream is called inside the lambda so the error from CreateBlobStream is caught there. Both
    // writing modes need edit or insert state; the read streams above did not.
    EXPECT_EQ(DatabaseErrorOf([&] { Stream(bmWrite); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(DatabaseErrorOf([&] { Stream(bmReadWrite); }), "Dataset not in edit or insert mode");
    // The read-only check comes after the state check: even in edit mode, a write stream on this
    // field is refused.
    Cover().SetReadOnly(true);
    table_->Edit();
    EXPECT_EQ(DatabaseErrorOf([&] { Stream(bmWrite); }), "Field 'Cover' cannot be modified");
    EXPECT_EQ(ReadAt(0, 100), "front page") << "reading a read-only field is fine";
    table_->Cancel();
    Cover().SetReadOnly(false);

    table_->Edit();
    {
        auto first = Stream(bmReadWrite);
        // Seeking to 20 on a 10-byte value and writing one byte leaves a gap of ten zero bytes,
        // which is checked below.
        EXPECT_EQ(first->Seek(20, rtl::TSeekOrigin::soBeginning), 20);
        EXPECT_EQ(first->Write("!", 1), 1);
        EXPECT_EQ(first->Size(), 21) << "writing past the end grows the value";
    }
    EXPECT_TRUE(Cover().Modified());
    // The changed value stays open in the cursor after its stream is gone, until the post.
    EXPECT_EQ(table_->Cursor()->OpenBlobCount(), 1);
    {
        auto second = Stream(bmRead);
        EXPECT_EQ(second->Size(), 21) << "the second stream sees the value the first left open";
        EXPECT_EQ(table_->Cursor()->OpenBlobCount(), 1) << "without opening it again";
    }
    // Ten bytes of text, ten zero bytes, then the written byte: 21 in all.
    EXPECT_EQ(Cover().GetBytes(), std::string("front page") + std::string(10, '\0') + "!");
    table_->Post();
    EXPECT_EQ(table_->Cursor()->OpenBlobCount(), 0);
    EXPECT_EQ(Cover().BlobSize(), 21);

    // A write stream empties the value even when nothing is written.
    table_->Edit();
    Stream(bmWrite);
    table_->Post();
    // The emptied value is stored as null and reads back as no bytes.
    EXPECT_TRUE(Cover().IsNull());
    EXPECT_EQ(ReadAt(0, 10), "");

    // Cancel lets a changed value go.
    AddWithCover("Batman", "cape");
    table_->Edit();
    Cover().SetBytes("cowl");
    table_->Cancel();
    // The open count drops to zero as well as the value going back to what was stored.
    EXPECT_EQ(table_->Cursor()->OpenBlobCount(), 0);
    EXPECT_EQ(Cover().GetBytes(), "cape");
}

TEST_F(BlobStreamTest, ADamagedChainRaisesAClearError) {
    // 1,482 bytes, which the comment below places in three blocks, so reading the value follows
    // links. A second record is added so that a good value remains to be read afterwards.
    AddWithCover("Zorro", Pattern(494 * 3));
    AddWithCover("Batman", "cape");
    // Closed so the file can be changed on disk.
    table_->Close();
    // Three blocks of 512 bytes after the 512-byte header: the second block's
    // link to the next one is made to point at itself.
    const std::string name = BlobFileName();
    ASSERT_FALSE(name.empty());
    std::string image = dir_.ReadFile(name);
    // 1024 is the second block's own file offset: 512 header bytes plus the first 512-byte block.
    // Writing it four bytes into that block makes the link loop back on itself.
    const std::int32_t self = 1024;
    std::memcpy(image.data() + 1024 + 4, &self, 4);
    dir_.WriteFile(name, image);

    table_->Open();
    // The read must stop with the engine's BlobBuffersCorrupt code instead of following the loop
    // or returning bytes.
    try {
        Cover().GetBytes();
        ADD_FAILURE() << "a damaged chain cannot be read";
    } catch (const EVantrelEngineError& e) {
        EXPECT_EQ(e.GetError(0).ErrorCode, err::BlobBuffersCorrupt);
        EXPECT_FALSE(e.Message().empty());
    }
    EXPECT_EQ(table_->Cursor()->OpenBlobCount(), 0) << "the failed value keeps no slot";
    table_->Next();
    EXPECT_EQ(Cover().GetBytes(), "cape") << "the other records still read";
}

// Gives a few bytes, then fails, as a file that cannot be read further.
class TFailingSource : public rtl::TStream {
public:
    // The first call gives up to 300 'x' bytes. Any call made after the position has moved throws,
    // so a loader gets part of a value and then an error.
    std::int64_t Read(void* buffer, std::int64_t count) override {
        if (position_ > 0) throw rtl::EReadError("Stream read error");
        const std::int64_t n = std::min<std::int64_t>(count, 300);
        std::memset(buffer, 'x', static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
        // Seeking from the end takes the size to be 1000, so a caller that asks for the size
        // expects 1000 bytes, although only 300 are ever given.
        if (origin == rtl::TSeekOrigin::soEnd) return position_ = 1000 + offset;
        if (origin == rtl::TSeekOrigin::soCurrent) return position_ += offset;
        return position_ = offset;
    }

private:
    std::int64_t position_ = 0;
};

TEST_F(BlobStreamTest, AFailedWriteLeavesTheOldValue) {
    // Three starts: an edit of a stored value, the same edit after SetBytes has already changed
    // the value, and a new record with no value yet.
    struct Case {
        const char* name;
        bool earlierStream;  // a stream of the same edit wrote first
        bool insert;
    };
    const Case cases[] = {
        {"edit", false, false},
        {"edit after another stream", true, false},
        {"insert", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string old = "old cover";
        if (c.insert) {
            table_->Append();
            table_->FieldByName("Title").SetAsString("New");
            // A new record has no cover, so the value expected to survive is empty.
            old = "";
        } else {
            AddWithCover("Zorro", old);
            table_->Edit();
        }
        if (c.earlierStream) {
            Cover().SetBytes("newer cover");
            old = "newer cover";
        }
        TFailingSource source;
        // LoadFromStream fails after 300 bytes, and the field must still show the value it had
        // before the load.
        EXPECT_THROW(Cover().LoadFromStream(source), rtl::EReadError);
        EXPECT_EQ(Cover().GetBytes(), old) << "before the post";
        {
            auto stream = Stream(bmReadWrite);
            // The seek result is not checked. The write at position -5 is expected to throw.
            stream->Seek(-5, rtl::TSeekOrigin::soBeginning);
            EXPECT_THROW(stream->Write("bad", 3), EVantrelEngineError) << "a refused write is not reported as done";
        }
        // After the failed load and the refused write, the post stores the value from before and
        // leaves no value open.
        table_->Post();
        EXPECT_EQ(Cover().GetBytes(), old) << "after the post";
        EXPECT_EQ(table_->Cursor()->OpenBlobCount(), 0);
    }
}

}  // namespace
}  // namespace vantrel
