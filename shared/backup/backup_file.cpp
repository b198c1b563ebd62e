#include "shared/backup/backup_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <random>

#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"
#include "platform/os/folder.h"

#include "shared/backup/archive_chunk.h"
#include "shared/backup/archive_temporaries.h"
#include "shared/backup/dos_date_time.h"
#include "shared/backup/file_mask.h"

namespace panelvault {

namespace fs = std::filesystem;

namespace {

constexpr char kChunkMagic[4] = {'E', 'C', '2', '\0'};
constexpr const char* kIdListName = "FILE:LIST";
constexpr const char* kVolumeMarker = "NEXT:DISK";
constexpr std::size_t kVolumeMarkerLength = 9;
// Room kept free in a volume before a chunk: the largest chunk plus a margin
// for the chunk stream's end and the marker entry.
constexpr std::int64_t kVolumeReserve = static_cast<std::int64_t>(kChunkBlockSize) + 100;
constexpr int kLastVolume = 999;
// Names and titles are read in pieces so that a damaged length cannot make us
// allocate more than the archive actually holds.
constexpr std::size_t kTextPiece = 65536;

// Ends the running operation with an error code; caught by Backup and Restore.
struct TBackupFault {
    std::int32_t code;
};

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string ToLower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Volume numbers appear as three digits with leading zeros, in marker names and extensions.
std::string VolumeDigits(int volume) {
    std::string digits = std::to_string(volume);
    if (digits.size() < 3) {
        digits.insert(0, 3 - digits.size(), '0');
    }
    return digits;
}

std::string VolumeName(const std::string& archiveName, int volume) {
    fs::path path(archiveName);
    std::string extension = ".";
    extension += VolumeDigits(volume);
    path.replace_extension(extension);
    return path.string();
}

bool IsRegularFile(const std::string& path, os::FileAttributes& info) {
    return os::GetAttributes(path, info) == 0 && !info.Directory;
}

bool PathExists(const std::string& path) {
    os::FileAttributes info;
    return os::GetAttributes(path, info) == 0;
}

// True when any component of the slash-separated path is "..".
bool HasParentStep(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Writes at `offset`, which moves past what was written.
bool WriteAll(os::File& file, std::int64_t& offset, const std::uint8_t* data, std::size_t size) {
    std::int64_t done = 0;
    const int error = file.WriteAt(offset, data, static_cast<std::int64_t>(size), done);
    offset += done;
    return error == 0 && done == static_cast<std::int64_t>(size);
}

// Creates a new file named by the prefix and a number, never opening one
// that exists; false when no name could be taken.
bool CreateNewFile(const std::string& prefix, bool isPrivate, os::File& file, std::string& path) {
    os::OpenOptions options;
    options.NoFollow = true;
    options.MustBeNew = true;
    options.Private = isPrivate;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + std::to_string(attempt);
        const int error = file.Create(path, options);
        if (error == 0) {
            return true;
        }
        if (error != EEXIST) {
            break;
        }
    }
    path.clear();
    return false;
}

// A restored file is written under a temporary name beside its target and
// renamed over it only when complete, so a damaged archive or a cancel never
// leaves a half-written file in place of the one that was there.
bool CreateTemporarySibling(const std::string& target, os::File& file, std::string& tempPath) {
    return CreateNewFile(SiblingPrefix(target, "pvrestore"), false, file, tempPath);
}

}  // namespace

std::string BackupErrorText(std::int32_t code) {
    switch (code) {
    case kBackupCannotReadFile: return "Cannot read file";
    case kBackupOverwriteFailed: return "Overwriting file failed";
    case kBackupCannotReadArchive: return "Cannot read archive";
    case kBackupCannotWriteArchive: return "Cannot write to archive";
    case kBackupInvalidArchiveType: return "Invalid archive type";
    case kBackupCompressionError: return "Compression error";
    case kBackupCannotCreateIdFile: return "Cannot create temporary file to save the file IDs";
    default: return {};
    }
}

std::string NeedDiskText(std::uint16_t diskId) {
    return "Please insert disk " + std::to_string(diskId) + " and click OK to continue.";
}

struct TBackupFile::TCollectedFile {
    std::string path;        // where the file is read from
    std::string storedName;  // the entry name in the archive
    bool idList = false;
};

// A file being backed up, read one block ahead so the writer knows whether
// bytes remain before it decides to change volumes.
class TBackupFile::TSourceFile {
public:
    TSourceFile(const std::string& path, bool held, std::vector<std::uint8_t>& block) : block_(block) {
        os::OpenOptions options;
        options.Mode = os::Access::Read;
        options.Sequential = true;
        options.HeldByCaller = held;
        file_.Open(path, options);
    }
    TSourceFile(const TSourceFile&) = delete;
    TSourceFile& operator=(const TSourceFile&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    bool ModifyTime(std::int64_t& seconds) { return file_.GetModifyTime(seconds) == 0; }

    // Fills the block with the next kChunkBlockSize bytes, fewer only at the end.
    bool ReadBlock() {
        std::int64_t done = 0;
        const int error = file_.ReadAt(offset_, block_.data(), static_cast<std::int64_t>(kChunkBlockSize), done);
        offset_ += done;
        size_ = static_cast<std::size_t>(done);
        return error == 0;
    }
    const std::uint8_t* Block() const { return block_.data(); }
    std::size_t Size() const { return size_; }

private:
    os::File file_;
    std::int64_t offset_ = 0;
    std::vector<std::uint8_t>& block_;
    std::size_t size_ = 0;
};

// The entry being restored; kept open until the next entry shows that its data
// does not continue on another volume. Without an open file the entry is read over.
struct TBackupFile::TRestoreTarget {
    std::string target;
    std::string tempPath;
    std::uint32_t date = 0;
    os::File file;
    std::int64_t written = 0;

