// The provider interface of the table and query components, called the way
// a provider resolves a packet: a transaction, each changed record through
// PSUpdateRecord, failures reported through PSGetUpdateException, then a
// commit or a rollback.
#include <map>

#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/db/provider.h"

namespace engine::testing {
namespace {

// One changed record: the values before and, for the fields that changed,
// after.
class TDelta : public db::TUpdateDelta {
public:
    // Either map may be empty. The inserts below have no old values and the deletes no new ones.
    TDelta(std::map<std::string, db::Variant> Old, std::map<std::string, db::Variant> New)
        : FOld(std::move(Old)), FNew(std::move(New)) {}
    // The names come from the old values alone, so an insert, built with an empty old map, reports
    // none. Its values are still reached by name through NewValue.
    std::vector<std::string> FieldNames() const override {
        std::vector<std::string> names;
        for (const auto &[name, value] : FOld)
            names.push_back(name);
        return names;
    }
    db::Variant OldValue(const std::string &Name) const override { return Find(FOld, Name); }
    db::Variant NewValue(const std::string &Name) const override { return Find(FNew, Name); }

private:
    // A missing name gives an empty Variant and raises nothing. That is how a field counts as
    // unchanged: in the modify of row 2 below, OldValue("Shelf") is 20 while NewValue("Shelf") is
    // unassigned.
    static db::Variant Find(const std::map<std::string, db::Variant> &Values, const std::string &Name) {
        auto found = Values.find(Name);
        return found == Values.end() ? db::Variant() : found->second;
    }
    std::map<std::string, db::Variant> FOld, FNew;
};

// The delta does not know its own kind, so the two are kept together for the call to
// PSUpdateRecord.
struct Change {
    db::TUpdateKind Kind;
    TDelta Delta;
};

// What a provider does with a packet: every change in one transaction;
// the first failure reported, the transaction rolled back.
std::vector<int> Resolve(db::IProviderSupport &DataSet, std::vector<Change> &Changes, std::string &Failure) {
    // Empty after a commit. A failure leaves the loop at once, so the list never holds more than
    // one code, and the changes after the failing one are not sent.
    std::vector<int> codes;
    DataSet.PSStartTransaction();
    try {
        for (Change &change : Changes)
            EXPECT_TRUE(DataSet.PSUpdateRecord(change.Kind, change.Delta));
        // The commit stands inside the try so that an exception from it would be reported in the
        // same way as one from a record.
        DataSet.PSEndTransaction(true);
    } catch (...) {
        // This must be asked for inside the handler, because std::current_exception is null once
        // the handler is left. The null second argument says that no earlier error came before
        // this one.
        const db::EUpdateError error = DataSet.PSGetUpdateException(std::current_exception(), nullptr);
        Failure = error.what();
        codes.push_back(error.ErrorCode());
        DataSet.PSEndTransaction(false);
    }
    return codes;
}

// Three rows in the table and an update object with one statement for each kind of change. FTable
// is left closed, since PSUpdateRecord writes through the statements and needs no open table; a
// test that reads through FTable opens it itself.
class DataSetProvider : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        AddItems({{1, "um", 10}, {2, "dois", 20}, {3, "tres", 30}});
        FTable.SetDatabaseName("dados");
        FTable.SetTableName("itens");
        // An OLD_ parameter takes the value before the change, a plain one the value after it, or
        // the old value where no new one is assigned. For the rename of row 2 this gives Name =
        // DOIS, Shelf = 20 and OLD_Code = 2.
        FUpdate.SetSQL(db::ukModify, "UPDATE itens SET Name = :Name, Shelf = :Shelf WHERE Code = :OLD_Code");
        FUpdate.SetSQL(db::ukInsert, "INSERT INTO itens (Code, Name, Shelf) VALUES (:Code, :Name, :Shelf)");
        // The old name is part of the condition, so a row renamed since it was read matches
        // nothing and the delete fails instead of removing it.
        FUpdate.SetSQL(db::ukDelete, "DELETE FROM itens WHERE Code = :OLD_Code AND Name = :OLD_Name");
        FTable.SetUpdateObject(&FUpdate);
    }
    // Reads through a separate component, so the rows are those in the table and not what FTable
    // holds in its buffers. Each row becomes text such as "2 DOIS 20", and the tests expect them
    // in the order of Code.
    std::vector<std::string> Stored() {
        auto check = OpenItems();
        std::vector<std::string> rows;
        for (check->First(); !check->Eof(); check->Next())
            rows.push_back(std::to_string(check->FieldByName("Code")->AsInteger()) + " " +
                           check->FieldByName("Name")->AsString() + " " +
                           std::to_string(check->FieldByName("Shelf")->AsInteger()));
        return rows;
    }
    static std::map<std::string, db::Variant> Row(int Code, const std::string &Name, int Shelf) {
        return {{"Code", db::Variant(Code)}, {"Name", db::Variant(Name)}, {"Shelf", db::Variant(Shelf)}};
    }

