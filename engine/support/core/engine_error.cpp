/*
 * Turns numeric engine error codes into formatted messages and exceptions, and keeps one
 * process-wide record of the last error's code and names behind a recursive mutex.
 * RaiseEngineError shortens the names, stores them as that record and throws an
 * EVantrelEngineError built from them. EngineError and CheckEngineResult throw with whatever names
 * the record holds at that moment, so a SetErrorContext call made first decides what their
 * messages name. Formatting looks the code up in a fixed table, fills each placeholder with the
 * names the entry asks for, in order, and caps the length of the text.
 */
#include "engine/support/core/engine_error.h"

#include <mutex>
#include <utility>

namespace vantrel {
namespace {

// Each stored name (table, field, index, extra message) keeps at most this many characters, so a
// 300-character path is stored as its first 255.
constexpr std::size_t kShortStringMax = 255;
// The formatted text is cut to this many characters after its placeholders are filled; the
// "Vantrel Engine Error #" prefix is added afterwards and is not counted. A long name can
// therefore push the end of a message off.
constexpr std::size_t kMessageMax = 254;

std::string ShortString(const std::string& s) { return s.substr(0, kShortStringMax); }

// The record of the last error. Code 0 with empty names means nothing has been set since start or
// since ClearErrorContext.
struct TEngineErrorContext {
    TEngineErrorCode Code = 0;
    TEngineErrorNames Names;
};

TEngineErrorNames ShortNames(const std::string& tableName, const std::string& fieldName,
                             const std::string& indexName, const std::string& extraMessage) {
    return {ShortString(tableName), ShortString(fieldName), ShortString(indexName), ShortString(extraMessage)};
}

// Leaf lock: nothing else is taken while it is held.
std::recursive_mutex& ContextLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Built on first use and shared by every thread; read or replace it only while ContextLock is
// held.
TEngineErrorContext& Context() {
    static TEngineErrorContext context;
    return context;
}

// Which stored name fills a placeholder.
enum class Arg { Table, Field, Index, Extra };

// Args lists the names in the order their placeholders appear in Text, so its length should match
// the count of placeholders in Text.
struct TMessageEntry {
    TEngineErrorCode Code;
    const char* Text;
    std::vector<Arg> Args;
};

// Searched linearly by code on each format, and the first entry with a matching code wins. For
// 9729, with index name "ByTitle" and table name "books", the text becomes "Duplicate key found in
// index 'ByTitle' of table 'books'".
const std::vector<TMessageEntry>& MessageTable() {
    using A = Arg;
    static const std::vector<TMessageEntry> table = {
        {8705, "Beginning of file encountered in table '%s'", {A::Table}},
        {8706, "End of file encountered in table '%s'", {A::Table}},
        {8708, "Record has been changed or deleted by another user, session, or table cursor in table '%s'", {A::Table}},
        {8709, "No current record in table '%s'", {A::Table}},
        {8710, "Record not found in table '%s'", {A::Table}},
        {8711, "End of blob data in table '%s' reached prematurely", {A::Table}},
        {8961, "Header information corrupt in table '%s'", {A::Table}},
        {8962, "Data record buffers corrupt in table '%s'", {A::Table}},
        {8963, "BLOB block buffers corrupt in table '%s'", {A::Table}},
        {8965, "Index page buffers corrupt in table '%s'", {A::Table}},
        {9217, "Error reading from table '%s'", {A::Table}},
        {9218, "Error writing to table '%s'", {A::Table}},
        {9220, "Cannot delete table '%s'", {A::Table}},
        {9221, "Error accessing header information for table '%s'", {A::Table}},
        {9477, "Maximum record size exceeded in table '%s'", {A::Table}},
        {9479, "The table '%s' is full and cannot contain any more data", {A::Table}},
        {9482, "Too many filters defined for table '%s'", {A::Table}},
        {9487, "Maximum or minimum limits on number of indexes or fields in an index exceeded in table '%s'", {A::Table}},
        {9492, "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in table '%s'", {A::Table}},
        {9494, "Too many blobs opened in table '%s'", {A::Table}},
        {9498, "Too many blob fields or invalid blob block size specified for table '%s'", {A::Table}},
        {9729, "Duplicate key found in index '%s' of table '%s'", {A::Index, A::Table}},
        {9730, "The value for the field '%s' in table '%s' is below the minimum allowable value", {A::Field, A::Table}},
        {9731, "The value for the field '%s' in table '%s' is above the maximum allowable value", {A::Field, A::Table}},
        {9732, "A value must be provided for the field '%s' in table '%s'", {A::Field, A::Table}},
        {9985, "Invalid field number or name '%s' specified for table '%s'", {A::Field, A::Table}},
        {9993, "A primary index is already defined for table '%s' and cannot be added again", {A::Table}},
        {9998, "Invalid blob offset into table '%s' specified", {A::Table}},
        {10000, "Invalid field definition specified for the field '%s' in table '%s'", {A::Field, A::Table}},
        {10006, "Invalid default, min or max validity check, or expression specified for '%s' in table '%s'", {A::Field, A::Table}},
        {10010, "The secondary index name is missing or not specified for table '%s'", {A::Table}},
        {10015, "Password provided for table '%s' is invalid", {A::Table}},
        {10022, "Invalid secondary index name '%s' specified for table '%s'", {A::Index, A::Table}},
        {10023, "Invalid field number '%s' specified in index '%s' for table '%s'", {A::Field, A::Index, A::Table}},
        {10026, "Invalid key size specified in index '%s' for table '%s'", {A::Index, A::Table}},
        {10027, "The secondary index '%s' already exists for table '%s'", {A::Index, A::Table}},
        {10029, "Invalid blob length in table '%s'", {A::Table}},
        {10030, "Invalid blob handle for table '%s' specified", {A::Table}},
        {10031, "table '%s' is already in use", {A::Table}},
        {10038, "Invalid or duplicate field name '%s' specified for table '%s'", {A::Field, A::Table}},
        {10050, "Invalid filter handle specified for table '%s'", {A::Table}},
        {10051, "Filter error for table '%s' - %s", {A::Table, A::Extra}},
        {10055, "The primary index cannot be removed from table '%s'", {A::Table}},
        {10241, "The table '%s' is already locked by another user", {A::Table}},
        {10242, "Cannot unlock table or record in table '%s'", {A::Table}},
        {10249, "General lock failure with table '%s'", {A::Table}},
        {10253, "table '%s' must be opened exclusively", {A::Table}},
        {10258, "Record in table '%s' is in use by another user", {A::Table}},
        {10498, "Insufficient rights to table '%s', a password is required", {A::Table}},
        {10753, "Invalid blob field '%s' specified for table '%s'", {A::Field, A::Table}},
        {10758, "Engine not initialized", {}},
        {11010, "Invalid path or file name for table '%s'", {A::Table}},
        {11012, "Too many files open while attempting to open table '%s'", {A::Table}},
        {11013, "Access denied to table '%s'", {A::Table}},
        {11014, "Invalid file handle for table '%s'", {A::Table}},
        {11016, "There is insufficient operating system memory available for the current operation", {}},
        {11017, "Invalid length for in-memory table '%s'", {A::Table}},
        {11023, "Access denied to logical operating system device for table '%s'", {A::Table}},
        {11025, "table '%s' has been moved", {A::Table}},
        {11047, "An unknown operating system error occurred with table '%s'", {A::Table}},
        {11048, "File swap error for table '%s' - %s", {A::Table, A::Extra}},
        {11949, "SQL error - %s", {A::Extra}},
        {12035, "table '%s' is not the correct version", {A::Table}},
        {12292, "Invalid field type specified for index '%s' in table '%s'", {A::Index, A::Table}},
        {13060, "The table '%s' already exists", {A::Table}},
        {15878, "The language driver for table '%s' is not available or installed", {A::Table}},
    };
    return table;
}

const std::string& NameArg(const TEngineErrorNames& n, Arg arg) {
    switch (arg) {
        case Arg::Table: return n.TableName;
        case Arg::Field: return n.FieldName;
        case Arg::Index: return n.IndexName;
        case Arg::Extra: return n.ExtraMessage;
    }
    // Reached only for a value outside the four enumerators; it falls back to the extra message.
    return n.ExtraMessage;
}

// Returns a copy, so the caller's names stay fixed even if another thread replaces the record
// right after.
TEngineErrorNames ContextNames() {
    std::lock_guard<std::recursive_mutex> guard(ContextLock());
    return Context().Names;
}

// Replaces each placeholder ("%s", or "%S" in the unknown-code text) in turn.
std::string FillPlaceholders(const char* text, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (const char* p = text; *p; ++p) {
        // A placeholder with no argument left is dropped with nothing in its place, and unused
        // arguments are ignored. A '%' followed by any other character, or at the very end, is
        // copied as it stands.
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'S')) {
            if (next < args.size()) out += args[next++];
            // Skips the placeholder's second character; the loop's own increment then moves past
            // it.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

// Takes its names from the shared record at the moment of construction and leaves the record
// unchanged.
EVantrelEngineError::EVantrelEngineError(TEngineErrorCode code) : EVantrelEngineError(code, ContextNames()) {}

EVantrelEngineError::EVantrelEngineError(TEngineErrorCode code, TEngineErrorNames names) : names_(std::move(names)) {
    const std::string text = FormatEngineErrorMessage(code, names_);
    Errors.push_back(TVantrelError{code, text});
    // With code 10758, for example, the message reads "Vantrel Engine Error # 10758 Engine not
    // initialized".
    SetMessage("Vantrel Engine Error # " + std::to_string(code) + " " + text);
}

// Formats without throwing, using the names currently in the shared record.
std::string GetEngineErrorMessage(TEngineErrorCode code) { return FormatEngineErrorMessage(code, ContextNames()); }

std::string FormatEngineErrorMessage(TEngineErrorCode code, const TEngineErrorNames& names) {
    std::string text;
    bool known = false;
    for (const TMessageEntry& entry : MessageTable()) {
        if (entry.Code != code) continue;
        std::vector<std::string> args;
        for (Arg a : entry.Args) args.push_back(NameArg(names, a));
        text = FillPlaceholders(entry.Text, args);
        known = true;
        break;
    }
    // A code missing from the table still names the table, through the uppercase placeholder: 4242
    // with table "books" gives "Unknown error occurred with table 'books'".
    if (!known) text = FillPlaceholders("Unknown error occurred with table '%S'", {names.TableName});
    if (text.size() > kMessageMax) text.resize(kMessageMax);
    return text;
}

void RaiseEngineError(TEngineErrorCode code, const std::string& tableName, const std::string& fieldName,
                      const std::string& indexName, const std::string& extraMessage) {
    // Names are shortened once here, so the stored record and the thrown exception hold the same
    // strings.
    TEngineErrorNames names = ShortNames(tableName, fieldName, indexName, extraMessage);
    {
        std::lock_guard<std::recursive_mutex> guard(ContextLock());
        // The record is updated before the throw, and the lock is released at the end of this
        // block. A handler that calls GetLastEngineErrorCode therefore sees this code and never
        // waits on the lock.
        Context() = TEngineErrorContext{code, names};
    }
    throw EVantrelEngineError(code, std::move(names));
}

void EngineError(TEngineErrorCode code) { throw EVantrelEngineError(code); }

// Zero passes through as 0; any other value is taken as an engine error code and thrown, so the
// function only ever returns 0.
int CheckEngineResult(int result) {
    if (result != 0) EngineError(static_cast<TEngineErrorCode>(result));
    return 0;
}

// Reports the code stored by RaiseEngineError or SetErrorContext; EngineError and the
// EVantrelEngineError constructors do not change it.
TEngineErrorCode GetLastEngineErrorCode() {
    std::lock_guard<std::recursive_mutex> guard(ContextLock());
    return Context().Code;
}

void ClearErrorContext() {
    std::lock_guard<std::recursive_mutex> guard(ContextLock());
    Context() = TEngineErrorContext{};
}

// Sets the record without throwing, so a later EngineError with no names of its own reports these.
void SetErrorContext(TEngineErrorCode code, const std::string& tableName, const std::string& fieldName,
                     const std::string& indexName, const std::string& extraMessage) {
    std::lock_guard<std::recursive_mutex> guard(ContextLock());
    Context() = TEngineErrorContext{code, ShortNames(tableName, fieldName, indexName, extraMessage)};
}

// Only the field, table and index names can be read back; any other value of which gives an empty
// string.
std::string GetErrorContextText(int which) {
    std::lock_guard<std::recursive_mutex> guard(ContextLock());
    const TEngineErrorNames& n = Context().Names;
    switch (which) {
        case ContextFieldName: return n.FieldName;
        case ContextTableName: return n.TableName;
        case ContextIndexName: return n.IndexName;
        default: return {};
    }
}

// Lets a caller hold the record across several calls, for instance to read the code and names as
// one consistent pair. Because the lock is recursive, those calls from the same thread do not
// deadlock. Each LockErrorContext needs one matching UnlockErrorContext on the same thread.
void LockErrorContext() { ContextLock().lock(); }
void UnlockErrorContext() { ContextLock().unlock(); }

}  // namespace vantrel
