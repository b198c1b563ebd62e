#pragma once
// The one exception type of the engine and the process-wide error context
// that supplies the table, field and index names of its message. Layers that
// return codes (file registry, sessions, directories, cursor reads) hand them
// to a caller that raises through RaiseEngineError.
//
// An exception raised through RaiseEngineError carries its own names: its
// message and Names() come from the raise's arguments, never from the shared
// context, which another thread may have overwritten in between. The context
// is still written for the code-only path (EngineError, CheckEngineResult).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/exception.h"

namespace vantrel {

using TEngineErrorCode = std::uint16_t;

// Engine error codes, grouped by their high byte.
namespace err {
inline constexpr TEngineErrorCode BeginningOfFile = 8705;
inline constexpr TEngineErrorCode EndOfFile = 8706;
inline constexpr TEngineErrorCode RecordChanged = 8708;
inline constexpr TEngineErrorCode NoCurrentRecord = 8709;
inline constexpr TEngineErrorCode RecordNotFound = 8710;
inline constexpr TEngineErrorCode EndOfBlob = 8711;
inline constexpr TEngineErrorCode HeaderCorrupt = 8961;
inline constexpr TEngineErrorCode RecordBuffersCorrupt = 8962;
inline constexpr TEngineErrorCode BlobBuffersCorrupt = 8963;
inline constexpr TEngineErrorCode IndexPagesCorrupt = 8965;
inline constexpr TEngineErrorCode ReadError = 9217;
inline constexpr TEngineErrorCode WriteError = 9218;
inline constexpr TEngineErrorCode CannotDeleteTable = 9220;
inline constexpr TEngineErrorCode HeaderAccess = 9221;
inline constexpr TEngineErrorCode RecordSizeExceeded = 9477;
inline constexpr TEngineErrorCode TableFull = 9479;
inline constexpr TEngineErrorCode TooManyFilters = 9482;
inline constexpr TEngineErrorCode IndexLimits = 9487;
inline constexpr TEngineErrorCode FieldLimits = 9492;
inline constexpr TEngineErrorCode TooManyBlobs = 9494;
inline constexpr TEngineErrorCode BlobBlockSize = 9498;
inline constexpr TEngineErrorCode DuplicateKey = 9729;
inline constexpr TEngineErrorCode BelowMinimum = 9730;
inline constexpr TEngineErrorCode AboveMaximum = 9731;
inline constexpr TEngineErrorCode RequiredValue = 9732;
inline constexpr TEngineErrorCode InvalidFieldName = 9985;
inline constexpr TEngineErrorCode PrimaryIndexExists = 9993;
inline constexpr TEngineErrorCode InvalidBlobOffset = 9998;
inline constexpr TEngineErrorCode InvalidFieldDefinition = 10000;
inline constexpr TEngineErrorCode InvalidValidityCheck = 10006;
inline constexpr TEngineErrorCode IndexNameMissing = 10010;
inline constexpr TEngineErrorCode InvalidPassword = 10015;
inline constexpr TEngineErrorCode InvalidIndexName = 10022;
inline constexpr TEngineErrorCode InvalidIndexField = 10023;
inline constexpr TEngineErrorCode InvalidKeySize = 10026;
inline constexpr TEngineErrorCode IndexExists = 10027;
inline constexpr TEngineErrorCode InvalidBlobLength = 10029;
inline constexpr TEngineErrorCode InvalidBlobHandle = 10030;
inline constexpr TEngineErrorCode TableInUse = 10031;
inline constexpr TEngineErrorCode DuplicateFieldName = 10038;
inline constexpr TEngineErrorCode InvalidFilterHandle = 10050;
inline constexpr TEngineErrorCode FilterError = 10051;
inline constexpr TEngineErrorCode PrimaryIndexRemove = 10055;
inline constexpr TEngineErrorCode TableLocked = 10241;
inline constexpr TEngineErrorCode CannotUnlock = 10242;
inline constexpr TEngineErrorCode LockFailure = 10249;
inline constexpr TEngineErrorCode NeedsExclusive = 10253;
inline constexpr TEngineErrorCode RecordInUse = 10258;
inline constexpr TEngineErrorCode PasswordRequired = 10498;
inline constexpr TEngineErrorCode InvalidBlobField = 10753;
inline constexpr TEngineErrorCode EngineNotInitialized = 10758;
inline constexpr TEngineErrorCode InvalidPath = 11010;
inline constexpr TEngineErrorCode TooManyFiles = 11012;
inline constexpr TEngineErrorCode AccessDenied = 11013;
inline constexpr TEngineErrorCode InvalidFileHandle = 11014;
inline constexpr TEngineErrorCode OutOfMemory = 11016;
inline constexpr TEngineErrorCode InvalidMemoryLength = 11017;
inline constexpr TEngineErrorCode DeviceAccessDenied = 11023;
inline constexpr TEngineErrorCode TableMoved = 11025;
inline constexpr TEngineErrorCode OsError = 11047;
// A table's files could not be swapped, or the record of an interrupted
// swap was refused: the extra message says why and what to do.
inline constexpr TEngineErrorCode FileSwap = 11048;
inline constexpr TEngineErrorCode SqlError = 11949;
inline constexpr TEngineErrorCode WrongVersion = 12035;
inline constexpr TEngineErrorCode InvalidIndexFieldType = 12292;
inline constexpr TEngineErrorCode TableExists = 13060;
inline constexpr TEngineErrorCode LanguageNotAvailable = 15878;
}  // namespace err

// One entry of an engine error: the code and its text without the prefix.
struct TVantrelError {
    TEngineErrorCode ErrorCode = 0;
    std::string Message;
};

// The names that fill a message's placeholders, each at most 255 characters.
// For the file handler's errors the table name is the file's name.
struct TEngineErrorNames {
    std::string TableName;
    std::string FieldName;
    std::string IndexName;
    std::string ExtraMessage;
};

class EVantrelEngineError : public rtl::EDatabaseError {
public:
    // Builds the text for the code from (a copy of) the current error context.
    explicit EVantrelEngineError(TEngineErrorCode code);
    // Builds the text from the given names; the context is not read.
    EVantrelEngineError(TEngineErrorCode code, TEngineErrorNames names);

    const TVantrelError& GetError(std::size_t index) const { return Errors.at(index); }
    std::size_t ErrorCount() const { return Errors.size(); }
    // The names the message was built from.
    const TEngineErrorNames& Names() const { return names_; }

    std::vector<TVantrelError> Errors;

private:
    TEngineErrorNames names_;
};

// Selectors of GetErrorContextText.
enum : int { ContextFieldName = 0, ContextTableName = 1, ContextIndexName = 2 };

[[noreturn]] void RaiseEngineError(TEngineErrorCode code, const std::string& tableName = {},
                                   const std::string& fieldName = {}, const std::string& indexName = {},
                                   const std::string& extraMessage = {});
[[noreturn]] void EngineError(TEngineErrorCode code);
int CheckEngineResult(int result);

// The text for a code under the current context, at most 254 characters.
std::string GetEngineErrorMessage(TEngineErrorCode code);
// The text for a code with the given names, at most 254 characters.
std::string FormatEngineErrorMessage(TEngineErrorCode code, const TEngineErrorNames& names);

TEngineErrorCode GetLastEngineErrorCode();
void ClearErrorContext();
void SetErrorContext(TEngineErrorCode code, const std::string& tableName, const std::string& fieldName,
                     const std::string& indexName, const std::string& extraMessage);
std::string GetErrorContextText(int which);
void LockErrorContext();
void UnlockErrorContext();

}  // namespace vantrel
