// The shared look-ups over a small register: each answers whether it found,
// stands its dataset on the found row, opens the picker it promises only
// when several rows match, and takes apostrophes in what it is given.
#include "app/purchasing/lookups.h"

#include <gtest/gtest.h>

#include "app/purchasing/nfe_data_module.h"
#include "data_module_fixture.h"
#include "desk_windows.h"

namespace app {
namespace {

using testing::DeskWindows;

constexpr const char *Rows[] = {
    "INSERT INTO produtos (codigo, ref, ref2, descricao, barra, marca, similar, produto) VALUES "
    "(1, 'PS14', '', 'PARAFUSO SEXTAVADO 1/4', '7891000000014', 'ACO FORTE', '000012', "
    "'PARAFUSO SEXTAVADO ZINCADO 1/4')",
    "INSERT INTO produtos (codigo, ref, ref2, descricao, barra, marca, similar, produto) VALUES "
    "(2, 'PS38', 'D''AVILA-1', 'PARAFUSO SEXTAVADO 3/8', '7891000000021', 'ACO FORTE', '000012', "
    "'PARAFUSO SEXTAVADO POLIDO 3/8')",
    "INSERT INTO produtos (codigo, ref, ref2, descricao, barra, marca, similar, produto) VALUES "
    "(3, 'PC1', '', 'PORCA COMUM', '7891000000038', 'DIVERSOS', '', 'PORCA COMUM ACO')",
    "INSERT INTO cliente (codigo, id, nome, cnpj, ie) VALUES (1, '5401000000017', 'DISTRIBUIDORA EXEMPLO', "
    "'11.222.333/0001-81', '110.042.490.114')",
    "INSERT INTO cliente (codigo, id, nome, cnpj, ie) VALUES (2, '5401000000024', 'JOSE DA SILVA', "
    "'111.444.777-35', '')",
    "INSERT INTO cliente (codigo, id, nome, cnpj, ie) VALUES (3, '5401000000031', 'ATACADO DIGITOS', "
    "'99888777000166', 'ISENTO')",
    "INSERT INTO cidades (id, uf, codigo, cidade) VALUES ('3545407', 'SP', 1, 'SANTA BARBARA D''OESTE')",
    "INSERT INTO cidades (id, uf, codigo, cidade) VALUES ('3106705', 'MG', 2, 'BOM JESUS')",
    "INSERT INTO cidades (id, uf, codigo, cidade) VALUES ('2201903', 'PI', 3, 'BOM JESUS')",
    "INSERT INTO funcion (codigo, nome) VALUES (7, 'GERENTE DA LOJA')",
    "INSERT INTO grupos (codigo, descricao) VALUES (1, 'ALIMENTOS')",
    "INSERT INTO grupos (codigo, descricao) VALUES (2, 'ALIMENTOS DIET')",
    "INSERT INTO grupos (codigo, descricao) VALUES (3, 'BEBIDAS')",
    "INSERT INTO formas (codigo, descricao) VALUES (1, 'DINHEIRO')",
    "INSERT INTO formas (codigo, descricao) VALUES (2, 'BOLETO')",
};

class Lookups : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        CompanyRows(Rows);
        FDmdfx = std::make_unique<Tdmdfx>(*FDm, FWindows);
    }
    void TearDown() override {
        FDmdfx.reset();
        Workstation::TearDown();
    }
    static int Code(db::TDataSet &DataSet) { return DataSet.FieldByName("codigo")->AsInteger(); }

    DeskWindows FWindows;
    std::unique_ptr<Tdmdfx> FDmdfx;
};

