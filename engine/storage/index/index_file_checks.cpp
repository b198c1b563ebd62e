// The index file's part of a table's checks: the header check of the first
// open, and the header repair that keeps every slot whose definition still
// describes a key of the table's fields.
#include <string>

#include "engine/storage/table/data_file.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/table/repair_log.h"
#include "engine/storage/table/table_rules.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/text/field_types.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {
// Both the check and the repair reject an index whose field sizes, each plus one byte, add up to
// more than this.
constexpr std::int32_t kMaxIndexKeySize = 524;
// A name that the repair lengthens with a leading underscore is cut back to this many characters.
constexpr std::size_t kMaxNameLength = 30;

// The field with that number, when it can be part of a key.
const TFieldDescriptor* KeyField(const TDataFile& data, std::int16_t number) {
    // Field numbers are 1-based: 0, which ends a field list, and numbers past the table's field
    // count give no field. Blob fields are never key fields.
    if (number < 1 || number > data.FieldCount()) return nullptr;
    const TFieldDescriptor& d = data.FieldDescriptor(number);
    return d.FieldType == eftBlob ? nullptr : &d;
}

// Widened: a damaged end of pages may lie anywhere in its range.
bool PageInRange(std::int64_t offset, std::int64_t endOfPages) {
    // With no pages (the end of pages right after the header) only 0, meaning no page, is valid.
    // Otherwise 0 or any offset from the header's end up to one header size before the end of
    // pages is valid; with an end of 12288 that is 0, or 4096 through 8192.
    if (endOfPages == kIndexHeaderSize) return offset == 0;
    return offset == 0 || (offset >= kIndexHeaderSize && offset <= endOfPages - kIndexHeaderSize);
}

bool NameStartsWell(const std::string& name) {
    // Leading and trailing blanks are ignored, so an empty or all-blank name fails.
    const std::string trimmed = TrimBlanks(name);
    return !trimmed.empty() && IsNameStart(UpperCaseChar(trimmed[0]));
}
}  // namespace

// The first failed check raises, and nothing in the header changes. A version mismatch reports the
// wrong version; every other failure reports a corrupt header.
void TIndexFile::CheckHeader(const TDataFile& data) const {
    auto corrupt = [&] { RaiseEngineError(err::HeaderCorrupt, TableName()); };
    if (header_.Version != kIndexFileVersion) RaiseEngineError(err::WrongVersion, TableName());
    if (header_.SecondaryCount > kMaxSecondaryIndexes) corrupt();
    // New pages are appended at the end of pages, which starts after the header.
    if (header_.EndOfPages < kIndexHeaderSize || header_.EndOfPages % kIndexPageSize != 0) corrupt();
    const bool noPrimary = header_.NoPrimaryIndex != 0;
    // Slot 0 never has a name, and while the table has a primary index it must be unique.
    if (header_.Slots[0].Name.Length != 0 || (!noPrimary && header_.Slots[0].Unique == 0)) corrupt();
    // Slots 0 through SecondaryCount inclusive are checked, so 3 secondaries mean slots 0 to 3.
    for (std::int32_t s = 0; s <= header_.SecondaryCount; ++s) {
        const TIndexDescriptor& d = header_.Slots[s];
        if (s > 0) {
            if (!NameStartsWell(d.Name.Get())) corrupt();
            // Each name is compared, trimmed and ignoring case, only against the earlier
            // secondaries, so each pair is compared once.
            for (std::int32_t t = 1; t < s; ++t) {
                if (SameTextIgnoreCase(TrimBlanks(header_.Slots[t].Name.Get()), TrimBlanks(d.Name.Get()))) corrupt();
            }
        }
        if (d.FieldCount > kMaxIndexFields) corrupt();
        std::int32_t sum = 0;
        for (std::int32_t f = 0; f < d.FieldCount; ++f) {
            const TFieldDescriptor* field = KeyField(data, d.FieldNumbers[f]);
            if (field == nullptr) corrupt();
            // Each field adds its physical size plus one byte; fields of 4 and 10 bytes sum to 16.
            sum += field->PhysicalSize + 1;
        }
        // Only slot 0 of a table without a primary index may have no key fields.
        const bool emptyAllowed = s == 0 && noPrimary;
        if (sum > kMaxIndexKeySize || (sum == 0 && !emptyAllowed)) corrupt();
    }
    for (std::int32_t s = 0; s < kIndexSlotCount; ++s) {
        // Slots past the secondaries are skipped, except the system slot; SecondaryCount was
        // bounded above, so slot 32 is always skipped.
        if (s > header_.SecondaryCount && s != kSysDeletedSlot) continue;
        if (!PageInRange(header_.Slots[s].RootPage, header_.EndOfPages) ||
            !PageInRange(header_.Slots[s].FreePageChain, header_.EndOfPages)) {
            corrupt();
        }
    }
}

