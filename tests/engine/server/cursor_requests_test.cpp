// Cursor requests spoken by the raw client: the table's description once
// per table, read-only for a user who may not write, a right per change
// request (the record blocks included), and sizes from the client that do
// not fit the cursor refused with nothing written.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/packed_tree.h"
#include "engine/expressions/type_verifier.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/values/data_types.h"
#include "server_fixture.h"
#include "three_way_fixture.h"

namespace engine::testing {
namespace {

// Parameters of the cursor information in an open's reply (before IndexPos).
constexpr size_t InfoParams = 10;

// A test calls Client first, which logs in and stores the database handle, and then OpenCursor,
// which sends that handle. The rows seeded in SetUp have k = 1, 2 and 3, and the counts expected
// below rest on them.
class CursorRequests : public ::testing::Test {
protected:
    // The database is entered in the configuration before its rights are set, since the rights
    // name it. A failed entry ends SetUp there, before any table is made.
    void SetUp() override {
        bool directoryError = false;
        ASSERT_TRUE(f.Server->Configuration().AddDatabase("work", "", f.Folder.File("work"), directoryError));
        SetRights(AllDatabaseRights);
        SeedFolder(f.Folder.File("work") + "/",
                   {"CREATE TABLE t (k INTEGER, n VARCHAR(20), PRIMARY KEY (k))", "INSERT INTO t VALUES (1, 'one')",
                    "INSERT INTO t VALUES (2, 'two')", "INSERT INTO t VALUES (3, 'three')"});
    }

    // Rights are changed before Client is called, so that login, opening the database and the
    // requests after them all run under the new set.
    void SetRights(uint32_t Rights) { SetDatabaseRights(*f.Server, "work", "ana", Rights); }

    // The version is given in hundredths, so 429 stands for 4.29 and 406 for 4.06. Tests pass an
    // older one to get the request and reply layout of that client.
    std::unique_ptr<TRawClient> Client(int64_t VersionHundredths = 429) {
        auto client = std::make_unique<TRawClient>(f.Port());
        client->Version = EngineVersion(VersionHundredths);
        client->Process = "RAWPC4242";
        client->Connect();
        EXPECT_EQ(client->Login("ana", "pw"), 0);
        // Each call replaces the handle, so OpenCursor has to be given the client made last.
        Database = OpenDatabase(*client, "work");
        return client;
    }