TEST_F(Lookups, LocalizaprodutoFindsBySimilarCodeBarcodeReferenceAndWords) {
    const struct {
        const char *Texto;
        std::deque<int> Similars, Products; // what the scripted windows choose
        bool Found;
        int Codigo; // tblprod's row when found
        std::vector<std::string> Opened;
    } cases[] = {
        {".12", {2}, {}, true, 1, {"buscasimilar"}}, // "000012", the group of 1 and 2
        {".12", {}, {}, false, 0, {"buscasimilar"}}, // the similar window left at once
        {".99", {}, {}, false, 0, {}},
        {"7891000000038", {}, {}, true, 3, {}},
        {"PS38", {}, {}, true, 2, {}},
        {"ZINCADO", {}, {}, true, 1, {}},               // one product's words: no picker
        {"SEXTAVADO", {}, {2}, true, 2, {"buscaprod"}}, // two: the picker chooses
        {"SEXTAVADO", {}, {}, false, 0, {"buscaprod"}}, // the picker left with ESC
        {"D'AVILA", {}, {}, false, 0, {}},              // a quote is a character like any other
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Texto);
        FWindows = DeskWindows();
        FWindows.Similars = c.Similars;
        FWindows.Products = c.Products;
        EXPECT_EQ(localizaproduto(*FDm, FWindows, c.Texto), c.Found);
        EXPECT_EQ(FWindows.Opened, c.Opened);
        if (c.Found && c.Texto[0] != '.') {
            EXPECT_EQ(Code(FDm->tblprod), c.Codigo);
        }
        if (c.Found && c.Texto[0] == '.') {
            EXPECT_EQ(Code(FDm->tblsimilar), 2);
        }
    }
}

TEST_F(Lookups, LocalizaprodutoHandsThePickerItsOwnFilterAsAlreadySet) {
    FWindows.Products = {1};
    ASSERT_TRUE(localizaproduto(*FDm, FWindows, "SEXTAVADO"));
    ASSERT_EQ(FWindows.Requests.size(), 1u);
    EXPECT_EQ(FWindows.Requests[0].filtroprod, "TEXTSEARCH ('%SEXTAVADO%' in produto)");
    EXPECT_TRUE(FWindows.Requests[0].filtrado);
    EXPECT_EQ(FDm->tblprod.Filter(), FWindows.Requests[0].filtroprod);
}

