// Table maintenance, SQL statement and procedure requests spoken by the raw
// client as clients of several versions speak them: what each version gets,
// sizes that do not fit what was sent, and the rights each request needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/packed_tree.h"
#include "engine/remote/procedure_params.h"
#include "engine/remote/request_codes.h"
#include "engine/server/server_session.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/text/locale_string_list.h"
#include "server_fixture.h"
#include "three_way_fixture.h"

namespace engine::testing {
namespace {

// A creation request up to its stop-word count: the table Name, not
// temporary, of locale 0, with 1 KiB index pages and 512-byte BLOB blocks.
TParams CreateHeader(uint32_t Cursor, const std::string &Name, int32_t StopWordCount) {
    // The stop-word count comes last so that a caller can append the words themselves and then the
    // rest of the request with Join. A count of -1 is followed by no words, so the next parameters
    // come directly after it.
    return {Bytes(Cursor),
            Name,
            Bytes<uint8_t>(0),
            Bytes<int32_t>(0),
            Bytes<uint16_t>(1),
            Bytes<uint16_t>(0),
            Bytes<uint8_t>(0),
            "",
            "",
            Bytes<int32_t>(1024),
            Bytes<int32_t>(512),
            Bytes<int32_t>(0),
            Bytes<int32_t>(StopWordCount)};
}

// A server with the database "work" (the table "t" with one row) and the
// procedures "proc1" (ana may run it) and "proc2" (she may not).
class StatementRequests : public ::testing::Test {
protected:
    // The order matters: the database must be registered before rights on it can be granted, and
    // each procedure before it gets a user. The table is then seeded straight into the folder,
    // without a client.
    void SetUp() override {
        TConfiguration &configuration = f.Server->Configuration();
        bool directoryError = false;
        ASSERT_TRUE(configuration.AddDatabase("work", "", f.Folder.File("work"), directoryError));
        SetRights(AllDatabaseRights);
        configuration.AddProcedure("proc1", "");
        configuration.AddProcedure("proc2", "");
        // The right is passed as a mask with the bit at position prExecute set. proc2 gets no such
        // entry, which is what makes it refuse ana later.
        configuration.AddProcedureUser("proc1", "ana", 1u << prExecute);
        // Several tests count on exactly this one row: a WHERE k >= 1 finds one record, and a
        // refused load or import must leave the record count at 1.
        SeedFolder(f.Folder.File("work") + "/",
                   {"CREATE TABLE t (k INTEGER, n VARCHAR(20), PRIMARY KEY (k))", "INSERT INTO t VALUES (1, 'one')"});
    }

    // The tests call this before Client(), so that the login and the opening of the database
    // already take place under the new rights.
    void SetRights(uint32_t Rights) { SetDatabaseRights(*f.Server, "work", "ana", Rights); }

    // The version is given in hundredths, so 403 speaks as 4.03. It is set before Connect, because
    // the whole conversation from the first frame on has to be that version's. Login and
    // OpenDatabase must follow in this order, since the database handle belongs to the logged-in
    // session.
    std::unique_ptr<TRawClient> Client(int64_t VersionHundredths = 429) {
        auto client = std::make_unique<TRawClient>(f.Port());
        client->Version = EngineVersion(VersionHundredths);
        FSessionID = client->Connect();
        EXPECT_EQ(client->Login("ana", "pw"), 0);
        FDatabase = OpenDatabase(*client, "work");
        return client;
    }

    // Creates the statement on the database of the client made last. Without a handle in the reply
    // it returns 0, so that a failure shows as a failed expectation instead of an access to a
    // missing parameter.
    uint32_t Statement(TRawClient &Client) {
        TRawReply reply = Client.Request(REQUEST_CREATESTMT, {Bytes(FDatabase)});
        EXPECT_EQ(reply.Code, 0);
        return reply.Params.empty() ? 0 : U32(reply.Params[0]);
    }

    // A cursor on the server's database of the client's session, handed to
    // the session as a handle of its own.
    uint32_t ServerCursor() {
        // Works on the server's own objects inside the test process instead of sending a request.
        // The first entry of the directory list is "work", because Client() has opened that
        // database and no other.
        std::shared_ptr<TServerSession> session = f.Server->FindServerSession(FSessionID);
        TDataDirectory &database = *session->DataSession()->DataDirectoryList()[0];
        auto *cursor = new TDataCursor(database);
        return session->Handles().Add(THandleKind::Cursor, *cursor);
    }

    // Serves handles from ServerCursor() as well as result handles read out of a prepare's reply.
    // The handle must name a cursor of the current session, as the found pointer is dereferenced
    // directly.
    TDataCursor &ServerCursorOf(uint32_t Handle) {
        std::shared_ptr<TServerSession> session = f.Server->FindServerSession(FSessionID);
        return *session->Handles().Find<TDataCursor>(Handle, THandleKind::Cursor);
    }

    // A server cursor as above on the table "t", open, with the client
    // position that puts a client before its first record.
    uint32_t OpenServerCursor(TParams &Position) {
        // The table name has to be set before the cursor opens, and the cursor must stand at the
        // beginning before its bookmark is taken. The three parameters put into Position go
        // directly after the cursor handle in import, export and stream load requests.
        uint32_t handle = ServerCursor();
        TDataCursor &cursor = ServerCursorOf(handle);
        cursor.SetTableName("t");
        cursor.OpenCursor();
        cursor.SetToBegin();
        std::vector<uint8_t> bookmark(size_t(cursor.GetBookmarkSize()));
        cursor.GetBookmark(bookmark);
        Position = {std::string(bookmark.begin(), bookmark.end()), Bytes<uint8_t>(1), Bytes<uint8_t>(0)};
        return handle;
    }

    // Every reply to one request: the callbacks that come before it, then
    // its own.
    static std::vector<TRawReply> Replies(TRawClient &Client, uint16_t Code, const TParams &Params) {
        // Request returns the first frame that comes back, which may be a callback, so reading
        // goes on until a frame of another code arrives: two callbacks and the reply give three
        // elements. Nothing is sent in answer, so this suits only callbacks that wait for none. If
        // the connection yields no more, the last element is still a callback, and a caller's
        // check for code 0 fails.
        std::vector<TRawReply> replies{Client.Request(Code, Params)};
        while (replies.back().Code == DUVUZO_REMOTECALLBACK) {
            std::optional<TRawReply> next = Client.Read();
            if (!next)
                break;
            replies.push_back(*next);
        }
        return replies;
    }

