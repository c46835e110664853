/*
 * Checks how engine errors are built, thrown and remembered. A code and a context go into
 * RaiseError or RaiseEngineError, and an exception comes out whose text has the context's names
 * filled in, while the engine keeps the same record as its last error. Most tests run on a fixture
 * with a registered engine, throw through its Raise helper and compare the caught copy with the
 * engine's getters. Operating system and socket numbers travel apart from the context: they are
 * set as pending first, and the next raise on that thread moves them into its record. One test
 * works without a registered engine, where the record goes straight to the catcher.
 */
#include "engine/storage/errors/engine_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/storage/data_engine.h"
#include "engine_fixture.h"

namespace engine {
namespace {

using testing::TestEngineComponent;

// One row of the table below. Text is the bare sentence, without the "DUVUZO Engine Error # code"
// prefix, because the same string is compared both with GetErrorString and, once the prefix is
// added, with the exception's message.
struct ExpectedError {
    uint16_t Code;
    // Empty for codes 11299 to 11307: they have texts of their own, but TranslateErrorConstant is
    // expected to give an empty name for them, just as it does for an unknown code.
    const char *Constant;
    const char *Text; // filled from SampleContext()
};

// Every code with its constant name and its text filled from the sample
// context below, each placeholder in its place.
const ExpectedError ExpectedErrors[] = {
    {0, "DUVUZO_NONE", "An unknown error occurred"},
    {8705, "DUVUZO_BOF", "Beginning of table 'customer' unexpectedly encountered"},
    {8706, "DUVUZO_EOF", "End of table 'customer' unexpectedly encountered"},
    {8708, "DUVUZO_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table 'customer'"},
    {8709, "DUVUZO_NOCURRREC", "No current record in the table 'customer'"},
    {8710, "DUVUZO_RECNOTFOUND", "Record not found in the table 'customer'"},
    {8711, "DUVUZO_ENDOFBLOB", "End of BLOB field in the table 'customer' reached prematurely"},
    {8961, "DUVUZO_HEADERCORRUPT", "Header information corrupt in the table 'customer'"},
    {8962, "DUVUZO_FILECORRUPT", "Data record buffers corrupt in the table 'customer'"},
    {8963, "DUVUZO_MEMOCORRUPT", "BLOB block buffers corrupt in the table 'customer'"},
    {8965, "DUVUZO_INDEXCORRUPT", "Index page buffers corrupt in the table 'customer'"},
    {9217, "DUVUZO_READERR", "Error reading from the table or backup file 'customer'"},
    {9218, "DUVUZO_WRITEERR", "Error writing to the table or backup file 'customer'"},
    {9477, "DUVUZO_RECTOOBIG", "Maximum record size exceeded in the table 'customer'"},
    {9479, "DUVUZO_TABLEFULL", "The table 'customer' is full and cannot contain any more data"},
    {9480, "DUVUZO_DATABASEFULL", "The database 'Sales' is full and cannot contain any more tables"},
    {9482, "DUVUZO_INTERNALLIMIT", "Too many filters defined for the table 'customer'"},
    {9487, "DUVUZO_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index "
     "exceeded in the table 'customer'"},
    {9492, "DUVUZO_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table 'customer'"},
    {9494, "DUVUZO_OPENBLOBLIMIT", "Too many BLOBs opened in the table 'customer'"},
    {9498, "DUVUZO_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table 'customer'"},
    {9729, "DUVUZO_KEYVIOL", "Duplicate key found in the index 'ByName' of the table 'customer'"},
    {9730, "DUVUZO_MINVALERR",
     "The value for the field 'Price' in the table 'customer' is below the minimum allowable value"},
    {9731, "DUVUZO_MAXVALERR",
     "The value for the field 'Price' in the table 'customer' is above the maximum allowable value"},
    {9732, "DUVUZO_REQDERR", "A value must be provided for the field 'Price' in the table 'customer'"},
    {9985, "DUVUZO_OUTOFRANGE", "Invalid field number or name 'Price' specified for the table 'customer'"},
    {9993, "DUVUZO_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table 'customer' and cannot be added again"},
    {9998, "DUVUZO_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table 'customer' specified"},
    {10000, "DUVUZO_INVALIDFLDTYPE",
     "Invalid field definition specified for the field 'Price' in the table 'customer'"},
    {10006, "DUVUZO_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field 'Price' in the table 'customer'"},
    {10010, "DUVUZO_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table 'customer'"},
    {10015, "DUVUZO_INVALIDPASSWORD", "Password provided for the table 'customer' is invalid"},
    {10022, "DUVUZO_INVALIDINDEXNAME", "Invalid secondary index name 'ByName' specified for the table 'customer'"},
    {10023, "DUVUZO_INVALIDIDXDESC",
     "Invalid field number 'Price' specified in the index 'ByName' for the table 'customer'"},
    {10026, "DUVUZO_INVALIDKEY", "Invalid key size specified in the index 'ByName' for the table 'customer'"},
    {10027, "DUVUZO_INDEXEXISTS", "The secondary index 'ByName' already exists for the table 'customer'"},
    {10029, "DUVUZO_INVALIDBLOBLEN", "Invalid BLOB length in the table 'customer'"},
    {10030, "DUVUZO_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table 'customer' specified"},
    {10031, "DUVUZO_TABLEOPEN", "The table 'customer' is already in use"},
    {10038, "DUVUZO_INVALIDFIELDNAME", "Invalid or duplicate field name 'Price' specified for the table 'customer'"},
    {10050, "DUVUZO_NOSUCHFILTER", "Invalid filter handle specified for the table 'customer'"},
    {10051, "DUVUZO_INVALIDFILTER", "Filter error for the table 'customer' - bad token at line 2, column 7"},
    {10221, "DUVUZO_LOCKREADLOCK", "Cannot read lock the lock file for the database 'Sales'"},
    {10222, "DUVUZO_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database 'Sales'"},
    {10223, "DUVUZO_LOCKWRITELOCK", "Cannot write lock the lock file for the database 'Sales'"},
    {10224, "DUVUZO_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database 'Sales'"},
    {10225, "DUVUZO_READLOCK", "Cannot read lock the table 'customer'"},
    {10226, "DUVUZO_READUNLOCK", "Cannot read unlock the table 'customer'"},
    {10227, "DUVUZO_WRITELOCK", "Cannot write lock the table 'customer'"},
    {10228, "DUVUZO_WRITEUNLOCK", "Cannot write unlock the table 'customer'"},
    {10229, "DUVUZO_TRANSLOCK", "Transaction cannot lock the database 'Sales'"},
    {10230, "DUVUZO_TRANSUNLOCK", "Transaction cannot unlock the database 'Sales'"},
    {10241, "DUVUZO_LOCKED", "Cannot lock the table 'customer'"},
    {10242, "DUVUZO_UNLOCKFAILED", "Cannot unlock the table or record in the table 'customer'"},
    {10253, "DUVUZO_NEEDEXCLACCESS", "The table 'customer' must be opened exclusively"},
    {10258, "DUVUZO_RECLOCKFAILED", "Cannot lock record in the table 'customer'"},
    {10498, "DUVUZO_NOTSUFFTABLERIGHTS", "Insufficient rights to the table 'customer', a password is required"},
    {10753, "DUVUZO_NOTABLOB", "Invalid BLOB field 'Price' specified for the table 'customer'"},
    {11010, "DUVUZO_OSENOENT", "Table or backup file 'customer' does not exist"},
    {11012, "DUVUZO_OSEMFILE", "Too many operating system files open while attempting to open the table 'customer'"},
    {11013, "DUVUZO_OSEACCES", "Access denied to table or backup file 'customer'"},
    {11014, "DUVUZO_OSEBADF", "Invalid operating system file handle for the table 'customer'"},
    {11016, "DUVUZO_OSENOMEM", "There is insufficient operating system memory available for the current operation"},
    {11023, "DUVUZO_OSENODEV", "Access denied to logical operating system device for the table 'customer'"},
    {11025, "DUVUZO_OSENOTSAM", "The table or backup file 'customer' has been moved"},
    {11047, "DUVUZO_OSUNKNOWN",
     "An unknown operating system error 99 occurred with the table or backup file 'customer'"},
    {11276, "DUVUZO_REMOTECOMMLOST", "The connection to the database server at '10.0.0.5' has been lost"},
    {11277, "DUVUZO_REMOTEENCRYPTREQ", "The database server at '10.0.0.5' requires an encrypted connection"},
    {11279, "DUVUZO_REMOTEUNKNOWN",
     "An unknown error ('bad token') occurred with the connection to the database server at '10.0.0.5', please check "
     "the server log"},
    {11280, "DUVUZO_REMOTECONNECT", "A connection to the database server at '10.0.0.5' cannot be established"},
    {11281, "DUVUZO_REMOTENOLOGIN",
     "A connection to the database server at '10.0.0.5' cannot be established, the server is not accepting new logins"},
    {11282, "DUVUZO_REMOTEMAXCONNECT",
     "A connection to the database server at '10.0.0.5' cannot be established, the maximum number of server or user "
     "connections has been reached"},
    {11283, "DUVUZO_REMOTEADDRESSBLOCK",
     "A connection to the database server at '10.0.0.5' cannot be established, the client address is blocked"},
    {11284, "DUVUZO_REMOTECALLBACK", "An unknown error occurred"},
    {11285, "DUVUZO_REMOTECALLBACKERR", "A server callback error occurred for the database server at '10.0.0.5'"},
    {11286, "DUVUZO_REMOTEVERSION",
     "A call to the database server at '10.0.0.5' failed, the client engine version does not match the server"},
    {11287, "DUVUZO_REMOTEINVLOGIN",
     "A connection to the database server at '10.0.0.5' cannot be established, the login information provided is "
     "invalid"},
    {11288, "DUVUZO_REMOTENOTAUTH",
     "The user 'ana' is not authorized to perform this operation with the database 'Sales' on the database server at "
     "'10.0.0.5'"},
    {11289, "DUVUZO_REMOTENOTADMIN",
     "The user 'ana' is not authorized to perform administration functions on the database server at '10.0.0.5'"},
    {11290, "DUVUZO_REMOTEINVUSER", "The user name is either invalid or blank"},
    {11291, "DUVUZO_REMOTENOUSER", "The user 'ana' does not exist on the database server at '10.0.0.5'"},
    {11292, "DUVUZO_REMOTEDUPUSER", "The user 'ana' already exists on the database server at '10.0.0.5'"},
    {11293, "DUVUZO_REMOTEINVDB", "The database name or directory is either invalid or blank"},
    {11294, "DUVUZO_REMOTENODB", "The database 'Sales' does not exist on the database server at '10.0.0.5'"},
    {11295, "DUVUZO_REMOTEDUPDB", "The database 'Sales' already exists on the database server at '10.0.0.5'"},
    {11296, "DUVUZO_REMOTEINVDBUSER", "The database user name is either invalid or blank"},
    {11297, "DUVUZO_REMOTENODBUSER",
     "The database user 'ana' does not exist for the database 'Sales' on the database server at '10.0.0.5'"},
    {11298, "DUVUZO_REMOTEDUPDBUSER",
     "The database user 'ana' already exists for the database 'Sales' on the database server at '10.0.0.5'"},
    {11299, "", "The procedure name is either invalid or blank"},
    {11300, "", "The procedure 'Recalc' does not exist on the database server at '10.0.0.5'"},
    {11301, "", "The procedure 'Recalc' already exists on the database server at '10.0.0.5'"},
    {11302, "", "The procedure user name is either invalid or blank"},
    {11303, "",
     "The procedure user 'ana' does not exist for the procedure 'Recalc' on the database server at '10.0.0.5'"},
    {11304, "",
     "The procedure user 'ana' already exists for the procedure 'Recalc' on the database server at '10.0.0.5'"},
    {11305, "", "The event name is either invalid or blank"},
    {11306, "", "The event 'Nightly' does not exist on the database server at '10.0.0.5'"},
    {11307, "", "The event 'Nightly' already exists on the database server at '10.0.0.5'"},
    {11308, "DUVUZO_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '10.0.0.5'"},
    {11309, "DUVUZO_IMPORTERROR", "An error occurred during the import into the table 'customer' - bad token"},
    {11310, "DUVUZO_EXPORTERROR", "An error occurred during the export from the table 'customer' - bad token"},
    {11312, "DUVUZO_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table 'customer' - bad token"},
    {11313, "DUVUZO_SAVESTREAMERROR",
     "An error occurred during the saving of the table 'customer' to a stream - bad token"},
    {11314, "DUVUZO_TRIGGERERROR", "An error occurred during a trigger on the table 'customer' - bad token"},
    {11949, "DUVUZO_SQLPARSE", "SQL parsing error - bad token at line 2, column 7"},
    {11950, "DUVUZO_SQLEXEC", "SQL execution error - bad token"},
    {12035, "DUVUZO_OLDVERSION", "The table 'customer' is not the correct version"},
    {12036, "DUVUZO_BADSIGNATURE", "The table or backup file 'customer' is not valid"},
    {12292, "DUVUZO_SEARCHCOLREQD", "Invalid field 'Price' specified for the index 'ByName' in the table 'customer'"},
    {13060, "DUVUZO_TABLEEXISTS", "The table 'customer' already exists"},
    {15001, "DUVUZO_COMPRESS", "Error compressing data"},
    {15002, "DUVUZO_UNCOMPRESS", "Error uncompressing data"},
    {15878, "DUVUZO_CANNOTLOADLDDRV", "The locale support for the table 'customer' is not available or installed"},
};

TEngineErrorContext SampleContext() {
    return {.RemoteName = "10.0.0.5",
            .UserName = "ana",
            .DatabaseName = "Sales",
            .TableName = "customer",
            .FieldName = "Price",
            .IndexName = "ByName",
            .Message = "bad token",
            .ProcedureName = "Recalc",
            .EventName = "Nightly",
            .Line = 2,
            .Column = 7};
}

// GoogleTest builds a new fixture object for every test, so each one gets its own engine,
// registered while the test runs, and no last error is carried over from the test before.
class EngineErrors : public ::testing::Test {
protected:
    // Must stay above Engine: members are initialised in the order they are declared, and the
    // reference below is taken from the engine object that this one has already made.
    TestEngineComponent Component;
    TDataEngine &Engine = Component.Engine();

