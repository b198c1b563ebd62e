#include "engine/storage/table/data_file.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/table/field_rules.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/scrambler.h"
#include "engine/support/text/string_utils.h"
#include "platform/rtl/clock.h"

namespace vantrel {
namespace {
// Day number of 30 December 1899 counted from 1 January of year 1, less one.
constexpr double kDateDelta = 693594.0;

template <std::size_t N>
void StoreScrambledText(TShortString<N>& target, const std::string& text, bool scramble) {
    target.Set(text);
    if (scramble) ScrambleBuffer(target.Chars, target.Length, EngineSettings().TextSeeds);
}

template <std::size_t N>
std::string UnscrambledText(const TShortString<N>& source, bool scrambled) {
    TShortString<N> copy = source;
    if (copy.Length > N) copy.Length = N;
    if (scrambled) UnscrambleBuffer(copy.Chars, copy.Length, EngineSettings().TextSeeds);
    return copy.Get();
}
}  // namespace

TDataFile::TDataFile(TTableFileOwner* owner) : owner_(owner), pool_(this), cache_(pool_, 0) {}

TDataFile::~TDataFile() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the registry frees the file object later.
    }
    EngineFreeMem(readBuffer_);
    EngineFreeMem(writeBuffer_);
}

void TDataFile::Raise(TEngineErrorCode code) const {
    RaiseEngineError(code, owner_ ? owner_->TableName() : FileName());
}

std::int64_t TDataFile::DataOffset() const {
    return kDataFileHeaderSize + static_cast<std::int64_t>(header_.FieldCount) * kFieldDescriptorSize;
}

std::int64_t TDataFile::RecordOffset(std::int32_t number) const {
    return DataOffset() + static_cast<std::int64_t>(number - 1) * header_.RecordLength;
}

void TDataFile::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) {
    TFileHandler::WriteAt(offset, buffer, count);
    ++Writes;
    if (owner_) owner_->MarkWrittenTo();
}

void TDataFile::Open() {
    TFileHandler::Open();
    try {
        ReadHeader();
        readAhead_ = header_.RecordLength == 0 ? 1 : 65535 / header_.RecordLength;
        if (header_.FieldCount > kMaxFields) Raise(err::HeaderCorrupt);
        ReadFieldDescriptors();
        SizeCache();
    } catch (...) {
        Close();
        throw;
    }
}

void TDataFile::Close() {
    FreeDescriptors();
    DropRecords();
    // The next open may give the records another length.
    pool_.Clear();
    TFileHandler::Close();
}

void TDataFile::FreeDescriptors() { descriptors_.clear(); }

void TDataFile::SizeCache() {
    const std::int32_t length = header_.RecordLength;
    cacheSize_ = length == 0 ? 8191 : std::min(131070 / length, 8191);
    readAhead_ = length == 0 ? 1 : 65535 / length;
    if (cache_.Count() <= cacheSize_) cache_.SetCapacity(cacheSize_);
}

void TDataFile::ReadHeader() {
    TDataFileHeader image;
    ReadAt(0, &image, kDataFileHeaderSize, false);
    header_ = image;
    headerChanged_ = false;
    header_.HeaderChanged = 0;
}

void TDataFile::WriteHeader(bool force) {
    if (!force && !headerChanged_) return;
    ++header_.ChangeCounter;
    header_.EngineVersion = kEngineVersionStamp;
    header_.LastWriteTime = rtl::Now() - kDateDelta;
    header_.HeaderChanged = headerChanged_ ? 1 : 0;
    ReserveBuffer(kDataFileHeaderSize, kFileBufferStep, writeBuffer_, writeCapacity_);
    std::memcpy(writeBuffer_, &header_, kDataFileHeaderSize);
    WriteAt(0, writeBuffer_, kDataFileHeaderSize);
    headerChanged_ = false;
}

bool TDataFile::ChangedOnDisk() {
    if (ChangeCounterOnDisk(false) == header_.ChangeCounter) return false;
    TDataFileHeader image;
    ReadAt(0, &image, kDataFileHeaderSize, false);
    return image.ChangeCounter != header_.ChangeCounter;
}

