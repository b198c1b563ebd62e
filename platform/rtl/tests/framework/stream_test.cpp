/*
 * Checks TMemoryStream and TFileStream against the same TStream contract through a parameterised
 * fixture, then each one's own rules. A position may move past the end: reads there return 0, and
 * a write fills the gap with zero bytes. Read reports how many bytes it moved, while ReadBuffer
 * raises EReadError on a short read. CopyFrom copies from the source's position or, given 0, the
 * whole source from its start. File streams add open modes, sharing, and EFOpenError or
 * EFCreateError on failure.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/file_stream.h"
#include "platform/rtl/memory_stream.h"

namespace rtl {
namespace {

// Reads from position 0 through the size, leaving the position at the end.
std::string ReadAll(TStream& stream) {
    std::string text(static_cast<std::size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(text.data(), stream.Size());
    return text;
}

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the XXXXXX in the buffer in place, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/pv_stream_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    // The directory and every file in it are removed when the object goes away.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The same behaviour asked of both kinds of stream.
class StreamBehaviour : public ::testing::TestWithParam<std::string> {
protected:
    // The fixture is rebuilt for each test and parameter, so every test gets a fresh directory and
    // an empty stream.
    void SetUp() override {
        if (GetParam() == "memory") stream_ = std::make_unique<TMemoryStream>();
        else stream_ = std::make_unique<TFileStream>(dir_.File("s.bin"), TFileMode::fmCreate);
    }
    TempDir dir_;
    std::unique_ptr<TStream> stream_;
};

TEST_P(StreamBehaviour, SeekReadAndWrite) {
    TStream& s = *stream_;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Position(), 6);
    // soEnd counts from the size: 6 - 2 = 4. soCurrent then moves back 3, to 1.
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
    EXPECT_EQ(s.Seek(-3, TSeekOrigin::soCurrent), 1);

    // A partial read stops at the end and says how much it moved.
    char buffer[10] = {};
    EXPECT_EQ(s.Read(buffer, 10), 5);
    EXPECT_EQ(std::string(buffer, 5), "bcdef");
    EXPECT_EQ(s.Read(buffer, 10), 0);
    EXPECT_THROW(s.ReadBuffer(buffer, 1), EReadError);

    // Past the end: reads nothing, a write fills the gap with zeros.
    EXPECT_EQ(s.Seek(3, TSeekOrigin::soEnd), 9);
    EXPECT_EQ(s.Read(buffer, 1), 0);
    EXPECT_EQ(s.Size(), 6);
    s.WriteBuffer("Z", 1);
    // Seeking 3 past the 6-byte end puts the position at 9. The one-byte write there makes the
    // size 10, with bytes 6..8 zero.
    EXPECT_EQ(ReadAll(s), std::string("abcdef\0\0\0Z", 10));

    // SetSize shrinks the stream and drops the bytes past the new size.
    s.SetSize(3);
    EXPECT_EQ(ReadAll(s), "abc");
}

TEST_P(StreamBehaviour, CopyFrom) {
    TMemoryStream source;
    source.WriteBuffer("0123456789", 10);
    source.SetPosition(4);
    TStream& s = *stream_;
    EXPECT_EQ(s.CopyFrom(source, 3), 3);  // from the source's position
    EXPECT_EQ(source.Position(), 7);
    // After the 3 bytes from position 4, the full copy appends all 10 bytes, giving 4560123456789.
    EXPECT_EQ(s.CopyFrom(source, 0), 10);  // 0: all of it, from the start
    EXPECT_EQ(ReadAll(s), "4560123456789");
    source.SetPosition(8);
    s.SetPosition(0);
    // Only 2 bytes remain after position 8, fewer than the 5 asked for, so CopyFrom raises instead
    // of copying part.
    EXPECT_THROW(s.CopyFrom(source, 5), EReadError);  // the source ends first
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamBehaviour, ::testing::Values("memory", "file"));

TEST(MemoryStream, NegativePositionMovesNothing) {
    TMemoryStream s;
    s.WriteBuffer("ab", 2);
    // Seek can return a negative position; reads and writes there move 0 bytes and leave the size
    // unchanged.
    EXPECT_EQ(s.Seek(-5, TSeekOrigin::soEnd), -3);
    char c = 0;
    EXPECT_EQ(s.Read(&c, 1), 0);
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_EQ(s.Size(), 2);
}

TEST(FileStream, OpenModes) {
    TempDir dir;
    const std::string path = dir.File("Data.BIN");
    try {
        TFileStream missing(path, TFileMode::fmOpenRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (const EFOpenError& e) {
        // rfind at 0 checks that the message starts with the quoted path; the system's reason
        // follows it.
        EXPECT_EQ(e.Message().rfind("Cannot open file \"" + path + "\". ", 0), 0u) << e.Message();
    }
    {
        TFileStream created(path, TFileMode::fmCreate);
        created.WriteBuffer("hello", 5);
    }
    {
        // Found whatever the case of the name.
        TFileStream reader(dir.File("data.bin"), TFileMode::fmOpenRead);
        EXPECT_EQ(ReadAll(reader), "hello");
        // A stream opened for reading raises EWriteError on any write.
        EXPECT_THROW(reader.WriteBuffer("x", 1), EWriteError);
    }
    {
        TFileStream writer(path, TFileMode::fmOpenReadWrite);
        writer.Seek(0, TSeekOrigin::soEnd);
        writer.WriteBuffer("!", 1);
        EXPECT_EQ(ReadAll(writer), "hello!");
    }
    {
        // An exclusive share refuses any second open of the file while this stream lives.
        TFileStream exclusive(path, TFileMode::fmOpenReadWrite, TFileShare::Exclusive);
        EXPECT_THROW(TFileStream(path, TFileMode::fmOpenRead), EFOpenError);
    }
    // A path through a directory that does not exist cannot be created.
    EXPECT_THROW(TFileStream(dir.File("no/such/dir"), TFileMode::fmCreate), EFCreateError);
}

}  // namespace
}  // namespace rtl