    // Turns the throw into a return value, so a test can look at the exception after the handler
    // has ended and can raise within a larger expression. An exception of another type is not
    // caught here and fails the test.
    EDUVUZOEngineError Raise(uint16_t code, const TEngineErrorContext &context) {
        try {
            Engine.RaiseError(code, context);
        } catch (const EDUVUZOEngineError &e) {
            // Returned by value: the caller gets a copy, which outlives the caught object.
            return e;
        }
        // ADD_FAILURE marks the test as failed but lets it run on. FAIL would not compile here,
        // since it returns without a value and this method has to return one; the empty record
        // below only serves that need.
        ADD_FAILURE() << "RaiseError returned";
        return EDUVUZOEngineError(TEngineErrorRecord{});
    }
};

// Runs the whole table through one engine. A new error code needs a row in the table to be covered
// here, as the loop knows only the codes listed there.
TEST_F(EngineErrors, EveryCodeRaisesWithItsTextConstantAndDetails) {
    for (const ExpectedError &expected : ExpectedErrors) {
        // Set again on every turn, because each raise takes the pending number away. Only the text
        // of 11047 shows it, as "error 99"; set once before the loop, it would be used up by the
        // first row and 11047 would show 0.
        Engine.SetOSErrorNumber(99);
        EDUVUZOEngineError e = Raise(expected.Code, SampleContext());
        EXPECT_EQ(e.ErrorCode(), expected.Code);
        // The full message is the prefix, the code, one blank and the text: 8710 gives "DUVUZO
        // Engine Error # 8710 Record not found in the table 'customer'".
        EXPECT_EQ(e.Message(), "DUVUZO Engine Error # " + std::to_string(expected.Code) + " " + expected.Text);
        EXPECT_STREQ(e.what(), e.Message().c_str());
        EXPECT_EQ(TDataEngine::TranslateErrorConstant(expected.Code), expected.Constant);
        // GetErrorString is given the code alone, so the names in its text come from the last
        // error the engine kept. It therefore has to follow the raise of the same turn. The code
        // is added to the output so that a failure names its row.
        EXPECT_EQ(Engine.GetErrorString(expected.Code), expected.Text) << expected.Code;
    }
}

// The text of this error uses only the message, line and column, yet the record has to carry every
// field of the context, including those the text leaves out.
TEST_F(EngineErrors, ExceptionAndLastErrorCarryTheWholeRecord) {
    // The two numbers differ, so a record that mixed up the operating system and socket numbers
    // would fail below.
    Engine.SetOSErrorNumber(13);
    Engine.SetSocketErrorNumber(104);
    EDUVUZOEngineError e = Raise(DUVUZO_SQLPARSE, SampleContext());
    EXPECT_EQ(e.Message(), "DUVUZO Engine Error # 11949 SQL parsing error - bad token at line 2, column 7");
    EXPECT_EQ(e.OSErrorCode(), 13);
    EXPECT_EQ(e.SocketErrorCode(), 104);
    EXPECT_EQ(e.ErrorRemoteName(), "10.0.0.5");
    EXPECT_EQ(e.ErrorUserName(), "ana");
    EXPECT_EQ(e.ErrorDatabaseName(), "Sales");
    EXPECT_EQ(e.ErrorTableName(), "customer");
    EXPECT_EQ(e.ErrorFieldName(), "Price");
    EXPECT_EQ(e.ErrorIndexName(), "ByName");
    EXPECT_EQ(e.ErrorMessage(), "bad token");
    EXPECT_EQ(e.ErrorProcedureName(), "Recalc");
    EXPECT_EQ(e.ErrorEventName(), "Nightly");
    EXPECT_EQ(e.ErrorLine(), 2u);
    EXPECT_EQ(e.ErrorColumn(), 7u);

    // The engine's copy is read after the exception has been caught and handled, which shows that
    // it doesn't depend on the exception object.
    EXPECT_EQ(Engine.LastErrorNumber(), DUVUZO_SQLPARSE);
    EXPECT_EQ(Engine.LastOSErrorNumber(), 13);
    EXPECT_EQ(Engine.LastSocketErrorNumber(), 104);
    EXPECT_EQ(Engine.LastErrorTableName(), "customer");
    EXPECT_EQ(Engine.LastErrorLine(), 2u);

    // Raising moved the pending numbers into the record: the next error
    // starts clean.
    EXPECT_EQ(Engine.OSErrorNumber(), 0);
    // A context that names only the table leaves its other fields at their defaults. This raise
    // also replaces the last error, so checks on the first record have to come before it.
    EXPECT_EQ(Raise(DUVUZO_TABLEOPEN, {.TableName = "x"}).OSErrorCode(), 0);
}

// The long form takes its arguments by position, in the order SampleContext lists its fields.
// After the code, the fourth is the table name and the sixth the index name, and the two numbers
// at the end are line and column. A shift by one place would put a name into the wrong gap of the
// text or lose it.
TEST_F(EngineErrors, LongSpellingOfTheFullArgumentListFillsTheSamePlaces) {
    try {
        Engine.RaiseError(DUVUZO_KEYVIOL, "", "", "", "customer", "", "ByName", "", "", "", 0, 0);
        // Reached only if RaiseError returns. FAIL then leaves the test, which would otherwise
        // pass without having checked anything.
        FAIL();
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.Message(),
                  "DUVUZO Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'customer'");
    }
}

// The limit applies to the filled text alone, not to the message around it or to the names kept in
// the record.
TEST_F(EngineErrors, TextsAreCutAt254Characters) {
    std::string longName(300, 'n');
    EDUVUZOEngineError e = Raise(DUVUZO_TABLEOPEN, {.TableName = longName});
    std::string text = Engine.GetErrorString(DUVUZO_TABLEOPEN);
    EXPECT_EQ(text.size(), 254u);
    // "The table '" takes 11 characters, so 243 of the 300 letters fit. The closing quote and " is
    // already in use" are cut off.
    EXPECT_EQ(text, ("The table '" + longName).substr(0, 254));
    // The prefix comes on top of the limit: its 28 characters and the 254 of the text make a
    // message of 282.
    EXPECT_EQ(e.Message(), "DUVUZO Engine Error # 10031 " + text);
    // The record keeps all 300 characters, so a handler can still get the full name when the text
    // has lost part of it.
    EXPECT_EQ(e.ErrorTableName(), longName);
}

// A code without a text of its own is still raised under its own number and borrows the wording of
// code 0. It isn't replaced by another code.
TEST_F(EngineErrors, UnknownCodesAndForeignExceptions) {
    EDUVUZOEngineError e = Raise(4242, SampleContext());
    EXPECT_EQ(e.Message(), "DUVUZO Engine Error # 4242 An unknown error occurred");
    EXPECT_EQ(TDataEngine::TranslateErrorConstant(4242), "");
    // An engine error gives back the code it carries, even an unknown one. A standard exception
    // has no engine code and becomes DUVUZO_OSUNKNOWN.
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(e), 4242);
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::runtime_error("x")), DUVUZO_OSUNKNOWN);
}

