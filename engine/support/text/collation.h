#pragma once
// String and character comparison and case mapping under a table's language
// and sort ids, and the process-wide cache of collation maps.
//
// Language 0 compares bytes as unsigned and changes case with the fixed
// Windows-1252 table of US English (a-z, the accented letters, and
// š œ ž ÿ with their capitals); tables of the collection all use it, and
// their case-insensitive indexes depend on this table staying as it is.
// Other languages go through ICU (see icu_locale.h): their order follows
// ICU's collation of the locale and may differ from the order that the same
// table got elsewhere; repairing a table rebuilds its indexes in this order.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/core/engine_heap.h"
#include "engine/support/text/language_ids.h"

namespace vantrel {

class TIcuLocale;

// The fixed case tables of language 0.
extern const std::array<std::uint8_t, 256> kAnsiUpperCase;
extern const std::array<std::uint8_t, 256> kAnsiLowerCase;

// -1, 0 or 1; strings of any length.
// Language 0: with ignoreCase both strings are first upper-cased in place;
// then the bytes are compared as unsigned over `length` bytes, or, when
// length is 0, up to the end of the longer NUL-terminated string (so "abc"
// sorts before "abcd"). Other languages: ICU collation of `length`
// characters of each string (fewer when a NUL comes first), or of the whole
// NUL-terminated strings when length is 0, accents ignored, and case too
// with ignoreCase; the buffers are left as they are.
int CompareLangStr(TLanguageID languageId, TSortID sortId, char* s1, char* s2, std::int32_t length, bool ignoreCase);
// The same on whole strings, leaving them unchanged.
int CompareLangStr(TLanguageID languageId, TSortID sortId, std::string_view s1, std::string_view s2, bool ignoreCase);

// Language 0: the two bytes as unsigned; others: CompareCharsIgnoreAccents.
int CompareChars(TLanguageID languageId, TSortID sortId, char c1, char c2);
// The locale's order of two one-character strings: every difference counts.
int CompareCharsSorted(TLocaleID localeId, char c1, char c2);
// The same with accents ignored.
int CompareCharsIgnoreAccents(TLocaleID localeId, char c1, char c2);

// Case mapping, character by character so the length never changes; source
// and dest may be the same buffer. Language 0 uses the fixed tables above,
// other languages ICU's mapping for the locale.
// NUL-terminated: dest receives the terminator too.
void LangUpperCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest);
void LangLowerCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest);
// Exactly `length` bytes.
void LangUpperCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest, std::size_t length);
void LangLowerCase(TLanguageID languageId, TSortID sortId, const char* source, char* dest, std::size_t length);
std::string LangUpperCase(TLanguageID languageId, TSortID sortId, std::string_view text);
std::string LangLowerCase(TLanguageID languageId, TSortID sortId, std::string_view text);

// Copies the 256-byte collation map of the pair (entry i is the character at
// position i when all 256 characters are sorted in the locale's order; the
// identity for language 0), from the process cache while the engine library
// is started.
void GetCharMap(TLanguageID languageId, TSortID sortId, std::uint8_t* buffer);

// The process-wide cache, created by InitEngineLibrary: per (language, sort)
// pair its collation map, built on first use, and the ICU state of the pair.
// Entries live until the cache is freed; there is no size limit. Its lock is
// held for a lookup and, on a miss, while the entry or map is made; nothing
// else is locked under it but the error context (when memory runs out).
class TLanguageCharMapsList : public TEngineObject {
public:
    TLanguageCharMapsList();
    ~TLanguageCharMapsList();
    TLanguageCharMapsList(const TLanguageCharMapsList&) = delete;
    TLanguageCharMapsList& operator=(const TLanguageCharMapsList&) = delete;

    void GetCharMap(TLanguageID languageId, TSortID sortId, std::uint8_t* buffer);
    // Builds one map without caching it.
    static void BuildCharMap(TLanguageID languageId, TSortID sortId, std::uint8_t* buffer);
    // The ICU state of the pair, made on first use.
    const TIcuLocale& Locale(TLanguageID languageId, TSortID sortId);

    std::int32_t Count() const;
    // Maps built so far (one per pair however often it is asked for).
    std::int32_t BuiltMapCount() const;

private:
    struct TEntry;
    TEntry& Find(TLanguageID languageId, TSortID sortId);

    mutable std::recursive_mutex lock_;
    std::vector<std::unique_ptr<TEntry>> entries_;
    std::int32_t builtMaps_ = 0;
};

}  // namespace vantrel
