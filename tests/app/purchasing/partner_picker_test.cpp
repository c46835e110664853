// The partner picker's, the partner filter builder's, the city picker's and
// the payment-plan picker's work on their tables without windows: opening,
// typed searches that jump or filter, orders, the doors to the register and
// the web page, the builder's filter text, the ways back, and every filter
// they write switched on over real rows.
#include "app/purchasing/partner_picker.h"

#include <gtest/gtest.h>

#include "app/purchasing/city_plan_pickers.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/partner_filter.h"
#include "app/purchasing/search_pattern.h"
#include "data_module_fixture.h"
#include "scripted_ui.h"

namespace app {
namespace {

// Partner 2 has SILVA in its district and JOAO in its reference, so it must not be found by "JOAO
// SILVA", which has to match within one column. Partner 1 has both words in its name and partner 4
// in its address. The names, documents and flags differ enough for each order and filter to give
// its own list.
constexpr const char *Rows[] = {
    "INSERT INTO cliente (codigo, nome, fantasia, cidade, bairro, uf, fone, email, contato, cnpj, pagina, profissao, "
    "obs, cliente, fornecedor) VALUES (1, 'JOAO DA SILVA', 'MERCADO SAO JOAO', 'CAMPINAS', 'CENTRO', 'SP', "
    "'19 3232-1000', 'joao@silva.com.br', 'pedro', '222.333.444-05', 'www.silva.com.br', 'comerciante', "
    "'Paga em dia', true, false)",
    "INSERT INTO cliente (codigo, nome, fantasia, cidade, bairro, uf, fone, cnpj, referencia, cliente, fornecedor) "
    "VALUES (2, 'MARIA APARECIDA', 'MARIA MODAS', 'SANTA BARBARA D''OESTE', 'JARDIM SILVA', 'SP', '19 3455-2000', "
    "'11.222.333/0001-81', 'PERTO DO JOAO', false, true)",
    "INSERT INTO cliente (codigo, nome, fantasia, cidade, bairro, uf, cnpj, pagina, cliente, fornecedor) VALUES "
    "(3, 'COMERCIAL AVILA LTDA', 'D''AVILA MATERIAIS', 'RIO DE JANEIRO', 'CENTRO', 'RJ', '03.444.555/0001-10', "
    "'https://avila.com.br', true, true)",
    "INSERT INTO cliente (codigo, nome, fantasia, cidade, endereco, uf, cnpj, cliente, fornecedor) VALUES "
    "(4, 'ANALIA PEREIRA', 'ANA FLORES', 'CAMPINAS', 'RUA JOAO SILVA 10', 'SP', '111.222.333-96', true, false)",
    "INSERT INTO cidades (id, codigouf, uf, codigo, cidade) VALUES ('3550308', '35', 'SP', 1, 'SAO PAULO')",
    "INSERT INTO cidades (id, codigouf, uf, codigo, cidade) VALUES ('3547304', '35', 'SP', 2, "
    "'SANTA BARBARA D''OESTE')",
    "INSERT INTO cidades (id, codigouf, uf, codigo, cidade) VALUES ('2201903', '22', 'PI', 3, 'BOM JESUS')",
    "INSERT INTO cidades (id, codigouf, uf, codigo, cidade) VALUES ('4302402', '43', 'RS', 4, 'BOM JESUS')",
    "INSERT INTO cidades (id, codigouf, uf, codigo, cidade) VALUES ('3304557', '33', 'RJ', 5, 'RIO DE JANEIRO')",
    "INSERT INTO desdobra (codigo, descricao, parcelas, periodo, partida) VALUES (1, '3X 30 DIAS', 3, 30, 30)",
    "INSERT INTO desdobra (codigo, descricao, parcelas, periodo, partida) VALUES (2, 'A VISTA', 1, 0, 0)",
};

// The partner register and the web page as the picker opens them.
class RecordingDialogs : public Dialogs {
public:
    // Notes how the register was asked to open, as new or on the current partner, and reports
    // success, so no window is needed.
    bool cadastrocliente(Tdm &, bool novo) override {
        Registers.push_back(novo);
        return true;
    }
    void abrirpagina(const std::string &Address) override { Pages.push_back(Address); }
    std::vector<bool> Registers;
    std::vector<std::string> Pages;
};

// Loads the rows into a fresh company for each test and reads the picker's result from the tables
// themselves, since the functions under test leave their outcome in the filter, order and cursor
// of FDm's tables.
class PartnerPickers : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        for (const char *row : Rows)
            CompanySql(row);
    }
    // The values of Field in Table's rows, in its order.
    static std::vector<std::string> Shown(db::TDataSet &Table, const char *Field = "codigo") {
        std::vector<std::string> values;
        // Walking the table moves its cursor, so the row is remembered and restored afterwards.
        // Without this, a check of the current partner made after the list would see the end of
        // the table and not the row the picker chose. An empty table has nothing to restore.
        const int row = Table.RecNo();
        for (Table.First(); !Table.Eof(); Table.Next())
            values.push_back(Table.FieldByName(Field)->AsString());
        if (row > 0 && !values.empty())
            Table.SetRecNo(row);
        return values;
    }
    std::string CurrentPartner() { return FDm->tblcli.FieldByName("codigo")->AsString(); }
    using Codes = std::vector<std::string>;
};