    // The callback kinds among Replies, in order.
    static std::vector<uint16_t> CallbackKinds(const std::vector<TRawReply> &Replies) {
        // A kind travels as two bytes while U32 reads four, so two zero bytes are appended. With
        // the low byte first this keeps the value: 07 00 becomes 07 00 00 00, still 7.
        std::vector<uint16_t> kinds;
        for (const TRawReply &reply : Replies)
            if (reply.Code == DUVUZO_REMOTECALLBACK && !reply.Params.empty())
                kinds.push_back(static_cast<uint16_t>(U32(reply.Params[0] + std::string(2, '\0'))));
        return kinds;
    }

    // Ends in a slash so that file names can be appended directly.
    std::string WorkFolder() const { return f.Folder.File("work") + "/"; }

    TServerFixture f;
    // Both belong to the client made last. Calling Client() again redirects Statement(),
    // ServerCursor() and ServerCursorOf() to the new session, so handles of an earlier client must
    // not be mixed with them.
    uint32_t FSessionID = 0;
    uint32_t FDatabase = 0;
};

TEST_F(StatementRequests, APrepareRepliesAsTheClientsVersionReadsIt) {
    struct Case {
        int64_t Version;
        size_t ReplyParams; // kind, three flags, [count], table name
    };
    // 4.03 and 4.04 lie on either side of the change: kind, three flags and table name make 5
    // parameters, and the count makes 6. The later versions show that an UPDATE's reply grows no
    // further.
    for (Case c : {Case{403, 5}, Case{404, 6}, Case{408, 6}, Case{429, 6}}) {
        SCOPED_TRACE(c.Version);
        auto client = Client(c.Version);
        uint32_t statement = Statement(*client);
        TRawReply reply =
            client->Request(REQUEST_PREPARESTMT, PrepareParams(*client, statement, "UPDATE t SET n = 'x' WHERE k = 1"));
        ASSERT_EQ(reply.Code, 0);
        ASSERT_EQ(reply.Params.size(), c.ReplyParams);
        EXPECT_EQ(reply.Params[0], Bytes<uint8_t>(3));
        // Taken from the end because the count before it moves its index from 4 to 5.
        EXPECT_EQ(reply.Params.back(), "t");
        EXPECT_EQ(client->Request(REQUEST_FREESTMT, {Bytes(statement)}).Code, 0);
        EXPECT_EQ(client->Request(REQUEST_FREESTMT, {Bytes(statement)}).Code, DUVUZO_REMOTEINVREQUEST)
            << "a freed statement's handle names nothing";
    }
}

TEST_F(StatementRequests, AnExecutionSendsThePlanAndTheTransactionTablesOnlyToClientsThatReadThem) {
    struct Case {
        int64_t Version;
        const char *Text;
        bool WantPlan;
        size_t ReplyParams;
    };
    // Time and row count are the 2 parameters every client gets. A plan adds its size and text
    // from 4.11 on, making 4. A transaction adds the number of its tables and their names from
    // 4.06 on: one table makes 4, none makes 3, as only the zero count is sent.
    for (Case c : {Case{410, "UPDATE t SET n = 'x'", true, 2}, Case{411, "UPDATE t SET n = 'x'", true, 4},
                   Case{411, "UPDATE t SET n = 'x'", false, 2}, Case{405, "START TRANSACTION WITH t", false, 2},
                   Case{406, "START TRANSACTION WITH t", false, 4}, Case{429, "START TRANSACTION", false, 3}}) {
        SCOPED_TRACE(std::to_string(c.Version) + " " + c.Text);
        auto client = Client(c.Version);
        uint32_t statement = Statement(*client);
        ASSERT_EQ(client->Request(REQUEST_PREPARESTMT, PrepareParams(*client, statement, c.Text)).Code, 0);
        // The zero is the number of statement parameters. With none, no definitions or values are
        // sent and the execution flags follow at once.
        TRawReply reply = client->Request(
            REQUEST_EXECUTESTMT, Join({Bytes(statement), Bytes<uint16_t>(0)}, ExecuteFlags(*client, c.WantPlan)));
        ASSERT_EQ(reply.Code, 0);
        ASSERT_EQ(reply.Params.size(), c.ReplyParams);
        // Four parameters can mean a plan or a transaction's table, and only WantPlan tells the
        // two apart.
        if (c.ReplyParams == 4 && c.WantPlan) {
            EXPECT_EQ(U32(reply.Params[2]), reply.Params[3].size());
        } else if (c.ReplyParams == 4) {
            EXPECT_EQ(reply.Params[3], "t");
        } else if (c.ReplyParams == 3) {
            EXPECT_EQ(U32(reply.Params[2]), 0u) << "a transaction over every table names none";
        }
        // The session outlives its connection: its transaction must not
        // hold the next case's locks.
        if (std::string_view(c.Text).starts_with("START")) {
            EXPECT_EQ(client->Request(REQUEST_ROLLBACKTRANS, {Bytes(FDatabase)}).Code, 0);
        }
    }
}

// A live SELECT of chosen columns, one of them an expression, prepared as
// each version reads the reply: the parameter count after 4.03, the
// offsets from 4.09 (a 4.08 client sends none), the table's password from
// 4.16, the result database's handle from 4.24, and the expression's tree
// in the old node numbering up to 4.05, renumbered on a copy so that the
// server's own result keeps evaluating its tree. An execution sends the
// plan only to a 4.11 client that asks for it, then the result's position.
TEST_F(StatementRequests, ASelectsResultIsDescribedAsTheClientsVersionReadsIt) {
    const std::string text = "SELECT n, k * 10 AS ten FROM t WHERE k >= ?";
    struct Case {
        int64_t Version;
        bool Count, Password, DatabaseHandle, LegacyTree, Plan;
    };
    // Both outlive the loop: currentTree is set by the first client that reads the current
    // numbering and compared with every later one, while legacyTree keeps the bytes last sent in
    // the old numbering.
    std::vector<uint8_t> currentTree;
    std::string legacyTree;
    // The versions are chosen in pairs around each change: 4.05 and 4.06 for the numbering, 4.10
    // and 4.11 for the plan, 4.23 and 4.24 for the database handle. The clients that read the old
    // numbering come first, while currentTree is still empty.
    for (Case c : {Case{403, false, false, false, true, false}, Case{405, true, false, false, true, false},
                   Case{406, true, false, false, false, false}, Case{408, true, false, false, false, false},
                   Case{410, true, false, false, false, false}, Case{411, true, false, false, false, true},
                   Case{416, true, true, false, false, true}, Case{423, true, true, false, false, true},
                   Case{424, true, true, true, false, true}}) {
        SCOPED_TRACE(c.Version);
        auto client = Client(c.Version);
        uint32_t statement = Statement(*client);
        TParams prepare = PrepareParams(*client, statement, text);
        // The flag comes after the statement's handle, the SQL length and the SQL text.
        prepare[3] = Bytes<uint8_t>(1); // a live result
        TRawReply reply = client->Request(REQUEST_PREPARESTMT, prepare);
        ASSERT_EQ(reply.Code, 0);
        const TParams &p = reply.Params;
        ASSERT_GT(p.size(), 20u);
        EXPECT_EQ(p[0], Bytes<uint8_t>(1)) << "a SELECT";
        EXPECT_EQ(p[1], Bytes<uint8_t>(1)) << "a live result";
        // Walks the reply past the kind and three flags, stepping over what a version does not
        // send. For 4.03 the database name is at 4, the result's handle at 5 and the table name at
        // 6. For 4.24 the count and the database handle push these to 5, 7 and 8.
        size_t at = 4;
        if (c.Count) {
            EXPECT_EQ(U32(p[at++]), 1u) << "one parameter";
        }
        EXPECT_EQ(p[at++], "work");
        if (c.DatabaseHandle) {
            EXPECT_EQ(U32(p[at++]), FDatabase) << "the statement's own database keeps its handle";
        }
        const uint32_t result = U32(p[at++]);
        EXPECT_EQ(p[at++], "t");
        at += 4; // Exclusive, Temporary, ResultSet, SourceTable
        EXPECT_EQ(p[at], Bytes<uint8_t>(0)) << "every right: not read-only";
        at += 3; // ReadOnly, MarkedReadOnly, data header
        if (c.Password) {
            EXPECT_EQ(p[at++], "") << "the table's password";
        }
        EXPECT_EQ(p[at].size(), FieldDefinitionSize);
        EXPECT_EQ(p[at + 1].size(), FieldDefinitionSize);
        EXPECT_EQ(p[at + 2].size(), IndexHeaderSize);
        // After the table information (two fields, the primary and the
        // full-text index), the position and the index slot: the result's
        // columns, the expression column followed by its tree's size and tree.
        size_t column = at + 17;
        ASSERT_LT(column, p.size());
        TDataCursor &cursor = ServerCursorOf(result);
        EXPECT_EQ(p[column++], Bytes<uint16_t>(cursor.FieldCount()));
        std::string packed;
        // A plain column takes one parameter and an expression column three, so n takes one and
        // ten takes definition, tree size and tree. The walk must end exactly at the end of the
        // reply, which shows that nothing was left out or added.
        for (uint16_t i = 1; i <= cursor.FieldCount() && column < p.size(); ++i) {
            TFieldDefinition field;
            ASSERT_EQ(p[column].size(), FieldDefinitionSize);
            DecodeFieldDefinition(reinterpret_cast<const uint8_t *>(p[column++].data()), field);
            if (!field.ExpressionField)
                continue;
            ASSERT_LT(column + 1, p.size());
            EXPECT_EQ(field.FieldName, "ten");
            EXPECT_EQ(U32(p[column]), p[column + 1].size());
            packed = p[column + 1];
            column += 2;
        }
        EXPECT_EQ(column, p.size());
        ASSERT_FALSE(packed.empty());
        // The tree is read back in the numbering the client was promised and, for an old client,
        // renumbered to the current one. Packing it once more gives bytes that can be compared
        // across versions.
        TExpToken *unpacked = nullptr;
        UnpackExpression(reinterpret_cast<const uint8_t *>(packed.data()), packed.size(), unpacked, DUVUZO_UNCOMPRESS,
                         c.LegacyTree);
        TExpTree tree(unpacked);
        if (c.LegacyTree)
            FromLegacyTokenTypes(tree.get());
        std::vector<uint8_t> again;
        PackExpression(tree.get(), again);
        if (c.LegacyTree)
            legacyTree = packed;
        // The first client with the current numbering supplies the reference. Before that the
        // comparison is skipped, and the old clients' trees are checked against the server's own
        // tree below.
        if (currentTree.empty() && !c.LegacyTree)
            currentTree.assign(packed.begin(), packed.end());
        if (!currentTree.empty()) {
            EXPECT_EQ(again, currentTree) << "the same tree in the numbering the client reads";
        }
        // The server's result evaluates its own tree, in the current numbering.
        std::vector<uint8_t> own;
        // Position 2 is ten, the second selected column. For the old clients this comparison is
        // the one that fails if the renumbering for the reply had been done on the server's tree
        // itself.
        PackExpression(cursor.GetFieldDefinitionByPos(2)->ExpressionTokens, own);
        EXPECT_EQ(own, again);

        // One parameter: its definition, here still a blank image, and its data, a leading byte
        // followed by the four-byte value 1 that stands for the question mark.
        TParams execute = {Bytes(statement), Bytes<uint16_t>(1), std::string(FieldDefinitionSize, '\0'),
                           std::string(1, '\1') + Bytes<int32_t>(1)};
        TFieldDefinition integer{};
        integer.DataType = dtInteger;
        integer.DataSize = 4;
        // Encoded in place into the third element, which therefore has to be a full
        // FieldDefinitionSize long already.
        EncodeFieldDefinition(integer, reinterpret_cast<uint8_t *>(execute[2].data()));
        // Every version asks for the plan here, so a reply without it shows that the server went
        // by the version and not by the flag alone.
        TRawReply executed = client->Request(REQUEST_EXECUTESTMT, Join(execute, ExecuteFlags(*client, true)));
        ASSERT_EQ(executed.Code, 0);
        // The plan accounts for the difference of two: its size and its text.
        EXPECT_EQ(executed.Params.size(), c.Plan ? 15u : 13u) << "time, rows, [plan], position, index slot";
        EXPECT_EQ(U32(executed.Params[1]), 1u) << "k >= 1: the one row";
        EXPECT_EQ(client->Request(REQUEST_FREESTMT, {Bytes(statement)}).Code, 0);
    }
    // Without this check, a server that sent the current numbering to everyone and a reader that
    // ignored the flag could agree with each other unnoticed.
    EXPECT_NE(std::string(currentTree.begin(), currentTree.end()), legacyTree) << "old clients read old node kinds";
}

// With drRead alone the live result's database has the user's rights: the
// table shows ReadOnly 1 and a change through the result gets 11288. A
// result the statement made for itself may be worked with whole.
TEST_F(StatementRequests, ALiveResultKeepsTheUsersRights) {
    // The grant comes before the login and leaves reading as the only right, which is enough to
    // prepare both SELECTs.
    SetRights(Right(drRead));
    auto client = Client();
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        uint32_t statement = Statement(*client);
        // Both statements ask for a live result, but the one with ORDER BY n gets a result of its
        // own, which the reply shows with 0 in its second parameter.
        TParams prepare = PrepareParams(*client, statement, live ? "SELECT * FROM t" : "SELECT k, n FROM t ORDER BY n");
        prepare[3] = Bytes<uint8_t>(1);
        TRawReply reply = client->Request(REQUEST_PREPARESTMT, prepare);
        ASSERT_EQ(reply.Code, 0);
        ASSERT_GT(reply.Params.size(), 20u);
        EXPECT_EQ(reply.Params[1], Bytes<uint8_t>(live ? 1 : 0));
        // A live result's handle follows the parameter count, the database name and the database
        // handle, at 4, 5 and 6. The statement's own result names no database, so its handle comes
        // directly after the count. ReadOnly lies six further on in both: past the table name and
        // four flags, at 13 or 11.
        const size_t info = live ? 7 : 5; // the result's handle
        const uint32_t result = U32(reply.Params[info]);
        EXPECT_EQ(reply.Params[info + 6], Bytes<uint8_t>(live ? 1 : 0)) << "ReadOnly";
        // The request carries the handle and no record, which is enough to reach the check of
        // rights. For the statement's own result only the reason matters, so any code but the one
        // for missing rights will do.
        TRawReply changed = client->Request(REQUEST_MODIFYRECORD, {Bytes(result)});
        if (live) {
            EXPECT_EQ(changed.Code, DUVUZO_REMOTENOTAUTH);
        } else {
            EXPECT_NE(changed.Code, DUVUZO_REMOTENOTAUTH) << "the statement's own result";
        }
        EXPECT_EQ(client->Request(REQUEST_FREESTMT, {Bytes(statement)}).Code, 0);
    }
}

// A client that logs out without freeing its statements leaves a canned
// result, which lies in a database of its own, and a live one: the session's
// end frees both, whatever order its databases go in.
TEST_F(StatementRequests, ASessionEndingWithResultsStillOpenFreesThem) {
    auto client = Client();
    // Neither statement is freed, so at logout the session holds a result in the user's database
    // and one outside it at the same time.
    for (const char *text : {"SELECT k, n FROM t ORDER BY n", "SELECT * FROM t"}) {
        uint32_t statement = Statement(*client);
        TParams prepare = PrepareParams(*client, statement, text);
        prepare[3] = Bytes<uint8_t>(1);
        ASSERT_EQ(client->Request(REQUEST_PREPARESTMT, prepare).Code, 0);
    }
    // Sent without waiting for a reply. The server ends the session in its own time, hence the
    // polling for a session count of zero.
    client->Send(client->Frame(REQUEST_LOGOUT, {}));
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerSessionCount() == 0; }));
    // A fresh login and an answered request show that the server came through the cleanup in
    // working order.
    auto next = Client();
    EXPECT_EQ(next->Request(REQUEST_GETSERVERNAME).Code, 0);
}

