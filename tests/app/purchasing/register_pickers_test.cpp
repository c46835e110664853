// The NCM search, the ANP and group pickers and the NCM editor on their real
// tables: typed searches that jump or filter, going back, and saving a class
// whatever the search left behind.
#include "app/purchasing/register_pickers.h"

#include <gtest/gtest.h>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/tax_class_editor.h"
#include "data_module_fixture.h"
#include "engine/storage/errors/engine_error.h"

namespace app {
namespace {

// The digits 8471 begin the code of class 1 and the description of class 3, and stand later in the
// description of class 4, so a jump and a filter give different results. The groups are inserted
// with code 2 first, so their stored order is neither by code nor by name.
constexpr const char *Rows[] = {
    "INSERT INTO cf (codigo, cf, descricao, SP) VALUES (1, '84713012', 'MAQUINAS PORTATEIS', 18)",
    "INSERT INTO cf (codigo, cf, descricao) VALUES (2, '22021000', 'AGUAS MINERAIS')",
    "INSERT INTO cf (codigo, cf, descricao) VALUES (3, '10063021', '8471 EM DESCRICAO')",
    "INSERT INTO cf (codigo, cf, descricao) VALUES (4, '99999999', 'OUTROS 8471X')",
    "INSERT INTO anp (codigo, descricao) VALUES ('320102001', 'GASOLINA C COMUM')",
    "INSERT INTO anp (codigo, descricao) VALUES ('320102002', 'GASOLINA C ADITIVADA')",
    "INSERT INTO anp (codigo, descricao) VALUES ('820101012', 'OLEO DIESEL B S10 COMUM')",
    "INSERT INTO anp (codigo, descricao) VALUES ('320101001', 'GASOLINA A COMUM PARA C')",
    "INSERT INTO grupos (codigo, descricao) VALUES (2, 'BEBIDAS')",
    "INSERT INTO grupos (codigo, descricao) VALUES (1, 'ALIMENTOS')",
};

// Gives each test a fresh workstation with a local company holding the rows above. The helpers
// read through the same tables the pickers move, so a check sees what the user would see.
class RegisterPickers : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        for (const char *row : Rows)
            CompanySql(row);
    }
    // A column of every row Table shows, in its order; it stays on its row.
    static std::vector<std::string> Shown(db::TDataSet &Table, const char *Field) {
        std::vector<std::string> values;
        // Walking the table moves its cursor, so the row is remembered and restored at the end.
        // Without that, a check on the current row after this call would read the wrong one. An
        // empty table has no row to return to.
        const int row = Table.RecNo();
        for (Table.First(); !Table.Eof(); Table.Next())
            values.push_back(Table.FieldByName(Field)->AsString());
        if (row > 0 && !values.empty())
            Table.SetRecNo(row);
        return values;
    }
    static std::string Current(db::TDataSet &Table, const char *Field) { return Table.FieldByName(Field)->AsString(); }
};

// The searches run one after another on the same open table, so each must also replace what the
// one before left: MINERA follows a filter down to class 1, and the empty text brings all four
// classes back.
TEST_F(RegisterPickers, TypingInTheNcmSearchJumpsOrFilters) {
    OrderTaxClasses(*FDm, "descricao");
    OpenTaxClassSearch(*FDm);
    // A description that begins with the text wins over a matching code: 8471 jumps to class 3,
    // although the code of class 1 begins with it too. With 84713 no description fits, and the
    // filter finds class 1 by its code.
    const struct {
        const char *Typed;
        const char *Current; // the class the search stands on
        std::vector<std::string> Shown;
    } cases[] = {
        // A description beginning with it: a jump, every class stays.
        {"8471", "3", {"3", "2", "1", "4"}},
        {"MAQ", "1", {"3", "2", "1", "4"}},
        // No description begins with it: a word of the code or description begins with it.
        {"84713", "1", {"1"}},
        {"MINERA", "2", {"2"}},
        {"", nullptr, {"3", "2", "1", "4"}},
    };
    for (const auto &c : cases) {
        SearchTaxClasses(*FDm, c.Typed);
        // A null Current leaves the row unchecked, since clearing the search only has to bring
        // back the whole list.
        if (c.Current) {
            EXPECT_EQ(Current(FDm->tblcf, "codigo"), c.Current) << c.Typed;
        }
        EXPECT_EQ(Shown(FDm->tblcf, "codigo"), c.Shown) << c.Typed;
    }
    // The typed text is trimmed, its apostrophe doubled for the SQL literal, and a star added so
    // that the word need only begin with it.
    EXPECT_EQ(TaxClassSearchFilter(" D'AGUA "), "textsearch('D''AGUA*' in descricao) or textsearch('D''AGUA*' in cf)");
}

