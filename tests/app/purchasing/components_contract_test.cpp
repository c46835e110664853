// What the application relies on of the database components, tried through
// the data module's own database, tables and queries: transactions, keyed
// and located searches, record numbers and counts under filters, and
// full-text filters.
#include <functional>
#include <string>
#include <vector>

#include "data_module_fixture.h"

namespace app::testing {
namespace {

// Each test starts from a local company with four products, coded 1 to 4, and with tblprod open on
// them. The tests then drive the data module's own dbdados and tblprod and check results by
// product code. Rows are written by SQL through CompanySql and read through the table component,
// so the two paths are tried together. The expected codes and counts rest on these four rows and
// their descriptions; another product would change several of them.
class ComponentsContract : public Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        CompanySql("INSERT INTO produtos (codigo, descricao, ref) VALUES (1, 'Parafuso sextavado zincado', 'A1');"
                   "INSERT INTO produtos (codigo, descricao, ref) VALUES (2, 'Porca sextavada', 'B2');"
                   "INSERT INTO produtos (codigo, descricao, ref) VALUES (3, 'Arruela lisa', 'C3');"
                   "INSERT INTO produtos (codigo, descricao, ref) VALUES (4, 'Parafuso allen', 'D4')");
        FDm->tblprod.Open();
    }

    // Turns an exception into its text, so one comparison checks both that the action failed and
    // why. If nothing is raised, the marker text makes the comparison fail readably.
    std::string MessageOf(const std::function<void()> &Action) {
        try {
            Action();
        } catch (const std::exception &e) {
            return e.what();
        }
        return "(nothing raised)";
    }
};

TEST_F(ComponentsContract, TransactionsRefuseNestingAndCommitsWithoutOne) {
    FDm->dbdados.StartTransaction();
    EXPECT_EQ(MessageOf([&] { FDm->dbdados.StartTransaction(); }),
              "Database 'banco' already has an active transaction");
    FDm->dbdados.Commit(true);
    EXPECT_EQ(MessageOf([&] { FDm->dbdados.Commit(true); }), "Database 'banco' has no active transaction");
    // What was written inside the transaction stays after the commit.
    FDm->dbdados.StartTransaction();
    CompanySql("UPDATE produtos SET ref = 'Z9' WHERE codigo = 3");
    FDm->dbdados.Commit(true);
    // The row was changed by SQL and not through tblprod, so the table is refreshed before its
    // field is read.
    FDm->tblprod.Refresh();
    ASSERT_TRUE(FDm->tblprod.FindKey({db::Variant(3)}));
    EXPECT_EQ(FDm->tblprod.FieldByName("ref")->AsString(), "Z9");
}

TEST_F(ComponentsContract, FindKeyMovesToTheKeyOrStays) {
    ASSERT_TRUE(FDm->tblprod.FindKey({db::Variant(3)}));
    EXPECT_EQ(FDm->tblprod.FieldByName("descricao")->AsString(), "Arruela lisa");
    EXPECT_FALSE(FDm->tblprod.FindKey({db::Variant(99)}));
    EXPECT_EQ(FDm->tblprod.FieldByName("codigo")->AsInteger(), 3) << "a failed search stays";
    // The chosen index decides which column the key is compared with: the code before this line,
    // the description after it.
    FDm->tblprod.SetIndexName("descricao");
    ASSERT_TRUE(FDm->tblprod.FindKey({db::Variant(std::string("Porca sextavada"))}));
    EXPECT_EQ(FDm->tblprod.FieldByName("codigo")->AsInteger(), 2);
}

TEST_F(ComponentsContract, LocateExactIsCaseSensitiveAndPartialMatchesTheStart) {
    struct Case {
        const char *Value;
        db::TLocateOptions Options;
        int Found; // 0: not found, the row stays
    };
    // "Parafuso a" picks product 4, since product 1 goes on with an s after the same word. "lisa"
    // stands at the end of "Arruela lisa", so a partial match from the start misses it.
    const Case cases[] = {
        {"Porca sextavada", {}, 2},
        {"porca sextavada", {}, 0},
        {"Porca", {}, 0},
        {"Parafuso a", db::TLocateOptions{db::loPartialKey}, 4},
        {"Arru", db::TLocateOptions{db::loPartialKey}, 3},
        {"lisa", db::TLocateOptions{db::loPartialKey}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Value);
        // Each case starts from product 1, so a failed search that moved the row would show a code
        // other than 1.
        FDm->tblprod.First();
        EXPECT_EQ(FDm->tblprod.Locate("descricao", db::Variant(std::string(c.Value)), c.Options), c.Found != 0);
        EXPECT_EQ(FDm->tblprod.FieldByName("codigo")->AsInteger(), c.Found != 0 ? c.Found : 1);
    }
}

// Under a filter the count is of the rows seen, while a record keeps its
// number in the order of the index.
TEST_F(ComponentsContract, RecNoAndRecordCountUnderAFilter) {
    EXPECT_EQ(FDm->tblprod.RecordCount(), 4);
    FDm->tblprod.SetFilter("codigo <> 2");
    FDm->tblprod.SetFilteredValue(true);
    EXPECT_EQ(FDm->tblprod.RecordCount(), 3);
    FDm->tblprod.Last();
    // Rows 1, 3 and 4 are seen, so the last one is third in view but still has number 4.
    EXPECT_EQ(FDm->tblprod.RecNo(), 4);
    FDm->tblprod.SetRecNo(3);
    // Counted among the seen rows, number 3 would have been product 4.
    EXPECT_EQ(FDm->tblprod.FieldByName("codigo")->AsInteger(), 3);
    EXPECT_EQ(FDm->tblprod.RecNo(), 3);
    FDm->tblprod.SetFilteredValue(false);
    EXPECT_EQ(FDm->tblprod.RecordCount(), 4);
    FDm->tblprod.SetRecNo(2);
    EXPECT_EQ(FDm->tblprod.FieldByName("codigo")->AsInteger(), 2);
}

TEST_F(ComponentsContract, TextSearchFiltersByWords) {
    FDm->tblprod.SetFilter("TEXTSEARCH('parafuso' IN descricao)");
    FDm->tblprod.SetFilteredValue(true);
    std::vector<int> codes;
    for (FDm->tblprod.First(); !FDm->tblprod.Eof(); FDm->tblprod.Next())
        codes.push_back(FDm->tblprod.FieldByName("codigo")->AsInteger());
    // The lower-case word finds "Parafuso", so unlike the exact Locate above, the text search
    // ignores case.
    EXPECT_EQ(codes, (std::vector<int>{1, 4}));
    FDm->tblprod.SetFilter("TEXTSEARCH('sextavad*' IN descricao)");
    // The new filter takes effect while filtering stays on. The star matches the rest of a word,
    // so sextavado and sextavada both count.
    EXPECT_EQ(FDm->tblprod.RecordCount(), 2);
}

} // namespace
} // namespace app::testing