// OSError reads errno, returns the engine code for it and keeps the raw number as pending for the
// next raise.
TEST_F(EngineErrors, OperatingSystemErrorsMapOntoEngineCodes) {
    struct Case {
        int Errno;
        uint16_t Code;
    };
    // Several system numbers share one engine code: a missing file and a path part that is no
    // folder both count as "does not exist". ENOSPC stands for the numbers without a code of their
    // own, which fall back to DUVUZO_OSUNKNOWN.
    const Case cases[] = {
        {ENOENT, DUVUZO_OSENOENT}, {ENOTDIR, DUVUZO_OSENOENT}, {EMFILE, DUVUZO_OSEMFILE}, {ENFILE, DUVUZO_OSEMFILE},
        {EACCES, DUVUZO_OSEACCES}, {EBUSY, DUVUZO_OSEACCES},   {EEXIST, DUVUZO_OSEACCES}, {EBADF, DUVUZO_OSEBADF},
        {ENOMEM, DUVUZO_OSENOMEM}, {ENODEV, DUVUZO_OSENODEV},  {EXDEV, DUVUZO_OSENOTSAM}, {ENOSPC, DUVUZO_OSUNKNOWN},
    };
    for (const Case &c : cases) {
        // Assigned right before the call, since any library call in between may change errno.
        // Nothing is raised in this loop, so each turn's number simply replaces the pending one of
        // the turn before.
        errno = c.Errno;
        EXPECT_EQ(Engine.OSError(), c.Code) << c.Errno;
        EXPECT_EQ(Engine.OSErrorNumber(), c.Errno);
    }
    // An unknown OS error shows its own number in the text.
    errno = ENOSPC;
    // The result is wider than the 16 bits of an error code, hence the cast before it goes to
    // Raise.
    uint16_t code = static_cast<uint16_t>(Engine.OSError());
    EDUVUZOEngineError e = Raise(code, {.TableName = "customer"});
    EXPECT_EQ(e.OSErrorCode(), ENOSPC);
    // The number is taken from ENOSPC rather than written out, so the expected text follows the
    // platform's own value.
    EXPECT_EQ(e.Message(), "DUVUZO Engine Error # 11047 An unknown operating system error " + std::to_string(ENOSPC) +
                               " occurred with the table or backup file 'customer'");
}