// Here the order is chosen after the search is open, the other way round from the test above, so
// an open table must be reordered in place. By code, 10063021 comes first and 99999999 last.
TEST_F(RegisterPickers, TheNcmOrdersAreByCodeOrDescription) {
    OpenTaxClassSearch(*FDm);
    OrderTaxClasses(*FDm, "cf");
    EXPECT_EQ(Shown(FDm->tblcf, "codigo"), (std::vector<std::string>{"3", "2", "1", "4"}));
    OrderTaxClasses(*FDm, "descricao");
    EXPECT_EQ(Shown(FDm->tblcf, "descricao"),
              (std::vector<std::string>{"8471 EM DESCRICAO", "AGUAS MINERAIS", "MAQUINAS PORTATEIS", "OUTROS 8471X"}));
}

// The picker lists by description. GASOLINA C jumps to ADITIVADA, which sorts before COMUM, and
// keeps every row. COMUM GASOLINA begins no description, so it filters to the rows that have both
// words, in either order.
TEST_F(RegisterPickers, TypingInTheAnpPickerJumpsOrFilters) {
    OpenAnpPicker(*FDm);
    EXPECT_EQ(Current(FDm->tblanp, "descricao"), "GASOLINA A COMUM PARA C");
    const struct {
        const char *Typed;
        const char *Current;
        std::vector<std::string> Shown;
    } cases[] = {
        {"GASOLINA C", "GASOLINA C ADITIVADA", {"320101001", "320102002", "320102001", "820101012"}},
        // No description begins with it: words beginning with each typed word.
        {"COMUM GASOLINA", "GASOLINA A COMUM PARA C", {"320101001", "320102001"}},
        {"8201", "OLEO DIESEL B S10 COMUM", {"820101012"}},
        {"***", nullptr, {"320101001", "320102002", "320102001", "820101012"}},
        {"", nullptr, {"320101001", "320102002", "320102001", "820101012"}},
    };
    for (const auto &c : cases) {
        SearchAnp(*FDm, c.Typed);
        if (c.Current) {
            EXPECT_EQ(Current(FDm->tblanp, "descricao"), c.Current) << c.Typed;
        }
        EXPECT_EQ(Shown(FDm->tblanp, "codigo"), c.Shown) << c.Typed;
    }
    // Unlike the NCM filter, this one takes words that already carry their stars and only places
    // them in the two conditions.
    EXPECT_EQ(AnpSearchFilter("GASOLINA* C*"),
              "(TEXTSEARCH ('GASOLINA* C*' in descricao)) or (TEXTSEARCH ('GASOLINA* C*' in codigo))");
}

// A filter and an index left over from elsewhere are set first, and opening the picker must drop
// both. BEBIDAS then comes first, as it was inserted, although ALIMENTOS sorts before it and has
// the lower code.
TEST_F(RegisterPickers, TheGroupPickerListsEveryGroupInItsPrimaryOrder) {
    FDm->tblgrupos.SetFilter("descricao='BEBIDAS'");
    FDm->tblgrupos.SetFilteredValue(true);
    FDm->tblgrupos.SetIndexName("descricao");
    OpenGroupPicker(*FDm);
    EXPECT_EQ(FDm->tblgrupos.IndexName(), "");
    EXPECT_EQ(Shown(FDm->tblgrupos, "descricao"), (std::vector<std::string>{"BEBIDAS", "ALIMENTOS"}));
}

