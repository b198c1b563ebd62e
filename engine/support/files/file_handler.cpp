/*
 * Gives one engine object a single handle on a file held by the process-wide registry. Open,
 * CreateNew and Close go through RequireFileList, and Fail raises any negative engine code it
 * returns as an error carrying the file name. Reads, writes, seeks and region locks then go to the
 * shared TAbstractFile with this handle's number. Positioned calls (ReadAt, WriteAt, GetSize and
 * the write observer) hold the file object's lock from BeginAccess to EndAccess, so the seek and
 * the transfer stay together, and they release it on every exit.
 */
#include "engine/support/files/file_handler.h"

#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/physical_file.h"
#include "engine/support/files/scrambler.h"

namespace vantrel {
TFileHandler::~TFileHandler() {
    if (isOpen_) {
        try {
            TFileHandler::Close();
        } catch (...) {
            // A destructor cannot report; the registry frees the object later.
        }
    }
}

void TFileHandler::Fail(std::int32_t code) const {
    RaiseEngineError(static_cast<TEngineErrorCode>(code), fileName_);
}

void TFileHandler::Open() {
    if (isOpen_) return;
    // A missing file fails with InvalidPath before the registry is asked. The fields are set only
    // after the registry succeeds, so a failed open leaves the handler closed.
    if (!EngineFileExists(fileName_, InMemory)) Fail(err::InvalidPath);
    readOnly_ = false;
    TAbstractFile* file = nullptr;
    bool readOnly = false;
    const std::int32_t handle = RequireFileList().OpenFile(fileName_, InMemory, file, readOnly, Exclusive, Temporary,
                                                           WriteThrough, SequentialScan);
    if (handle < 0) Fail(-handle);
    fileObject_ = file;
    handle_ = handle;
    readOnly_ = readOnly;
    isOpen_ = true;
}

void TFileHandler::Close() {
    if (handle_ > 0 && fileObject_) {
        TAbstractFile* file = fileObject_;
        const std::int32_t handle = handle_;
        // The fields are cleared before CloseFile, so if it throws the handler already counts as
        // closed and the destructor does not close the handle again.
        fileObject_ = nullptr;
        handle_ = 0;
        isOpen_ = false;
        RequireFileList().CloseFile(file, InMemory, handle);
    }
    isOpen_ = false;
}

void TFileHandler::CreateNew() {
    TAbstractFile* file = nullptr;
    const std::int32_t handle = RequireFileList().CreateFile(fileName_, InMemory, file, Temporary);
    if (handle < 0) Fail(-handle);
    fileObject_ = file;
    handle_ = handle;
    readOnly_ = false;
    isOpen_ = true;
}

std::int32_t TFileHandler::Delete() {
    const std::int32_t result = RequireFileList().DeleteFile(fileName_, InMemory);
    if (result < 0) Fail(-result);
    return result;
}

void TFileHandler::Rename(const std::string& newName) {
    const std::int32_t result = RequireFileList().RenameFile(fileName_, InMemory, newName);
    if (result < 0) Fail(-result);
    // The name changes only after the registry has renamed the file.
    fileName_ = newName;
}

void TFileHandler::CopyTo(const std::string& newName) {
    if (!isOpen_) return;
    const std::int32_t result = RequireFileList().CopyFile(fileObject_, handle_, InMemory, newName);
    if (result < 0) Fail(-result);
}

void TFileHandler::CopyFrom(const std::string& sourceName) {
    if (!isOpen_) return;
    const std::int32_t result = RequireFileList().CopyFromFile(fileObject_, handle_, InMemory, sourceName);
    if (result < 0) Fail(-result);
}

bool TFileHandler::Exists() const { return EngineFileExists(fileName_, InMemory); }

std::int64_t TFileHandler::Read(void* buffer, std::int64_t count, bool allowShort) {
    if (!fileObject_) Fail(err::ReadError);
    const std::int64_t n = fileObject_->Read(handle_, buffer, count);
    // Short reads fail unless allowShort is set: with 100 bytes left, a 512-byte read returns 100
    // or raises ReadError.
    if (n < 0 || (n < count && !allowShort)) Fail(err::ReadError);
    return n;
}

void TFileHandler::Write(const void* buffer, std::int64_t count) {
    if (!fileObject_) Fail(err::WriteError);
    if (WriteObserver) {
        // The observer may read the file, which moves the shared position.
        BeginAccess();
        // The position is saved and restored around the observer, also when it throws, while the
        // object's lock is held. Because the lock is re-entrant, the observer's own calls on this
        // thread can take it again.
        const std::int64_t position = Seek(0, 1);
        try {
            WriteObserver->BeforeWrite(*this, position, count);
        } catch (...) {
            Seek(position, 0);
            EndAccess();
            throw;
        }
        Seek(position, 0);
        EndAccess();
    }
    // A partial write counts as a failure.
    if (fileObject_->Write(handle_, buffer, count) != count) Fail(err::WriteError);
}

void TFileHandler::Flush() {
    // In-memory objects are not flushed, and any other object is taken to be a TPhysicalFile.
    if (fileObject_ && !InMemory) static_cast<TPhysicalFile*>(fileObject_)->FlushBuffers();
}

std::int64_t TFileHandler::Seek(std::int64_t offset, std::int32_t origin) {
    if (!fileObject_) return 0;
    return fileObject_->Seek(handle_, offset, origin);
}

std::int64_t TFileHandler::GetSize() {
    if (!fileObject_) return 0;
    BeginAccess();
    // The size is found by seeking to the end through this handle, then the previous position is
    // restored.
    const std::int64_t position = Seek(0, 1);
    std::int64_t size = 0;
    try {
        size = Seek(0, 2);
    } catch (...) {
        Seek(position, 0);
        EndAccess();
        throw;
    }
    Seek(position, 0);
    EndAccess();
    return size;
}

bool TFileHandler::LockRegion(std::int64_t offset, std::int64_t length, bool lock) {
    if (!fileObject_) return false;
    // The lock flag chooses locking or unlocking; without an open object every region call returns
    // false.
    return lock ? fileObject_->LockRegion(offset, length) : fileObject_->UnlockRegion(offset, length);
}

bool TFileHandler::UnlockByteRun(std::int64_t offset, std::int64_t count) {
    return fileObject_ && fileObject_->UnlockByteRun(offset, count);
}

bool TFileHandler::LockRegionOver(std::int64_t offset, std::int64_t length,
                                  const std::function<bool(std::int64_t)>& own) {
    return fileObject_ && fileObject_->LockRegionOver(offset, length, own);
}

bool TFileHandler::NarrowRegion(std::int64_t offset, std::int64_t length, const std::vector<std::int64_t>& keep) {
    return fileObject_ && fileObject_->NarrowRegion(offset, length, keep);
}

std::int64_t TFileHandler::ReadAt(std::int64_t offset, void* buffer, std::int64_t count, bool allowShort) {
    BeginAccess();
    // The lock is released on both the normal and the thrown path, so BeginAccess and EndAccess
    // always pair.
    try {
        Seek(offset, 0);
        const std::int64_t n = Read(buffer, count, allowShort);
        EndAccess();
        return n;
    } catch (...) {
        EndAccess();
        throw;
    }
}

std::int64_t TFileHandler::ReadMappedAt(std::int64_t offset, void* buffer, std::int64_t count, bool allowShort) {
    if (!fileObject_) Fail(err::ReadError);
    const std::int64_t n = fileObject_->ReadMappedAt(handle_, offset, buffer, count);
    if (n < 0 || (n < count && !allowShort)) Fail(err::ReadError);
    return n;
}

void TFileHandler::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) {
    BeginAccess();
    try {
        Seek(offset, 0);
        Write(buffer, count);
    } catch (...) {
        EndAccess();
        throw;
    }
    EndAccess();
}

std::int32_t TFileHandler::ChangeCounterOnDisk(bool scrambled) {
    std::int32_t counter = 0;
    if (!fileObject_ || !fileObject_->PeekHead(&counter, sizeof counter)) {
        // Falls back to a normal read at offset 0 when the object cannot peek; a file shorter than
        // four bytes raises ReadError.
        ReadAt(0, &counter, sizeof counter, false);
    }
    // The scrambler's key stream depends only on the position in the
    // header, so the first four bytes unscramble alone.
    if (scrambled) UnscrambleBuffer(&counter, sizeof counter, EngineSettings().PageSeeds);
    return counter;
}

void TFileHandler::BeginAccess() {
    if (fileObject_) fileObject_->Lock();
}

void TFileHandler::EndAccess() {
    if (fileObject_) fileObject_->Unlock();
}

}  // namespace vantrel