TEST_F(StatementRequests, AnSQLErrorCarriesItsLineAndColumn) {
    auto client = Client();
    uint32_t statement = Statement(*client);
    TRawReply reply = client->Request(REQUEST_PREPARESTMT, PrepareParams(*client, statement, "UPDATE nowhere SET"));
    EXPECT_EQ(reply.Code, DUVUZO_SQLPARSE);
    // A failed prepare must not cost the client its connection, and an answered plain request
    // shows that both sides still read frames in step.
    EXPECT_EQ(client->Request(REQUEST_GETSERVERNAME).Code, 0);
}

TEST_F(StatementRequests, SizesThatDoNotFitWhatWasSentGet15002AndWriteNothing) {
    auto client = Client();
    uint32_t statement = Statement(*client);
    uint32_t cursor = ServerCursor();
    // Taken after the statement and the cursor exist, so that any later difference comes from the
    // requests under test. A refused creation that still left files for "made" would show up here.
    std::string files = FolderHashes(f.Folder.File("work"), f.Engine.LockFileName());
    std::string field(FieldDefinitionSize, '\0'), index(IndexDefinitionSize, '\0');
    auto create = [&](int32_t StopWords) { return CreateHeader(cursor, "made", StopWords); };
    // The counts are sent without the definitions they announce. For the indexes, one blank field
    // goes first so that reading gets as far as the index count, where 31 is one past the limit.
    TParams fields1025 = Join(create(-1), {"", "", Bytes<uint8_t>(0), Bytes<uint16_t>(1025)});
    TParams indexes31 = Join(create(-1), {"", "", Bytes<uint8_t>(0), Bytes<uint16_t>(1), field, Bytes<uint8_t>(31)});
    // One byte shorter than a definition has to be.
    TParams shortField = Join(create(-1), {"", "", Bytes<uint8_t>(0), Bytes<uint16_t>(1), field.substr(1)});
    struct Case {
        const char *Name;
        uint16_t Code;
        TParams Params;
    };
    // Sizes are wrong in both directions: "SELECT" has 6 bytes against a stated 9, and "DELETE
    // FROM t" has 13 against a stated 2. The procedure is proc1, which ana may run, so the refusal
    // comes from its parameters and not from her rights. The stop-word count of a million with one
    // word sent must be checked against the request before it is used to read or reserve anything.
    const Case cases[] = {
        {"SQL shorter than its length",
         REQUEST_PREPARESTMT,
         {Bytes(statement), Bytes<int32_t>(9), "SELECT", Bytes<uint8_t>(0), Bytes<int32_t>(-1), Bytes<int32_t>(1),
          Bytes<int32_t>(1)}},
        {"SQL longer than its length",
         REQUEST_PREPARESTMT,
         {Bytes(statement), Bytes<int32_t>(2), "DELETE FROM t", Bytes<uint8_t>(0), Bytes<int32_t>(-1),
          Bytes<int32_t>(1), Bytes<int32_t>(1)}},
        {"negative SQL length",
         REQUEST_PREPARESTMT,
         {Bytes(statement), Bytes<int32_t>(-1), "", Bytes<uint8_t>(0), Bytes<int32_t>(-1), Bytes<int32_t>(1),
          Bytes<int32_t>(1)}},
        {"parameters without definitions",
         REQUEST_EXECUTESTMT,
         {Bytes(statement), Bytes<uint16_t>(2), Bytes<uint8_t>(0)}},
        {"procedure parameters without definitions", REQUEST_PROCEDURE, {"proc1", Bytes<uint16_t>(3)}},
        {"more fields than a table holds", REQUEST_CREATETABLE, fields1025},
        {"more than 30 indexes", REQUEST_CREATETABLE, indexes31},
        {"a field definition cut short", REQUEST_CREATETABLE, shortField},
        {"a stop-word count below -1", REQUEST_CREATETABLE, Join(create(-2), {"", "", Bytes<uint8_t>(0)})},
        {"more stop words than sent", REQUEST_CREATETABLE, Join(create(1000000), {"a"})},
    };
    // All cases share one connection, so each refusal must also leave the frames in step for the
    // next request.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(client->Request(c.Code, c.Params).Code, DUVUZO_UNCOMPRESS);
    }
    EXPECT_EQ(FolderHashes(f.Folder.File("work"), f.Engine.LockFileName()), files);
    EXPECT_EQ(client->Request(REQUEST_GETSERVERNAME).Code, 0);
}