// Each typed word gets a trailing star and the whole is wrapped in percent signs, so "JOAO SILVA"
// becomes '%JOAO* SILVA*%'. The same pattern is tried on seven columns joined by or.
constexpr const char *JoaoSilvaFilter =
    "(TEXTSEARCH('%JOAO* SILVA*%' IN nome)) or (TEXTSEARCH('%JOAO* SILVA*%' IN fantasia)) or "
    "(TEXTSEARCH('%JOAO* SILVA*%' IN cidade)) or (TEXTSEARCH('%JOAO* SILVA*%' IN bairro)) or "
    "(TEXTSEARCH('%JOAO* SILVA*%' IN contato)) or (TEXTSEARCH('%JOAO* SILVA*%' IN referencia)) or "
    "(TEXTSEARCH('%JOAO* SILVA*%' IN endereco))";

TEST_F(PartnerPickers, ATypedBeginningJumpsAndOtherTextFiltersTheSevenColumns) {
    OpenPartnerPicker(*FDm, "", 0);
    EXPECT_EQ(Shown(FDm->tblcli), (Codes{"4", "3", "1", "2"})); // by name

    // A partner's name begins with this text, so only the cursor moves and all rows stay listed.
    SearchPartners(*FDm, "MARIA A");
    EXPECT_FALSE(FDm->tblcli.Filtered());
    EXPECT_EQ(CurrentPartner(), "2");

    SearchPartners(*FDm, "JOAO SILVA"); // no name starts so
    EXPECT_EQ(FDm->tblcli.Filter(), JoaoSilvaFilter);
    EXPECT_TRUE(FDm->tblcli.Filtered());
    EXPECT_EQ(Shown(FDm->tblcli), (Codes{"4", "1"})); // the address, the name

    // The star is already typed and must not be doubled. It also keeps the text from being the
    // beginning of a name, so the search filters although one name does start with ANA.
    SearchPartners(*FDm, "ANA*");
    EXPECT_NE(FDm->tblcli.Filter().find("'%ANA*%'"), std::string::npos) << FDm->tblcli.Filter();
    EXPECT_EQ(FDm->tblcli.Filter().find("ANA**"), std::string::npos);
    EXPECT_EQ(Shown(FDm->tblcli), (Codes{"4"}));

    // The apostrophe is doubled inside the filter's literal; left single it would end the literal
    // early. The match comes from the trade name of partner 3, not from its name.
    SearchPartners(*FDm, "D'AVILA"); // filters instead of failing
    EXPECT_NE(FDm->tblcli.Filter().find("'%D''AVILA*%'"), std::string::npos) << FDm->tblcli.Filter();
    EXPECT_EQ(Shown(FDm->tblcli), (Codes{"3"}));

    SearchPartners(*FDm, "");
    EXPECT_FALSE(FDm->tblcli.Filtered());
    EXPECT_EQ(Shown(FDm->tblcli).size(), 4u);
}

