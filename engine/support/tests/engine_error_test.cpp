/*
 * Tests the engine's error reporting. RaiseEngineError fills a message template with table, field,
 * index and extra text, then throws EVantrelEngineError, which can be caught as
 * rtl::EDatabaseError. The exception carries its own copy of the names, while a shared error
 * context keeps the last raised code and names. CheckEngineResult throws for a non-zero code using
 * the context's names. Messages are cut to 254 characters and names to 255.
 */
#include "engine/support/core/engine_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

struct MessageCase {
    TEngineErrorCode code;
    const char* text;  // with table "T", field "F", index "I", extra "X"
};

// Every code of the message table with its placeholders filled in.
const MessageCase kMessages[] = {
    {8705, "Beginning of file encountered in table 'T'"},
    {8706, "End of file encountered in table 'T'"},
    {8708, "Record has been changed or deleted by another user, session, or table cursor in table 'T'"},
    {8709, "No current record in table 'T'"},
    {8710, "Record not found in table 'T'"},
    {8711, "End of blob data in table 'T' reached prematurely"},
    {8961, "Header information corrupt in table 'T'"},
    {8962, "Data record buffers corrupt in table 'T'"},
    {8963, "BLOB block buffers corrupt in table 'T'"},
    {8965, "Index page buffers corrupt in table 'T'"},
    {9217, "Error reading from table 'T'"},
    {9218, "Error writing to table 'T'"},
    {9220, "Cannot delete table 'T'"},
    {9221, "Error accessing header information for table 'T'"},
    {9477, "Maximum record size exceeded in table 'T'"},
    {9479, "The table 'T' is full and cannot contain any more data"},
    {9482, "Too many filters defined for table 'T'"},
    {9487, "Maximum or minimum limits on number of indexes or fields in an index exceeded in table 'T'"},
    {9492, "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in table 'T'"},
    {9494, "Too many blobs opened in table 'T'"},
    {9498, "Too many blob fields or invalid blob block size specified for table 'T'"},
    {9729, "Duplicate key found in index 'I' of table 'T'"},
    {9730, "The value for the field 'F' in table 'T' is below the minimum allowable value"},
    {9731, "The value for the field 'F' in table 'T' is above the maximum allowable value"},
    {9732, "A value must be provided for the field 'F' in table 'T'"},
    {9985, "Invalid field number or name 'F' specified for table 'T'"},
    {9993, "A primary index is already defined for table 'T' and cannot be added again"},
    {9998, "Invalid blob offset into table 'T' specified"},
    {10000, "Invalid field definition specified for the field 'F' in table 'T'"},
    {10006, "Invalid default, min or max validity check, or expression specified for 'F' in table 'T'"},
    {10010, "The secondary index name is missing or not specified for table 'T'"},
    {10015, "Password provided for table 'T' is invalid"},
    {10022, "Invalid secondary index name 'I' specified for table 'T'"},
    {10023, "Invalid field number 'F' specified in index 'I' for table 'T'"},
    {10026, "Invalid key size specified in index 'I' for table 'T'"},
    {10027, "The secondary index 'I' already exists for table 'T'"},
    {10029, "Invalid blob length in table 'T'"},
    {10030, "Invalid blob handle for table 'T' specified"},
    {10031, "table 'T' is already in use"},
    {10038, "Invalid or duplicate field name 'F' specified for table 'T'"},
    {10050, "Invalid filter handle specified for table 'T'"},
    {10051, "Filter error for table 'T' - X"},
    {10055, "The primary index cannot be removed from table 'T'"},
    {10241, "The table 'T' is already locked by another user"},
    {10242, "Cannot unlock table or record in table 'T'"},
    {10249, "General lock failure with table 'T'"},
    {10253, "table 'T' must be opened exclusively"},
    {10258, "Record in table 'T' is in use by another user"},
    {10498, "Insufficient rights to table 'T', a password is required"},
    {10753, "Invalid blob field 'F' specified for table 'T'"},
    {10758, "Engine not initialized"},
    {11010, "Invalid path or file name for table 'T'"},
    {11012, "Too many files open while attempting to open table 'T'"},
    {11013, "Access denied to table 'T'"},
    {11014, "Invalid file handle for table 'T'"},
    {11016, "There is insufficient operating system memory available for the current operation"},
    {11017, "Invalid length for in-memory table 'T'"},
    {11023, "Access denied to logical operating system device for table 'T'"},
    {11025, "table 'T' has been moved"},
    {11047, "An unknown operating system error occurred with table 'T'"},
    {11048, "File swap error for table 'T' - X"},
    {11949, "SQL error - X"},
    {12035, "table 'T' is not the correct version"},
    {12292, "Invalid field type specified for index 'I' in table 'T'"},
    {13060, "The table 'T' already exists"},
    {15878, "The language driver for table 'T' is not available or installed"},
    {1, "Unknown error occurred with table 'T'"},
};