    // A new cursor opened on t; its open reply in Reply.
    uint32_t OpenCursor(TRawClient &Client, TRawReply &Reply) {
        TRawReply made = Client.Request(REQUEST_CREATECURSOR, {Bytes(Database)});
        EXPECT_EQ(made.Code, 0);
        // EXPECT_EQ does not stop the test, so a reply without parameters gives cursor 0 here
        // instead of a read past the end of the vector.
        uint32_t cursor = made.Params.empty() ? 0 : U32(made.Params[0]);
        Reply = Client.Request(REQUEST_OPENCURSOR, {Bytes(cursor), "t", Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
        EXPECT_EQ(Reply.Code, 0);
        return cursor;
    }

    uint32_t Database = 0;
    // The clients are locals of the tests, so they are destroyed before this member and the server
    // outlives its connections.
    TServerFixture f;
};

// One right to change the table, insert or delete alone, is enough to clear the read-only flag.
// Both cursors of a case are opened on one connection and the first stays open, which is what
// makes the second reply the short one.
TEST_F(CursorRequests, TheTableIsDescribedOnceAndReadOnlyToAUserWhoMayNotWrite) {
    struct Case {
        uint32_t Rights;
        uint8_t ReadOnly;
    } cases[] = {
        {Right(drRead), 1},
        {Right(drRead) | Right(drInsert), 0},
        {Right(drRead) | Right(drDelete), 0},
        {AllDatabaseRights, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Rights);
        SetRights(c.Rights);
        auto client = Client();
        TRawReply first, second;
        OpenCursor(*client, first);
        OpenCursor(*client, second);
        // At least 15 parameters must be there before the first three are indexed. ASSERT is used
        // because going on with a shorter reply would read outside the vector.
        ASSERT_GT(first.Params.size(), InfoParams + 4);
        EXPECT_EQ(first.Params[0], Bytes<uint8_t>(c.ReadOnly));
        EXPECT_EQ(first.Params[1], Bytes<uint8_t>(0));
        TDataHeader header;
        // The decoder gets a bare pointer without a length, so the size is checked first and a
        // mismatch ends the test.
        ASSERT_EQ(first.Params[2].size(), DataHeaderSize);
        DecodeDataHeader(reinterpret_cast<const uint8_t *>(first.Params[2].data()), header);
        EXPECT_EQ(header.FieldCount, 2);
        EXPECT_EQ(header.RecordCount, 3);
        // The second cursor on the table: the information and IndexPos only.
        EXPECT_EQ(second.Params.size(), InfoParams + 1);
    }
}

TEST_F(CursorRequests, ClientsBefore416GetNoTablePassword) {
    // 415 and 416 sit on the two sides of the change, while 405 and 429 show that it holds further
    // away from it.
    for (int64_t version : {405, 415, 416, 429}) {
        SCOPED_TRACE(version);
        auto client = Client(version);
        TRawReply reply;
        OpenCursor(*client, reply);
        // Flags, header, [password], two fields, index header, one index,
        // the full-text definition, BLOB header; information; IndexPos.
        const size_t withoutPassword = 2 + 1 + 2 + 1 + 1 + 1 + 1 + InfoParams + 1;
        // The sum is 20, so clients 4.05 and 4.15 must get 20 parameters and 4.16 and 4.29 get 21.
        // An open for the first time on a new connection is needed, as a later one would leave the
        // description out.
        EXPECT_EQ(reply.Params.size(), withoutPassword + (version >= 416 ? 1 : 0));
    }
}

// Each case takes away one right and keeps the others, so a refusal can come from that right
// alone. Reading stays granted in all cases, which lets the cursor open before the change is
// tried.
TEST_F(CursorRequests, EachChangeRequestNeedsItsRightTheRecordBlocksToo) {
    struct Case {
        uint16_t Code;
        TDatabaseRight Needed;
    } cases[] = {
        {REQUEST_APPENDRECORD, drInsert},      {REQUEST_MODIFYRECORD, drUpdate},
        {REQUEST_DELETERECORD, drDelete},      {REQUEST_ADDRECORDBLOCK, drInsert},
        {REQUEST_UPDATERECORDBLOCK, drUpdate}, {REQUEST_DELETERECORDBLOCK, drDelete},
        {REQUEST_ADDPRIMARYINDEX, drCreate},   {REQUEST_ADDSECONDARYINDEX, drCreate},
        {REQUEST_DELETEINDEX, drDrop},         {REQUEST_DELETEALLINDEXES, drDrop},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Code);
        SetRights(AllDatabaseRights & ~Right(c.Needed));
        auto client = Client();
        TRawReply open;
        uint32_t cursor = OpenCursor(*client, open);
        // The request carries the cursor handle and nothing else. The expected code therefore also
        // depends on the right being judged before the remaining parameters are decoded, since a
        // decoder would find them absent.
        TRawReply reply = client->Request(c.Code, {Bytes(cursor)});
        EXPECT_EQ(reply.Code, DUVUZO_REMOTENOTAUTH);
        // A refusal still carries parameters along with its code; an empty reply would not do.
        EXPECT_NE(reply.Params.size(), 0u);
    }
}

TEST_F(CursorRequests, SizesThatDoNotFitTheCursorGet15002AndWriteNothing) {
    auto client = Client();
    TRawReply open;
    uint32_t cursor = OpenCursor(*client, open);
    TDataHeader header;
    DecodeDataHeader(reinterpret_cast<const uint8_t *>(open.Params[2].data()), header);
    const size_t recordSize = header.RecordLength;
    // The reply ends with ten information parameters and IndexPos, so the fourth from the end is
    // information entry 7, the bookmark. With 21 parameters the information starts at 10 and this
    // is number 17. Counting from the end works whether or not the table was described.
    const std::string bookmark = open.Params[open.Params.size() - 4];
    const std::string record(recordSize, '\0');
    const std::string position[] = {bookmark, Bytes<uint8_t>(0), Bytes<uint8_t>(0)};
    // Puts the cursor handle and the three position parameters before those of the request, so a
    // case spells out just what follows them.
    auto withPosition = [&](std::initializer_list<std::string> Rest) {
        TParams params = {Bytes(cursor), position[0], position[1], position[2]};
        params.insert(params.end(), Rest);
        return params;
    };
    // The sizes are set against the real ones of this cursor. A value for k takes five bytes, so
    // four is one short and six is one over, while n gets 22 in both cases. For the block count,
    // 0x40000000 times four is already 2^32, so the byte total of such records does not fit in 32
    // bits. The filter tree claims 40 bytes and brings 39.
    struct Case {
        const char *What;
        uint16_t Code;
        TParams Params;
    } cases[] = {
        {"a record one byte short", REQUEST_APPENDRECORD,
         withPosition({std::string(recordSize - 1, '\0'), Bytes<uint8_t>(0), Bytes<int32_t>(0)})},
        {"a record one byte long", REQUEST_MODIFYRECORD,
         withPosition({std::string(recordSize + 1, '\0'), Bytes<uint8_t>(0), Bytes<uint8_t>(0), Bytes<int32_t>(0)})},
        {"a position with a long bookmark",
         REQUEST_DELETERECORD,
         {Bytes(cursor), bookmark + "x", Bytes<uint8_t>(0), Bytes<uint8_t>(0), record, Bytes<uint8_t>(0)}},
        {"a bookmark of another size",
         REQUEST_SETTOBOOKMARK,
         {Bytes(cursor), bookmark.substr(1), Bytes<uint8_t>(0), Bytes<uint8_t>(0)}},
        {"a key of another size", REQUEST_FIND,
         withPosition({bookmark + "xx", Bytes<int32_t>(1), Bytes<uint8_t>(0), Bytes<uint16_t>(0), Bytes<uint8_t>(1)})},
        {"reading on past the frame limit", REQUEST_GETNEXTRECORD, withPosition({Bytes<int32_t>(0x7fffffff)})},
        {"a negative count", REQUEST_GETNEXTRECORD, withPosition({Bytes<int32_t>(-1)})},
        {"a block past the frame limit", REQUEST_READNEXTRECORDBLOCK, {Bytes(cursor), Bytes<int32_t>(0x7fffffff)}},
        {"a block whose records would pass 2^32 bytes",
         REQUEST_READFIRSTRECORDBLOCK,
         {Bytes(cursor), Bytes<int32_t>(0x40000000)}},
        {"refresh: fewer records than counted",
         REQUEST_REFRESHRECORDBLOCK,
         {Bytes(cursor), Bytes<int32_t>(2), record, bookmark + bookmark}},
        {"delete: more bookmarks than counted",
         REQUEST_DELETERECORDBLOCK,
         {Bytes(cursor), Bytes<int32_t>(1), record, bookmark + bookmark}},
        {"add: a field value one byte short",
         REQUEST_ADDRECORDBLOCK,
         {Bytes(cursor), record, bookmark, std::string(4, '\1'), std::string(22, '\1')}},
        {"update: a field value one byte long",
         REQUEST_UPDATERECORDBLOCK,
         {Bytes(cursor), record, bookmark, std::string(6, '\1'), std::string(22, '\1')}},
        {"BLOB bytes past the frame limit",
         REQUEST_GETBLOB,
         {Bytes(cursor), Bytes<uint16_t>(1), record, Bytes<int32_t>(0), Bytes<int32_t>(0x7fffffff), Bytes<uint8_t>(0)}},
        {"a filter tree unlike its size",
         REQUEST_ADDEXPRFILTER,
         {Bytes(cursor), Bytes<int32_t>(40), std::string(39, '\0'), Bytes<uint8_t>(1), Bytes<uint8_t>(0),
          Bytes<uint8_t>(0)}},
        {"a filter tree of a negative size",
         REQUEST_ADDEXPRFILTER,
         {Bytes(cursor), Bytes<int32_t>(-4), std::string(), Bytes<uint8_t>(1), Bytes<uint8_t>(0), Bytes<uint8_t>(0)}},
    };
    // All cases go over one connection and one cursor, so a refusal that upset either of them
    // would show in the cases after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TRawReply reply = client->Request(c.Code, c.Params);
        EXPECT_EQ(reply.Code, DUVUZO_UNCOMPRESS);
    }
    // Nothing was written, and the connection still serves the cursor.
    TRawReply size = client->Request(REQUEST_SETTOBEGIN, {Bytes(cursor)});
    ASSERT_EQ(size.Code, 0);
    // This reply is the information alone, without IndexPos, so it has ten parameters where a
    // repeated open has eleven.
    ASSERT_EQ(size.Params.size(), InfoParams);
    // Entry 6 still gives the three seeded rows, although appends and deletes were among the
    // refused requests.
    EXPECT_EQ(size.Params[6], Bytes<int32_t>(3));
}

TEST_F(CursorRequests, ReadingOnStopsAtTheEndAndTheNextPositionBringsTheCursorBack) {
    auto client = Client();
    TRawReply open;
    uint32_t cursor = OpenCursor(*client, open);
    // Information entry 7 again, taken from the open's reply before a record has been read.
    const std::string start = open.Params[open.Params.size() - 4];
    TRawReply read = client->Request(REQUEST_GETNEXTRECORD,
                                     {Bytes(cursor), start, Bytes<uint8_t>(1), Bytes<uint8_t>(0), Bytes<int32_t>(10)});
    ASSERT_EQ(read.Code, 0);
    // Status, information and record per record: three read, then 8706.
    const size_t triple = 1 + InfoParams + 1;
    // Ten records are asked for and four triples come back. A triple is 1 + 10 + 1 = 12
    // parameters, so the reply has 48, and nothing is sent for the six reads after the one that
    // met the end.
    ASSERT_EQ(read.Params.size(), 4 * triple);
    EXPECT_EQ(read.Params[0], Bytes<uint16_t>(0));
    // The fourth status is at 3 * 12 = 36. The request as a whole still succeeds, as the end of
    // the table is told in this status and not in the reply's code.
    EXPECT_EQ(read.Params[3 * triple], Bytes<uint16_t>(8706));
    // The client stands on the first record: the cursor follows it there.
    const std::string first = read.Params[1 + 7];
    TRawReply back = client->Request(REQUEST_REFRESH, {Bytes(cursor), first, Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
    ASSERT_EQ(back.Code, 0);
    // The server's cursor had run on to the end, so getting the first record's bookmark back shows
    // that it moved to the position sent with the request.
    EXPECT_EQ(back.Params[7], first);
    EXPECT_EQ(back.Params[0], Bytes<int32_t>(1));
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// "k > 1" verified against t's first field and packed, in the old kinds'
// numbering when Legacy.
std::string PackedCondition(bool Legacy, uint16_t FieldNumber = 1, uint8_t DataType = dtInteger, int32_t DataSize = 4) {
    // The tree is made with the engine's own parser and verifier, so it is well formed and differs
    // from an honest one just in what the arguments change. The defaults describe k as it is in t.
    TExpressionParser parser;
    parser.SetExpression("k > 1", 1, 1);
    parser.NextToken();
    TExpTree tree(parser.ParseExpression1(TParseOptions{pmAllowExtPredicates}));
    TExpressionVerifier verifier;
    // There is no cursor here to look the field up in, so the callback describes k by hand: field
    // 1, an integer of four bytes. The verifier thus works on true data whatever the arguments
    // say.
    verifier.SetFieldCallback(0, [](std::uintptr_t, TExpToken *Node) {
        Node->FFieldNumber = 1;
        Node->FDataType = dtInteger;
        Node->SetDataSize(4);
        return true;
    });
    verifier.VerifyExpression(tree.get(), true, true);
    // What a hostile client may claim of the field after verifying.
    for (TExpToken *node : {tree->FLeftExpToken, tree->FRightExpToken})
        if (node != nullptr && node->FTokenType == etFIELD) {
            node->FFieldNumber = FieldNumber;
            node->FDataType = DataType;
            node->SetDataSize(DataSize);
        }
    // Renumbering comes after the loop above, which compares the node kinds with etFIELD in the
    // current numbering, and before packing, which writes the kinds out.
    if (Legacy)
        ToLegacyTokenTypes(tree.get());
    std::vector<uint8_t> packed;
    PackExpression(tree.get(), packed);
    // Built from a pair of iterators, the string keeps zero bytes inside the packed tree.
    return std::string(packed.begin(), packed.end());
}

// The versions stand in pairs on either side of a change: 4.05 and 4.06 for the numbering and the
// execution time, 4.10 and 4.11 for the extra parameter.
TEST_F(CursorRequests, OldClientsFiltersGetTheirTreesRenumberedAndTheirExtraParameterSkipped) {
    struct Case {
        int64_t Version;
        bool Legacy;
        bool ExtraParam;
        bool ExecutionTime;
    } cases[] = {
        {403, true, true, false}, {405, true, true, false},  {406, false, true, true},
        {410, false, true, true}, {411, false, false, true}, {429, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Version);
        auto client = Client(c.Version);
        TRawReply open;
        uint32_t cursor = OpenCursor(*client, open);
        const std::string packed = PackedCondition(c.Legacy);
        TParams add = {Bytes(cursor), Bytes<int32_t>(int32_t(packed.size())), packed, Bytes<uint8_t>(1),
                       Bytes<uint8_t>(0)};
        // The extra parameter goes before the last flag, so older clients send seven parameters
        // and those from 4.11 on send six. Left in or out wrongly, it would shift the flag after
        // it.
        if (c.ExtraParam)
            add.push_back(Bytes<uint8_t>(0));
        add.push_back(Bytes<uint8_t>(0));
        TRawReply added = client->Request(REQUEST_ADDEXPRFILTER, add);
        ASSERT_EQ(added.Code, 0);
        ASSERT_EQ(added.Params.size(), 2u);
        // The handle stays in its encoded form and is sent back unchanged when the filter is
        // activated.
        const std::string filter = added.Params[0];
        EXPECT_NE(filter, Bytes<int32_t>(0));
        const std::string bookmark = open.Params[open.Params.size() - 4];
        TRawReply active = client->Request(REQUEST_ACTIVATEFILTER,
                                           {Bytes(cursor), bookmark, Bytes<uint8_t>(1), Bytes<uint8_t>(0), filter});
        ASSERT_EQ(active.Code, 0);
        // The execution time first for 4.06 and later; the record count of
        // the filtered view is 2 either way.
        const size_t at = c.ExecutionTime ? 1 : 0;
        ASSERT_EQ(active.Params.size(), InfoParams + at);
        // The filter k > 1 keeps the rows 2 and 3. The count is information entry 2, which the
        // execution time moves to parameter 3.
        EXPECT_EQ(active.Params[at + 2], Bytes<int32_t>(2));
        // A handle the cursor does not hold.
        TRawReply unknown = client->Request(
            REQUEST_DROPFILTER, {Bytes(cursor), bookmark, Bytes<uint8_t>(1), Bytes<uint8_t>(0), Bytes<int32_t>(99)});
        // The cursor is new in each case and has been given one filter, whose handle is not 99.
        EXPECT_EQ(unknown.Code, DUVUZO_NOSUCHFILTER);
    }
}

TEST_F(CursorRequests, FilterTreesNamingNoFieldOfTheTableGet15002AndFiltersPastTheLimitLeaveNothing) {
    auto client = Client();
    TRawReply open;
    uint32_t cursor = OpenCursor(*client, open);
    // The client has the default version 4.29, so the form without the extra parameter is right
    // here.
    auto add = [&](const std::string &Packed) {
        return client->Request(REQUEST_ADDEXPRFILTER, {Bytes(cursor), Bytes<int32_t>(int32_t(Packed.size())), Packed,
                                                       Bytes<uint8_t>(1), Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
    };
    struct Case {
        const char *What;
        uint16_t FieldNumber;
        uint8_t DataType;
        int32_t DataSize;
    } cases[] = {
        {"field 0", 0, dtInteger, 4},
        {"a field past the table's", 9, dtInteger, 4},
        {"another type", 1, dtString, 4},
        {"another size", 1, dtInteger, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // Each tree is wrong in one claim about the field. The refused four must not take up
        // places either, because 64 filters have to fit on the same cursor afterwards.
        EXPECT_EQ(add(PackedCondition(false, c.FieldNumber, c.DataType, c.DataSize)).Code, DUVUZO_UNCOMPRESS);
    }
    // A cursor holds 64 filters; the tree of one more is freed with the
    // error (the sanitizer's leak check sees it).
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(add(PackedCondition(false)).Code, 0) << i;
    EXPECT_EQ(add(PackedCondition(false)).Code, DUVUZO_INTERNALLIMIT);
}

TEST_F(CursorRequests, AFindWithoutTheRecordRepliesWithTheFlagAndTheInformationOnly) {
    auto client = Client();
    TRawReply open;
    uint32_t cursor = OpenCursor(*client, open);
    const std::string bookmark = open.Params[open.Params.size() - 4];
    // The primary index's key of k = 2: the field's flag and value.
    std::string key(bookmark.size(), '\0');
    key[0] = 1;
    const int32_t two = 2;
    // The value starts at byte 1, after the flag, where an int32_t need not be aligned, so it is
    // copied and not assigned through a pointer.
    std::memcpy(key.data() + 1, &two, sizeof two);
    for (uint8_t wantRecord : {0, 1}) {
        SCOPED_TRACE(int(wantRecord));
        TRawReply found = client->Request(REQUEST_FIND, {Bytes(cursor), bookmark, Bytes<uint8_t>(1), Bytes<uint8_t>(0),
                                                         key, Bytes<int32_t>(1), Bytes<uint8_t>(0), Bytes<uint16_t>(0),
                                                         Bytes<uint8_t>(wantRecord)});
        ASSERT_EQ(found.Code, 0);
        // The find's flag and the information make 11 parameters, and asking for the record adds a
        // twelfth.
        EXPECT_EQ(found.Params.size(), 1 + InfoParams + wantRecord);
    }
}

} // namespace
} // namespace engine::testing