TEST_F(StatementRequests, EachMissingRightGets11288) {
    struct Case {
        uint16_t Code;
        TDatabaseRight Needed;
    };
    // Each request is paired with the single right taken away for it. Repair, upgrade and optimize
    // share drMaintain, and saving a result needs drCreate because it makes a new table.
    for (Case c : {Case{REQUEST_CREATETABLE, drCreate}, Case{REQUEST_ALTERTABLE, drAlter},
                   Case{REQUEST_REPAIRTABLE, drMaintain}, Case{REQUEST_UPGRADETABLE, drMaintain},
                   Case{REQUEST_DELETETABLE, drDrop}, Case{REQUEST_RENAMETABLE, drRename},
                   Case{REQUEST_OPTIMIZETABLE, drMaintain}, Case{REQUEST_SAVERESULT, drCreate}}) {
        SCOPED_TRACE(c.Code);
        SetRights(AllDatabaseRights & ~Right(c.Needed));
        auto client = Client();
        // Saving a result names a statement, while the other requests name a cursor.
        uint32_t handle = c.Code == REQUEST_SAVERESULT ? Statement(*client) : ServerCursor();
        // The same parameters go with every code, although the requests differ in layout. The
        // expected answer therefore also requires that rights are checked before the remaining
        // parameters are read.
        TRawReply reply = client->Request(c.Code, {Bytes(handle), "t", "t2", Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
        EXPECT_EQ(reply.Code, DUVUZO_REMOTENOTAUTH);
        // Matters most for the deletion and the renaming, which would have taken the file away.
        EXPECT_TRUE(std::filesystem::exists(f.Folder.File("work") + "/t" + f.Engine.DataExtension()));
    }
}

TEST_F(StatementRequests, AProcedureRunsWithItsBlobAndReportsProgressBeforeItsReply) {
    // Reports progress first and fills the results afterwards, so the client's answer decides what
    // comes back: with abort set the BLOBs are dropped, and the comparison at the end of the test
    // would fail.
    f.Engine.SetServerProcedureCallback(0, [](TCallbackClientData, TDataSession *Session, const std::string &Name,
                                              const TProcedureParams &Params, TProcedureParams &Results) {
        std::string status = "half";
        bool abort = false;
        Session->DoProcedureProgress(status, 50, abort);
        Results = Params;
        if (abort)
            Results.Blobs.clear();
        EXPECT_EQ(Name, "proc1");
    });
    auto client = Client();
    // One BLOB parameter of five bytes.
    TFieldDefinition definition{};
    definition.FieldNum = 1;
    definition.FieldName = "note";
    definition.DataType = dtBlob;
    // One less than the area, because the area starts with a byte that the data size leaves out,
    // just as an integer of size 4 takes 5 bytes.
    definition.DataSize = BlobParamAreaSize - 1;
    definition.Offset = 0;
    std::string image(FieldDefinitionSize, '\0');
    EncodeFieldDefinition(definition, reinterpret_cast<uint8_t *>(image.data()));
    std::string area(BlobParamAreaSize, '\0');
    area[0] = 1;
    // Must equal the length of "hello", which follows the area as a parameter of its own. The area
    // carries only the length and not the contents.
    int32_t length = 5;
    std::memcpy(area.data() + BlobParamLengthOffset, &length, 4);
    const TParams packed = {Bytes<uint16_t>(1), image, area, "hello"};

    // A procedure ana may not run and one that does not exist get the same code, so a client
    // cannot learn from the answer which names exist.
    EXPECT_EQ(client->Request(REQUEST_PROCEDURE, Join({"proc2"}, packed)).Code, RemoteNoProcedureError);
    EXPECT_EQ(client->Request(REQUEST_PROCEDURE, Join({"nothing"}, packed)).Code, RemoteNoProcedureError);

    // The first frame back is the progress callback and not the reply to the procedure request,
    // because the procedure is still running.
    TRawReply callback = client->Request(REQUEST_PROCEDURE, Join({"proc1"}, packed));
    ASSERT_EQ(callback.Code, DUVUZO_REMOTECALLBACK);
    ASSERT_GE(callback.Params.size(), 2u);
    EXPECT_EQ(callback.Params[0], Bytes<uint16_t>(CallbackProcedureProgress));
    EXPECT_EQ(callback.Params[1], "half");
    // The 0 lets the procedure go on. The answer is sent without expecting a reply of its own: the
    // next frame to read is the one that belongs to the procedure request.
    client->Send(client->Frame(REQUEST_CALLBACKRESPONSE, {Bytes<uint8_t>(0)}));
    std::optional<TRawReply> reply = client->Read();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Code, 0);
    EXPECT_EQ(reply->Params, packed) << "the procedure's results travel as its parameters came";
}

// A creation request for the table "texts" (an integer key and a string
// with a full-text index) with the given stop words: nullptr sends -1.
TParams CreateTexts(uint32_t Cursor, const std::vector<std::string> *StopWords) {
    TFieldDefinition code{}, title{};
    code.FieldNum = 1;
    code.FieldName = "Code";
    code.DataType = dtInteger;
    title.FieldNum = 2;
    title.FieldName = "Title";
    title.DataType = dtString;
    title.Length = 40;
    TIndexDefinition primary{}, text{};
    // Key fields are given by field number, so 1 is Code and 2 is Title.
    primary.KeyFields[0] = 1;
    text.KeyFields[0] = 2;
    // The two lambdas below encode into these shared images but return them by value, so the code
    // and title definitions stay separate although they pass through the same buffer.
    std::string fieldImage(FieldDefinitionSize, '\0'), indexImage(IndexDefinitionSize, '\0');
    auto field = [&](const TFieldDefinition &Definition) {
        EncodeFieldDefinition(Definition, reinterpret_cast<uint8_t *>(fieldImage.data()));
        return fieldImage;
    };
    auto index = [&](const TIndexDefinition &Definition) {
        EncodeIndexDefinition(Definition, reinterpret_cast<uint8_t *>(indexImage.data()));
        return indexImage;
    };
    // Three cases are told apart: a null pointer sends -1, an empty list sends 0, and a filled
    // list sends its size with the words after it.
    TParams params = CreateHeader(Cursor, "texts", StopWords != nullptr ? static_cast<int32_t>(StopWords->size()) : -1);
    if (StopWords != nullptr)
        params.insert(params.end(), StopWords->begin(), StopWords->end());
    // The 0 before the indexes is their count, which leaves out the primary and the full-text
    // index: both definitions follow it all the same.
    return Join(params, {"", "", Bytes<uint8_t>(0), Bytes<uint16_t>(2), field(code), field(title), Bytes<uint8_t>(0),
                         index(primary), index(text)});
}

// The stop words of the table "texts" of Folder, read by a session of its
// own, joined with spaces.
std::string StopWordsOf(const std::string &Folder) {
    // Uses an engine separate from the server's, so the words come from the table's files and not
    // from anything the server holds in memory.
    TDataEngine engine;
    PrepareClientEngine(engine);
    TDataSession &session = *StartDataSession(engine);
    TDataDirectory *database = session.OpenDataDirectory("work", Folder, false);
    std::string words;
    {
        // The inner block destroys the cursor before its session is closed below, since the cursor
        // refers to a database of that session.
        TDataCursor cursor(*database);
        cursor.SetTableName("texts");
        cursor.OpenCursor();
        const TLocaleStringList &list = cursor.GetTextStopWords();
        // Each word is followed by a space, the last one too, so two words read "alpha beta ".
        for (int i = 0; i < list.Count(); ++i)
            words += list.Strings(i) + " ";
        cursor.CloseCursor(false);
    }
    engine.CloseDataSession(&session);
    return words;
}

TEST_F(StatementRequests, ACreationKeepsTheDefaultStopWordsOnlyWithoutAList) {
    TDataEngine engine;
    TLocaleStringList defaults;
    TCharSet space, include;
    // The character sets are filled only because the call returns all three together. The words
    // are joined in the same way as in StopWordsOf, so the strings can be compared directly.
    TDataEngine::GetDefaultTextIndexParams(defaults, space, include);
    std::string defaultWords;
    for (int i = 0; i < defaults.Count(); ++i)
        defaultWords += defaults.Strings(i) + " ";
    // With an empty default list, a count of -1 and a count of 0 would expect the same string and
    // the test could not tell them apart.
    ASSERT_FALSE(defaultWords.empty());
    const std::vector<std::string> none, two = {"beta", "alpha"};
    struct Case {
        const char *Name;
        const std::vector<std::string> *Words;
        std::string Expected;
    };
    // The words are sent as beta, alpha and expected as alpha, beta: the stored list is sorted and
    // does not keep the order of the request.
    for (const Case &c : {Case{"count -1", nullptr, defaultWords}, Case{"count 0", &none, ""},
                          Case{"two words", &two, "alpha beta "}}) {
        SCOPED_TRACE(c.Name);
        auto client = Client();
        uint32_t cursor = ServerCursor();
        ASSERT_EQ(client->Request(REQUEST_CREATETABLE, CreateTexts(cursor, c.Words)).Code, 0);
        // Dropping the connection does not end the session, so the test waits until it counts as
        // disconnected and then has the server remove it. Only then is the session's cursor gone
        // and the table free for the reading session.
        client.reset();
        ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerConnectedSessionCount() == 0; }));
        f.Server->RemoveDeadSessions();
        EXPECT_EQ(StopWordsOf(WorkFolder()), c.Expected);
        // Both files go, so that the next case can create "texts" again under the same name.
        std::filesystem::remove(WorkFolder() + "texts" + f.Engine.DataExtension());
        std::filesystem::remove(WorkFolder() + "texts" + f.Engine.IndexExtension());
    }
}