    TDUVUZOTable FTable;
    TDUVUZODataSetUpdateObject FUpdate;
};

// One change of each kind goes through a single transaction. After the commit, the transaction and
// the dbfProvider flag on the table must both be gone.
TEST_F(DataSetProvider, UpdateObjectStatementsResolveEachKindOfChange) {
    std::vector<Change> changes = {
        // Shelf unassigned among the new values: it keeps its old value.
        {db::ukModify, TDelta(Row(2, "dois", 20), {{"Name", db::Variant(std::string("DOIS"))}})},
        {db::ukInsert, TDelta({}, Row(5, "cinco", 50))},
        {db::ukDelete, TDelta(Row(3, "tres", 30), {})},
    };
    std::string failure;
    // An empty list means that nothing threw. The failure text is streamed so that a broken run
    // shows its reason.
    EXPECT_TRUE(Resolve(FTable, changes, failure).empty()) << failure;
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1 um 10", "2 DOIS 20", "5 cinco 50"}));
    EXPECT_FALSE(FTable.PSInTransaction());
    EXPECT_FALSE(FTable.DBFlag(dbfProvider));
}

// The first change succeeds and the second fails: its old name is "velho" while the stored one is
// "dois", so the DELETE matches no row. Finding "um" in the table again therefore shows that the
// rollback undid a change already made.
TEST_F(DataSetProvider, AChangeThatMatchesNoRowFailsAndTheTransactionTakesBackTheOthers) {
    std::vector<Change> changes = {
        {db::ukModify, TDelta(Row(1, "um", 10), {{"Name", db::Variant(std::string("UM"))}})},
        // Another user renamed it meanwhile.
        {db::ukDelete, TDelta(Row(2, "velho", 20), {})},
    };
    std::string failure;
    // The code is 0 because the failure is a missing row and not an engine error with a code of
    // its own.
    EXPECT_EQ(Resolve(FTable, changes, failure), std::vector<int>{0});
    EXPECT_EQ(failure, "Record not found or changed by another user");
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1 um 10", "2 dois 20", "3 tres 30"}));
    EXPECT_FALSE(FTable.PSInTransaction());
    EXPECT_FALSE(FTable.DBFlag(dbfProvider));
}

TEST_F(DataSetProvider, EngineErrorsKeepTheirCodeAsTheNativeError) {
    std::vector<Change> changes = {{db::ukInsert, TDelta({}, Row(1, "de novo", 0))}};
    std::string failure;
    const std::vector<int> codes = Resolve(FTable, changes, failure);
    // Code 1 is already taken, so the insert breaks the key. The reported code keeps the high byte
    // of the engine's code and has 1 as its low byte.
    EXPECT_EQ(codes, std::vector<int>{(DUVUZO_KEYVIOL & ~0xFF) | 1});

    // Expected is Code with its low byte replaced by 1. For example 8708 is 0x2204, which becomes
    // 0x2201, or 8705. NativeError keeps the full 8708.
    const struct {
        uint16_t Code;
        int Expected;
    } cases[] = {{8708, 8705}, {DUVUZO_KEYVIOL, 9729}, {DUVUZO_TRIGGERERROR, 11265}};
    // The 77 given here must come back as PreviousError of each error made below.
    const db::EUpdateError previous("earlier", nullptr, 77, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Code);
        std::exception_ptr raised;
        try {
            RaiseEngineError(c.Code, {.Message = "m"});
        } catch (...) {
            // The pointer keeps the exception alive after the handler ends, so it can be
            // translated outside it.
            raised = std::current_exception();
        }
        const db::EUpdateError error = FTable.PSGetUpdateException(raised, &previous);
        EXPECT_EQ(error.ErrorCode(), c.Expected);
        EXPECT_EQ(error.NativeError(), c.Code);
        EXPECT_EQ(error.PreviousError(), 77);
        // Two exception pointers are equal only when they refer to the same exception, so the
        // context is the one raised and not a new one.
        EXPECT_EQ(error.Context(), raised);
    }
    // An exception from outside the engine has no code to pass on, so the result is 0 with the
    // text unchanged.
    const db::EUpdateError plain =
        FTable.PSGetUpdateException(std::make_exception_ptr(std::runtime_error("plain")), nullptr);
    EXPECT_EQ(plain.ErrorCode(), 0);
    EXPECT_EQ(std::string(plain.what()), "plain");
}