bool TDataFile::HeaderChangedOnDisk() {
    if (ChangeCounterOnDisk(false) == header_.ChangeCounter) return false;
    TDataFileHeader image;
    ReadAt(0, &image, kDataFileHeaderSize, false);
    if (image.ChangeCounter == header_.ChangeCounter) return false;
    header_ = image;
    return true;
}

void TDataFile::BumpChangeCounter() {
    ++header_.ChangeCounter;
    if (owner_) owner_->MarkWrittenTo();
}

void TDataFile::ReadFieldDescriptors() {
    const std::int32_t count = header_.FieldCount;
    const std::int64_t bytes = static_cast<std::int64_t>(count) * kFieldDescriptorSize;
    FreeDescriptors();
    if (count > 0) {
        ReserveBuffer(bytes, kFileBufferStep, readBuffer_, readCapacity_);
        ReadAt(kDataFileHeaderSize, readBuffer_, bytes, false);
        if (Encrypted()) {
            // Older engines scrambled only the length modulo 65536.
            const auto length = static_cast<std::uint32_t>(header_.EngineVersion == 0 ? bytes % 65536 : bytes);
            UnscrambleBuffer(readBuffer_, length, EngineSettings().PageSeeds);
        }
        descriptors_.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            auto d = std::make_unique<TFieldDescriptor>();
            std::memcpy(d.get(), readBuffer_ + static_cast<std::int64_t>(i) * kFieldDescriptorSize,
                        kFieldDescriptorSize);
            descriptors_.push_back(std::move(d));
        }
    }
    descriptorsChanged_ = false;
}

void TDataFile::WriteFieldDescriptors() {
    if (!descriptorsChanged_) return;
    const auto count = static_cast<std::int32_t>(descriptors_.size());
    const std::int64_t bytes = static_cast<std::int64_t>(count) * kFieldDescriptorSize;
    if (bytes > 0) {
        ReserveBuffer(bytes, kFileBufferStep, writeBuffer_, writeCapacity_);
        for (std::int32_t i = 0; i < count; ++i) {
            std::memcpy(writeBuffer_ + static_cast<std::int64_t>(i) * kFieldDescriptorSize, descriptors_[i].get(),
                        kFieldDescriptorSize);
        }
        if (Encrypted()) ScrambleBuffer(writeBuffer_, static_cast<std::uint32_t>(bytes), EngineSettings().PageSeeds);
        WriteAt(kDataFileHeaderSize, writeBuffer_, bytes);
    }
    descriptorsChanged_ = false;
}

void TDataFile::CreateNewTable(std::int16_t languageId, std::int16_t sortId, bool encrypted,
                               const std::string& password, const std::string& description, std::int32_t fieldCount,
                               const TFieldDescriptor* fields, std::uint32_t blobBlockSize,
                               std::uint16_t userMajorVersion, std::uint16_t userMinorVersion) {
    TDataFileHeader header{};
    header.LanguageId = languageId;
    header.SortId = sortId;
    header.UserMajorVersion = userMajorVersion;
    header.UserMinorVersion = userMinorVersion;
    header.Encrypted = encrypted ? 1 : 0;
    StoreScrambledText(header.Password, encrypted ? password : std::string(), encrypted);
    StoreScrambledText(header.Description, description, encrypted);
    header.FieldCount = static_cast<std::uint16_t>(fieldCount);
    header.BlobBlockSize = blobBlockSize;

    std::vector<std::unique_ptr<TFieldDescriptor>> descriptors;
    std::int32_t blobFields = 0;
    std::int64_t recordLength = kRecordHeaderSize;
    for (std::int32_t i = 0; i < fieldCount; ++i) {
        auto d = std::make_unique<TFieldDescriptor>(fields[i]);
        // What a caller keeps here for its own use in memory (the qualified
        // name of a cursor's copy among it) is no part of the table.
        d->ExpressionRef = 0;
        d->Descending = 0;
        std::memset(d->Reserved, 0, sizeof d->Reserved);
        if (d->FieldType == eftBlob && ++blobFields > kMaxBlobFields) Raise(err::BlobBlockSize);
        if (OwnsRecordBytes(*d)) recordLength += d->PhysicalSize + 1;
        descriptors.push_back(std::move(d));
    }
    if (recordLength > kMaxRecordLength) Raise(err::RecordSizeExceeded);
    header.BlobFieldCount = static_cast<std::int16_t>(blobFields);
    header.Version = kDataFileVersion;
    header.FirstFreeRecord = 0;
    header.NextRecordNumber = 1;
    header.LastRecordId = 0;
    header.ChangeCounter = 0;
    header.RecordLength = static_cast<std::uint16_t>(recordLength);

    DropRecords();
    pool_.Clear();
    header_ = header;
    descriptors_ = std::move(descriptors);
    descriptorsChanged_ = true;
    headerChanged_ = true;
    SizeCache();
    TFileHandler::CreateNew();
}

