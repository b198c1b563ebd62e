/*
 * Compares strings and characters and maps case for a (language, sort) pair, and builds and caches
 * 256-byte collation maps. Language 0 is handled entirely by unsigned byte comparison and the two
 * fixed case tables. Every other language is handed to a TIcuLocale, either a transient one
 * through WithIcuLocale or the cached one held by TLanguageCharMapsList. The cache keeps one entry
 * per pair, guarded by a recursive mutex. GetCharMap fills an entry's map once and copies it out
 * on each call; without a cache, the map is rebuilt on every call.
 */
#include "engine/support/text/collation.h"

#include <cstring>

#include "engine/support/core/engine_library.h"
#include "engine/support/text/icu_locale.h"
#include "engine/support/text/key_encoding.h"
#include "engine/support/core/system_list.h"

namespace vantrel {

// Windows-1252 as US English maps it.
const std::array<std::uint8_t, 256> kAnsiUpperCase = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 0_
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,  // 1_
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,  // 2_
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,  // 3_
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,  // 4_
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,  // 5_
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,  // 6_
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,  // 7_
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,  // 8_
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x8A, 0x9B, 0x8C, 0x9D, 0x8E, 0x9F,  // 9_
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,  // A_
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,  // B_
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,  // C_
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,  // D_
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,  // E_
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xF7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0x9F,  // F_
};

const std::array<std::uint8_t, 256> kAnsiLowerCase = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 0_
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,  // 1_
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,  // 2_
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,  // 3_
    0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 4_
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,  // 5_
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 6_
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,  // 7_
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x9A, 0x8B, 0x9C, 0x8D, 0x9E, 0x8F,  // 8_
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0xFF,  // 9_
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,  // A_
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,  // B_
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,  // C_
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xD7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xDF,  // D_
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,  // E_
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,  // F_
};