// One thread's OS failure must not land in another thread's exception.
TEST_F(EngineErrors, PendingOsNumbersBelongToTheirThread) {
    errno = ENOENT;
    // Called only for its side effect: it leaves ENOENT pending for this thread.
    Engine.OSError();
    // Starts at -1 so that the 0 expected below can only come from an exception caught in the
    // other thread.
    int otherThreadsNumber = -1;
    // The handler has to be inside the thread function: an exception that leaves it would end the
    // whole process through std::terminate.
    std::thread other([&] {
        try {
            Engine.RaiseError(DUVUZO_TABLEOPEN, {.TableName = "t"});
        } catch (const EDUVUZOEngineError &e) {
            otherThreadsNumber = e.OSErrorCode();
        }
    });
    // The result may be read only after the join, which makes the other thread's write visible
    // here.
    other.join();
    EXPECT_EQ(otherThreadsNumber, 0);
    // The other thread's raise has not used up this thread's number, which is still there for the
    // next raise.
    EXPECT_EQ(Raise(DUVUZO_OSENOENT, {.TableName = "t"}).OSErrorCode(), ENOENT);
}

// The last error one thread raised is never what another thread reads.
TEST_F(EngineErrors, LastErrorBelongsToTheRaisingThread) {
    Raise(DUVUZO_TABLEOPEN, {.TableName = "mine"});
    // Any value but DUVUZO_NONE would do: the check below must see a number that the other thread
    // really read.
    uint16_t seenByOther = 1;
    std::thread other([&] {
        // Read before this thread raises anything, while the main thread's error is already in
        // place. With one shared record it would get DUVUZO_TABLEOPEN.
        seenByOther = Engine.LastErrorNumber();
        try {
            // Goes to the same registered engine, so a shared record would now hold "theirs" and
            // the check for "mine" would fail.
            RaiseEngineError(DUVUZO_KEYVIOL, {.TableName = "theirs"});
        } catch (const EDUVUZOEngineError &) {
        }
    });
    other.join();
    EXPECT_EQ(seenByOther, DUVUZO_NONE);
    EXPECT_EQ(Engine.LastErrorNumber(), DUVUZO_TABLEOPEN);
    EXPECT_EQ(Engine.LastErrorTableName(), "mine");
    Engine.ClearLastError();
    EXPECT_EQ(Engine.LastErrorNumber(), DUVUZO_NONE);
}

