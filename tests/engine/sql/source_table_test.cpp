/*
 * Checks how a query's source table turns the name written in a statement into directory, table
 * and alias, and how it then opens a cursor, merges joins and answers field look-ups. Naming comes
 * first and needs no open table, so the placement tests use paths that are never opened. Opening
 * fixes the names and yields the cursor that the later checks read. Whether the engine runs as a
 * server changes how names are split, so tests that turn that mode on turn it off again before
 * they end.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/expressions/evaluator.h"
#include "engine/expressions/function_library.h"
#include "sql_fixture.h"

namespace engine::testing {
namespace {

using SourceTables = SqlTest;

struct Placement {
    const char *Name;
    std::string Directory;
    const char *Table;
    const char *Alias;
};

// Adds a fresh source table to Query for each case, so no case sees names left by the one before;
// the tables stay in the query afterwards.
void ExpectPlacements(TDataQuery &Query, const std::vector<Placement> &Cases) {
    for (const Placement &c : Cases) {
        SCOPED_TRACE(c.Name);
        TSourceTable &table = Query.AddSourceTable();
        table.SetTableName(c.Name);
        EXPECT_EQ(table.DirectoryName(), c.Directory);
        EXPECT_EQ(table.TableName(), c.Table);
        EXPECT_EQ(table.AliasName(), c.Alias);
    }
}

TEST_F(SourceTables, TableNamesArePlacedInTheirDatabases) {
    const std::string here = Database().Directory();
    // The extension goes whatever its case, while the table keeps its own: "Customer.DAT" gives
    // "Customer". Backslashes and doubled slashes come out as single slashes, and "/memory/items"
    // lands in "Memory" despite the leading slash and lower case.
    ExpectPlacements(Query(), {
                                  {"customer", here, "customer", "customer"},
                                  {"customer.dat", here, "customer", "customer"},
                                  {"Customer.DAT", here, "Customer", "Customer"},
                                  {"/data/sales/customer.dat", "/data/sales", "customer", "customer"},
                                  {"/data/sales//orders", "/data/sales", "orders", "orders"},
                                  {"\\data\\sales\\items.dat", "/data/sales", "items", "items"},
                                  {"Memory/customer", "Memory", "customer", "customer"},
                                  {"/memory/items", "Memory", "items", "items"},
                                  {"../archive/old", "../archive", "old", "old"},
                              });
    // A correlation name given first stays.
    TSourceTable &named = Query().AddSourceTable();
    named.SetAliasName("x");
    // Without the alias set beforehand this call would make it "customer", as in the cases above.
    named.SetTableName("/data/customer");
    EXPECT_EQ(named.AliasName(), "x");
}

TEST_F(SourceTables, BareNamesOfAnInMemoryStatementLiveInMemory) {
    TDataDirectory *memory = FSession->OpenDataDirectory("Memory", "", false);
    {
        // The statement works on the in-memory directory, so the inner block ends its life before
        // that directory is closed.
        TQueryStatement statement(*memory);
        ExpectPlacements(statement.DataQuery(), {{"customer", "Memory", "customer", "customer"},
                                                 {"/data/customer", "/data", "customer", "customer"}});
    }
    FSession->CloseDataDirectory(memory);
}

TEST_F(SourceTables, OnAServerPathsNameServerDatabases) {
    Engine().SetIsServer(true);
    // The directory is now a database name instead of a folder path: "/sales/orders.dat" gives
    // "sales", where the same form gave "/data/sales" for "/data/sales/customer.dat" off the
    // server.
    ExpectPlacements(Query(), {{"customer", "stock", "customer", "customer"},
                               {"sales/customer", "sales", "customer", "customer"},
                               {"/sales/orders.dat", "sales", "orders", "orders"}});
    Engine().SetIsServer(false);
}

// Two names that differ after the 60th character would address one table.
TEST_F(SourceTables, NamesLongerThanACursorKeepsAreRefused) {
    const std::string sixty(60, 'n');
    TSourceTable &kept = Query().AddSourceTable();
    // The limit counts the bare table name only: 60 characters pass although path and extension
    // make the whole text longer.
    kept.SetTableName("/data/" + sixty + ".dat");
    EXPECT_EQ(kept.TableName(), sixty);
    TSourceTable &refused = Query().AddSourceTable();
    RaisedError error = ErrorOf([&] { refused.SetTableName("/data/" + sixty + "x.dat"); });
    EXPECT_EQ(error.Code, DUVUZO_OSENOENT);
    EXPECT_EQ(refused.TableName(), "");
    try {
        // A bare name of 61 characters is refused too, and the error carries it uncut, last
        // character included.
        refused.SetTableName(sixty + "y");
        FAIL();
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorTableName(), sixty + "y");
    }
}

TEST_F(SourceTables, OpenReadOnlyUnlessLiveAndExclusiveWhenAsked) {
    TwoTables();
    TSourceTable &customer = *Query().FSourceTables[0];
    ASSERT_TRUE(customer.IsOpen());
    TDataCursor &cursor = *customer.GetDataCursor();
    EXPECT_TRUE(cursor.ReadOnly());
    EXPECT_TRUE(cursor.SourceTable());
    EXPECT_FALSE(cursor.Exclusive());
    EXPECT_EQ(customer.CurRecordBuffer().size(), static_cast<size_t>(cursor.RecordSize()));
    EXPECT_EQ(cursor.TotalRecordCount(), 3);
    // While open the names stay.
    customer.SetTableName("orders");
    // Both setters are ignored without an error once the table is open, so names must be set
    // before Open.
    customer.SetAliasName("z");
    EXPECT_EQ(customer.TableName(), "customer");
    EXPECT_EQ(customer.AliasName(), "c");

    CreateTable("stock", StockTable(), {1, 2});
    TSourceTable &live = Query().AddSourceTable();
    live.SetTableName("stock");
    // Set before Open, which takes the cursor's exclusive mode from it; the second argument of
    // Open asks for a live, writable cursor.
    live.FExclusive = true;
    live.Open(0, true);
    EXPECT_FALSE(live.GetDataCursor()->ReadOnly());
    EXPECT_TRUE(live.GetDataCursor()->Exclusive());
    EXPECT_EQ(live.FindField("Name"), 2);
    // Field numbers start at 1, which leaves 0 to mean that no field has the name.
    EXPECT_EQ(live.FindField("Nope"), 0);
}

TEST_F(SourceTables, OnAServerTheSessionGivesPathAndRights) {
    TwoTables();
    std::string askedPath, askedRights;
    std::vector<uint8_t> checked;
    // Maps the database name "sales" to the test's own folder, which is how the five orders rows
    // are found at the end.
    FSession->SetGetPathCallback(0, [&](TCallbackClientData, const std::string &Name, std::string &Path) {
        askedPath = Name;
        Path = FFolder.Path();
        return true;
    });
    FSession->SetGetRightsCallback(0, [&](TCallbackClientData, std::string &Name, int32_t &Rights) {
        askedRights = Name;
        Rights = 0x15;
        return true;
    });
    FSession->SetCheckRightsCallback(0, [&](TCallbackClientData, TDataDirectory *, uint8_t Right) {
        checked.push_back(Right);
        return true;
    });
    // Must be on before the name is set, since "sales/orders" has to be split into a server
    // database and a table.
    Engine().SetIsServer(true);
    TSourceTable &table = Query().AddSourceTable();
    table.SetTableName("sales/orders");
    table.Open(0, false);
    Engine().SetIsServer(false);
    EXPECT_EQ(askedPath, "sales");
    EXPECT_EQ(askedRights, "sales");
    EXPECT_EQ(checked, std::vector<uint8_t>{drRead});
    ASSERT_NE(table.DataDirectory(), nullptr);
    EXPECT_EQ(table.DataDirectory()->ServerRights(), 0x15);
    EXPECT_EQ(table.GetDataCursor()->TotalRecordCount(), 5);
}

TEST_F(SourceTables, JoinsMergeByTargetAndKind) {
    TSourceTable &a = Query().AddSourceTable();
    TSourceTable &b = Query().AddSourceTable();
    a.AddJoin(jtNone, nullptr, &b);
    // The jtNone entry for the same target is turned into this inner join, so the count stays at
    // 1; a second inner condition is then joined on with AND, while another join kind gets an
    // entry of its own.
    TJoin &merged = a.AddJoin(jtInner, ParseTextTree("a.x = b.x"), &b);
    EXPECT_EQ(a.Joins().size(), 1u);
    EXPECT_EQ(merged.FJoinType, jtInner);
    a.AddJoin(jtInner, ParseTextTree("a.y = b.y"), &b);
    EXPECT_EQ(ExpressionToText(merged.FJoinTokens.get()), "a.x = b.x AND a.y = b.y");
    a.AddJoin(jtLeftOuter, ParseTextTree("a.z = b.z"), &b);
    EXPECT_EQ(a.Joins().size(), 2u);
    EXPECT_TRUE(a.IsJoinedTo(jtLeftOuter, &b));
    // The reference taken before the outer join was added must still name the same entry.
    EXPECT_EQ(a.GetJoin(jtInner, &b), &merged);
    EXPECT_FALSE(b.IsJoinedTo(jtInner, &a));
    b.AddJoinScanTokens(ParseTextTree("b.q > 1"));
    b.AddJoinScanTokens(ParseTextTree("b.r < 2"));
    EXPECT_EQ(ExpressionToText(b.FJoinScanTokens.get()), "b.q > 1 AND b.r < 2");
    EXPECT_EQ(a.FOutputOrder, 1);
    EXPECT_EQ(b.FOutputOrder, 2);
}

TEST_F(SourceTables, LastAutoIncReadsTheNamedTableThroughItsCursor) {
    SqlTable autos = StockTable();
    autos.LastAutoIncID = 41;
    CreateTable("autos", autos);
    TExpressionParser &parser = Begin("LASTAUTOINC('autos') + 1");
    TExpTree tree(parser.ParseExpression1({}));
    TExpressionVerifier &verifier = Statement().Verifier();
    // The verifier needs the query first, because verifying LASTAUTOINC adds the table it names to
    // that query's extra tables.
    verifier.SetQuery(&Query());
    verifier.VerifyExpression(tree.get(), false, false);
    ASSERT_EQ(Query().FExtraTables.size(), 1u);
    TSourceTable &extra = *Query().FExtraTables[0];
    EXPECT_EQ(extra.TableName(), "autos");
    // The function reads through this table's cursor, so it is opened before evaluation; the
    // stored 41 plus 1 then gives 42 in the root node.
    extra.Open(0, false);
    EvaluateExpression(tree.get(), nullptr, 0, 0, nullptr);
    EXPECT_FALSE(tree->FIsNull);
    EXPECT_EQ(GetIntegerValue(tree->FDataType, tree->Value()), 42);
}

} // namespace
} // namespace engine::testing