void TIndexFile::RepairHeader(const TDataFile& data, const TRepairLog& log) {
    auto write = [&](const std::string& line) {
        // An empty log makes the fixes silent.
        if (log) log(line);
    };
    // The count is clamped first, so the loops below stay within the slots.
    if (header_.SecondaryCount > kMaxSecondaryIndexes) header_.SecondaryCount = kMaxSecondaryIndexes;
    // Removals are only marked during the pass and done after it, so the slot numbers the loop
    // uses stay valid while it runs.
    bool removal[kIndexSlotCount] = {};
    for (std::int32_t s = 0; s <= header_.SecondaryCount; ++s) {
        TIndexDescriptor& d = header_.Slots[s];
        if (s == 0) {
            d.Name.Set({});
            d.Unique = 1;
        } else {
            if (!NameStartsWell(d.Name.Get())) {
                write("Invalid index name for index " + d.Name.Get() + ", error fixed");
                d.Name.Set(("_" + d.Name.Get()).substr(0, kMaxNameLength));
            }
            // Each clash with any other slot prefixes one more underscore. With "A" in slot 1 and
            // "a" in slot 2, slot 1 becomes "_A", and slot 2 then matches nothing, so only one
            // name changes.
            for (std::int32_t t = 1; t <= header_.SecondaryCount; ++t) {
                if (t == s || !SameTextIgnoreCase(TrimBlanks(header_.Slots[t].Name.Get()), TrimBlanks(d.Name.Get()))) {
                    continue;
                }
                write("Duplicate index name for index " + d.Name.Get() + ", error fixed");
                d.Name.Set(("_" + d.Name.Get()).substr(0, kMaxNameLength));
            }
        }
        // The name is taken after the renaming, so the log lines below show the fixed name.
        const std::string name = d.Name.Get();
        std::int32_t sum = 0;
        std::int32_t kept = 0;
        // Slot 0 with an empty field list is cleared and the table marked as having no primary
        // index.
        if (d.FieldNumbers[0] == 0 && s == 0) {
            d = TIndexDescriptor{};
            header_.NoPrimaryIndex = 1;
        } else {
            // f advances only past a kept field. A bad field is removed by shifting the rest down,
            // so the same f is looked at again. The loop stops at the first 0.
            for (std::int32_t f = 0; f < kMaxIndexFields && d.FieldNumbers[f] != 0;) {
                const std::int16_t number = d.FieldNumbers[f];
                if (const TFieldDescriptor* field = KeyField(data, number)) {
                    sum += field->PhysicalSize + 1;
                    if (s == 0) header_.NoPrimaryIndex = 0;
                    kept = ++f;
                    continue;
                }
                // In slot 0 before any field was kept, while the header says there is no primary
                // index, the rest of the list is cleared without a log line.
                if (s == 0 && header_.NoPrimaryIndex != 0) {
                    for (std::int32_t rest = f; rest < kMaxIndexFields; ++rest) d.FieldNumbers[rest] = 0;
                    break;
                }
                write("Invalid field number " + std::to_string(number) + " in index " + name +
                      ", field removed from index");
                // Numbers and descending flags shift together, so each flag stays with its field;
                // the last entry becomes 0.
                for (std::int32_t next = f; next + 1 < kMaxIndexFields; ++next) {
                    d.FieldNumbers[next] = d.FieldNumbers[next + 1];
                    d.FieldDescending[next] = d.FieldDescending[next + 1];
                }
                d.FieldNumbers[kMaxIndexFields - 1] = 0;
            }
        }
        const bool primary = s == 0 && header_.NoPrimaryIndex == 0;
        // A slot without valid fields is marked for removal, except slot 0 of a table without a
        // primary index. A slot whose key size is too large is marked as well.
        if (sum > kMaxIndexKeySize || (sum == 0 && (s > 0 || primary))) {
            write("Invalid key size of " + std::to_string(sum) + " for index " + name +
                  ", error fixed and index removed");
            removal[s] = true;
            continue;
        }
        // Only non-unique secondaries carry 4 more bytes: a non-unique secondary over fields of 4
        // and 10 bytes expects 20.
        const std::int32_t expected = sum + (s == 0 || d.Unique != 0 ? 0 : 4);
        if (d.KeySize != expected) {
            write("Invalid key size of " + std::to_string(d.KeySize) + " for index " + name + ", error fixed");
            d.KeySize = static_cast<std::int16_t>(expected);
        }
        d.FieldCount = static_cast<std::uint8_t>(kept);
    }
    // Removal runs from the highest slot down, because the shift moves the later secondaries down
    // one slot; going upward would leave the remaining marks pointing at the wrong slots.
    for (std::int32_t s = header_.SecondaryCount; s >= 0; --s) {
        if (removal[s]) RemoveIndex(s, true);
    }
    // The system slot's name, key size and compression are rewritten on every repair.
    TIndexDescriptor& system = header_.Slots[kSysDeletedSlot];
    system.Name.Set(kSysDeletedName);
    system.KeySize = kSysDeletedKeySize;
    system.Compression = kCompressNone;
    SetChanged();
}

}  // namespace vantrel
