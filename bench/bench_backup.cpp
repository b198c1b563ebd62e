// Backing up and restoring a collection of about 500 MB (the sample
// collection grown to 90,000 issues) through the archive component, beside
// zlib compressing and decompressing the same bytes as one stream at the
// same level, file to file; and the archive's peak memory, which must not
// grow with the collection (two 16 KB chunk buffers and the volume buffer).
// Goals: at most 1.5 times zlib's time, under 32 MiB.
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
    return 0;
}
