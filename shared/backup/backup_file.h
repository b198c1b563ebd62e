#pragma once
// TBackupFile packs a set of files into one archive, each file stored as a run
// of independently compressed 16 KB chunks, optionally spread over several
// volume files of a maximum size, and unpacks such archives again.
//
// The component has no user interface: progress (with a continue flag that
// cancels), disk changes, per-file restore choices and errors reach the caller
// through the On* callbacks. It owns every file it opens during one operation
// and closes them before the operation returns; the two streams used for the
// archive name ":STREAM" belong to the caller and are never closed here.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "shared/backup/archive_volume.h"

namespace panelvault {

enum class TBackupMode { bmAll, bmIncremental };
enum class TCompressionLevel { clFastest, clNone, clDefault, clMax };
enum class TRestoreMode { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };

// Error codes of the component; BackupErrorText gives their texts.
inline constexpr std::int32_t kBackupCannotReadFile = 1;
inline constexpr std::int32_t kBackupOverwriteFailed = 2;
inline constexpr std::int32_t kBackupCannotReadArchive = 3;
inline constexpr std::int32_t kBackupCannotWriteArchive = 4;
inline constexpr std::int32_t kBackupInvalidArchiveType = 5;
inline constexpr std::int32_t kBackupCompressionError = 6;
inline constexpr std::int32_t kBackupCannotCreateIdFile = 7;

// The text of an error code; empty for an unknown code.
std::string BackupErrorText(std::int32_t code);

// The question a window asks before volume `diskId` is used.
std::string NeedDiskText(std::uint16_t diskId);

// Archive name that makes Backup write to BackupStream and Restore read from RestoreStream.
inline constexpr const char* kArchiveStreamName = ":STREAM";

class TBackupFile;

using TProgressEvent =
    std::function<void(TBackupFile& sender, const std::string& filename, int percent, bool& continueFlag)>;
using TNeedDiskEvent = std::function<void(TBackupFile& sender, std::uint16_t diskId, bool& continueFlag)>;
using TRestoreFileEvent =
    std::function<void(TBackupFile& sender, std::string& filename, std::int32_t fa, bool& doRestore)>;
// `fileDescriptor` is the restored file, still open for reading and writing.
using TFileRestoredEvent = std::function<void(TBackupFile& sender, std::string& filename, int fileDescriptor)>;
using TBackupErrorEvent = std::function<void(TBackupFile& sender, std::int32_t error, const std::string& errString)>;

class TBackupFile {
public:
    TBackupFile();
    ~TBackupFile();
    TBackupFile(const TBackupFile&) = delete;
    TBackupFile& operator=(const TBackupFile&) = delete;

    // Packs the files that `files` names (paths with wildcards; a trailing " /s"
    // takes the same mask in every subdirectory) into `archiveName`. Every
    // volume is written under a new temporary name beside its own and put in
    // place only once the whole archive is complete: a failed or cancelled
    // backup leaves an earlier archive as it was and no temporary file. An
    // archive that another open holds exclusively is not replaced. True when
    // the archive was completed.
    bool Backup(const std::vector<std::string>& files, const std::string& archiveName);

    // Unpacks `archiveName` below `targetDir`, or to the stored paths when
    // `targetDir` is empty. True when nothing failed and nothing was cancelled.
    // Volumes must follow in order, each read once and each holding data; a
    // stored path restored below `targetDir` never passes through a link.
    bool Restore(const std::string& archiveName, const std::string& targetDir);

    // Hands the code's text to OnError, or to standard error without a handler.
    void ReportError(std::int32_t code);

    std::string Version() const { return "5.00"; }
    void SetVersion(const std::string&) {}

    const std::string& BackupTitle() const { return backupTitle_; }
    void SetBackupTitle(const std::string& title) { backupTitle_ = title; }
    TBackupMode BackupMode() const { return backupMode_; }
    void SetBackupMode(TBackupMode mode);
    TCompressionLevel CompressionLevel() const { return compressionLevel_; }
    void SetCompressionLevel(TCompressionLevel level) { compressionLevel_ = level; }
    TRestoreMode RestoreMode() const { return restoreMode_; }
    void SetRestoreMode(TRestoreMode mode) { restoreMode_ = mode; }
    // Maximum size of one volume in bytes; 0 (or less) means one volume.
    std::int32_t MaxSize() const { return maxSize_; }
    void SetMaxSize(std::int32_t size) { maxSize_ = size; }
    // Linux files carry no archive attribute: every file counts as changed since
    // its last backup, and clearing the attribute leaves the file as it is.
    bool SetArchiveFlag() const { return setArchiveFlag_; }
    void SetSetArchiveFlag(bool value) { setArchiveFlag_ = value; }
    bool RestoreFullPath() const { return restoreFullPath_; }
    void SetRestoreFullPath(bool value) { restoreFullPath_ = value; }
    bool SaveFileID() const { return saveFileId_; }
    void SetSaveFileID(bool value) { saveFileId_ = value; }

