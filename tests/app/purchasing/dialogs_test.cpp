// What a picker's back button leaves: its table, with rows in it, shows none,
// so that every caller reads "nothing chosen". Each filter must also be one
// the table's columns accept, or the caller would get an error instead.
#include "app/purchasing/dialogs.h"

#include <functional>

#include <gtest/gtest.h>

#include "data_module_fixture.h"

namespace app {
namespace {

class DefaultDialogs : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        // One row for each table that a picker lists. Without them a table would be empty anyway,
        // and the test would pass without any filter being set.
        for (const char *row : {
                 "INSERT INTO cliente (codigo, id, nome) VALUES (1, '5401000000017', 'DISTRIBUIDORA EXEMPLO')",
                 "INSERT INTO cidades (id, uf, codigo, cidade) VALUES ('3106705', 'MG', 2, 'BOM JESUS')",
                 "INSERT INTO desdobra (descricao, parcelas, periodo, partida) VALUES ('3X30', 3, 30, 30)",
                 "INSERT INTO cf (cf, descricao) VALUES ('84714100', 'COMPUTADORES')",
                 "INSERT INTO anp (codigo, descricao) VALUES ('320102001', 'GASOLINA C COMUM')",
                 "INSERT INTO grupos (descricao) VALUES ('ALIMENTOS')",
                 "INSERT INTO compra (numero, documento, codigo, status, tipo) VALUES (1, '501', 1, 'B', 1)",
             })
            CompanySql(row);
    }
};

// Uses the base Dialogs directly, whose pickers go back at once. For each one the table is seen
// with rows, the picker is called, and the same table must then be open to reading but show
// nothing.
TEST_F(DefaultDialogs, EveryPickerLeftAtOnceLeavesItsTableShowingNoRow) {
    Dialogs none;
    struct Case {
        const char *Picker;
        std::function<void(Tdm &)> Open;
        std::function<db::TDataSet &(Tdm &)> Table;
    };
    // The conditions given to buscacidades and buscacompras match the rows put in by SetUp: the
    // city is BOM JESUS and the purchase has tipo 1. A picker that merely applied its caller's
    // condition would still show a row and fail here.
    const Case cases[] = {
        {"buscacli", [&](Tdm &dm) { none.buscacli(dm, "", 1); }, [](Tdm &dm) -> db::TDataSet & { return dm.tblcli; }},
        {"buscacidades", [&](Tdm &dm) { none.buscacidades(dm, "cidade='BOM JESUS'"); },
         [](Tdm &dm) -> db::TDataSet & { return dm.tblcidades; }},
        {"buscapgto", [&](Tdm &dm) { none.buscapgto(dm); }, [](Tdm &dm) -> db::TDataSet & { return dm.tblpgto; }},
        {"buscacf", [&](Tdm &dm) { none.buscacf(dm); }, [](Tdm &dm) -> db::TDataSet & { return dm.tblcf; }},
        {"buscaanp", [&](Tdm &dm) { none.buscaanp(dm); }, [](Tdm &dm) -> db::TDataSet & { return dm.tblanp; }},
        {"buscagrupo", [&](Tdm &dm) { none.buscagrupo(dm); }, [](Tdm &dm) -> db::TDataSet & { return dm.tblgrupos; }},
        {"buscacompras", [&](Tdm &dm) { none.buscacompras(dm, "tipo=1"); },
         [](Tdm &dm) -> db::TDataSet & { return dm.qrcompras; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Picker);
        db::TDataSet &table = c.Table(*FDm);
        table.Open();
        // Proves that there is a row to hide before the picker runs.
        ASSERT_FALSE(table.IsEmpty());
        c.Open(*FDm);
        EXPECT_TRUE(table.IsEmpty());
        // Being empty is not enough: the rows must be hidden by an active filter, which a caller
        // can switch off to see them again.
        EXPECT_TRUE(table.Filtered());
    }
}

} // namespace
} // namespace app