// Going back must leave the table without a current row, so that whoever reads the code next gets
// an empty text and not the row last looked at.
TEST_F(RegisterPickers, GoingBackLeavesNoRow) {
    OpenTaxClassSearch(*FDm);
    OpenAnpPicker(*FDm);
    OpenGroupPicker(*FDm);
    const struct {
        void (*Back)(Tdm &);
        db::TDataSet &Table;
    } cases[] = {{NoCfChosen, FDm->tblcf}, {NoAnpChosen, FDm->tblanp}, {NoGrupoChosen, FDm->tblgrupos}};
    for (const auto &c : cases) {
        c.Back(*FDm);
        EXPECT_TRUE(c.Table.IsEmpty());
        EXPECT_EQ(Current(c.Table, "codigo"), "");
    }
}

// Stored and Classes query the database instead of reading tblcf, so they show what was really
// written even when the open table is filtered or stands on another row.
class TaxClassEditor : public RegisterPickers {
protected:
    std::string Stored(const std::string &Column, int Codigo) {
        // A missing row gives a text of its own, so it cannot pass for a blank column.
        return CompanyField("select " + Column + " from cf where codigo=" + std::to_string(Codigo), Column.c_str(),
                            [](const db::TField *Field) { return Field ? Field->AsString() : "(no row)"; });
    }
    int Classes() {
        return CompanyField("select count(*) n from cf", "n",
                            [](const db::TField *Field) { return Field->AsInteger(); });
    }
    // The estados of an edit match the column list by position, and this turns a name into that
    // position. An unknown name gives the size of the list, one past the end, so pass only names
    // the list holds.
    static std::size_t Column(const std::string &Name) {
        const std::vector<std::string> &columns = TaxClassColumns();
        return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), Name) - columns.begin());
    }
};

// The columns come in fours, as SP, ISP, IVSP and RSP show, and 27 such groups make 108. The order
// matters because edits are stored by position, and each name must exist in the table or a save
// could not find its field.
TEST_F(TaxClassEditor, TheStatesColumnsAreTheTablesOwn) {
    const std::vector<std::string> &columns = TaxClassColumns();
    ASSERT_EQ(columns.size(), 108u);
    EXPECT_EQ(columns[0], "AC");
    EXPECT_EQ(columns[Column("SP") + 1], "ISP");
    EXPECT_EQ(columns[Column("SP") + 2], "IVSP");
    EXPECT_EQ(columns[Column("SP") + 3], "RSP");
    FDm->tblcf.Open();
    for (const std::string &column : columns)
        EXPECT_NE(FDm->tblcf.FindField(column), nullptr) << column;
}

// Each case leaves the table in another order, filtered or moved by a search, and the same class 2
// is then edited and saved.
TEST_F(TaxClassEditor, AChangedClassIsSavedWhateverTheSearchLeft) {
    const struct {
        const char *Index;
        const char *Typed;
    } cases[] = {{"cf", ""}, {"descricao", ""}, {"descricao", "MINERA"}, {"cf", "AGUAS"}};
    for (const auto &c : cases) {
        OrderTaxClasses(*FDm, c.Index);
        OpenTaxClassSearch(*FDm);
        SearchTaxClasses(*FDm, c.Typed);
        ASSERT_TRUE(FDm->tblcf.Locate("codigo", db::Variant(2)));
        TaxClassEdits edits = LoadTaxClass(*FDm, false);
        EXPECT_EQ(edits.cf, "22021000");
        // The text differs in every pass, so a save that wrote nothing would be caught by the
        // check on the stored description.
        edits.descricao = std::string("AGUAS MINERAIS ") + c.Index + c.Typed;
        edits.estados[Column("SP")] = "1,5";
        // The search moves on before the save, as the product register's may.
        SearchTaxClasses(*FDm, "MAQ");
        // The table now stands on class 1, so the save must find its row by the codigo held in the
        // edits. Writing to the current row would overwrite class 1, which is why its description
        // is checked below.
        EXPECT_TRUE(SaveTaxClass(*FDm, FUi, edits));
        EXPECT_EQ(Stored("descricao", 2), edits.descricao) << c.Index << c.Typed;
        EXPECT_EQ(Stored("SP", 2), "1,5");
        EXPECT_EQ(Stored("descricao", 1), "MAQUINAS PORTATEIS");
        // Still four classes: the save changed the row and did not append a copy.
        EXPECT_EQ(Classes(), 4);
    }
}