TEST_F(Lookups, LocalizabarraAndLocalizarefFallBackAsTheirFlagsSay) {
    const struct {
        const char *Texto;
        bool Similar, Busca;
        std::deque<int> Products;
        bool Found;
        int Codigo;
        std::vector<std::string> Opened;
    } cases[] = {
        {"7891000000021", false, false, {}, true, 2, {}},
        {"PC1", false, false, {}, true, 3, {}},    // a reference
        {"PORCA", false, false, {}, false, 0, {}}, // no search without the flag
        {"PORCA", false, true, {}, true, 3, {}},   // a part of the description
        {"D'AVILA", false, true, {}, true, 2, {}}, // a part of a reference
        {"ACO FORTE", false, true, {1}, true, 1, {"buscaprod"}},
        {".12", false, false, {}, false, 0, {}}, // no similar code without the flag
        {".12", true, false, {}, false, 0, {"buscasimilar"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Texto);
        FWindows = DeskWindows();
        FWindows.Products = c.Products;
        EXPECT_EQ(localizabarra(*FDm, FWindows, c.Texto, c.Similar, c.Busca), c.Found);
        EXPECT_EQ(FWindows.Opened, c.Opened);
        if (c.Found) {
            EXPECT_EQ(Code(FDm->tblprod), c.Codigo);
        }
    }
}

TEST_F(Lookups, LocalizaclienteReadsCodesIdsDocumentsInEveryFormAndStateRegistrations) {
    const struct {
        const char *Texto;
        int Codigo; // 0: not found
    } cases[] = {
        {"2", 2},
        {"00000003", 3},           // eight characters are still a code
        {"5401000000017", 1},      // a valid 13-digit id
        {"5401000000016", 0},      // 13 digits, no valid GTIN, no document
        {"11.222.333/0001-81", 1}, // the CNPJ as stored
        {"11222333000181", 1},     // its digits, formatted to find it
        {"99.888.777/0001-66", 3}, // stored as digits
        {"11144477735", 2},        // a CPF's digits, formatted
        {"110.042.490.114", 1},    // a state registration
        {"999.999.999.999", 0},
        {"ISENTO", 3}, // short, and no code: a state registration
        {"SETE", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Texto);
        EXPECT_EQ(localizacliente(*FDm, *FDmdfx, c.Texto), c.Codigo != 0);
        if (c.Codigo != 0) {
            EXPECT_EQ(Code(FDm->tblcli), c.Codigo);
        }
    }
    EXPECT_EQ(nomecliente(*FDm, "2"), "JOSE DA SILVA");
    EXPECT_EQ(nomecliente(*FDm, "9"), "");
    EXPECT_EQ(nomecliente(*FDm, "X"), "");
}

TEST_F(Lookups, CitiesEmployeesAndGroups) {
    EXPECT_TRUE(cidaderepetida(*FDm, "BOM JESUS"));
    EXPECT_FALSE(cidaderepetida(*FDm, "SANTA BARBARA D'OESTE"));
    EXPECT_EQ(FDm->tblcidades.RecordCount(), 1);

    EXPECT_TRUE(existefuncionario(*FDm, "7"));
    EXPECT_EQ(nomefuncionario(*FDm, "7"), "GERENTE DA LOJA");
    for (const char *codigo : {"", "8", "SETE"}) {
        SCOPED_TRACE(codigo);
        EXPECT_FALSE(existefuncionario(*FDm, codigo));
        EXPECT_EQ(nomefuncionario(*FDm, codigo), "");
    }

    const struct {
        const char *Texto;
        bool Prefixo, Found;
        int Codigo;
    } groups[] = {
        {"BEB", true, true, 3},        {"ALIM", true, false, 0}, // two begin so
        {"ALIMENTOS", false, true, 1}, {"ALIM", false, false, 0}, {"D'AGUA", true, false, 0},
    };
    for (const auto &g : groups) {
        SCOPED_TRACE(g.Texto);
        EXPECT_EQ(localizagrupo(*FDm, g.Texto, g.Prefixo), g.Found);
        if (g.Found) {
            EXPECT_EQ(Code(FDm->tblgrupos), g.Codigo);
        }
    }
    EXPECT_TRUE(existegrupo(*FDm, "2"));
    EXPECT_FALSE(existegrupo(*FDm, "4"));
}

// A picker left without a choice shows no row; its table's filter options
// stay as the caller had them, so that a text ending in "*" still compares a
// beginning in the caller's next filter.
TEST_F(Lookups, APickerLeftWithoutAChoiceKeepsTheCallersFilterOptions) {
    EXPECT_TRUE(cidaderepetida(*FDm, "BOM*"));
    NoCidadeChosen(*FDm);
    EXPECT_TRUE(FDm->tblcidades.IsEmpty());
    EXPECT_TRUE(cidaderepetida(*FDm, "BOM*")) << "after the city picker went back";

    const struct {
        const char *Name;
        void (*Back)(Tdm &);
        db::TDataSet &(*Table)(Tdm &);
    } backs[] = {
        {"forma", NoFormaChosen, [](Tdm &dm) -> db::TDataSet & { return dm.tblforma; }},
        {"similar", NoSimilarChosen, [](Tdm &dm) -> db::TDataSet & { return dm.tblsimilar; }},
        {"produto", NoProdutoChosen, [](Tdm &dm) -> db::TDataSet & { return dm.tblprod; }},
        {"cliente", NoClienteChosen, [](Tdm &dm) -> db::TDataSet & { return dm.tblcli; }},
        {"pgto", NoPgtoChosen, [](Tdm &dm) -> db::TDataSet & { return dm.tblpgto; }},
        {"cf", NoCfChosen, [](Tdm &dm) -> db::TDataSet & { return dm.tblcf; }},
        {"grupo", NoGrupoChosen, [](Tdm &dm) -> db::TDataSet & { return dm.tblgrupos; }},
        {"compra", NoCompraChosen, [](Tdm &dm) -> db::TDataSet & { return dm.qrcompras; }},
    };
    for (const auto &back : backs) {
        back.Back(*FDm);
        EXPECT_FALSE(back.Table(*FDm).FilterOptions().Contains(db::foNoPartialCompare)) << back.Name;
    }
}

TEST_F(Lookups, EscolheformaKeepsTheVariableWhenTheUserGoesBack) {
    std::string forma = "CHEQUE";
    escolheforma(*FDm, FWindows, forma);
    EXPECT_EQ(forma, "CHEQUE");
    EXPECT_FALSE(FDm->tblforma.Filtered());
    FWindows.Forms = {2};
    escolheforma(*FDm, FWindows, forma);
    EXPECT_EQ(forma, "BOLETO");
}

TEST_F(Lookups, UsapreviewReadsTheWorkstationSetting) {
    EXPECT_TRUE(usapreview(*FDm)); // the fixture's path row asks for it
    LocalSql("UPDATE path SET preview = FALSE");
    EXPECT_FALSE(usapreview(*FDm));
}

} // namespace
} // namespace app
