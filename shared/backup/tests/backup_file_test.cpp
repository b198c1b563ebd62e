/*
 * Tests the backup component end to end through TBackupFile's public calls, checking archive bytes
 * with a builder and a parser written apart from its writer and reader. Both assume this layout:
 * little-endian 32-bit integers; a header of title, total size and file count; then entries of
 * name length, name, DOS stamp and a magic-led chunk stream. Chunks are length-prefixed, positive
 * when packed with zlib, negative when raw, and a zero ends the stream. A zero name length closes
 * the archive, and a "NEXT:DISK" marker entry hands over to the next volume. Each test runs in its
 * own temporary directory, and the OS layer's fault hook injects failures.
 */
#include "shared/backup/backup_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"
#include "shared/backup/file_mask.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

// The size chunks are cut at: 16384 bytes, the most that one chunk may hold once inflated.
constexpr std::size_t kBlock = 16384;

// Stored names are lower case, so expected paths go through this before they are compared.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The same size and seed give the same bytes; these barely compress, so full blocks of them come
// out raw.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// Text with much repetition that compresses well, cut to exactly size bytes.
std::string Repeated(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "Issue #" + std::to_string(text.size() % 977) + " near mint\n";
    }
    text.resize(size);
    return text;
}

// 15 June 2021 10:20:30 local time and its MS-DOS form.
std::time_t Stamp() {
    // mktime with tm_isdst -1 turns the fields into a local time_t, so the stamp agrees with
    // whatever time zone the test runs in.
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 10;
    local.tm_min = 20;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    return std::mktime(&local);
}
// 41 years after 1980, month 6 and day 15 in the high half; 10 hours, 20 minutes and 30 / 2 = 15
// in the low half.
constexpr std::uint32_t kStampDos = ((41u << 9 | 6u << 5 | 15u) << 16) | (10u << 11 | 20u << 5 | 15u);

std::time_t ModifiedTime(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mtime;
}

// Inflates one packed chunk with uncompress; a chunk never inflates past kBlock bytes, so that
// buffer is enough, and any status other than Z_OK fails the test.
std::string Inflate(const std::string& data) {
    std::string out(kBlock, '\0');
    uLongf outSize = kBlock;
    const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize,
                                  reinterpret_cast<const Bytef*>(data.data()), data.size());
    EXPECT_EQ(status, Z_OK);
    out.resize(outSize);
    return out;
}

// zlib's compress at its default level, into a buffer sized by compressBound; it builds the packed
// chunks of hand-made archives.
std::string Deflate(const std::string& data) {
    std::string out(compressBound(data.size()), '\0');
    uLongf outSize = out.size();
    compress(reinterpret_cast<Bytef*>(out.data()), &outSize, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(outSize);
    return out;
}

// Writes archive bytes by hand, independent of the component's writer.
class ArchiveBuilder {
public:
    // Appends the value's four bytes, lowest first.
    ArchiveBuilder& Int(std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_ += static_cast<char>((bits >> shift) & 0xFF);
        }
        return *this;
    }
    ArchiveBuilder& Bytes(const std::string& data) {
        bytes_ += data;
        return *this;
    }
    // An empty title (length 0), then total size and file count.
    ArchiveBuilder& Header(std::int32_t total = 0, std::int32_t count = 1) { return Int(0).Int(total).Int(count); }
    ArchiveBuilder& Entry(const std::string& name) {
        // Every hand-made entry carries kStampDos as its date.
        return Int(static_cast<std::int32_t>(name.size())).Bytes(name).Int(static_cast<std::int32_t>(kStampDos));
    }
    ArchiveBuilder& Magic() { return Bytes(std::string("EC2\0", 4)); }
    ArchiveBuilder& Packed(const std::string& data) {
        const std::string packed = Deflate(data);
        return Int(static_cast<std::int32_t>(packed.size())).Bytes(packed);
    }
    // A raw chunk's length is stored negated.
    ArchiveBuilder& Raw(const std::string& data) { return Int(-static_cast<std::int32_t>(data.size())).Bytes(data); }
    ArchiveBuilder& File(const std::string& name, const std::string& data) {
        // An entry with one packed chunk and the zero that ends its chunk stream; the archive's
        // closing zero is left to the caller.
        return Entry(name).Magic().Packed(data).Int(0);
    }
    const std::string& Result() const { return bytes_; }

private:
    std::string bytes_;
};

// One chunk as read: its signed length field and the bytes after it, still packed when the length
// is positive.
struct ParsedChunk {
    std::int32_t length;
    std::string stored;
};
struct ParsedEntry {
    std::string name;
    std::uint32_t date = 0;
    std::vector<ParsedChunk> chunks;
    // Inflates the packed chunks and appends the raw ones as they are, in order.
    std::string Content() const {
        std::string content;
        for (const ParsedChunk& chunk : chunks) {
            content += chunk.length > 0 ? Inflate(chunk.stored) : chunk.stored;
        }
        return content;
    }
};
struct ParsedArchive {
    std::string title;
    std::uint32_t total = 0;
    std::int32_t count = 0;
    std::vector<ParsedEntry> entries;
    bool ended = false;  // the end marker was read and nothing follows it
};

// Reads one volume; a marker entry is recorded by name and ends the parse.
class ArchiveParser {
public:
    explicit ArchiveParser(std::string bytes) : bytes_(std::move(bytes)) {}

    // Each step stops at the first field that cannot be read and returns what was parsed so far,
    // so a cut archive yields a shorter result rather than an error.
    ParsedArchive Parse() {
        ParsedArchive archive;
        std::int32_t titleLength = 0;
        if (!Int(titleLength) || !Text(titleLength, archive.title)) {
            return archive;
        }
        std::int32_t total = 0;
        if (!Int(total) || !Int(archive.count)) {
            return archive;
        }
        archive.total = static_cast<std::uint32_t>(total);
        std::int32_t nameLength = 0;
        while (Int(nameLength)) {
            if (nameLength == 0) {
                // ended is true only when the zero name length is the last four bytes of the
                // volume.
                archive.ended = pos_ == bytes_.size();
                return archive;
            }
            ParsedEntry entry;
            if (!Text(nameLength, entry.name)) {
                return archive;
            }
            // A marker entry has no date or chunk stream after its name, so parsing this volume
            // stops here.
            if (entry.name.starts_with("NEXT:DISK")) {
                archive.entries.push_back(entry);
                return archive;
            }
            std::int32_t date = 0;
            if (!Int(date) || !ChunkStream(entry.chunks)) {
                return archive;
            }
            entry.date = static_cast<std::uint32_t>(date);
            archive.entries.push_back(entry);
        }
        return archive;
    }