    TRestoreTarget() = default;
    TRestoreTarget(const TRestoreTarget&) = delete;
    TRestoreTarget& operator=(const TRestoreTarget&) = delete;
    ~TRestoreTarget() {
        file.Close();
        if (!tempPath.empty()) {
            os::DeleteFile(tempPath);
        }
    }
};

// Releases files and the busy flag however an operation ends, also when a
// caller's handler throws.
struct TBackupFile::TOperationScope {
    TBackupFile& owner;
    explicit TOperationScope(TBackupFile& backupFile) : owner(backupFile) { owner.busy_ = true; }
    ~TOperationScope() {
        owner.ReleaseFiles();
        owner.busy_ = false;
    }
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;
};

TBackupFile::TBackupFile() : input_(kChunkBlockSize), output_(kChunkBlockSize) {}

TBackupFile::~TBackupFile() { ReleaseFiles(); }

void TBackupFile::SetBackupMode(TBackupMode mode) {
    backupMode_ = mode;
    if (mode == TBackupMode::bmIncremental) {
        setArchiveFlag_ = true;
    }
}

void TBackupFile::ReportError(std::int32_t code) {
    const std::string text = BackupErrorText(code);
    if (OnError) {
        OnError(*this, code, text);
    } else {
        std::cerr << text << '\n';
    }
}

int TBackupFile::ZlibLevel() const {
    switch (compressionLevel_) {
    case TCompressionLevel::clFastest: return 1;
    case TCompressionLevel::clNone: return 0;
    case TCompressionLevel::clMax: return 9;
    case TCompressionLevel::clDefault: break;
    }
    return -1;
}

void TBackupFile::Progress(const std::string& filename, int percent) {
    if (!OnProgress) {
        return;
    }
    bool continueFlag = true;
    OnProgress(*this, filename, percent, continueFlag);
    if (!continueFlag) {
        continue_ = false;
    }
}

// Files may grow after the total was taken, and the total may be 0.
int TBackupFile::Percent() const {
    if (headerTotal_ == 0) {
        return 100;
    }
    return static_cast<int>(std::min<std::int64_t>(100, processed_ * 100 / headerTotal_));
}

void TBackupFile::ResetState(const std::string& archiveName) {
    errorCode_ = 0;
    fileCount_ = 0;
    processed_ = 0;
    written_ = 0;
    headerCount_ = 0;
    headerTotal_ = 0;
    currentFile_.clear();
    archiveName_ = archiveName;
    volume_ = 1;
    volumeHasData_ = false;
    archivePlaced_ = false;
}

void TBackupFile::ReleaseFiles() {
    restoreTarget_.reset();
    volumeOut_.Close();
    out_ = nullptr;
    claimedArchive_.Close();
    for (const auto& pending : pendingVolumes_) {
        os::DeleteFile(pending.first);
    }
    pendingVolumes_.clear();
    volumesRead_.clear();
    volumeIn_.Close();
    in_ = nullptr;
    if (!idListPath_.empty()) {
        os::DeleteFile(idListPath_);
        idListPath_.clear();
    }
}

// ---- Backup ----

void TBackupFile::CollectFiles(const std::string& spec, const std::string& archiveName,
                               std::vector<TCollectedFile>& list) {
    std::string path = Trim(spec);
    // The recursion switch is a word of its own at the end: "/s" inside a
    // Linux path is just a directory name.
    bool recursive = false;
    if (path.size() >= 2 && ToLower(path.substr(path.size() - 2)) == "/s" &&
        (path.size() == 2 || path[path.size() - 3] == ' ' || path[path.size() - 3] == '\t')) {
        recursive = true;
        path = Trim(path.substr(0, path.size() - 2));
    }
    const std::size_t slash = path.rfind('/');
    const fs::path dir = slash == std::string::npos ? fs::path(".") : fs::path(slash == 0 ? "/" : path.substr(0, slash));
    const std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);

