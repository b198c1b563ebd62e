// The data file's part of a table's checks: the header and descriptor checks
// of the first open, and the repair that makes them consistent again. Both
// walk the descriptors with one routine, so what the check refuses is what
// the repair fixes.
#include <string>
#include <vector>

#include "engine/storage/table/data_file.h"
#include "engine/storage/table/field_rules.h"
#include "engine/storage/table/repair_log.h"
#include "engine/storage/table/table_rules.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/text/string_utils.h"
#include "engine/support/text/value_text.h"
#include "platform/rtl/clock.h"

namespace vantrel {
namespace {
constexpr std::size_t kMaxNameLength = 30;
constexpr std::uint8_t kMaxDeclaredSize = 250;

std::string Cut(const std::string& text) { return text.substr(0, kMaxNameLength); }

bool NameTaken(const std::vector<TFieldDescriptor>& ds, std::size_t self, const std::string& name) {
    for (std::size_t j = 0; j < ds.size(); ++j) {
        if (j != self && SameTextIgnoreCase(TrimBlanks(ds[j].Name.Get()), TrimBlanks(name))) return true;
    }
    return false;
}

// A name for a duplicate that the name check accepts: the old name with a
// number behind it, the first one free (the position, then upward).
std::string UniqueName(const std::vector<TFieldDescriptor>& ds, std::size_t self, const std::string& name) {
    const std::string base = TrimBlanks(name);
    for (std::size_t n = self + 1;; ++n) {
        const std::string suffix = std::to_string(n);
        const std::string candidate = base.substr(0, kMaxNameLength - suffix.size()) + suffix;
        if (!NameTaken(ds, self, candidate)) return candidate;
    }
}

// Walks the descriptors in position order, fixing on them what can be fixed
// and writing one line per problem; gives the number of problems and the
// record length the descriptors describe (wider than the header's field, so
// that a sum too long for it shows). Only a query result's own table may
// hold expression columns. Runs under the table's language settings.
std::int32_t MendDescriptors(std::vector<TFieldDescriptor>& ds, bool queryResult, const TRepairLog& log,
                             std::int32_t& recordLength) {
    std::int32_t problems = 0;
    auto report = [&](const std::string& line) {
        ++problems;
        if (log) log(line);
    };
    std::int32_t running = kRecordHeaderSize;
    for (std::size_t i = 0; i < ds.size(); ++i) {
        TFieldDescriptor& d = ds[i];
        const std::uint16_t position = static_cast<std::uint16_t>(i + 1);
        std::string name = d.Name.Get();
        const std::string trimmed = TrimBlanks(name);
        if (trimmed.empty()) {
            report("Invalid field name (blank) for field # " + std::to_string(d.FieldNumber) +
                   " in table header, error fixed");
            name = Cut("Repaired_Fld" + std::to_string(d.FieldNumber));
        } else if (!IsNameStart(UpperCaseChar(trimmed[0]))) {
            report("Invalid field name (first character) for field " + name + " in table header, error fixed");
            name = Cut("_" + name);
        }
        if (d.Name.Length > kMaxNameLength) {
            report("Invalid field name (too long) for field " + name + " in table header, error fixed");
        }
        d.Name.Set(name);
        if (NameTaken(ds, i, name)) {
            report("Invalid field name (duplicate) for field " + name + " in table header, error fixed");
            name = UniqueName(ds, i, name);
            d.Name.Set(name);
        }
        if (d.FieldType == eftNone || d.FieldType > eftVarBytes) {
            report("Invalid field data type (unknown) for field " + name + " in table header, error cannot be fixed");
        }
        const std::uint8_t size = HasDeclaredSize(d.FieldType) ? std::min(d.Size, kMaxDeclaredSize) : 0;
        if (d.Size != size) {
            report("Invalid field length for field " + name + " in table header, error fixed");
            d.Size = size;
        }
        const auto type = static_cast<TEngineFieldType>(d.FieldType);
        struct TText {
            TShortString<50>& Text;
            const char* Line;
        };
        for (const TText& t : {TText{d.DefaultValue, "Invalid default value for field "},
                               TText{d.MinValue, "Invalid minimum value for field "},
                               TText{d.MaxValue, "Invalid maximum value for field "}}) {
            if (IsValidValueText(t.Text.Get(), type)) continue;
            report(t.Line + name + " in table header, error fixed");
            t.Text.Set({});
        }
        if (d.FieldType != eftBCD && d.Decimals != 0) {
            report("Invalid field decimals for field " + name + " in table header, error fixed");
            d.Decimals = 0;
        }
        // The stored size is what every read and write of the value copies:
        // one that the type does not give is damage, recomputed without a
        // line of its own.
        const std::uint8_t storedSize = d.PhysicalSize;
        ApplySizeRule(d);
        if (d.PhysicalSize != storedSize) ++problems;
        if (d.ExpressionColumn != 0 && !queryResult) {
            report("Invalid expression column flag for field " + name + " in table header, error fixed");
            d.ExpressionColumn = 0;
        }
        std::uint16_t offset = 0;
        if (IsAutoIncrementField(d)) {
            offset = kRecordIdOffset;
        } else if (OwnsRecordBytes(d)) {
            offset = static_cast<std::uint16_t>(running);
            running += d.PhysicalSize + 1;
        }
        if (d.Offset != offset) {
            report("Invalid field offset for field " + name + " in table header, error fixed");
            d.Offset = offset;
        }
        if (d.FieldNumber != position) {
            report("Invalid field number for field " + name + " in table header, error fixed");
            d.FieldNumber = position;
        }
    }
    recordLength = running;
    return problems;
}

}  // namespace

void TDataFile::CheckHeader() {
    if (header_.Version != kDataFileVersion) Raise(err::WrongVersion);
    if (!LanguageAvailable(header_.LanguageId, header_.SortId)) Raise(err::LanguageNotAvailable);
    std::vector<TFieldDescriptor> copies;
    for (const auto& d : descriptors_) copies.push_back(*d);
    std::int32_t length = 0;
    std::int32_t problems = 0;
    {
        TLanguageSettingsSwitch use(static_cast<TLanguageID>(header_.LanguageId),
                                    static_cast<TSortID>(header_.SortId));
        problems = MendDescriptors(copies, owner_ != nullptr && owner_->QueryResult(), {}, length);
    }
    if (problems > 0 || header_.RecordLength != length || length <= 0) Raise(err::HeaderCorrupt);
    // The BLOB file is opened by this count: a memo without it has no file.
    std::int32_t blobFields = 0;
    for (const TFieldDescriptor& d : copies) blobFields += d.FieldType == eftBlob ? 1 : 0;
    if (header_.BlobFieldCount != blobFields) Raise(err::HeaderCorrupt);
    const std::int64_t bytes = GetSize() - DataOffset();
    if (bytes < 0 || bytes % length != 0 || bytes / length + 1 != header_.NextRecordNumber) {
        Raise(err::HeaderCorrupt);
    }
}

void TDataFile::RepairHeader(const TRepairLog& log) {
    auto write = [&](const std::string& line) {
        if (log) log(line);
    };
    std::vector<TFieldDescriptor> copies;
    for (const auto& d : descriptors_) copies.push_back(*d);
    std::int32_t length = 0;
    {
        const bool known = LanguageAvailable(header_.LanguageId, header_.SortId);
        TLanguageSettingsSwitch use(static_cast<TLanguageID>(known ? header_.LanguageId : 0),
                                    static_cast<TSortID>(known ? header_.SortId : 0));
        MendDescriptors(copies, owner_ != nullptr && owner_->QueryResult(), log, length);
    }
    // Fields that need more than a record can hold cannot be mended into a
    // layout: refused before anything is changed.
    if (length > kMaxRecordLength) Raise(err::HeaderCorrupt);
    header_.Version = kDataFileVersion;
    headerChanged_ = true;
    for (std::size_t i = 0; i < copies.size(); ++i) *descriptors_[i] = copies[i];
    descriptorsChanged_ = true;
    if (header_.RecordLength != length) {
        write("Invalid physical record length in table header, error fixed");
        header_.RecordLength = static_cast<std::uint16_t>(length);
    }
    const std::int64_t size = GetSize();
    std::int64_t bytes = std::max<std::int64_t>(size - DataOffset(), 0);
    if (const std::int64_t partial = bytes % length; partial != 0) {
        write("Physical records not aligned on even record size boundaries, error fixed");
        WriteAt(size - partial, nullptr, 0);
        bytes -= partial;
    }
    const auto records = static_cast<std::int32_t>(bytes / length);
    if (header_.NextRecordNumber != records + 1) {
        write("Physical record count not correct, error fixed");
        header_.NextRecordNumber = records + 1;
    }
    // Every other session drops what it cached of the file.
    header_.ChangeCounter = static_cast<std::int32_t>(rtl::TickCount()) + header_.NextRecordNumber;
    std::int16_t blobFields = 0;
    for (const auto& d : descriptors_) blobFields += d->FieldType == eftBlob ? 1 : 0;
    if (header_.BlobFieldCount != blobFields) {
        write("Invalid BLOB field count in table header, error fixed");
        header_.BlobFieldCount = blobFields;
    }
    // The scan of the records builds the free chain again.
    header_.FirstFreeRecord = 0;
    SizeCache();
}

}  // namespace vantrel