    // A chunk stream at the current position (a continuation volume starts with one).
    bool ChunkStream(std::vector<ParsedChunk>& chunks) {
        std::string magic;
        if (!Text(4, magic) || magic != std::string("EC2\0", 4)) {
            return false;
        }
        std::int32_t length = 0;
        // Reads length-prefixed chunks until a zero length, where a negative length is a raw chunk
        // of that many bytes; false when the bytes run out before the zero.
        while (Int(length) && length != 0) {
            ParsedChunk chunk{length, {}};
            if (!Text(length > 0 ? length : -length, chunk.stored)) {
                return false;
            }
            chunks.push_back(chunk);
        }
        return length == 0;
    }

    std::size_t Position() const { return pos_; }

private:
    // Reads four bytes little endian: the loop starts at the highest byte and shifts it up, e.g.
    // 06 00 00 00 gives 6.
    bool Int(std::int32_t& value) {
        if (pos_ + 4 > bytes_.size()) {
            return false;
        }
        std::uint32_t bits = 0;
        for (int i = 3; i >= 0; --i) {
            bits = bits << 8 | static_cast<unsigned char>(bytes_[pos_ + static_cast<std::size_t>(i)]);
        }
        pos_ += 4;
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    bool Text(std::int32_t length, std::string& text) {
        // A negative length, or one that reaches past the end, fails without moving the position.
        if (length < 0 || pos_ + static_cast<std::size_t>(length) > bytes_.size()) {
            return false;
        }
        text = bytes_.substr(pos_, static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        return true;
    }

    std::string bytes_;
    std::size_t pos_ = 0;
};

class BackupFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name is built from the process id and a counter, so parallel processes and
        // successive tests never share one.
        static int counter = 0;
        root_ = ::testing::TempDir() + "pvbackup-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fs::remove_all(root_);
        fs::create_directories(root_);
        archive_ = Path("backup.bak");
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Files are dated Stamp() unless told otherwise, so stored dates can be compared with
    // kStampDos.
    void Write(const std::string& relative, const std::string& bytes, std::time_t mtime = Stamp()) {
        const fs::path path = Path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        // utimensat sets both access and modification time to the whole second mtime.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Files of a directory, by name, without subdirectories.
    static std::vector<std::string> Listing(const std::string& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error-code form makes a missing directory list as empty instead of throwing.
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void Watch(TBackupFile& backup) {
        // Every error event is recorded as code and text, so tests can compare them with what they
        // expect.
        backup.OnError = [this](TBackupFile&, std::int32_t code, const std::string& text) {
            errors_.emplace_back(code, text);
        };
    }

    ParsedArchive ParseFile(const std::string& path) const { return ArchiveParser(Read(path)).Parse(); }

    std::string root_;
    std::string archive_;
    std::vector<std::pair<std::int32_t, std::string>> errors_;
};

TEST_F(BackupFileTest, RestoresEveryKindOfFileByteIdentical) {
    // Sizes around the block: empty, small, repetitive, exactly one block, one byte more, and
    // random data followed by a run of zeros.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.dat", ""},
        {"small.txt", "hello"},
        {"Books.DAT", Repeated(40000)},
        {"exact.bin", RandomBytes(kBlock, 1)},
        {"over.bin", RandomBytes(kBlock + 1, 2)},
        {"binary.bin", RandomBytes(50000, 3) + std::string(3000, '\0')},
    };
    for (const auto& [name, bytes] : files) {
        Write("src/" + name, bytes);
    }
    TBackupFile backup;
    Watch(backup);
    std::vector<int> percents;
    // Every percent reported is collected, to check that it starts at 0, ends at 100 and never
    // goes down.
    backup.OnProgress = [&](TBackupFile&, const std::string&, int percent, bool&) { percents.push_back(percent); };

    ASSERT_TRUE(backup.Backup({Path("src/*.*")}, archive_));
    EXPECT_EQ(backup.FileCount(), 6);
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    percents.clear();
    ASSERT_TRUE(backup.Restore(archive_, Path("out")));
    EXPECT_EQ(backup.FileCount(), 6);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(errors_.empty());
    for (const auto& [name, bytes] : files) {
        // The restored file carries the lower-case name, e.g. Books.DAT comes back as books.dat.
        const std::string restored = Path("out/" + Lower(name));
        EXPECT_EQ(Read(restored), bytes) << name;
        EXPECT_EQ(ModifiedTime(restored), Stamp()) << name;
    }
    EXPECT_EQ(Listing(Path("out")).size(), files.size());  // no temporaries left behind
}

TEST_F(BackupFileTest, HeaderAndEntryBytesFollowTheFormat) {
    const std::string content = Repeated(300);
    Write("src/Note.txt", content);
    TBackupFile backup;
    backup.SetBackupTitle("Weekly");
    ASSERT_TRUE(backup.Backup({Path("src/note.TXT")}, archive_));

    const std::string bytes = Read(archive_);
    // The stored name is the absolute, normalized path in lower case.
    const std::string name = Lower(fs::absolute(Path("src/Note.txt")).lexically_normal().string());
    ArchiveBuilder expectedStart;
    // Title length 6 and "Weekly", total 300 (the content size), count 1, then the name's length
    // and the name.
    expectedStart.Int(6).Bytes("Weekly").Int(300).Int(1).Int(static_cast<std::int32_t>(name.size())).Bytes(name);
    expectedStart.Int(static_cast<std::int32_t>(kStampDos)).Magic();
    ASSERT_EQ(bytes.substr(0, expectedStart.Result().size()), expectedStart.Result());

    const ParsedArchive archive = ArchiveParser(bytes).Parse();
    ASSERT_EQ(archive.entries.size(), 1u);
    ASSERT_EQ(archive.entries[0].chunks.size(), 1u);
    const ParsedChunk& chunk = archive.entries[0].chunks[0];
    EXPECT_GT(chunk.length, 0);
    EXPECT_LT(chunk.stored.size(), content.size());
    EXPECT_EQ(static_cast<unsigned char>(chunk.stored[0]), 0x78);  // zlib header: deflate, 32 KB window
    EXPECT_EQ(Inflate(chunk.stored), content);
    EXPECT_TRUE(archive.ended);
    // The last eight bytes: the zero that ends the entry's chunk stream, then the zero name length
    // that ends the archive.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string(8, '\0'));  // chunk stream end, archive end
}

TEST_F(BackupFileTest, BlocksAreChunkedAtSixteenKilobytes) {
    struct Case {
        const char* label;
        std::string content;
        TCompressionLevel level;
        std::vector<std::int32_t> lengths;  // > 0 packed (size not checked), < 0 raw
    };
    // A chunk is stored raw when packing would not make it smaller. For example, 16384 random
    // bytes stay raw (-16384) while the one byte left over packs, and level none gives a raw full
    // block.
    const std::vector<Case> cases = {
        {"empty file has no chunk", "", TCompressionLevel::clDefault, {}},
        {"exactly one block", Repeated(kBlock), TCompressionLevel::clMax, {1}},
        {"one byte more makes two", Repeated(kBlock + 1), TCompressionLevel::clFastest, {1, 1}},
        {"random data is stored raw", RandomBytes(kBlock + 1, 4), TCompressionLevel::clDefault, {-16384, 1}},
        {"level none cannot shrink a full block", Repeated(kBlock), TCompressionLevel::clNone, {-16384}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // The same source file is rewritten for each case, and the archive is overwritten.
        Write("src/f.bin", test.content);
        TBackupFile backup;
        backup.SetCompressionLevel(test.level);
        ASSERT_TRUE(backup.Backup({Path("src/f.bin")}, archive_));
        const ParsedArchive archive = ParseFile(archive_);
        ASSERT_EQ(archive.entries.size(), 1u);
        const auto& chunks = archive.entries[0].chunks;
        ASSERT_EQ(chunks.size(), test.lengths.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (test.lengths[i] < 0) {
                EXPECT_EQ(chunks[i].length, test.lengths[i]);
            } else {
                EXPECT_GT(chunks[i].length, 0);
            }
        }
        EXPECT_EQ(archive.entries[0].Content(), test.content);
    }
}

TEST_F(BackupFileTest, FileIdListIsStoredFirstAndNeverRestored) {
    Write("src/a.txt", "alpha");
    Write("src/b.txt", "bravo!");
    TBackupFile backup;
    backup.SetSaveFileID(true);
    ASSERT_TRUE(backup.Backup({Path("src/*.txt")}, archive_));

    const ParsedArchive archive = ParseFile(archive_);
    ASSERT_EQ(archive.entries.size(), 3u);
    // The list comes first even though it is not counted among the files.
    EXPECT_EQ(archive.entries[0].name, "FILE:LIST");
    const std::string dir = Lower(fs::absolute(Path("src")).lexically_normal().string());
    // One line per file: the lower-case path, a tab, the stamp in decimal, '=', the size in bytes,
    // then CRLF; a.txt has size 5 and b.txt size 6.
    const std::string list = dir + "/a.txt\t" + std::to_string(kStampDos) + "=5\r\n" + dir + "/b.txt\t" +
                             std::to_string(kStampDos) + "=6\r\n";
    EXPECT_EQ(archive.entries[0].Content(), list);
    EXPECT_EQ(archive.count, 2);
    // total is the 11 bytes of the two files plus the list's own length.
    EXPECT_EQ(archive.total, 11 + list.size());

    ASSERT_TRUE(backup.Restore(archive_, Path("out")));
    // Only the two files come back; the list entry is skipped on restore.
    EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(backup.FileCount(), 2);
}

TEST_F(BackupFileTest, SpansVolumesAndJoinsThemOnRestore) {
    const std::string big = RandomBytes(300 * 1024, 5);
    Write("src/a_big.bin", big);
    Write("src/b_small.txt", "after the break");
    TBackupFile backup;
    Watch(backup);
    // A 100000-byte limit spreads 300 KB of random data, which does not shrink, over several
    // volumes.
    backup.SetMaxSize(100000);
    std::vector<std::uint16_t> asked;
    // OnNeedDisk is raised with the number of each new volume, starting at 2.
    backup.OnNeedDisk = [&](TBackupFile&, std::uint16_t disk, bool&) { asked.push_back(disk); };
    ASSERT_TRUE(backup.Backup({Path("src/*.*")}, archive_));

    ASSERT_GE(asked.size(), 2u);
    // Staying below 8 keeps every volume number to one digit, so "backup.00" plus the number names
    // each volume.
    ASSERT_LT(asked.size(), 8u);
    std::vector<std::string> volumes = {archive_};
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i], i + 2);
        volumes.push_back(Path("backup.00" + std::to_string(i + 2)));
    }
    EXPECT_FALSE(fs::exists(Path("backup.00" + std::to_string(asked.size() + 2))));
    std::string joined;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::string bytes = Read(volumes[i]);
        EXPECT_LE(bytes.size(), 100000u) << volumes[i];
        if (i + 1 < volumes.size()) {
            const std::string marker = "NEXT:DISK00" + std::to_string(i + 2);
            // Each volume except the last ends with the zero that closes the chunk stream, then a
            // marker entry: name length 12 and "NEXT:DISK00n" for the next volume.
            EXPECT_EQ(bytes.substr(bytes.size() - 20), std::string(4, '\0') + std::string("\x0c\0\0\0", 4) + marker);
        }
        ArchiveParser parser(bytes);
        std::vector<ParsedChunk> chunks;
        // The first volume parses as an archive holding the big file's entry and the marker; later
        // volumes begin directly with the chunk stream that carries on that file.
        if (i == 0) {
            const ParsedArchive first = parser.Parse();
            ASSERT_EQ(first.entries.size(), 2u);
            chunks = first.entries[0].chunks;
        } else {
            ASSERT_TRUE(parser.ChunkStream(chunks)) << "continuation starts with a chunk stream";
        }
        for (const ParsedChunk& chunk : chunks) {
            joined += chunk.length > 0 ? Inflate(chunk.stored) : chunk.stored;
        }
    }
    EXPECT_EQ(joined, big);

    asked.clear();
    fs::create_directories(Path("out"));
    ASSERT_TRUE(backup.Restore(archive_, Path("out")));
    // Restore asks once for each volume after the first, starting with 2.
    EXPECT_EQ(asked.size(), volumes.size() - 1);
    EXPECT_EQ(asked.front(), 2);
    EXPECT_EQ(Read(Path("out/a_big.bin")), big);
    EXPECT_EQ(ModifiedTime(Path("out/a_big.bin")), Stamp());
    EXPECT_EQ(Read(Path("out/b_small.txt")), "after the break");

    // Without a handler the volumes are taken from beside the archive.
    backup.OnNeedDisk = nullptr;
    ASSERT_TRUE(backup.Restore(archive_, Path("out2")));
    EXPECT_EQ(Read(Path("out2/a_big.bin")), big);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(BackupFileTest, VolumeTooSmallForOneChunkFailsInsteadOfLooping) {
    Write("src/f.bin", RandomBytes(5000, 6));
    TBackupFile backup;
    Watch(backup);
    // 1000 bytes leave no room for a raw chunk of this random data, so the writer must give up
    // with code 4 rather than open volume after volume.
    backup.SetMaxSize(1000);
    EXPECT_FALSE(backup.Backup({Path("src/f.bin")}, archive_));
    EXPECT_EQ(errors_, (std::vector<std::pair<std::int32_t, std::string>>{{4, "Cannot write to archive"}}));
    EXPECT_FALSE(fs::exists(Path("backup.003")));
}