void TDataFile::Empty() {
    WriteAt(DataOffset(), writeBuffer_, 0);
    header_.ChangeCounter = 0;
    header_.FirstFreeRecord = 0;
    header_.NextRecordNumber = 1;
    header_.LastRecordId = 0;
    headerChanged_ = true;
}

void TDataFile::GetFieldDescriptor(std::int32_t position, TFieldDescriptor& buffer) const {
    if (position < 1 || position > static_cast<std::int32_t>(descriptors_.size())) return;
    buffer = *descriptors_[position - 1];
}

void TDataFile::GetFieldDescriptorByNumber(std::int32_t number, TFieldDescriptor& buffer) const {
    for (const auto& d : descriptors_) {
        if (d->FieldNumber == number) {
            buffer = *d;
            return;
        }
    }
}

void TDataFile::GetFieldDescriptorByName(const std::string& name, TFieldDescriptor& buffer) const {
    for (const auto& d : descriptors_) {
        if (SameTextIgnoreCase(d->Name.Get(), name)) {
            buffer = *d;
            return;
        }
    }
}

void TDataFile::SetFieldProperties(std::int32_t position, const TFieldDescriptor& descriptor) {
    if (position < 1 || position > static_cast<std::int32_t>(descriptors_.size())) return;
    TFieldDescriptor& d = *descriptors_[position - 1];
    d.FieldNumber = descriptor.FieldNumber;
    d.Name = descriptor.Name;
    d.SubType = descriptor.SubType;
    d.Description = descriptor.Description;
    d.Required = descriptor.Required;
    d.MinValue = descriptor.MinValue;
    d.MaxValue = descriptor.MaxValue;
    d.DefaultValue = descriptor.DefaultValue;
    descriptorsChanged_ = true;
}

void TDataFile::SetTableProperties(const std::string& password, const std::string& description,
                                   std::int32_t lastRecordId, std::uint16_t userMajorVersion,
                                   std::uint16_t userMinorVersion) {
    const bool encrypted = Encrypted();
    StoreScrambledText(header_.Password, encrypted ? password : std::string(), encrypted);
    StoreScrambledText(header_.Description, description, encrypted);
    header_.LastRecordId = lastRecordId;
    header_.UserMajorVersion = userMajorVersion;
    header_.UserMinorVersion = userMinorVersion;
    headerChanged_ = true;
}

std::string TDataFile::GetDescription() const { return UnscrambledText(header_.Description, Encrypted()); }

std::string TDataFile::GetPassword() const {
    return Encrypted() ? UnscrambledText(header_.Password, true) : std::string();
}

std::int32_t TDataFile::NextRecordId() {
    // Ids are keys: wrapping round would hand out ids already in use.
    if (header_.LastRecordId >= kMaxRecordId) Raise(err::TableFull);
    ++header_.LastRecordId;
    headerChanged_ = true;
    return header_.LastRecordId;
}

void TDataFile::SetLastRecordId(std::int32_t value) {
    if (header_.LastRecordId == value) return;
    header_.LastRecordId = value;
    headerChanged_ = true;
}

std::int32_t TDataFile::NextBlobId() {
    if (header_.LastBlobId == kMaxRecordId) header_.LastBlobId = 0;
    ++header_.LastBlobId;
    headerChanged_ = true;
    return header_.LastBlobId;
}

}  // namespace vantrel