namespace {

TIcuLocale::TStrength Strength(bool ignoreCase) {
    // Both strengths ignore accents; ignoreCase adds case to what is ignored.
    return ignoreCase ? TIcuLocale::IgnoreNonSpaceAndCase : TIcuLocale::IgnoreNonSpace;
}

// Unsigned bytes, a string that is a prefix of the other first.
int CompareAnsi(std::string_view a, std::string_view b, const std::array<std::uint8_t, 256>* fold) {
    // Only the common prefix is compared byte by byte; if it is equal, the shorter string is less,
    // so "abc" vs "abcd" gives -1.
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t x = static_cast<std::uint8_t>(a[i]);
        std::uint8_t y = static_cast<std::uint8_t>(b[i]);
        // With kAnsiUpperCase as fold, a lower-case and an upper-case letter map to the same byte
        // before comparison, which gives the case-insensitive order of language 0.
        if (fold) {
            x = (*fold)[x];
            y = (*fold)[y];
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareOneChar(TLocaleID localeId, char c1, char c2, TIcuLocale::TStrength strength) {
    // The locale id is split into its language and sort parts, and each char becomes a
    // one-character string for ICU.
    return WithIcuLocale(LocaleLanguageID(localeId), LocaleSortID(localeId), [&](const TIcuLocale& locale) {
        return locale.Compare(std::string_view(&c1, 1), std::string_view(&c2, 1), strength);
    });
}

void MapCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest, std::size_t length, bool upper) {
    if (languageId == 0) {
        const auto& table = upper ? kAnsiUpperCase : kAnsiLowerCase;
        // Each byte is read before the same index is written, which is why source and dest may be
        // the same buffer.
        for (std::size_t i = 0; i < length; ++i) dest[i] = static_cast<char>(table[static_cast<std::uint8_t>(source[i])]);
        return;
    }
    WithIcuLocale(languageId, sortId, [&](const TIcuLocale& locale) {
        for (std::size_t i = 0; i < length; ++i) {
            const auto byte = static_cast<std::uint8_t>(source[i]);
            // Mapping goes one byte at a time through the locale, so the output always has exactly
            // `length` bytes.
            dest[i] = static_cast<char>(upper ? locale.Upper(byte) : locale.Lower(byte));
        }
        return 0;
    });
}

// The locale's order of the 256 characters; equal characters stay where the
// sort leaves them.
void BuildCharMapWith(const TIcuLocale& locale, std::uint8_t* buffer) {
    // The comparator below captures nothing, so each item carries its own pointer to the locale.
    struct Character {
        char c;
        const TIcuLocale* locale;
    };
    Character characters[256];
    void* items[256];
    for (int i = 0; i < 256; ++i) {
        characters[i] = {static_cast<char>(i), &locale};
        items[i] = &characters[i];
    }
    // The range 0..255 is inclusive, covering all 256 bytes, each compared as a one-character
    // string at the Sorted strength.
    SortPointerList(items, 0, 255, [](void* a, void* b) {
        const auto* x = static_cast<const Character*>(a);
        const auto* y = static_cast<const Character*>(b);
        return x->locale->Compare(std::string_view(&x->c, 1), std::string_view(&y->c, 1), TIcuLocale::Sorted);
    });
    // After sorting, position i holds the byte ranked i-th; with two bytes ICU treats as equal,
    // their relative order is whatever the sort produced.
    for (int i = 0; i < 256; ++i) buffer[i] = static_cast<std::uint8_t>(static_cast<const Character*>(items[i])->c);
}

void IdentityMap(std::uint8_t* buffer) {
    for (int i = 0; i < 256; ++i) buffer[i] = static_cast<std::uint8_t>(i);
}

}  // namespace

int CompareLangStr(TLanguageID languageId, TSortID sortId, char* s1, char* s2, std::int32_t length, bool ignoreCase) {
    const auto extent = [length](const char* s) {
        // A length of zero or less means the whole NUL-terminated string; a positive length caps
        // the scan at that many bytes.
        return length > 0 ? strnlen(s, static_cast<std::size_t>(length)) : std::strlen(s);
    };
    if (languageId != 0) return CompareLangStr(languageId, sortId, std::string_view(s1, extent(s1)),
                                               std::string_view(s2, extent(s2)), ignoreCase);
    // Language 0 upper-cases the callers' buffers in place, over each string's extent, which
    // excludes the terminator.
    if (ignoreCase) {
        LangUpperCase(0, sortId, s1, s1, extent(s1));
        LangUpperCase(0, sortId, s2, s2, extent(s2));
    }
    // With a positive length, exactly `length` bytes are compared; otherwise the strings are
    // compared up to their terminators, unsigned and without folding, since folding already
    // happened above.
    if (length > 0) return CompareBytes(s1, s2, length);
    return CompareAnsi(s1, s2, nullptr);
}

int CompareLangStr(TLanguageID languageId, TSortID sortId, std::string_view s1, std::string_view s2, bool ignoreCase) {
    // Unlike the buffer overload, language 0 folds during the comparison here, so neither view is
    // modified.
    if (languageId == 0) return CompareAnsi(s1, s2, ignoreCase ? &kAnsiUpperCase : nullptr);
    return WithIcuLocale(languageId, sortId,
                         [&](const TIcuLocale& locale) { return locale.Compare(s1, s2, Strength(ignoreCase)); });
}

int CompareChars(TLanguageID languageId, TSortID sortId, char c1, char c2) {
    // A one-byte unsigned compare; sortId plays no part for language 0.
    if (languageId == 0) return CompareBytes(&c1, &c2, 1);
    return CompareCharsIgnoreAccents(MakeLocaleID(languageId, sortId), c1, c2);
}

int CompareCharsSorted(TLocaleID localeId, char c1, char c2) {
    return CompareOneChar(localeId, c1, c2, TIcuLocale::Sorted);
}

int CompareCharsIgnoreAccents(TLocaleID localeId, char c1, char c2) {
    return CompareOneChar(localeId, c1, c2, TIcuLocale::IgnoreNonSpace);
}

void LangUpperCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest) {
    // strlen + 1 also maps the terminator, so dest receives a complete NUL-terminated string.
    MapCase(languageId, sortId, source, dest, std::strlen(source) + 1, true);
}

void LangLowerCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest) {
    MapCase(languageId, sortId, source, dest, std::strlen(source) + 1, false);
}

void LangUpperCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest, std::size_t length) {
    MapCase(languageId, sortId, source, dest, length, true);
}

void LangLowerCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest, std::size_t length) {
    MapCase(languageId, sortId, source, dest, length, false);
}