// Loading with true gives an edit whose codigo is empty, and saving that one appends a row, taking
// the count from 4 to 5.
TEST_F(TaxClassEditor, ANewClassIsAppendedAndAClassLoadsAsShown) {
    TaxClassEdits edits = LoadTaxClass(*FDm, true);
    EXPECT_EQ(edits.codigo, "");
    edits.cf = "84715010";
    edits.descricao = "UNIDADES DE PROCESSAMENTO";
    edits.estados[Column("RTO")] = "12,25";
    ASSERT_TRUE(SaveTaxClass(*FDm, FUi, edits));
    EXPECT_EQ(Classes(), 5);
    ASSERT_TRUE(FDm->tblcf.Locate("cf", db::Variant("84715010")));
    const TaxClassEdits loaded = LoadTaxClass(*FDm, false);
    EXPECT_EQ(loaded.descricao, "UNIDADES DE PROCESSAMENTO");
    // Loaded rates are formatted as the editor shows them, with two decimals and padded on the
    // left to 14 characters. AC was not filled in and loads as 0,00.
    EXPECT_EQ(loaded.estados[Column("RTO")], "         12,25");
    EXPECT_EQ(loaded.estados[Column("AC")], "          0,00");
}

// Either missing text is enough to refuse the save with the same message, and the count at the end
// shows that no half-filled class was appended.
TEST_F(TaxClassEditor, MissingTextsWriteNothing) {
    const struct { const char *Cf, *Descricao; } cases[] = {{"", "SEM CODIGO"}, {"12345678", ""}};
    for (const auto &c : cases) {
        TaxClassEdits edits;
        edits.cf = c.Cf;
        edits.descricao = c.Descricao;
        FUi.Messages.clear();
        EXPECT_FALSE(SaveTaxClass(*FDm, FUi, edits));
        EXPECT_EQ(FUi.Messages, std::vector<std::string>{std::string(MissingTaxClassData)});
    }
    EXPECT_EQ(Classes(), 4);
}

// The unique index makes the post fail, as code 22021000 already belongs to class 2. The
// description changed in the same edit must be undone along with the code.
TEST_F(TaxClassEditor, AFailingPostRollsBackAndLeavesTheTableUsable) {
    CompanySql("CREATE UNIQUE INDEX cf_unico ON cf (cf)");
    FDm->tblcf.Open();
    ASSERT_TRUE(FDm->tblcf.Locate("codigo", db::Variant(1)));
    TaxClassEdits edits = LoadTaxClass(*FDm, false);
    edits.descricao = "MAQUINAS";
    edits.cf = "22021000"; // class 2's
    EXPECT_ANY_THROW(SaveTaxClass(*FDm, FUi, edits));
    // The table must be back in browse state; if it stayed in edit, the rejected values would
    // still be pending when it is used next.
    EXPECT_EQ(FDm->tblcf.State(), db::dsBrowse);
    EXPECT_FALSE(FDm->dbdados.InTransaction());
    EXPECT_EQ(Stored("descricao", 1), "MAQUINAS PORTATEIS");
    // Corrected, the same texts go through.
    edits.cf = "84713019";
    // The same edits object is saved again with only its code corrected. It still names class 1,
    // so the row is updated and the count stays at 4.
    EXPECT_TRUE(SaveTaxClass(*FDm, FUi, edits));
    EXPECT_EQ(Stored("descricao", 1), "MAQUINAS");
    EXPECT_EQ(Classes(), 4);
}

} // namespace
} // namespace app