// Code below the engine object raises through RaiseEngineError: the
// registered engine keeps the error as this thread's last one.
TEST_F(EngineErrors, RaisingWithoutTheEngineReachesTheRegisteredOne) {
    // Set through the free function, without the engine object, the way lower layers leave their
    // number behind.
    SetPendingOSErrorNumber(ENOENT);
    try {
        RaiseEngineError(DUVUZO_CANNOTLOADLDDRV, {.TableName = "customer"});
        FAIL();
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.OSErrorCode(), ENOENT);
    }
    EXPECT_EQ(Engine.LastErrorNumber(), DUVUZO_CANNOTLOADLDDRV);
    EXPECT_EQ(Engine.LastErrorTableName(), "customer");
    EXPECT_EQ(Engine.LastOSErrorNumber(), ENOENT);
    // The raise took the pending number into the record, by this route as well as through the
    // engine's own RaiseError.
    EXPECT_EQ(PendingOSErrorNumber(), 0);
}

// Without a registered engine the record is thrown as it is, and a second
// engine object never sees the first one's last error.
TEST(EngineErrorsWithoutEngine, RaiseThrowsTheRecordItself) {
    TDataEngine unregistered;
    // The rest means something only if no engine is registered. Constructing a TDataEngine doesn't
    // register it, and the fixtures of earlier tests have to have unregistered theirs.
    ASSERT_EQ(EngineErrorSink(), nullptr);
    SetPendingSocketErrorNumber(104);
    try {
        RaiseEngineError(DUVUZO_SQLPARSE, {.Message = "bad token", .Line = 2, .Column = 7});
        FAIL();
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.Message(), "DUVUZO Engine Error # 11949 SQL parsing error - bad token at line 2, column 7");
        EXPECT_EQ(e.SocketErrorCode(), 104);
    }
    // The engine object exists but was never asked, so its last error stays empty.
    EXPECT_EQ(unregistered.LastErrorNumber(), DUVUZO_NONE);
    // An exception made from a code alone starts with an empty record when there is no last error
    // to draw on.
    EXPECT_EQ(EDUVUZOEngineError(DUVUZO_TABLEOPEN).ErrorTableName(), "");

    try {
        // Called directly, an engine keeps the error whether it is registered or not.
        unregistered.RaiseError(DUVUZO_TABLEOPEN, {.TableName = "t"});
    } catch (const EDUVUZOEngineError &) {
    }
    EXPECT_EQ(unregistered.LastErrorTableName(), "t");
    // Made on the same thread after the raise: the last error belongs to an engine as well as to a
    // thread, so a new engine starts with none.
    TDataEngine other;
    EXPECT_EQ(other.LastErrorNumber(), DUVUZO_NONE);
}

// With a code and no context, RaiseEngineError fills the text from the last error. The code is the
// new one, while 'customer' comes from the raise just before; without that raise there would be no
// table name to show.
TEST_F(EngineErrors, RaiseEngineErrorCopiesTheLastErrorRecord) {
    Raise(DUVUZO_TABLEOPEN, {.TableName = "customer"});
    try {
        RaiseEngineError(DUVUZO_NEEDEXCLACCESS);
        FAIL();
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_NEEDEXCLACCESS);
        EXPECT_EQ(e.Message(), "DUVUZO Engine Error # 10253 The table 'customer' must be opened exclusively");
    }
}

} // namespace
} // namespace engine