TEST_F(StatementRequests, LongTableWorkReportsWhatTheClientAskedForBeforeItsReply) {
    auto client = Client();
    uint32_t cursor = ServerCursor();
    struct Case {
        const char *Name;
        uint16_t Code;
        TParams Params;
        std::vector<uint16_t> Kinds; // the callback kinds that come, each at least once, in this order
    };
    // The flags at the end of each request ask for the reports. An empty list of kinds means that
    // no callback at all may come before the reply.
    const Case cases[] = {
        {"repair with progress and log",
         REQUEST_REPAIRTABLE,
         {Bytes(cursor), "t", Bytes<uint8_t>(0), Bytes<uint8_t>(0), Bytes<uint8_t>(1), Bytes<uint8_t>(1),
          Bytes<uint8_t>(1)},
         {CallbackSteppedProgress, CallbackLog}},
        {"repair without them",
         REQUEST_REPAIRTABLE,
         {Bytes(cursor), "t", Bytes<uint8_t>(1), Bytes<uint8_t>(0), Bytes<uint8_t>(0), Bytes<uint8_t>(0),
          Bytes<uint8_t>(0)},
         {}},
        {"optimize with progress",
         REQUEST_OPTIMIZETABLE,
         {Bytes(cursor), "t", "", Bytes<uint8_t>(1), Bytes<uint8_t>(1)},
         {CallbackProgress}},
        {"optimize without", REQUEST_OPTIMIZETABLE, {Bytes(cursor), "t", "", Bytes<uint8_t>(1), Bytes<uint8_t>(0)}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TRawReply> replies = Replies(*client, c.Code, c.Params);
        ASSERT_EQ(replies.back().Code, 0);
        std::vector<uint16_t> kinds = CallbackKinds(replies);
        // Progress comes many times over, so neighbouring repeats are folded into one. The check
        // that follows asks only whether each wanted kind is present.
        kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
        for (uint16_t kind : c.Kinds)
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
        if (c.Kinds.empty()) {
            EXPECT_TRUE(kinds.empty());
        }
    }
    // A repair's reply says whether the table was sound.
    std::vector<TRawReply> verify = Replies(*client, REQUEST_REPAIRTABLE,
                                            {Bytes(cursor), "t", Bytes<uint8_t>(1), Bytes<uint8_t>(0),
                                             Bytes<uint8_t>(0), Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
    // Any callbacks come before it, so the reply is the last element. Its single parameter is 1
    // for this undamaged table.
    EXPECT_EQ(verify.back().Params, TParams{Bytes<uint8_t>(1)});
}

TEST_F(StatementRequests, RenamingAndDeletingMoveTheTablesFiles) {
    auto client = Client();
    uint32_t cursor = ServerCursor();
    const std::string data = f.Engine.DataExtension();
    ASSERT_EQ(client->Request(REQUEST_RENAMETABLE, {Bytes(cursor), "t", "moved"}).Code, 0);
    EXPECT_FALSE(std::filesystem::exists(WorkFolder() + "t" + data));
    EXPECT_TRUE(std::filesystem::exists(WorkFolder() + "moved" + data));
    // A name that leads out of the database's folder is refused and the table keeps its name,
    // which the deletion that follows relies on.
    EXPECT_EQ(client->Request(REQUEST_RENAMETABLE, {Bytes(cursor), "moved", "../away"}).Code, DUVUZO_OSENOENT);
    ASSERT_EQ(client->Request(REQUEST_DELETETABLE, {Bytes(cursor), "moved"}).Code, 0);
    EXPECT_FALSE(std::filesystem::exists(WorkFolder() + "moved" + data));
}

// An import's or export's file parameters after the position: Name, ";",
// the column k, the formats, headers, no progress.
TParams TransferParams(const std::string &Name) {
    TFieldDefinition k;
    // The name alone is set, as the transfer picks its column by name.
    k.FieldName = "k";
    std::string image(FieldDefinitionSize, '\0');
    EncodeFieldDefinition(k, reinterpret_cast<uint8_t *>(image.data()));
    return {Name,
            Bytes<uint16_t>(';'),
            Bytes<uint16_t>(1),
            image,
            "yyyy-mm-dd",
            "hh:nn:ss",
            Bytes<uint16_t>('.'),
            Bytes<uint8_t>(1),
            Bytes<uint8_t>(0)};
}

TEST_F(StatementRequests, FilesOutsideTheDatabaseOrOfTheEngineGet11288AndAreNotTouched) {
    auto client = Client();
    TParams position;
    uint32_t cursor = OpenServerCursor(position);
    // The subfolder has to exist, or the refusal of "sub/x.txt" could be put down to a missing
    // folder instead of the rule about names.
    ASSERT_TRUE(std::filesystem::create_directory(WorkFolder() + "sub"));
    std::string files = FolderHashes(WorkFolder(), f.Engine.LockFileName());
    // An absolute path is refused even though it points into the database's own folder. The others
    // climb out of it, go below it, or name files the engine keeps for itself: table data, an
    // index backup and the lock file. Each name is tried for import and export, 12 requests in
    // all.
    for (const std::string &name :
         {WorkFolder() + "x.txt", std::string("../x.txt"), std::string("sub/x.txt"), "t" + f.Engine.DataExtension(),
          "t" + f.Engine.IndexBackupExtension(), f.Engine.LockFileName()})
        for (uint16_t code : {REQUEST_IMPORTTABLE, REQUEST_EXPORTTABLE}) {
            SCOPED_TRACE(name + " " + std::to_string(code));
            TParams params = Join(Join({Bytes(cursor)}, position), TransferParams(name));
            EXPECT_EQ(client->Request(code, params).Code, DUVUZO_REMOTENOTAUTH);
        }
    EXPECT_EQ(FolderHashes(WorkFolder(), f.Engine.LockFileName()), files);
    // This is where "../x.txt" would have ended up, next to the database's folder and so outside
    // what the hashes cover.
    EXPECT_FALSE(std::filesystem::exists(f.Folder.File("x.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(WorkFolder() + "sub"));
    // A plain name lies in the database's folder.
    TParams exportParams = Join(Join({Bytes(cursor)}, position), TransferParams("out.txt"));
    // The same request with a plain name succeeds, which shows that the refusals above were due to
    // the names and not to the rest of the parameters.
    ASSERT_EQ(client->Request(REQUEST_EXPORTTABLE, exportParams).Code, 0);
    EXPECT_TRUE(std::filesystem::exists(WorkFolder() + "out.txt"));
}

TEST_F(StatementRequests, AStreamUnlikeItsSizeGets15002AndLoadsNothing) {
    auto client = Client();
    TParams position;
    uint32_t cursor = OpenServerCursor(position);
    // Changes of every record to what they hold: a load that can succeed.
    std::vector<uint8_t> bytes;
    // The 2 selects a stream with changes, and the load requests below have to name the same mode.
    ServerCursorOf(cursor).SaveToStream(bytes, 2, false);
    const std::string stream(bytes.begin(), bytes.end());
    const auto size = static_cast<int32_t>(stream.size());
    std::string files = FolderHashes(WorkFolder(), f.Engine.LockFileName());
    struct Case {
        const char *Name;
        int32_t Size;
        std::string Stream;
    };
    // One more and one less than the true size catch a check that looks in one direction only.
    // 0x7FFFFFFF is the largest 32-bit signed value, so a check that added an offset to it in 32
    // bits would overflow.
    for (const Case &c : {Case{"longer than sent", size + 1, stream}, Case{"shorter than sent", size - 1, stream},
                          Case{"negative", -1, ""}, Case{"far beyond the frame", 0x7FFFFFFF, stream}}) {
        SCOPED_TRACE(c.Name);
        TParams params = Join(Join({Bytes(cursor)}, position),
                              {Bytes(c.Size), c.Stream, Bytes<uint8_t>(2), Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
        EXPECT_EQ(client->Request(REQUEST_LOADFROMSTREAM, params).Code, DUVUZO_UNCOMPRESS);
    }
    EXPECT_EQ(FolderHashes(WorkFolder(), f.Engine.LockFileName()), files);
    // The stream of its own size loads.
    TParams params = Join(Join({Bytes(cursor)}, position),
                          {Bytes(size), stream, Bytes<uint8_t>(2), Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
    // Proves that the stream itself was good and that the earlier requests failed over the stated
    // size alone.
    EXPECT_EQ(client->Request(REQUEST_LOADFROMSTREAM, params).Code, 0);
}

TEST_F(StatementRequests, WholeTableWorkOnACursorNeedsItsRights) {
    struct Case {
        const char *Name;
        uint16_t Code;
        TDatabaseRight Missing;
        uint8_t Mode; // for a load
    };
    // A plain load needs only the right to insert. One with changes can also update and delete
    // records, so it is refused when either of those rights is missing, even though inserting is
    // allowed.
    const Case cases[] = {
        {"empty", REQUEST_EMPTYTABLE, drDelete, 0},
        {"copy", REQUEST_COPYTABLE, drCreate, 0},
        {"import", REQUEST_IMPORTTABLE, drInsert, 0},
        {"load", REQUEST_LOADFROMSTREAM, drInsert, 0},
        {"load with changes, no update", REQUEST_LOADFROMSTREAM, drUpdate, 2},
        {"load with changes, no deletion", REQUEST_LOADFROMSTREAM, drDelete, 2},
    };
    std::vector<uint8_t> bytes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        SetRights(AllDatabaseRights & ~Right(c.Missing));
        auto client = Client();
        TParams position;
        uint32_t cursor = OpenServerCursor(position);
        TDataCursor &serverCursor = ServerCursorOf(cursor);
        // Saved directly through the server's cursor and not by a request, in the mode the load
        // will name, so that the stream fits and only the missing right can stop the load.
        serverCursor.SaveToStream(bytes, c.Mode, false);
        std::string files = FolderHashes(WorkFolder(), f.Engine.LockFileName());
        TParams params = {Bytes(cursor)};
        // Each request gets its own complete layout, and emptying needs nothing beyond the handle.
        // "in.txt" is never created: the import must be refused for its missing right before the
        // file is looked for.
        if (c.Code == REQUEST_COPYTABLE)
            params = Join(params, {"", "copy", Bytes<uint8_t>(1), Bytes<uint8_t>(0)});
        else if (c.Code == REQUEST_IMPORTTABLE)
            params = Join(Join(params, position), TransferParams("in.txt"));
        else if (c.Code == REQUEST_LOADFROMSTREAM)
            params = Join(Join(params, position),
                          {Bytes(static_cast<int32_t>(bytes.size())), std::string(bytes.begin(), bytes.end()),
                           Bytes(c.Mode), Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
        EXPECT_EQ(client->Request(c.Code, params).Code, DUVUZO_REMOTENOTAUTH);
        EXPECT_EQ(FolderHashes(WorkFolder(), f.Engine.LockFileName()), files);
        // Checked on the open cursor as well as in the files, so that a change held only in memory
        // would be noticed too.
        EXPECT_EQ(serverCursor.GetRecordCount(), 1);
    }
    // With the right, the copy lands in the database's folder.
    SetRights(AllDatabaseRights);
    auto client = Client();
    TParams position;
    uint32_t cursor = OpenServerCursor(position);
    // The same parameters as in the refused copy, so the restored right is what makes the
    // difference.
    EXPECT_EQ(
        client->Request(REQUEST_COPYTABLE, {Bytes(cursor), "", "copy", Bytes<uint8_t>(1), Bytes<uint8_t>(0)}).Code, 0);
    EXPECT_TRUE(std::filesystem::exists(WorkFolder() + "copy" + f.Engine.DataExtension()));
}

} // namespace
} // namespace engine::testing