TEST_F(DataSetProvider, OnUpdateRecordAppliedSkipsTheStatement) {
    std::vector<db::TUpdateKind> seen;
    // The action arrives as uaFail. Left that way, the record goes on to the update object; set to
    // uaApplied, it counts as written. Row 1 therefore keeps "um" although its delta says
    // "ignored", while row 2 is renamed by the statement.
    FTable.OnUpdateRecord = [&](db::TUpdateDelta &Delta, db::TUpdateKind Kind, db::TUpdateAction &Action) {
        EXPECT_EQ(Action, db::uaFail);
        seen.push_back(Kind);
        if (Delta.OldValue("Code").AsInteger() == 1)
            Action = db::uaApplied;
    };
    TDelta first(Row(1, "um", 10), {{"Name", db::Variant(std::string("ignored"))}});
    TDelta second(Row(2, "dois", 20), {{"Name", db::Variant(std::string("DOIS"))}});
    EXPECT_TRUE(FTable.PSUpdateRecord(db::ukModify, first));
    EXPECT_TRUE(FTable.PSUpdateRecord(db::ukModify, second));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1 um 10", "2 DOIS 20", "3 tres 30"}));
    // For row 2 the handler leaves uaFail, and now there is no update object to fall back on. The
    // call answers false and does not raise.
    FTable.SetUpdateObject(nullptr);
    EXPECT_FALSE(FTable.PSUpdateRecord(db::ukModify, second)) << "nothing left to write it";
}

// Ending a transaction that was not started must raise, and the dbfProvider flag must still be
// clear after the exception.
TEST_F(DataSetProvider, EndingWithoutATransactionIsRefusedAndReleasesTheDatabase) {
    EXPECT_FALSE(FTable.PSInTransaction());
    try {
        FTable.PSEndTransaction(true);
        ADD_FAILURE();
    } catch (const db::EDatabaseError &E) {
        EXPECT_EQ(std::string(E.what()), "Database 'dados' has no active transaction");
    }
    EXPECT_FALSE(FTable.DBFlag(dbfProvider));
    EXPECT_TRUE(FTable.PSIsSQLSupported());
    EXPECT_FALSE(FTable.PSIsSQLBased());
    EXPECT_EQ(FTable.PSGetQuoteChar(), "\"");
}

TEST_F(DataSetProvider, TheTableDescribesItsKeysOrderAndRange) {
    EXPECT_EQ(FTable.PSGetTableName(), "itens");
    FTable.Open();
    EXPECT_EQ(FTable.PSGetKeyFields(), "Code");
    // With no index chosen, the default order is that of the key.
    auto order = FTable.PSGetDefaultOrder();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->Fields, "Code");
    FTable.SetIndexName("ByShelfDown");
    order = FTable.PSGetDefaultOrder();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->Name, "ByShelfDown");
    EXPECT_EQ(order->DescFields, "Shelf");
    FTable.SetIndexName("");
    db::TIndexDefs defs;
    FTable.PSGetIndexDefs(defs);
    // The definitions cover the table's indexes as a whole, not just the current one.
    EXPECT_EQ(defs.Count(), 4);

    // A parameter value becomes a range on the key: 2 leaves the one row whose Code is 2. An empty
    // parameter list takes the range away and all three rows are back.
    db::TParams params;
    params.CreateParam(db::ftInteger, "", db::ptInput)->SetAsInteger(2);
    FTable.PSSetParams(params);
    EXPECT_TRUE(FTable.Ranged());
    EXPECT_EQ(FTable.RecordCount(), 1);
    EXPECT_EQ(FTable.FieldByName("Name")->AsString(), "dois");
    FTable.PSSetParams(db::TParams());
    EXPECT_FALSE(FTable.Ranged());
    EXPECT_EQ(FTable.RecordCount(), 3);
    FTable.PSReset();
    FTable.Close();
    FTable.PSSetCommandText("");
    EXPECT_EQ(FTable.TableName(), "itens");
    // The command text of a table component is its table name. It is set here while the table is
    // closed.
    FTable.PSSetCommandText("outra");
    EXPECT_EQ(FTable.TableName(), "outra");
}

TEST_F(DataSetProvider, TheQueryTakesItsTextAndParametersFromTheProvider) {
    TDUVUZOQuery query;
    query.SetDatabaseName("dados");
    query.PSSetCommandText("UPDATE itens SET Shelf = :Shelf WHERE Code = :Code");
    // The name is taken from the text of the statement, before anything is executed.
    EXPECT_EQ(query.PSGetTableName(), "itens");
    db::TParams params;
    params.CreateParam(db::ftInteger, "Shelf", db::ptInput)->SetAsInteger(99);
    params.CreateParam(db::ftInteger, "Code", db::ptInput)->SetAsInteger(3);
    query.PSSetParams(params);
    query.PSExecute();
    EXPECT_EQ(query.RowsAffected(), 1);
    db::TParams back;
    query.PSGetParams(back);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.ParamByName("Shelf")->AsInteger(), 99);
    // Row 3 is the last one in Code order, so back() is the row that was updated.
    EXPECT_EQ(Stored().back(), "3 tres 99");

    // The order is worked out from the text without opening the query. Columns are joined with
    // semicolons, and those marked DESC are repeated in DescFields: "Name DESC, Code" gives Fields
    // "Name;Code" and DescFields "Name".
    query.PSSetCommandText("SELECT Code, Name FROM itens ORDER BY Name DESC, Code");
    auto order = query.PSGetDefaultOrder();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->Fields, "Name;Code");
    EXPECT_EQ(order->DescFields, "Name");
}

} // namespace
} // namespace engine::testing