std::string LangUpperCase(TLanguageID languageId, TSortID sortId, std::string_view text) {
    // The copy is mapped in place; the result has the same length as text.
    std::string result(text);
    MapCase(languageId, sortId, result.data(), result.data(), result.size(), true);
    return result;
}

std::string LangLowerCase(TLanguageID languageId, TSortID sortId, std::string_view text) {
    std::string result(text);
    MapCase(languageId, sortId, result.data(), result.data(), result.size(), false);
    return result;
}

void GetCharMap(TLanguageID languageId, TSortID sortId, std::uint8_t* buffer) {
    // LanguageCharMapsList() gives no list when the engine library has not been started; then the
    // map is built fresh on every call and nothing is kept.
    if (TLanguageCharMapsList* maps = LanguageCharMapsList()) {
        maps->GetCharMap(languageId, sortId, buffer);
    } else {
        TLanguageCharMapsList::BuildCharMap(languageId, sortId, buffer);
    }
}

// HasMap is kept apart from Map because a built identity map cannot be told from an unbuilt one by
// its contents; Locale is made only when first asked for.
struct TLanguageCharMapsList::TEntry : TEngineObject {
    TLanguageID LanguageID = 0;
    TSortID SortID = 0;
    bool HasMap = false;
    std::array<std::uint8_t, 256> Map{};
    std::unique_ptr<TIcuLocale> Locale;
};

TLanguageCharMapsList::TLanguageCharMapsList() = default;
TLanguageCharMapsList::~TLanguageCharMapsList() = default;

TLanguageCharMapsList::TEntry& TLanguageCharMapsList::Find(TLanguageID languageId, TSortID sortId) {
    // Linear search over all entries; each distinct pair gets exactly one entry.
    for (const auto& entry : entries_)
        if (entry->LanguageID == languageId && entry->SortID == sortId) return *entry;
    // An entry is created on a miss even when only the ICU state is wanted, so Count can exceed
    // BuiltMapCount.
    auto entry = std::unique_ptr<TEntry>(new TEntry);
    entry->LanguageID = languageId;
    entry->SortID = sortId;
    entries_.push_back(std::move(entry));
    // The entry lives behind a unique_ptr, so this reference stays valid when later push_backs
    // reallocate the vector.
    return *entries_.back();
}

void TLanguageCharMapsList::GetCharMap(TLanguageID languageId, TSortID sortId, std::uint8_t* buffer) {
    // Holding the lock through the build means concurrent first requests for one pair build its
    // map once.
    std::lock_guard guard(lock_);
    TEntry& entry = Find(languageId, sortId);
    if (!entry.HasMap) {
        if (languageId == 0) {
            IdentityMap(entry.Map.data());
        } else {
            // Locale() locks lock_ again while this call already holds it, which is why the mutex
            // is recursive.
            BuildCharMapWith(Locale(languageId, sortId), entry.Map.data());
        }
        entry.HasMap = true;
        // Counts each pair at most once, because HasMap blocks any rebuild.
        ++builtMaps_;
    }
    // The caller's buffer must hold all 256 bytes.
    std::memcpy(buffer, entry.Map.data(), entry.Map.size());
}

void TLanguageCharMapsList::BuildCharMap(TLanguageID languageId, TSortID sortId, std::uint8_t* buffer) {
    if (languageId == 0) {
        IdentityMap(buffer);
        return;
    }
    // The ICU state used here is not cached.
    WithIcuLocale(languageId, sortId, [buffer](const TIcuLocale& locale) {
        BuildCharMapWith(locale, buffer);
        return 0;
    });
}

const TIcuLocale& TLanguageCharMapsList::Locale(TLanguageID languageId, TSortID sortId) {
    std::lock_guard guard(lock_);
    TEntry& entry = Find(languageId, sortId);
    // The locale is created once per pair, and the returned reference stays valid as long as the
    // entry does; nothing shown removes entries.
    if (!entry.Locale) entry.Locale = std::make_unique<TIcuLocale>(languageId, sortId);
    return *entry.Locale;
}

std::int32_t TLanguageCharMapsList::Count() const {
    std::lock_guard guard(lock_);
    // The number of (language, sort) entries, whether or not their maps were built.
    return static_cast<std::int32_t>(entries_.size());
}

std::int32_t TLanguageCharMapsList::BuiltMapCount() const {
    std::lock_guard guard(lock_);
    return builtMaps_;
}

}  // namespace vantrel