TEST_F(BackupFileTest, BackupFailuresAreReported) {
    Write("src/f.txt", "data");
    struct Case {
        const char* label;
        std::string archive;
        bool saveFileId;
        bool unreadable;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"archive cannot be created", Path("missing/backup.bak"), false, false, 4},
        {"no place for the file-ID list", archive_, true, false, 7},
        {"file cannot be read", archive_, false, true, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        if (test.unreadable && ::geteuid() == 0) {
            continue;  // permissions do not stop root from reading
        }
        errors_.clear();
        TBackupFile backup;
        Watch(backup);
        backup.SetSaveFileID(test.saveFileId);
        // The file turns unreadable after it was collected.
        backup.OnProgress = [&](TBackupFile&, const std::string&, int percent, bool&) {
            if (percent == 0 && test.unreadable) {
                fs::permissions(Path("src/f.txt"), fs::perms::none);
            }
        };
        // TMPDIR is restored, or unset again if it was unset, so later cases and tests get the
        // usual temporary directory.
        const char* savedTmp = std::getenv("TMPDIR");
        const std::string oldTmp = savedTmp != nullptr ? savedTmp : "";
        if (test.saveFileId) {
            ::setenv("TMPDIR", Path("no-such-dir").c_str(), 1);
        }
        EXPECT_FALSE(backup.Backup({Path("src/f.txt")}, test.archive));
        if (savedTmp != nullptr) {
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // The permissions come back so that the next case and TearDown can use the file.
        fs::permissions(Path("src/f.txt"), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(errors_, (std::vector<std::pair<std::int32_t, std::string>>{{test.code, BackupErrorText(test.code)}}));
        EXPECT_EQ(backup.ErrorCode(), test.code);
    }
}

TEST_F(BackupFileTest, ProgressEventCancels) {
    const std::string big = RandomBytes(3 * kBlock, 7);
    Write("src/big.bin", big);
    TBackupFile backup;
    Watch(backup);
    // Cancels at the first event that names a file; events with an empty name let the run go on.
    backup.OnProgress = [](TBackupFile&, const std::string& file, int, bool& continueFlag) {
        if (!file.empty()) {
            continueFlag = false;
        }
    };
    EXPECT_FALSE(backup.Backup({Path("src/big.bin")}, archive_));
    EXPECT_EQ(backup.ErrorCode(), 0);
    EXPECT_FALSE(fs::exists(archive_)) << "a cancelled backup leaves no archive behind";
    // Only the source directory remains: neither the archive nor a temporary volume is left.
    EXPECT_EQ(Listing(root_), std::vector<std::string>{"src"});

    backup.OnProgress = nullptr;
    ASSERT_TRUE(backup.Backup({Path("src/big.bin")}, archive_));
    // An older copy in the target, which the cancelled restore must leave untouched.
    Write("out/big.bin", "the copy before the restore");
    backup.OnProgress = [](TBackupFile&, const std::string& file, int, bool& continueFlag) {
        if (!file.empty()) {
            continueFlag = false;
        }
    };
    EXPECT_FALSE(backup.Restore(archive_, Path("out")));
    EXPECT_EQ(Read(Path("out/big.bin")), "the copy before the restore");
    EXPECT_EQ(Listing(Path("out")), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(errors_.empty());
}

TEST_F(BackupFileTest, DamagedArchivesAreRefusedAndNothingIsLost) {
    const std::string data = Repeated(500);
    struct Case {
        const char* label;
        std::string bytes;
        std::int32_t code;
        bool fullPath = false;
        std::vector<std::string> restored = {};  // files that complete before the damage
    };
    // Each damaged archive must raise one error code. Code 3 is for a cut or malformed structure,
    // a missing volume or an unsafe name. Code 1 is for a wrong magic or a cut inside a chunk, 5
    // for a wrong magic in a skipped entry, and 6 for a chunk larger than a block.
    const std::vector<Case> cases = {
        {"header cut short", ArchiveBuilder().Int(5).Bytes("ab").Result(), 3},
        {"wrong magic", ArchiveBuilder().Header().Entry("/x/f.txt").Bytes("PK\3\4").Result(), 1},
        {"wrong magic while skipping",
         ArchiveBuilder().Header().Entry("FILE:LIST").Bytes(std::string("EC3\0", 4)).Result(), 5},
        {"missing end marker", ArchiveBuilder().Header().File("/x/f.txt", data).Result(), 3},
        {"cut inside a chunk",
         ArchiveBuilder().Header().File("/x/a.txt", data).Entry("/x/f.txt").Magic().Int(100).Bytes("0123").Result(),
         1,
         false,
         {"a.txt"}},
        {"chunk longer than a block",
         ArchiveBuilder().Header().Entry("/x/f.txt").Magic().Int(16385).Bytes(std::string(16385, 'x')).Result(), 6},
        {"raw chunk longer than a block",
         ArchiveBuilder().Header().Entry("/x/f.txt").Magic().Int(-16385).Bytes(std::string(16385, 'x')).Result(), 6},
        {"negative name length", ArchiveBuilder().Header().Int(-4).Result(), 3},
        {"parent step as bare name", ArchiveBuilder().Header().File("/x/..", data).Int(0).Result(), 3},
        {"parent step in full path", ArchiveBuilder().Header().File("/x/../../evil.txt", data).Int(0).Result(), 3,
         true},
        {"absolute after the root", ArchiveBuilder().Header().File("//tmp/evil.txt", data).Int(0).Result(), 3, true},
        {"next volume missing",
         ArchiveBuilder().Header().Entry("/x/f.txt").Magic().Raw(data).Int(0).Int(12).Bytes("NEXT:DISK002").Result(),
         3},
    };
    // A chunk whose checksum does not match its data.
    std::string packed = Deflate(data);
    // Flipping bits of the last byte spoils the stream's trailing Adler-32 checksum, while the
    // header still reads as valid.
    packed.back() = static_cast<char>(packed.back() ^ 0x55);
    const Case corrupt{"corrupted chunk",
                       ArchiveBuilder()
                           .Header()
                           .Entry("/x/f.txt")
                           .Magic()
                           .Int(static_cast<std::int32_t>(packed.size()))
                           .Bytes(packed)
                           .Int(0)
                           .Int(0)
                           .Result(),
                       6};

    std::vector<Case> all = cases;
    all.push_back(corrupt);
    for (const Case& test : all) {
        SCOPED_TRACE(test.label);
        fs::remove_all(Path("out"));
        // A file already in the target, which no damaged archive may change or remove.
        Write("out/f.txt", "kept");
        std::ofstream(Path("bad.bak"), std::ios::binary) << test.bytes;
        errors_.clear();
        TBackupFile backup;
        Watch(backup);
        backup.SetRestoreFullPath(test.fullPath);
        EXPECT_FALSE(backup.Restore(Path("bad.bak"), Path("out")));
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_EQ(errors_[0].first, test.code);
        EXPECT_EQ(errors_[0].second, BackupErrorText(test.code));
        EXPECT_EQ(Read(Path("out/f.txt")), "kept");
        // Files read completely before the damage may be written; everything else in the target
        // stays as it was.
        std::vector<std::string> expected = test.restored;
        expected.push_back("f.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(Path("out")), expected);
        // Neither of the full-path cases may create evil.txt beside the target.
        EXPECT_FALSE(fs::exists(Path("evil.txt")));
    }
}

TEST_F(BackupFileTest, RestoreModesCompareDates) {
    Write("src/f.txt", "archived");
    TBackupFile backup;
    ASSERT_TRUE(backup.Backup({Path("src/f.txt")}, archive_));

    enum class Target { Absent, Older, Newer };
    struct Case {
        TRestoreMode mode;
        Target target;
        bool restored;
    };
    // Older or Newer means the target's mtime is one day before or after the archived stamp; e.g.
    // rmNewer writes over the older copy only, and rmExisting writes only where a file already
    // exists.
    const std::vector<Case> cases = {
        {TRestoreMode::rmAll, Target::Newer, true},
        {TRestoreMode::rmNoOverwrite, Target::Absent, true},
        {TRestoreMode::rmNoOverwrite, Target::Older, false},
        {TRestoreMode::rmNewer, Target::Absent, true},
        {TRestoreMode::rmNewer, Target::Older, true},
        {TRestoreMode::rmNewer, Target::Newer, false},
        {TRestoreMode::rmExisting, Target::Absent, false},
        {TRestoreMode::rmExisting, Target::Newer, true},
        {TRestoreMode::rmExistingNewer, Target::Absent, false},
        {TRestoreMode::rmExistingNewer, Target::Older, true},
        {TRestoreMode::rmExistingNewer, Target::Newer, false},
    };
    for (const Case& test : cases) {
        // The trace folds mode and target into one number, to tell the cases apart.
        SCOPED_TRACE(static_cast<int>(test.mode) * 10 + static_cast<int>(test.target));
        fs::remove_all(Path("out"));
        fs::create_directories(Path("out"));
        if (test.target != Target::Absent) {
            Write("out/f.txt", "present", Stamp() + (test.target == Target::Older ? -86400 : 86400));
        }
        backup.SetRestoreMode(test.mode);
        EXPECT_TRUE(backup.Restore(archive_, Path("out")));
        EXPECT_EQ(fs::exists(Path("out/f.txt")) && Read(Path("out/f.txt")) == "archived", test.restored);
    }

    // The handler may rename a file or skip it.
    backup.SetRestoreMode(TRestoreMode::rmAll);
    // The handler gets the stored stamp in its integer argument and may change the destination;
    // here every file goes to renamed.txt.
    backup.OnRestoreFile = [&](TBackupFile&, std::string& name, std::int32_t fa, bool& doRestore) {
        EXPECT_EQ(static_cast<std::uint32_t>(fa), kStampDos);
        name = Path("out/renamed.txt");
        doRestore = true;
    };
    std::string restoredName;
    // OnFileRestored reports the final name and an open descriptor for the file.
    backup.OnFileRestored = [&](TBackupFile&, std::string& name, int fd) {
        restoredName = name;
        EXPECT_GE(fd, 0);
    };
    ASSERT_TRUE(backup.Restore(archive_, Path("out")));
    EXPECT_EQ(Read(Path("out/renamed.txt")), "archived");
    EXPECT_EQ(restoredName, Path("out/renamed.txt"));
}

TEST_F(BackupFileTest, CollectsRecursivelyWithMasksThatIgnoreCase) {
    Write("src/A.TXT", "a");
    Write("src/noext", "n");
    Write("src/skip.dat", "s");
    Write("src/sub/c.txt", "outer c");
    Write("src/sub/deeper/c.Txt", "inner c");
    TBackupFile backup;
    // The first mask carries " /s" to search subdirectories. The second names A.TXT again in
    // another case. The archive is written into the directory being collected.
    ASSERT_TRUE(backup.Backup({Path("src/*.txt /s"), Path("src/a.txt")}, Path("src/backup.txt")));
    const std::string dir = Lower(fs::absolute(Path("src")).lexically_normal().string());
    std::vector<std::string> names;
    for (const ParsedEntry& entry : ParseFile(Path("src/backup.txt")).entries) {
        names.push_back(entry.name);
    }
    // Subdirectories come before a directory's own files; the archive itself and repeats are left out.
    EXPECT_EQ(names, (std::vector<std::string>{dir + "/sub/deeper/c.txt", dir + "/sub/c.txt", dir + "/a.txt"}));

    // Bare names in the target: the later of two equal names wins.
    ASSERT_TRUE(backup.Restore(Path("src/backup.txt"), Path("out")));
    // Both c.txt files restore to out/c.txt; the outer one comes later in the archive, so it is
    // the one left.
    EXPECT_EQ(Read(Path("out/c.txt")), "outer c");

    ASSERT_TRUE(backup.Backup({Path("src/*.*")}, archive_));
    // Without /s the subdirectory files stay out, and the earlier archive src/backup.txt is now an
    // ordinary source file.
    EXPECT_EQ(ParseFile(archive_).entries.size(), 4u);  // a.txt, backup.txt, noext, skip.dat

    struct MaskCase {
        const char* name;
        const char* mask;
        bool matches;
    };
    // Examples of the rules: ".*" also matches a name with no dot, '?' takes exactly one
    // character, and letter case is ignored.
    const MaskCase masks[] = {
        {"Comic.DAT", "comic.*", true}, {"comic", "comic.*", true},  {"noext", "*.*", true},
        {"a.txt", "?.txt", true},       {"ab.txt", "?.txt", false},  {"x.tx", "*.txt", false},
        {"abc", "a*c", true},           {"abcd", "a*c", false},      {"books.dat", "BOOKS.DAT", true},
    };
    for (const MaskCase& test : masks) {
        EXPECT_EQ(MatchesFileMask(test.name, test.mask), test.matches) << test.name << " ~ " << test.mask;
    }
}

TEST_F(BackupFileTest, RestoresToStoredPathsOrBelowTheTargetWithFullPaths) {
    Write("src/a.txt", "full");
    TBackupFile backup;
    ASSERT_TRUE(backup.Backup({Path("src/a.txt")}, archive_));
    const std::string stored = Lower(fs::absolute(Path("src/a.txt")).lexically_normal().string());

    backup.SetRestoreFullPath(true);
    ASSERT_TRUE(backup.Restore(archive_, Path("out")));
    // With full paths the stored absolute path is recreated below the target, so the file sits at
    // out followed by that path.
    EXPECT_EQ(Read(Path("out") + stored), "full");

    // Restoring to the stored path itself works only when lower-casing left that path unchanged.
    if (stored != fs::absolute(Path("src/a.txt")).lexically_normal().string()) {
        GTEST_SKIP() << "stored paths are lower case; the temporary directory is not";
    }
    fs::remove(Path("src/a.txt"));
    // An empty target with full paths writes the file back to its stored location.
    ASSERT_TRUE(backup.Restore(archive_, ""));
    EXPECT_EQ(Read(Path("src/a.txt")), "full");
}

TEST_F(BackupFileTest, CallerStreamsHoldTheArchive) {
    Write("src/f.bin", RandomBytes(20000, 8));
    std::stringstream stream;
    TBackupFile backup;
    backup.SetBackupStream(&stream);
    // ":STREAM" as the archive name makes the component write to, and then read from, the stream
    // set before.
    ASSERT_TRUE(backup.Backup({Path("src/f.bin")}, ":STREAM"));
    backup.SetRestoreStream(&stream);
    ASSERT_TRUE(backup.Restore(":STREAM", Path("out")));
    EXPECT_EQ(Read(Path("out/f.bin")), Read(Path("src/f.bin")));
}

TEST_F(BackupFileTest, MissingArchiveFailsWithoutReport) {
    TBackupFile backup;
    Watch(backup);
    EXPECT_FALSE(backup.Restore(Path("none.bak"), Path("out")));
    // A missing archive is a plain failure: there is no error event, and no target directory is
    // created.
    EXPECT_TRUE(errors_.empty());
    EXPECT_FALSE(fs::exists(Path("out")));
}

// Every file access of the archive goes through the OS layer: its fault hook
// reaches the step that puts a restored file in place, and its share modes
// keep the archive from being written while another open holds it alone.
TEST_F(BackupFileTest, AFailedReplaceKeepsTheOldFileAndLeavesNoTemporary) {
    Write("src/issue.txt", "from the archive");
    TBackupFile backup;
    ASSERT_TRUE(backup.Backup({Path("src/*.txt")}, archive_));
    Write("out/issue.txt", "already there");

    // Static so that the hook, which captures nothing, can reach it.
    static std::vector<std::string> replaced;
    replaced.clear();
    // The hook fails only the replace step, recording the path it was called for.
    os::SetFaultHook([](const char* operation, const std::string& path) {
        if (std::string(operation) != "replace") return 0;
        replaced.push_back(path);
        return EIO;
    });
    Watch(backup);
    const bool restored = backup.Restore(archive_, Path("out"));
    os::SetFaultHook(nullptr);

    EXPECT_FALSE(restored);
    EXPECT_EQ(replaced, std::vector<std::string>{Path("out/issue.txt")});
    EXPECT_EQ(backup.ErrorCode(), kBackupCannotReadFile);
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_EQ(Read(Path("out/issue.txt")), "already there");
    EXPECT_EQ(Listing(Path("out")), std::vector<std::string>{"issue.txt"}) << "no temporary file is left";

    // With the hook gone, the same archive restores normally.
    ASSERT_TRUE(backup.Restore(archive_, Path("out")));
    EXPECT_EQ(Read(Path("out/issue.txt")), "from the archive");
}

// An archive is a backup only once its data and its name are on the disk:
// a failed flush of the archive file or of the directory that holds its
// name fails the backup with "Cannot write to archive".
TEST_F(BackupFileTest, AnArchiveWhoseFlushFailsIsNoBackup) {
    struct Case {
        const char* label;
        bool directory;  // else the archive file
    };
    // Set for each case to the directory, or, from the progress event, to the temporary volume's
    // path.
    static std::string failing;
    os::SetFaultHook([](const char* operation, const std::string& path) {
        return std::string(operation) == "sync" && path == failing ? EIO : 0;
    });
    Write("src/issue.txt", "the issue");
    for (const Case c : {Case{"the archive's directory", true}, Case{"the archive file", false}}) {
        SCOPED_TRACE(c.label);
        fs::remove_all(Path("out"));
        fs::create_directories(Path("out"));
        const std::string archive = Path("out/backup.bak");
        failing = c.directory ? Path("out") : "";
        TBackupFile backup;
        Watch(backup);
        errors_.clear();
        if (!c.directory) {
            // The volume is written under a temporary name in the directory.
            backup.OnProgress = [&](TBackupFile&, const std::string&, std::int32_t, bool&) {
                // The temporary volume is the only entry in out/ while it is being written, so the
                // last name listed is its path.
                for (const auto& entry : fs::directory_iterator(Path("out"))) failing = entry.path().string();
            };
        }
        EXPECT_FALSE(backup.Backup({Path("src/*.txt")}, archive));
        EXPECT_EQ(backup.ErrorCode(), kBackupCannotWriteArchive);
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_EQ(errors_[0].second, "Cannot write to archive");
    }
    os::SetFaultHook(nullptr);
}

TEST_F(BackupFileTest, AnArchiveHeldExclusivelyIsNotOverwritten) {
    Write("src/issue.txt", "new contents");
    Write("backup.bak", "an older archive");
    os::File holder;
    os::OpenOptions exclusive;
    exclusive.Exclusive = true;
    // The exclusive open stands for another program that holds the archive alone.
    ASSERT_EQ(holder.Open(archive_, exclusive), 0);
    TBackupFile backup;
    Watch(backup);
    EXPECT_FALSE(backup.Backup({Path("src/*.txt")}, archive_));
    EXPECT_EQ(backup.ErrorCode(), kBackupCannotWriteArchive);
    holder.Close();
    EXPECT_EQ(Read(archive_), "an older archive");
}

// A file that every open refuses (ENXIO), unlike one without permissions,
// which root reads anyway.
int BindSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy leaves room for the terminating zero, which the zero-initialised address already
    // holds.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    return fd;
}

// A backup that fails or is cancelled anywhere leaves the archive it was to
// replace, with its volumes, exactly as it was, and no temporary file.
// A backup into a folder that no start sweeps (a backup folder of the
// user's choice) first removes what backups killed while they wrote there
// left: its own user's temporary volumes whose writing process is gone.
// A live backup's, a link, a folder and other names stay.
TEST_F(BackupFileTest, ABackupRemovesDeadBackupsTemporaryVolumesBesideItsArchive) {
    const pid_t child = ::fork();  // once waited for, its process id is gone
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Temporary volumes are named .pvbackup-<pid>-<n>; the reaped child's id gives names whose
    // writer is gone.
    const std::string dead = ".pvbackup-" + std::to_string(child) + "-";
    // The test process's parent is alive, so this name belongs to a live backup.
    const std::string live = ".pvbackup-" + std::to_string(::getppid()) + "-0";
    Write("src/a.txt", "a");
    Write(dead + "0", "a dead backup's first volume");
    Write(dead + "1", "a dead backup's second volume");
    Write(live, "a live backup's volume");
    Write("elsewhere/precious", "someone else's");
    fs::create_symlink(Path("elsewhere/precious"), Path(dead + "2"));
    fs::create_directories(Path(dead + "3"));
    Write("x" + dead + "4", "not one of ours");

    TBackupFile backup;
    ASSERT_TRUE(backup.Backup({Path("src/*.*")}, archive_));
    // The dead backup's two plain volumes are gone; the link, the directory, the live backup's
    // volume and the name with an extra prefix all stay.
    const std::vector<std::string> expected = {dead + "2", dead + "3", live, "backup.bak", "elsewhere", "src",
                                               "x" + dead + "4"};
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Listing(root_), sorted);
    EXPECT_EQ(Read(Path("elsewhere/precious")), "someone else's");
}

TEST_F(BackupFileTest, AFailedBackupLeavesTheEarlierArchiveAsItWas) {
    Write("src/a.bin", RandomBytes(3 * kBlock, 11));
    Write("src/b.bin", RandomBytes(2 * kBlock, 12));
    // Static so that the fault hook, which captures nothing, can count the writes down.
    static int writesLeft = 0;
    struct Case {
        const char* label;
        std::int32_t maxSize;
        int failAtWrite;     // writes to temporary volumes before one fails; -1 none
        bool cancel;         // the progress event cancels at the second file
        bool fileVanishes;   // b.bin turns into a socket, which no open reads, after collection
        std::int32_t code;
    };
    // 40000 bytes per volume spreads the five blocks of random data over several volumes, so the
    // failure or cancel lands in a later one.
    const std::vector<Case> cases = {
        {"write fails part-way", 0, 0, false, false, kBackupCannotWriteArchive},
        {"write fails in a later volume", 40000, 2, false, false, kBackupCannotWriteArchive},
        {"cancelled from the progress event", 0, -1, true, false, 0},
        {"cancelled in a later volume", 40000, -1, true, false, 0},
        {"a file cannot be read part-way", 0, -1, false, true, kBackupCannotReadFile},
    };
    int socket = -1;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        Write("backup.bak", "the earlier archive");
        Write("backup.002", "its second volume");
        errors_.clear();
        TBackupFile backup;
        Watch(backup);
        backup.SetMaxSize(test.maxSize);
        backup.OnProgress = [&](TBackupFile&, const std::string& file, int percent, bool& continueFlag) {
            // At percent 0 with no file named, which comes after collection, b.bin is swapped for
            // a bound socket that any open refuses.
            if (test.fileVanishes && percent == 0 && file.empty()) {
                fs::remove(Path("src/b.bin"));
                socket = BindSocket(Path("src/b.bin"));
            }
            if (test.cancel && file.ends_with("b.bin")) continueFlag = false;
        };
        writesLeft = test.failAtWrite;
        if (test.failAtWrite >= 0) {
            os::SetFaultHook([](const char* operation, const std::string& path) {
                if (std::string(operation) != "write" || path.find(".pvbackup-") == std::string::npos) return 0;
                // writesLeft counts down the writes to temporary volumes; the write at zero fails
                // with ENOSPC, so a value of 2 lets two writes through.
                return writesLeft-- == 0 ? ENOSPC : 0;
            });
        }
        EXPECT_FALSE(backup.Backup({Path("src/*.*")}, archive_));
        os::SetFaultHook(nullptr);
        if (socket >= 0) ::close(socket);
        socket = -1;
        EXPECT_EQ(backup.ErrorCode(), test.code);
        EXPECT_EQ(errors_.size(), test.code == 0 ? 0u : 1u);
        EXPECT_EQ(Read(archive_), "the earlier archive");
        EXPECT_EQ(Read(Path("backup.002")), "its second volume");
        // Besides the earlier volumes and the sources nothing is left behind, not even a temporary
        // volume.
        EXPECT_EQ(Listing(root_), (std::vector<std::string>{"backup.002", "backup.bak", "src"}));
        fs::remove_all(Path("src/b.bin"));
        // b.bin is recreated from the same seed for the next case.
        Write("src/b.bin", RandomBytes(2 * kBlock, 12));
    }

    // A backup that completes takes the place of the earlier one.
    TBackupFile backup;
    ASSERT_TRUE(backup.Backup({Path("src/*.*")}, archive_));
    EXPECT_EQ(ParseFile(archive_).entries.size(), 2u);
    ASSERT_TRUE(backup.Restore(archive_, Path("out")));
    EXPECT_EQ(Read(Path("out/b.bin")), Read(Path("src/b.bin")));
    // backup.002 stays even though the new archive fits in one volume.
    EXPECT_EQ(Listing(root_), (std::vector<std::string>{"backup.002", "backup.bak", "out", "src"}));
}

// Volume chains that lead around: a name of the archive itself, a number
// out of order, a link to a volume read before, volumes holding nothing.
// Each ends the restore with an error after reading each file at most once.
TEST_F(BackupFileTest, VolumeChainsThatLoopAreRefused) {
    const std::string data = Repeated(3000);
    // A marker entry for volume digits: name length 12, then "NEXT:DISK" plus the three digits.
    const auto marker = [](const char* digits) {
        return ArchiveBuilder().Int(12).Bytes(std::string("NEXT:DISK") + digits).Result();
    };
    // A first volume whose entry goes on in volume `digits`.
    const auto first = [&](const char* digits) {
        return ArchiveBuilder().Header().Entry("/x/f.txt").Magic().Packed(data).Int(0).Bytes(marker(digits)).Result();
    };
    const auto continuation = [&](const char* digits) {
        return ArchiveBuilder().Magic().Packed(data).Int(0).Bytes(marker(digits)).Result();
    };
    // A volume holding only an empty chunk stream.
    const std::string empty = ArchiveBuilder().Magic().Int(0).Result();
    struct Case {
        const char* label;
        std::string archive;  // name of the first volume
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points at
    };
    // Each chain returns to a volume already read, or jumps ahead. a.001 names itself, a.002 names
    // 002 again, and 003 comes where 002 was expected. a.003 links to a.002, and empty volumes
    // pass the file on without data.
    const std::vector<Case> cases = {
        {"archive named like a volume names itself", "a.001", {{"a.001", first("001")}}, {}},
        {"a volume names an earlier one", "a.bak", {{"a.bak", first("002")}, {"a.002", continuation("002")}}, {}},
        {"a volume number skipped", "a.bak", {{"a.bak", first("003")}, {"a.003", continuation("004")}}, {}},
        {"a link to a volume read before",
         "a.bak",
         {{"a.bak", first("002")}, {"a.002", continuation("003")}},
         {{"a.003", "a.002"}}},
        {"volumes without data",
         "a.bak",
         {{"a.bak", first("002")},
          {"a.002", empty + marker("003")},
          {"a.003", empty + marker("004")},
          {"a.004", empty + ArchiveBuilder().Int(0).Result()}},
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        fs::remove_all(Path("vol"));
        fs::remove_all(Path("out"));
        fs::create_directories(Path("vol"));
        Write("out/f.txt", "kept");
        for (const auto& [name, bytes] : test.files) std::ofstream(Path("vol/" + name), std::ios::binary) << bytes;
        for (const auto& [name, target] : test.links) fs::create_symlink(target, Path("vol/" + name));
        errors_.clear();
        TBackupFile backup;
        Watch(backup);
        int asked = 0;
        backup.OnNeedDisk = [&](TBackupFile&, std::uint16_t, bool& continueFlag) {
            // Agrees up to 49 times, so a loop would show as far more than three requests.
            continueFlag = ++asked < 50;  // a loop would ask on and on
        };
        EXPECT_FALSE(backup.Restore(Path("vol/" + test.archive), Path("out")));
        EXPECT_LE(asked, 3);
        EXPECT_EQ(errors_, (std::vector<std::pair<std::int32_t, std::string>>{{3, "Cannot read archive"}}));
        EXPECT_EQ(Read(Path("out/f.txt")), "kept");
        EXPECT_EQ(Listing(Path("out")), std::vector<std::string>{"f.txt"});
    }
}

// Stored directories restored below the target never pass through a link
// planted there, whichever level it sits at; a real directory is used.
TEST_F(BackupFileTest, FullPathsNeverFollowALinkInsideTheTarget) {
    // One entry stored under /c/dir/issue.txt, so a full-path restore makes out/c/dir/issue.txt.
    const std::string archive = ArchiveBuilder().Header().File("/c/dir/issue.txt", "restored").Int(0).Result();
    std::ofstream(Path("full.bak"), std::ios::binary) << archive;
    struct Case {
        const char* label;
        std::string link;  // below out/, pointing at outside/
    };
    const std::vector<Case> cases = {{"link at the first level", "c"}, {"link at the second level", "c/dir"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        fs::remove_all(Path("out"));
        fs::remove_all(Path("outside"));
        Write("outside/issue.txt", "outside the target");
        Write("outside/dir/issue.txt", "outside the target");
        // The link takes the place of out/c or out/c/dir and points at outside/, which holds
        // issue.txt and dir/issue.txt where a followed link would write.
        fs::create_directories(fs::path(Path("out/" + test.link)).parent_path());
        fs::create_directory_symlink(Path("outside"), Path("out/" + test.link));
        errors_.clear();
        TBackupFile backup;
        Watch(backup);
        backup.SetRestoreFullPath(true);
        EXPECT_FALSE(backup.Restore(Path("full.bak"), Path("out")));
        // The restore fails with code 1 and writes nothing through the link.
        EXPECT_EQ(errors_, (std::vector<std::pair<std::int32_t, std::string>>{{1, "Cannot read file"}}));
        EXPECT_EQ(Read(Path("outside/issue.txt")), "outside the target");
        EXPECT_EQ(Read(Path("outside/dir/issue.txt")), "outside the target");
        EXPECT_EQ(Listing(Path("outside")), (std::vector<std::string>{"dir", "issue.txt"}));
    }
    fs::remove_all(Path("out"));
    TBackupFile backup;
    backup.SetRestoreFullPath(true);
    // Without the link, the same archive restores into real directories.
    ASSERT_TRUE(backup.Restore(Path("full.bak"), Path("out")));
    EXPECT_EQ(Read(Path("out/c/dir/issue.txt")), "restored");
}

TEST(BackupFileProperties, FixedVersionModesAndTexts) {
    TBackupFile backup;
    backup.SetVersion("1.0");
    // SetVersion does not change the reported version.
    EXPECT_EQ(backup.Version(), "5.00");
    // The archive flag is false by default and true after switching to incremental mode.
    EXPECT_FALSE(backup.SetArchiveFlag());
    backup.SetBackupMode(TBackupMode::bmIncremental);
    EXPECT_TRUE(backup.SetArchiveFlag());

    // Error codes 1 to 7 with the texts that events report for them.
    const std::pair<std::int32_t, const char*> texts[] = {
        {1, "Cannot read file"},     {2, "Overwriting file failed"}, {3, "Cannot read archive"},
        {4, "Cannot write to archive"}, {5, "Invalid archive type"}, {6, "Compression error"},
        {7, "Cannot create temporary file to save the file IDs"},
    };
    for (const auto& [code, text] : texts) {
        EXPECT_EQ(BackupErrorText(code), text);
    }
    EXPECT_EQ(NeedDiskText(2), "Please insert disk 2 and click OK to continue.");
}

}  // namespace
}  // namespace panelvault