// Partners 2 and 3 are the suppliers. By name 3 comes first, by code 2 does, and by document "03."
// sorts before "11.", so each change of order can be told from the one before it.
TEST_F(PartnerPickers, OpeningKeepsTheCallersFilterAndPartnerAndTheOrdersFollowTheirKeys) {
    OpenPartnerPicker(*FDm, "fornecedor=true", 3);
    EXPECT_TRUE(FDm->tblcli.Filtered());
    EXPECT_EQ(CurrentPartner(), "3");
    EXPECT_EQ(Shown(FDm->tblcli), (Codes{"3", "2"}));

    // The orders keep the filter.
    const struct {
        PartnerOrder Order;
        Codes Expected;
    } orders[] = {
        {PartnerOrder::Codigo, {"2", "3"}}, {PartnerOrder::Cnpj, {"3", "2"}}, {PartnerOrder::Nome, {"3", "2"}}};
    for (const auto &order : orders) {
        OrderPartners(*FDm, order.Order);
        EXPECT_TRUE(FDm->tblcli.Filtered());
        EXPECT_EQ(Shown(FDm->tblcli), order.Expected);
    }

    OpenPartnerPicker(*FDm, "", 2); // a filter left by an earlier showing goes
    EXPECT_FALSE(FDm->tblcli.Filtered());
    EXPECT_EQ(CurrentPartner(), "2");
    OrderPartners(*FDm, PartnerOrder::Cnpj);
    // Documents are ordered as text, not as numbers: "11.222" comes before "111.222" because the
    // full stop sorts before the digit 1.
    EXPECT_EQ(Shown(FDm->tblcli), (Codes{"3", "2", "4", "1"}));

    SearchPartners(*FDm, "CAMPINAS");
    // Asserted first, because switching the filter off proves nothing unless the search had
    // switched it on.
    ASSERT_TRUE(FDm->tblcli.Filtered());
    UnfilterPartners(*FDm);
    EXPECT_FALSE(FDm->tblcli.Filtered());
    EXPECT_EQ(Shown(FDm->tblcli).size(), 4u);
}

TEST_F(PartnerPickers, GoingBackLeavesNoPartnerCityOrPlan) {
    OpenPartnerPicker(*FDm, "", 1);
    // Going back is expressed as a filter that no row meets, leaving the table open but empty.
    // Callers that then read the current code get an empty text, not the partner last under the
    // cursor.
    NoClienteChosen(*FDm);
    EXPECT_EQ(FDm->tblcli.Filter(), "codigo<0");
    EXPECT_TRUE(FDm->tblcli.IsEmpty());
    EXPECT_EQ(CurrentPartner(), "");

    OpenCityPicker(*FDm, "");
    NoCidadeChosen(*FDm);
    EXPECT_EQ(FDm->tblcidades.Filter(), "id='xxxxxx'");
    EXPECT_TRUE(FDm->tblcidades.IsEmpty());

    OpenPlanPicker(*FDm);
    NoPgtoChosen(*FDm);
    EXPECT_EQ(FDm->tblpgto.Filter(), "codigo=-999999");
    EXPECT_EQ(FDm->tblpgto.FieldByName("codigo")->AsString(), "");
    OpenPlanPicker(*FDm); // the next showing lists every plan again
    EXPECT_EQ(Shown(FDm->tblpgto), (Codes{"1", "2"}));
}

TEST_F(PartnerPickers, TheRegisterOpensOnlyForAUserWithItsAccessCode) {
    OpenPartnerPicker(*FDm, "", 1);
    for (const bool novo : {true, false}) {
        SCOPED_TRACE(novo ? "INS - Novo" : "F2 - Alterar");
        RecordingDialogs janelas;
        testing::ScriptedUi ui;
        std::vector<int> asked;
        // The check is passed in as a function. This one notes the code it is asked for and
        // refuses, so the test sees that code 200 is asked exactly once and that the register
        // stays closed.
        RegisterPartner(
            *FDm, janelas, ui, [&asked](int Code) { return asked.push_back(Code), false; }, novo);
        EXPECT_EQ(asked, std::vector<int>{200});
        EXPECT_TRUE(janelas.Registers.empty());
        ASSERT_EQ(ui.Messages.size(), 1u);
        EXPECT_EQ(ui.Messages[0].Line1, "Usu\xe1rio n\xe3o autorizado a realizar a a opera\xe7\xe3o !");
        EXPECT_TRUE(ui.Messages[0].Beeped);

        // This check grants code 200 and nothing else. The message count remains 1 from the
        // refusal above, so a permitted opening adds no message.
        RegisterPartner(
            *FDm, janelas, ui, [](int Code) { return Code == 200; }, novo);
        EXPECT_EQ(janelas.Registers, std::vector<bool>{novo});
        EXPECT_EQ(ui.Messages.size(), 1u);
    }
}

