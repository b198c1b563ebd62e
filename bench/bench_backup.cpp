// Backing up and restoring a collection of about 500 MB (the sample
// collection grown to 90,000 issues) through the archive component, beside
// zlib compressing and decompressing the same bytes as one stream at the
// same level, file to file; and the archive's peak memory, which must not
// grow with the collection (two 16 KB chunk buffers and the volume buffer).
// Goals: at most 1.5 times zlib's time, under 32 MiB.
//
// Then a crafted archive of many small entries (1,000 and 10,000 files of
// 100 bytes) restored as the Restore command does, beside the floor of the
// same files written under new names, flushed to the disk together and
// renamed into one directory: the time of a restore must grow with its
// entries, not faster. Goal: 10,000 entries within seconds.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/catalogue/backup_restore.h"
#include "collection/bench_program.h"
#include "collection/sample_collection.h"
#include "engine/components/session_list.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "shared/backup/backup_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBenchIssues = 90000;
constexpr std::size_t kStreamBuffer = 64 * 1024;

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

struct TRun {
    double Seconds = 0;
    double PeakMiB = 0;  // resident memory the operation added at its peak
};

// Best of two runs; the peak is the high-water mark above the resident
// size before the run (the kernel's mark is reset first).
TRun Measure(const std::function<void()>& operation) {
    TRun best{1e30, 0};
    for (int round = 0; round < 2; ++round) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        operation();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best.Seconds = std::min(best.Seconds, seconds);
        best.PeakMiB = std::max(best.PeakMiB, (StatusKiB("VmHWM:") - before) / 1024.0);
    }
    return best;
}

// The data files, in the order the archive takes them, as one zlib stream.
void DeflateAll(const std::vector<fs::path>& files, const fs::path& out) {
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    std::vector<char> in(kStreamBuffer);
    std::vector<char> packed(kStreamBuffer);
    std::ofstream target(out, std::ios::binary);
    auto drain = [&](int flush) {
        do {
            stream.next_out = reinterpret_cast<Bytef*>(packed.data());
            stream.avail_out = static_cast<uInt>(packed.size());
            deflate(&stream, flush);
            target.write(packed.data(), static_cast<std::streamsize>(packed.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    for (const fs::path& file : files) {
        std::ifstream source(file, std::ios::binary);
        while (source.read(in.data(), static_cast<std::streamsize>(in.size())) || source.gcount() > 0) {
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = static_cast<uInt>(source.gcount());
            drain(Z_NO_FLUSH);
        }
    }
    drain(Z_FINISH);
    deflateEnd(&stream);
}

void InflateAll(const fs::path& packedFile, const fs::path& out) {
    z_stream stream{};
    inflateInit(&stream);
    std::vector<char> in(kStreamBuffer);
    std::vector<char> plain(kStreamBuffer);
    std::ifstream source(packedFile, std::ios::binary);
    std::ofstream target(out, std::ios::binary);
    while (source.read(in.data(), static_cast<std::streamsize>(in.size())) || source.gcount() > 0) {
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(source.gcount());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(plain.data());
            stream.avail_out = static_cast<uInt>(plain.size());
            inflate(&stream, Z_NO_FLUSH);
            target.write(plain.data(), static_cast<std::streamsize>(plain.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    inflateEnd(&stream);
}

struct TEntriesRun {
    double RestoreSeconds = 0;
    double FloorSeconds = 0;
    bool Restored = false;
};

double SecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `count` files of 100 bytes archived and restored into a data directory,
// and the same files written as a restore must write them: each under a
// new name, then all flushed, then each renamed into place.
TEntriesRun RestoreEntries(const fs::path& root, int count) {
    fs::remove_all(root);
    const fs::path source = root / "source";
    const fs::path data = root / "program" / "data";
    const fs::path floor = root / "floor";
    for (const fs::path& dir : {source, data, floor}) fs::create_directories(dir);
    const std::string bytes(100, 'e');
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "entry%05d.txt", i);
        std::ofstream(source / name, std::ios::binary) << bytes;
    }
    const fs::path archive = root / "entries.bak";
    panelvault::TBackupFile backup;
    panelvault::BackupCollection(backup, archive, source);
    TEntriesRun run;
    run.RestoreSeconds = SecondsOf([&] {
        run.Restored = panelvault::RestoreCollection(backup, archive, data) == panelvault::TRestoreOutcome::Restored;
    });
    run.FloorSeconds = SecondsOf([&] {
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, ".entry%05d.txt", i);
            const int fd = ::open((floor / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
            ::close(fd);
        }
        const int dir = ::open(floor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || ::syncfs(dir) != 0) std::abort();
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "entry%05d.txt", i);
            if (::rename((floor / ("." + std::string(name))).c_str(), (floor / name).c_str()) != 0) std::abort();
        }
        ::fsync(dir);
        ::close(dir);
    });
    fs::remove_all(root);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::TBenchProgram program(argc, argv);

    bench_support::TSampleCollection collection({.Issues = kBenchIssues});
    const fs::path home = collection.Home();
    const fs::path data = collection.DataDir();
    std::vector<fs::path> files;
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
            bytes += entry.file_size();
        }
    std::sort(files.begin(), files.end());
    const fs::path archive = home / "backup.bak";
    const fs::path stream = home / "stream.z";
    const fs::path plain = home / "stream.out";

    panelvault::TBackupFile backup;
    const TRun backupRun = Measure([&] { panelvault::BackupCollection(backup, archive, data); });
    const TRun deflateRun = Measure([&] { DeflateAll(files, stream); });
    const TRun restoreRun = Measure([&] { panelvault::RestoreCollection(backup, archive, data); });
    const TRun inflateRun = Measure([&] { InflateAll(stream, plain); });
    fs::remove(stream);
    fs::remove(plain);

    std::printf("Backup of %d issues (%.0f MB in %zu files; archive %.0f MB)\n", kBenchIssues, bytes / 1e6,
                files.size(), fs::file_size(archive) / 1e6);
    std::printf("%-10s %10s %10s %8s %14s\n", "operation", "archive ms", "zlib ms", "ratio", "peak MiB");
    std::printf("%-10s %10.0f %10.0f %8.2f %14.1f\n", "backup", backupRun.Seconds * 1e3, deflateRun.Seconds * 1e3,
                backupRun.Seconds / deflateRun.Seconds, backupRun.PeakMiB);
    std::printf("%-10s %10.0f %10.0f %8.2f %14.1f\n", "restore", restoreRun.Seconds * 1e3, inflateRun.Seconds * 1e3,
                restoreRun.Seconds / inflateRun.Seconds, restoreRun.PeakMiB);
    std::printf("Goals: ratio at most 1.5; peak under 32 MiB, the same for any size of collection.\n");

    std::printf("\nRestore of an archive of small entries (100 bytes each)\n");
    std::printf("%-10s %10s %10s %8s %14s\n", "entries", "restore ms", "floor ms", "ratio", "us per entry");
    for (const int count : {1000, 10000}) {
        const TEntriesRun run = RestoreEntries(home / "entries", count);
        std::printf("%-10d %10.0f %10.0f %8.2f %14.1f%s\n", count, run.RestoreSeconds * 1e3, run.FloorSeconds * 1e3,
                    run.RestoreSeconds / run.FloorSeconds, run.RestoreSeconds * 1e6 / count,
                    run.Restored ? "" : " (not restored)");
    }
    std::printf("Goals: 10,000 entries within seconds; the time per entry the same for 1,000 and 10,000.\n");
    return 0;
}