    std::vector<std::string> subdirs;
    std::vector<std::string> names;
    std::error_code ec;
    std::vector<os::DirectoryEntry> entries;
    os::ListDirectory(dir.string(), entries);
    for (const os::DirectoryEntry& entry : entries) {
        // Symbolic links to directories are not followed: they could loop.
        if (entry.Directory) {
            subdirs.push_back(entry.Name);
        } else if (entry.Regular && MatchesFileMask(entry.Name, mask)) {
            names.push_back(entry.Name);
        }
    }

    if (recursive) {
        for (const std::string& subdir : subdirs) {
            CollectFiles((dir / subdir).string() + "/" + mask + " /s", archiveName, list);
        }
    }
    for (const std::string& name : names) {
        const std::string fullPath = fs::absolute(dir / name, ec).lexically_normal().string();
        if (ec) {
            continue;
        }
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const TCollectedFile& file) { return file.path == fullPath; });
        if (listed || os::SameFile(fullPath, archiveName)) {
            continue;
        }
        // Without an archive attribute every file counts as changed, so the
        // incremental mode collects the same files as bmAll.
        list.push_back(TCollectedFile{fullPath, ToLower(fullPath), false});
    }
}

bool TBackupFile::WriteIdList(const std::string& text) {
    std::error_code ec;
    const std::string dir = fs::temp_directory_path(ec).string();
    if (ec) {
        return false;
    }
    // The name is new, never one planted in the shared directory.
    std::random_device random;
    const std::string prefix = dir + "/FID" + std::to_string(::getpid()) + "-" + std::to_string(random()) + "-";
    os::File file;
    if (!CreateNewFile(prefix, true, file, idListPath_)) {
        return false;
    }
    std::int64_t offset = 0;
    return WriteAll(file, offset, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool TBackupFile::Backup(const std::vector<std::string>& files, const std::string& archiveName) {
    if (busy_) {
        return false;
    }
    TOperationScope scope(*this);
    ResetState(archiveName);

    std::vector<TCollectedFile> list;
    for (const std::string& spec : files) {
        CollectFiles(spec, archiveName, list);
    }
    continue_ = true;
    Progress({}, 0);

    std::uint64_t total = 0;
    std::string idList;
    for (const TCollectedFile& file : list) {
        os::FileAttributes info;
        if (!IsRegularFile(file.path, info)) {
            continue;
        }
        total += static_cast<std::uint64_t>(info.Size);
        if (saveFileId_) {
            idList += file.storedName + '\t' +
                      std::to_string(static_cast<std::int32_t>(ToDosDateTime(static_cast<std::time_t>(info.ModifyTime)))) +
                      '=' + std::to_string(info.Size) + "\r\n";
        }
    }
    if (saveFileId_ && continue_) {
        if (WriteIdList(idList)) {
            list.insert(list.begin(), TCollectedFile{idListPath_, kIdListName, true});
            total += idList.size();
        } else {
            errorCode_ = kBackupCannotCreateIdFile;
            continue_ = false;
        }
    }

    bool completed = false;
    // A backup cancelled or failed before it began leaves an older archive alone.
    if (continue_) {
        try {
            completed = WriteArchive(list, total);
        } catch (const TBackupFault& fault) {
            errorCode_ = fault.code;
            continue_ = false;
        }
    }
    ReleaseFiles();
    Progress({}, 100);
    busy_ = false;
    if (errorCode_ != 0) {
        ReportError(errorCode_);
    }
    return completed && errorCode_ == 0;
}

bool TBackupFile::WriteArchive(const std::vector<TCollectedFile>& list, std::uint64_t total) {
    if (archiveName_ == kArchiveStreamName) {
        if (backupStream_ == nullptr) {
            throw TBackupFault{kBackupCannotWriteArchive};
        }
        out_ = backupStream_;
        volumePosition_ = 0;
    } else {
        if (!keepExistingArchives_) {
            ClaimArchive();
        }
        // What backups killed while they wrote here left: a folder of the
        // user's choice is swept by no start.
        os::Folder folder;
        if (folder.Open(std::filesystem::path(archiveName_).parent_path().string()) == 0) {
            RemoveArchiveTemporaries(folder, TArchiveWriters::Gone);
        }
        OpenVolumeForWriting(archiveName_);
    }
    headerTotal_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
    headerCount_ = static_cast<std::int32_t>(
        std::count_if(list.begin(), list.end(), [](const TCollectedFile& file) { return !file.idList; }));
    WriteInt(static_cast<std::int32_t>(backupTitle_.size()));
    WriteBytes(backupTitle_.data(), backupTitle_.size());
    WriteInt(static_cast<std::int32_t>(headerTotal_));
    WriteInt(headerCount_);

    for (const TCollectedFile& file : list) {
        if (!continue_) {
            break;
        }
        os::FileAttributes info;
        if (IsRegularFile(file.path, info)) {
            WriteEntry(file);
        }
    }
    if (!continue_) {
        return false;
    }
    WriteInt(0);
    CloseVolumeForWriting();
    CommitVolumes();
    return true;
}

// Opening the old archive for writing takes its share mode: one held
// exclusively elsewhere is in use and stays.
void TBackupFile::ClaimArchive() {
    if (!PathExists(archiveName_)) {
        return;
    }
    os::OpenOptions options;
    options.Mode = os::Access::Write;
    if (claimedArchive_.Open(archiveName_, options) != 0) {
        throw TBackupFault{kBackupCannotWriteArchive};
    }
}

// The continuation volumes first: the archive itself appears last, when
// everything it leads to is in place.
void TBackupFile::CommitVolumes() {
    claimedArchive_.Close();
    while (!pendingVolumes_.empty()) {
        const auto& [tempPath, name] = pendingVolumes_.back();
        const bool first = pendingVolumes_.size() == 1;
        if (first && keepExistingArchives_) {
            PlaceUnderFreeName(tempPath);
        } else if (os::ReplaceFile(tempPath, name) != 0) {
            throw TBackupFault{kBackupCannotWriteArchive};
        }
        pendingVolumes_.pop_back();
    }
    archivePlaced_ = true;
    // Until its directory is flushed the archive's name may not outlive a
    // power cut: an archive that is not known to be there is no backup.
    if (!archiveName_.empty() && os::SyncDirectory(fs::path(archiveName_).parent_path().string()) != 0) {
        throw TBackupFault{kBackupCannotWriteArchive};
    }
}

// The rename refuses a name some file has, so a file that appeared after
// the name was looked at is never replaced.
void TBackupFile::PlaceUnderFreeName(const std::string& tempPath) {
    const fs::path wanted(archiveName_);
    const std::string stem = (wanted.parent_path() / wanted.stem()).string();
    for (int number = 1; number < 1000; ++number) {
        const std::string name =
            number == 1 ? archiveName_ : stem + "-" + std::to_string(number) + wanted.extension().string();
        const int error = os::RenameFile(tempPath, name);
        if (error == 0) {
            archiveName_ = name;
            return;
        }
        if (error != EEXIST) {
            break;
        }
    }
    throw TBackupFault{kBackupCannotWriteArchive};
}

void TBackupFile::WriteEntry(const TCollectedFile& file) {
    TSourceFile source(file.path, sourcesHeld_ && !file.idList, input_);
    std::int64_t modified = 0;
    if (!source.IsOpen() || !source.ModifyTime(modified)) {
        throw TBackupFault{kBackupCannotReadFile};
    }
    currentFile_ = file.path;
    WriteInt(static_cast<std::int32_t>(file.storedName.size()));
    WriteBytes(file.storedName.data(), file.storedName.size());
    WriteInt(static_cast<std::int32_t>(ToDosDateTime(static_cast<std::time_t>(modified))));
    if (!source.ReadBlock()) {
        throw TBackupFault{kBackupCannotReadFile};
    }
    do {
        WriteFileData(source);
    } while (continue_ && source.Size() > 0);
    if (continue_ && !file.idList) {
        ++fileCount_;
    }
}

void TBackupFile::WriteFileData(TSourceFile& source) {
    WriteBytes(kChunkMagic, sizeof kChunkMagic);
    const bool limited = maxSize_ > 0 && out_ == &volumeOut_;
    const std::int64_t limit = static_cast<std::int64_t>(maxSize_) - kVolumeReserve;
    bool wroteChunk = false;
    TChunkCompressor compressor(ZlibLevel());
    while (source.Size() > 0 && continue_) {
        if (limited && volumePosition_ >= limit) {
            // A fresh volume that cannot take even one chunk would make us
            // open volume after volume without ever writing data.
            if (!wroteChunk && volume_ > 1 && volumePosition_ == static_cast<std::int64_t>(sizeof kChunkMagic)) {
                throw TBackupFault{kBackupCannotWriteArchive};
            }
            break;
        }
        std::size_t packedSize = 0;
        switch (compressor.CompressBlock(source.Block(), source.Size(), output_.data(), packedSize)) {
        case TChunkResult::Compressed:
            WriteInt(static_cast<std::int32_t>(packedSize));
            WriteBytes(output_.data(), packedSize);
            break;
        case TChunkResult::TooLarge:
            WriteInt(-static_cast<std::int32_t>(source.Size()));
            WriteBytes(source.Block(), source.Size());
            break;
        case TChunkResult::Failed:
            throw TBackupFault{kBackupCompressionError};
        }
        wroteChunk = true;
        processed_ += static_cast<std::int64_t>(source.Size());
        if (!source.ReadBlock()) {
            throw TBackupFault{kBackupCannotReadFile};
        }
        Progress(currentFile_, Percent());
    }
    WriteInt(0);
    if (source.Size() > 0 && continue_) {
        StartNextVolume();
    }
}

void TBackupFile::StartNextVolume() {
    if (volume_ >= kLastVolume) {
        throw TBackupFault{kBackupCannotWriteArchive};
    }
    ++volume_;
    const std::string marker = kVolumeMarker + VolumeDigits(volume_);
    WriteInt(static_cast<std::int32_t>(marker.size()));
    WriteBytes(marker.data(), marker.size());
    CloseVolumeForWriting();
    bool continueFlag = true;
    // Without a handler there is nobody to ask: the next volume goes beside the archive.
    if (OnNeedDisk) {
        OnNeedDisk(*this, static_cast<std::uint16_t>(volume_), continueFlag);
    }
    if (!continueFlag) {
        continue_ = false;
        return;
    }
    OpenVolumeForWriting(VolumeName(archiveName_, volume_));
}

void TBackupFile::OpenVolumeForWriting(const std::string& name) {
    const std::string prefix = ArchiveTemporaryPrefix(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tempPath = prefix + std::to_string(attempt);
        const int error = volumeOut_.CreateNew(tempPath);
        if (error == 0) {
            pendingVolumes_.emplace_back(tempPath, name);
            out_ = &volumeOut_;
            volumePosition_ = 0;
            return;
        }
        if (error != EEXIST) {
            break;
        }
    }
    throw TBackupFault{kBackupCannotWriteArchive};
}

// Buffered write failures (a full disk) show only when the data is flushed.
void TBackupFile::CloseVolumeForWriting() {
    std::ostream* out = out_;
    out_ = nullptr;
    if (out == &volumeOut_) {
        if (!volumeOut_.Close()) {
            throw TBackupFault{kBackupCannotWriteArchive};
        }
    } else if (out != nullptr && !out->flush()) {
        throw TBackupFault{kBackupCannotWriteArchive};
    }
}

void TBackupFile::WriteBytes(const void* data, std::size_t size) {
    if (out_ == nullptr || !out_->write(static_cast<const char*>(data), static_cast<std::streamsize>(size))) {
        throw TBackupFault{kBackupCannotWriteArchive};
    }
    volumePosition_ += static_cast<std::int64_t>(size);
    written_ += static_cast<std::int64_t>(size);
}

void TBackupFile::WriteInt(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    WriteBytes(bytes, sizeof bytes);
}

// ---- Restore ----

bool TBackupFile::Restore(const std::string& archiveName, const std::string& targetDir) {
    if (busy_) {
        return false;
    }
    ResetState(archiveName);
    continue_ = true;
    const bool fromStream = archiveName == kArchiveStreamName;
    if (!fromStream && !PathExists(archiveName)) {
        return false;
    }
    TOperationScope scope(*this);
    std::string target = targetDir;
    if (!target.empty() && target.back() != '/') {
        target += '/';
    }
    try {
        if (fromStream) {
            in_ = restoreStream_;
        } else {
            in_ = volumeIn_.OpenForReading(archiveName) ? &volumeIn_ : nullptr;
            if (in_ != nullptr) {
                RememberVolume();
            }
        }
        if (in_ == nullptr) {
            throw TBackupFault{kBackupCannotReadArchive};
        }
        const std::int32_t titleLength = ReadInt(kBackupCannotReadArchive);
        if (titleLength < 0) {
            throw TBackupFault{kBackupCannotReadArchive};
        }
        ReadText(titleLength, kBackupCannotReadArchive);
        headerTotal_ = static_cast<std::uint32_t>(ReadInt(kBackupCannotReadArchive));
        headerCount_ = ReadInt(kBackupCannotReadArchive);
        RestoreEntries(target);
    } catch (const TBackupFault& fault) {
        errorCode_ = fault.code;
        continue_ = false;
    }
    ReleaseFiles();
    const bool result = errorCode_ == 0 && continue_;
    Progress({}, 100);
    busy_ = false;
    if (errorCode_ != 0) {
        ReportError(errorCode_);
    }
    return result;
}

void TBackupFile::RestoreEntries(const std::string& targetDir) {
    while (continue_) {
        const std::int32_t nameLength = ReadInt(kBackupCannotReadArchive);
        if (nameLength == 0) {
            FinishRestoreEntry();
            return;
        }
        if (nameLength < 0) {
            throw TBackupFault{kBackupCannotReadArchive};
        }
        const std::string name = ReadText(nameLength, kBackupCannotReadArchive);
        if (name.starts_with(kVolumeMarker)) {
            // A volume with nothing but the way to the next one is no writer's:
            // such chains could only lead around.
            if (!volumeHasData_) {
                throw TBackupFault{kBackupCannotReadArchive};
            }
            SwitchToVolume(name);
            if (continue_) {
                ReadFileData();
            }
            continue;
        }
        FinishRestoreEntry();
        volumeHasData_ = true;
        const auto date = static_cast<std::uint32_t>(ReadInt(kBackupCannotReadArchive));
        StartRestoreEntry(name, date, targetDir);
        ReadFileData();
    }
}

void TBackupFile::StartRestoreEntry(const std::string& name, std::uint32_t date, const std::string& targetDir) {
    restoreTarget_ = std::make_unique<TRestoreTarget>();
    if (name == kIdListName) {
        return;
    }
    // Entry names come from the archive: none may lead out of the target directory.
    std::string targetName;
    if (targetDir.empty()) {
        if (HasParentStep(name)) {
            throw TBackupFault{kBackupCannotReadArchive};
        }
        targetName = name;
    } else if (restoreFullPath_) {
        // The root of the stored path is dropped, as a drive would be.
        const std::string relative = name.starts_with('/') ? name.substr(1) : name;
        if (relative.empty() || relative.starts_with('/') || HasParentStep(relative)) {
            throw TBackupFault{kBackupCannotReadArchive};
        }
        targetName = targetDir + relative;
    } else {
        const std::string bare = name.substr(name.rfind('/') + 1);
        if (bare.empty() || bare == "." || bare == "..") {
            throw TBackupFault{kBackupCannotReadArchive};
        }
        targetName = targetDir + bare;
    }

    os::FileAttributes info;
    const bool exists = os::GetAttributes(targetName, info) == 0;
    const bool older = exists && ToDosDateTime(static_cast<std::time_t>(info.ModifyTime)) < date;
    bool doRestore = false;
    switch (restoreMode_) {
    case TRestoreMode::rmAll: doRestore = true; break;
    case TRestoreMode::rmNoOverwrite: doRestore = !exists; break;
    case TRestoreMode::rmNewer: doRestore = !exists || older; break;
    case TRestoreMode::rmExisting: doRestore = exists; break;
    case TRestoreMode::rmExistingNewer: doRestore = older; break;
    }
    if (OnRestoreFile) {
        OnRestoreFile(*this, targetName, static_cast<std::int32_t>(date), doRestore);
    }
    if (!doRestore) {
        return;
    }
    // Below the target directory no stored directory may be a link: one
    // planted there would carry the file out of it.
    int dirError = 0;
    if (!targetDir.empty() && restoreFullPath_) {
        dirError = os::CreateDirectories(targetDir);
        if (dirError == 0) {
            const std::string below = fs::path(targetName.substr(targetDir.size())).parent_path().string();
            dirError = os::CreateDirectoriesBelow(targetDir, below);
        }
    } else if (const fs::path parent = fs::path(targetName).parent_path(); !parent.empty()) {
        dirError = os::CreateDirectories(parent.string());
    }
    if (dirError != 0) {
        throw TBackupFault{kBackupCannotReadFile};
    }
    if (!CreateTemporarySibling(targetName, restoreTarget_->file, restoreTarget_->tempPath)) {
        throw TBackupFault{kBackupCannotReadFile};
    }
    restoreTarget_->target = targetName;
    restoreTarget_->date = date;
    currentFile_ = targetName;
}

void TBackupFile::FinishRestoreEntry() {
    const std::unique_ptr<TRestoreTarget> entry = std::move(restoreTarget_);
    if (!entry || !entry->file.IsOpen()) {
        return;
    }
    if (OnFileRestored) {
        OnFileRestored(*this, entry->target, entry->file.Descriptor());
    }
    std::time_t time;
    if (FromDosDateTime(entry->date, time)) {
        entry->file.SetModifyTime(time);
    }
    entry->file.Close();
    if (os::ReplaceFile(entry->tempPath, entry->target) != 0) {
        throw TBackupFault{kBackupCannotReadFile};
    }
    entry->tempPath.clear();
    ++fileCount_;
}

void TBackupFile::ReadFileData() {
    const bool writing = restoreTarget_ && restoreTarget_->file.IsOpen();
    const std::int32_t readFault = writing ? kBackupCannotReadFile : kBackupCannotReadArchive;
    char magic[sizeof kChunkMagic];
    if (!ReadBytes(magic, sizeof magic)) {
        throw TBackupFault{readFault};
    }
    if (std::memcmp(magic, kChunkMagic, sizeof magic) != 0) {
        throw TBackupFault{writing ? kBackupCannotReadFile : kBackupInvalidArchiveType};
    }
    constexpr auto kMaxChunk = static_cast<std::int32_t>(kChunkBlockSize);
    std::optional<TChunkDecompressor> decompressor;
    if (writing) {
        decompressor.emplace();
    }
    while (continue_) {
        const std::int32_t length = ReadInt(readFault);
        if (length == 0) {
            return;
        }
        if (length > kMaxChunk || length < -kMaxChunk) {
            throw TBackupFault{kBackupCompressionError};
        }
        volumeHasData_ = true;
        const auto size = static_cast<std::size_t>(length < 0 ? -length : length);
        if (!ReadBytes(input_.data(), size)) {
            throw TBackupFault{readFault};
        }
        if (!writing) {
            continue;
        }
        const std::uint8_t* data = input_.data();
        std::size_t dataSize = size;
        if (length > 0) {
            if (!decompressor->DecompressBlock(input_.data(), size, output_.data(), dataSize)) {
                throw TBackupFault{kBackupCompressionError};
            }
            data = output_.data();
        }
        if (!WriteAll(restoreTarget_->file, restoreTarget_->written, data, dataSize)) {
            throw TBackupFault{kBackupCannotReadFile};
        }
        processed_ += static_cast<std::int64_t>(dataSize);
        Progress(restoreTarget_->target, Percent());
    }
}

void TBackupFile::SwitchToVolume(const std::string& marker) {
    const std::string digits = marker.substr(kVolumeMarkerLength);
    if (digits.size() != 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw TBackupFault{kBackupCannotReadArchive};
    }
    // A caller's stream has no further volumes.
    if (in_ != &volumeIn_) {
        throw TBackupFault{kBackupCannotReadArchive};
    }
    const int number = std::stoi(digits);
    // The writer numbers volumes one after the other; any other number (the
    // archive naming itself, an earlier volume) would read in circles.
    if (number != volume_ + 1) {
        throw TBackupFault{kBackupCannotReadArchive};
    }
    volumeIn_.Close();
    in_ = nullptr;
    const std::string name = VolumeName(archiveName_, number);
    if (!OnNeedDisk) {
        // Nobody to ask for the volume: it has to be beside the archive.
        if (!PathExists(name)) {
            throw TBackupFault{kBackupCannotReadArchive};
        }
    } else {
        do {
            bool continueFlag = true;
            OnNeedDisk(*this, static_cast<std::uint16_t>(number), continueFlag);
            if (!continueFlag) {
                continue_ = false;
                return;
            }
        } while (!PathExists(name));
    }
    if (!volumeIn_.OpenForReading(name)) {
        throw TBackupFault{kBackupCannotReadArchive};
    }
    in_ = &volumeIn_;
    volume_ = number;
    RememberVolume();
}

// A volume name may lead back to a file read already (a link, or the name of
// an archive called like a volume): each file is read once.
void TBackupFile::RememberVolume() {
    std::pair<std::uint64_t, std::uint64_t> identity;
    if (!volumeIn_.Identity(identity.first, identity.second) ||
        std::find(volumesRead_.begin(), volumesRead_.end(), identity) != volumesRead_.end()) {
        throw TBackupFault{kBackupCannotReadArchive};
    }
    volumesRead_.push_back(identity);
    volumeHasData_ = false;
}

bool TBackupFile::ReadBytes(void* data, std::size_t size) {
    if (in_ == nullptr) {
        return false;
    }
    in_->read(static_cast<char*>(data), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in_->gcount()) == size;
}

std::int32_t TBackupFile::ReadInt(std::int32_t failCode) {
    std::uint8_t bytes[4];
    if (!ReadBytes(bytes, sizeof bytes)) {
        throw TBackupFault{failCode};
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::string TBackupFile::ReadText(std::int32_t length, std::int32_t failCode) {
    std::string text;
    auto remaining = static_cast<std::size_t>(length);
    while (remaining > 0) {
        const std::size_t piece = std::min(remaining, kTextPiece);
        const std::size_t start = text.size();
        text.resize(start + piece);
        if (!ReadBytes(text.data() + start, piece)) {
            throw TBackupFault{failCode};
        }
        remaining -= piece;
    }
    return text;
}

}  // namespace panelvault