    // Off (the default), a completed archive replaces the file of its name.
    // On, it never replaces a file: it takes its name only when no file has
    // it at that very moment (the rename into place fails otherwise), else
    // the next free name "<name>-2<ext>", "-3", ...; ArchiveName() then
    // tells the name taken. Meant for a one-volume archive: continuation
    // volumes keep the names of the first one tried.
    bool KeepExistingArchives() const { return keepExistingArchives_; }
    void SetKeepExistingArchives(bool value) { keepExistingArchives_ = value; }
    // The archive name of the last operation (after Backup: the name taken).
    const std::string& ArchiveName() const { return archiveName_; }
    // After a Backup that failed: whether the archive had taken its name
    // (replacing an earlier one) before the failure, which was then the
    // flush of its folder, so that the name may not survive a power cut.
    bool ArchivePlaced() const { return archivePlaced_; }
    // The caller holds the files it backs up open exclusively itself (the
    // collection's tables, kept from every other program): they are read
    // without a share mode of their own, which that hold would refuse.
    bool SourcesHeld() const { return sourcesHeld_; }
    void SetSourcesHeld(bool value) { sourcesHeld_ = value; }

    // Caller-owned streams for the archive name ":STREAM".
    void SetBackupStream(std::ostream* stream) { backupStream_ = stream; }
    void SetRestoreStream(std::istream* stream) { restoreStream_ = stream; }

    TProgressEvent OnProgress;
    TNeedDiskEvent OnNeedDisk;
    TRestoreFileEvent OnRestoreFile;
    TFileRestoredEvent OnFileRestored;
    TBackupErrorEvent OnError;

    bool Busy() const { return busy_; }
    std::int32_t ErrorCode() const { return errorCode_; }
    std::int32_t HeaderCount() const { return headerCount_; }
    std::uint32_t HeaderTotal() const { return headerTotal_; }
    std::int64_t ProcessedBytes() const { return processed_; }
    std::int64_t WrittenBytes() const { return written_; }
    std::int32_t FileCount() const { return fileCount_; }
    const std::string& CurrentFile() const { return currentFile_; }

private:
    struct TCollectedFile;
    class TSourceFile;
    struct TRestoreTarget;
    struct TOperationScope;

    void CollectFiles(const std::string& spec, const std::string& archiveName, std::vector<TCollectedFile>& list);
    bool WriteIdList(const std::string& text);
    bool WriteArchive(const std::vector<TCollectedFile>& list, std::uint64_t total);
    void WriteEntry(const TCollectedFile& file);
    void WriteFileData(TSourceFile& source);
    void StartNextVolume();
    void OpenVolumeForWriting(const std::string& name);
    void CloseVolumeForWriting();
    void ClaimArchive();
    void CommitVolumes();
    void PlaceUnderFreeName(const std::string& tempPath);
    void WriteBytes(const void* data, std::size_t size);
    void WriteInt(std::int32_t value);

    void RestoreEntries(const std::string& targetDir);
    void StartRestoreEntry(const std::string& name, std::uint32_t date, const std::string& targetDir);
    void FinishRestoreEntry();
    void ReadFileData();
    void SwitchToVolume(const std::string& marker);
    void RememberVolume();
    bool ReadBytes(void* data, std::size_t size);
    std::int32_t ReadInt(std::int32_t failCode);
    std::string ReadText(std::int32_t length, std::int32_t failCode);

    void Progress(const std::string& filename, int percent);
    int Percent() const;
    int ZlibLevel() const;
    void ResetState(const std::string& archiveName);
    void ReleaseFiles();

    std::string backupTitle_;
    TBackupMode backupMode_ = TBackupMode::bmAll;
    TCompressionLevel compressionLevel_ = TCompressionLevel::clDefault;
    TRestoreMode restoreMode_ = TRestoreMode::rmAll;
    std::int32_t maxSize_ = 0;
    bool setArchiveFlag_ = false;
    bool restoreFullPath_ = false;
    bool saveFileId_ = false;
    bool sourcesHeld_ = false;
    bool keepExistingArchives_ = false;
    std::ostream* backupStream_ = nullptr;
    std::istream* restoreStream_ = nullptr;

    // State of the running operation.
    bool continue_ = false;
    bool busy_ = false;
    std::int32_t errorCode_ = 0;
    std::int32_t headerCount_ = 0;
    std::uint32_t headerTotal_ = 0;
    std::int64_t processed_ = 0;
    std::int64_t written_ = 0;
    std::int32_t fileCount_ = 0;
    std::string currentFile_;

    std::string archiveName_;
    std::string idListPath_;
    int volume_ = 1;
    std::int64_t volumePosition_ = 0;
    TArchiveVolume volumeOut_;
    std::ostream* out_ = nullptr;
    // Volumes written so far: temporary name and the name it takes at the end.
    std::vector<std::pair<std::string, std::string>> pendingVolumes_;
    // The archive being replaced, held so that no exclusive user loses it.
    os::File claimedArchive_;
    TArchiveVolume volumeIn_;
    // Device and inode of every volume read, and whether the current one
    // held any entry or chunk yet.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> volumesRead_;
    bool volumeHasData_ = false;
    bool archivePlaced_ = false;
    std::istream* in_ = nullptr;
    std::unique_ptr<TRestoreTarget> restoreTarget_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
};

}  // namespace panelvault