TEST_F(PartnerPickers, AWebPageGetsTheWebSchemeOnlyWhenItNamesNone) {
    const struct {
        const char *Pagina;
        std::optional<std::string> Address;
    } cases[] = {
        {"www.silva.com.br", "http://www.silva.com.br"},
        {"https://avila.com.br", "https://avila.com.br"},
        {"HTTP://LOJA.COM.BR/a", "HTTP://LOJA.COM.BR/a"},
        {" loja.com.br:8080/x ", "http://loja.com.br:8080/x"},
        {"loja.com.br/?u=http://a", "http://loja.com.br/?u=http://a"},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PartnerPageAddress(c.Pagina), c.Address) << c.Pagina;

    OpenPartnerPicker(*FDm, "", 0);
    RecordingDialogs janelas;
    testing::ScriptedUi ui;
    // Partner 2 has no page, so the three calls give two pages and one message.
    for (const int codigo : {1, 3, 2}) {
        ASSERT_TRUE(FDm->tblcli.Locate("codigo", db::Variant(codigo)));
        OpenPartnerPage(*FDm, janelas, ui);
    }
    EXPECT_EQ(janelas.Pages, (std::vector<std::string>{"http://www.silva.com.br", "https://avila.com.br"}));
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Line1, "O cliente selecionado n\xe3o possui p\xe1gina para navegar !");
    EXPECT_TRUE(ui.Messages[0].Beeped);
}

TEST_F(PartnerPickers, TheFilterBuilderWritesItsConditionsInItsOrder) {
    PartnerFilterForm maria;
    maria.edtnome = "MARIA";
    maria.rgforn = FlagChoice::True;
    EXPECT_EQ(BuildPartnerFilter(maria), "codigo>0  and nome like 'MARIA%' and fornecedor=true");

    PartnerFilterForm names;
    names.edtnome = "JOAO";
    names.edtfantasia = "MERCADO";
    // The trade name comes before the name although it was filled second: the order is the
    // builder's own, not that of the assignments.
    EXPECT_EQ(BuildPartnerFilter(names), "codigo>0  and fantasia like 'MERCADO%' and nome like 'JOAO%'");

    // The base condition ends in a blank and each added one begins with a blank, hence the double
    // space in the full filters. It also means an empty form gives a valid filter that keeps all
    // the partners with a positive code.
    EXPECT_EQ(BuildPartnerFilter({}), "codigo>0 ");

    PartnerFilterForm every;
    every.edtnome = "N";
    every.edtfantasia = "D'AVILA";
    every.edtbairro = "B";
    every.edtcidade = "SANTA BARBARA D'OESTE";
    every.edtuf = "SP";
    every.edtemail = "e@";
    every.edtfone = "19";
    every.edtprofissao = "p";
    every.edtcontato = "c";
    every.edtobs = "O";
    every.edtbusca = "X";
    every.rgcli = FlagChoice::False;
    every.rgforn = FlagChoice::False;
    // Contact, e-mail, phone, notes and the general search match anywhere in the text; the other
    // text conditions match only its beginning. Notes and the general search compare against
    // upper(), so the text typed for those two has to be in capitals to find anything.
    EXPECT_EQ(BuildPartnerFilter(every),
              "codigo>0  and fantasia like 'D''AVILA%' and nome like 'N%' and contato like '%c%'"
              " and bairro like 'B%' and cidade like 'SANTA BARBARA D''OESTE%' and uf like 'SP%'"
              " and email like '%e@%' and profissao like 'p%' and fone like '%19%' and upper(obs) like '%O%'"
              " and upper(nome+fantasia+contato+pagina+profissao+endereco+bairro+cidade+fone+email+cnpj+ie+im+obs+"
              "referencia+pai+mae+conjuge+naturalidade) like '%X%' and cliente=false and fornecedor=false");
}