TEST(EngineError, EveryCodeFormatsItsText) {
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(c.code);
        try {
            RaiseEngineError(c.code, "T", "F", "I", "X");
            // RaiseEngineError must never return, so reaching this line fails the test.
            FAIL() << "RaiseEngineError returned";
        } catch (const EVantrelEngineError& e) {
            // The full message is the code prefix followed by the message stored in the error
            // list, which holds exactly one entry.
            EXPECT_EQ(e.Message(), "Vantrel Engine Error # " + std::to_string(c.code) + " " + c.text);
            ASSERT_EQ(e.ErrorCount(), 1u);
            EXPECT_EQ(e.GetError(0).ErrorCode, c.code);
            EXPECT_EQ(e.GetError(0).Message, c.text);
            EXPECT_EQ(GetLastEngineErrorCode(), c.code);
        }
    }
}

TEST(EngineError, IsADatabaseError) {
    try {
        // The field name is empty and the extra text is left out; the message of this code uses
        // only the table and index.
        RaiseEngineError(err::DuplicateKey, "books.dat", "", "main");
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Vantrel Engine Error # 9729 Duplicate key found in index 'main' of table 'books.dat'");
        // Returning inside the handler means the FAIL below is reached only when nothing was
        // thrown.
        return;
    }
    FAIL();
}

TEST(EngineError, CodeOnlyRaiseUsesNamesOfLastRaise) {
    EXPECT_THROW(RaiseEngineError(err::TableFull, "comic.dat"), EVantrelEngineError);
    try {
        // A code-only check takes the table name from the context left by the previous raise but
        // does not update the last code.
        CheckEngineResult(err::RecordNotFound);
        FAIL();
    } catch (const EVantrelEngineError& e) {
        EXPECT_EQ(e.GetError(0).Message, "Record not found in table 'comic.dat'");
        // The context still holds the last RaiseEngineError's code.
        EXPECT_EQ(GetLastEngineErrorCode(), err::TableFull);
    }
    // Zero is passed through without a throw.
    EXPECT_EQ(CheckEngineResult(0), 0);
    ClearErrorContext();
    EXPECT_EQ(GetLastEngineErrorCode(), 0);
    // After ClearErrorContext the table name is empty, so the placeholder is filled with nothing.
    EXPECT_EQ(GetEngineErrorMessage(err::RecordNotFound), "Record not found in table ''");
}

TEST(EngineError, LongTextIsCutTo254Characters) {
    const std::string extra(400, 'x');
    try {
        RaiseEngineError(err::SqlError, "", "", "", extra);
        FAIL();
    } catch (const EVantrelEngineError& e) {
        EXPECT_EQ(e.GetError(0).Message.size(), 254u);
        // "SQL error - " is 12 characters; with 400 x's that makes 412, cut to 254.
        EXPECT_EQ(e.GetError(0).Message, ("SQL error - " + extra).substr(0, 254));
        // The prefix is added after the cut, so the full message is longer than 254.
        EXPECT_EQ(e.Message(), "Vantrel Engine Error # 11949 " + e.GetError(0).Message);
    }
}

TEST(EngineError, ContextTextSelectors) {
    SetErrorContext(err::DuplicateKey, "tab", "fld", "idx", "extra");
    EXPECT_EQ(GetErrorContextText(ContextFieldName), "fld");
    EXPECT_EQ(GetErrorContextText(ContextTableName), "tab");
    EXPECT_EQ(GetErrorContextText(ContextIndexName), "idx");
    // Selectors other than the three named ones, such as 3 or -1, give an empty string.
    EXPECT_EQ(GetErrorContextText(3), "");
    EXPECT_EQ(GetErrorContextText(-1), "");
    // The context lock is re-entrant for callers that read several fields at once.
    LockErrorContext();
    EXPECT_EQ(GetLastEngineErrorCode(), err::DuplicateKey);
    UnlockErrorContext();
}

// The names travel in the exception: a raise in another thread between the
// raise and the reading of the message cannot put its names into it.
TEST(EngineError, ConcurrentRaisesKeepTheirOwnNames) {
    constexpr int kRaises = 3000;
    std::atomic<int> mixed{0};
    // mixed counts every exception whose message or names belong to the other thread; it is atomic
    // because both threads may increment it.
    auto raiser = [&](const std::string& table, const std::string& index) {
        const std::string expected =
            "Vantrel Engine Error # 9729 Duplicate key found in index '" + index + "' of table '" + table + "'";
        for (int i = 0; i < kRaises; ++i) {
            try {
                RaiseEngineError(err::DuplicateKey, table, "", index);
            } catch (const EVantrelEngineError& e) {
                if (e.Message() != expected || e.Names().TableName != table || e.Names().IndexName != index) {
                    ++mixed;
                }
            }
        }
    };
    std::thread first(raiser, "books.dat", "main");
    std::thread second(raiser, "titles.dat", "byname");
    first.join();
    second.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST(EngineError, NamesAreCutLikeTheContext) {
    const std::string longName(300, 't');
    try {
        // Only the table and field are given, so the index name stays empty.
        RaiseEngineError(err::RequiredValue, longName, "Title");
        FAIL();
    } catch (const EVantrelEngineError& e) {
        // The table name keeps its first 255 characters, one more than the 254 a message keeps.
        EXPECT_EQ(e.Names().TableName, longName.substr(0, 255));
        EXPECT_EQ(e.Names().FieldName, "Title");
        EXPECT_EQ(e.Names().IndexName, "");
    }
}

}  // namespace
}  // namespace vantrel