// Each condition of the builder, alone, switched on over the partners.
TEST_F(PartnerPickers, EveryBuiltFilterIsAcceptedByTheEngine) {
    // Comparing text cannot show that the engine accepts a filter, so each one is applied to real
    // rows with its expected partners listed in name order. The lambdas capture nothing, which
    // lets them be held as plain function pointers.
    const struct {
        const char *Name;
        void (*Fill)(PartnerFilterForm &);
        Codes Expected;
    } cases[] = {
        {"fantasia", [](PartnerFilterForm &F) { F.edtfantasia = "D'AVILA"; }, {"3"}},
        {"nome", [](PartnerFilterForm &F) { F.edtnome = "MARIA"; }, {"2"}},
        {"contato", [](PartnerFilterForm &F) { F.edtcontato = "edr"; }, {"1"}},
        {"bairro", [](PartnerFilterForm &F) { F.edtbairro = "CENTRO"; }, {"3", "1"}},
        {"cidade", [](PartnerFilterForm &F) { F.edtcidade = "SANTA BARBARA D'OESTE"; }, {"2"}},
        {"uf", [](PartnerFilterForm &F) { F.edtuf = "RJ"; }, {"3"}},
        {"email", [](PartnerFilterForm &F) { F.edtemail = "silva.com"; }, {"1"}},
        {"profissao", [](PartnerFilterForm &F) { F.edtprofissao = "comerc"; }, {"1"}},
        {"fone", [](PartnerFilterForm &F) { F.edtfone = "3455"; }, {"2"}},
        {"obs", [](PartnerFilterForm &F) { F.edtobs = "PAGA EM"; }, {"1"}},
        {"busca", [](PartnerFilterForm &F) { F.edtbusca = "WWW.SILVA"; }, {"1"}},
        {"clientes", [](PartnerFilterForm &F) { F.rgcli = FlagChoice::True; }, {"4", "3", "1"}},
        {"nao clientes", [](PartnerFilterForm &F) { F.rgcli = FlagChoice::False; }, {"2"}},
        {"fornecedores", [](PartnerFilterForm &F) { F.rgforn = FlagChoice::True; }, {"3", "2"}},
        {"nao fornecedores", [](PartnerFilterForm &F) { F.rgforn = FlagChoice::False; }, {"4", "1"}},
        {"maria fornecedora",
         [](PartnerFilterForm &F) {
             F.edtnome = "MARIA";
             F.rgforn = FlagChoice::True;
         },
         {"2"}},
    };
    OpenPartnerPicker(*FDm, "", 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new form for each case keeps the earlier conditions out. ApplyPartnerFilter replaces
        // the previous filter, as the lists would otherwise shrink from case to case.
        PartnerFilterForm form;
        c.Fill(form);
        ApplyPartnerFilter(*FDm, form);
        EXPECT_TRUE(FDm->tblcli.Filtered());
        EXPECT_EQ(Shown(FDm->tblcli), c.Expected);
    }
    UnfilterPartners(*FDm);
    EXPECT_FALSE(FDm->tblcli.Filtered());
}

TEST_F(PartnerPickers, TheCityPickerKeepsTheCallersCityAndSearchesTypedNames) {
    OpenCityPicker(*FDm, "cidade=" + std::string("'BOM JESUS'"));
    EXPECT_EQ(Shown(FDm->tblcidades, "id"), (Codes{"2201903", "4302402"}));
    EXPECT_EQ(FDm->tblcidades.FieldByName("id")->AsString(), "2201903"); // on its first row

    OpenCityPicker(*FDm, "");
    EXPECT_EQ(Shown(FDm->tblcidades, "cidade").front(), "BOM JESUS");
    // A city begins with this text, so the cursor jumps without a filter, as in the partner
    // search. The next search is in the middle of a name and has to filter.
    SearchCities(*FDm, "SANTA B");
    EXPECT_FALSE(FDm->tblcidades.Filtered());
    EXPECT_EQ(FDm->tblcidades.FieldByName("id")->AsString(), "3547304");

    SearchCities(*FDm, "JANEIRO");
    // Unlike the partner search, the word goes in without stars or percent signs, and only the
    // city column is searched.
    EXPECT_EQ(FDm->tblcidades.Filter(), "textsearch('JANEIRO' in cidade)");
    EXPECT_EQ(Shown(FDm->tblcidades, "id"), (Codes{"3304557"}));

    SearchCities(*FDm, "D'OESTE"); // filters instead of failing
    EXPECT_EQ(FDm->tblcidades.Filter(), "textsearch('D''OESTE' in cidade)");
    EXPECT_NO_THROW(Shown(FDm->tblcidades));

    SearchCities(*FDm, "");
    EXPECT_FALSE(FDm->tblcidades.Filtered());
    EXPECT_EQ(Shown(FDm->tblcidades).size(), 5u);
}

} // namespace
} // namespace app
