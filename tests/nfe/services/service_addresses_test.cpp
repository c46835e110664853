/*
 * Checks how the address of a web service is found in a table of sections and keys. Model, state
 * and environment form the section name, such as NFe_AC_H, service and version form the key, and a
 * Usar entry sends the search on to another section. Each test builds a Component, gives it a
 * table or leaves it to the file or the built-in resource, and then asks TDfxNFe. The table has to
 * be installed before the first look-up, because it is kept from then on. The version argument
 * goes in as the wanted version and comes back as the one found.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "error_text.h"
#include "fakes.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/built_in_resources.h"
#include "nfe/services/nfe_component.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_files.h"

namespace nfe {

namespace {

// A small table with the shapes the look-up must handle; every address is
// a loopback one.
constexpr const char *Table = R"(; test table
[NFe_AC_H]
Usar=NFe_SVRS_H

[NFe_SVRS_H]
NfeStatusServico_3.10=https://127.0.0.1:9/svrs/status310
NfeStatusServico_4.00=https://127.0.0.1:9/svrs/status400
NFeAutorizacao_4.00=https://127.0.0.1:9/svrs/autorizacao?op=lote&v=4
NfeConsultaProtocolo_2.00=https://127.0.0.1:9/svrs/consulta200
NfeConsultaProtocolo_3.10=https://127.0.0.1:9/svrs/consulta310
NfeConsultaProtocolo_4.00=https://127.0.0.1:9/svrs/consulta400
NfeConsultaCadastro_2.00=https://127.0.0.1:9/svrs/cadastro

[NFe_ES_H]
Usar=NFe_SVRS_H
NfeConsultaCadastro_2.00=https://127.0.0.1:9/es/cadastro

[NFe_MA_H]
Usar=NFe_SVAN_H
NfeConsultaCadastro_2.0=https://127.0.0.1:9/ma/cadastro

[NFe_SVAN_H]
NfeStatusServico_4.00=https://127.0.0.1:9/svan/status

[NFe_BA_H]
NfeStatusServico_4.00=https://127.0.0.1:9/ba/status
WSDL=WSDL_V4
SoapAction=SOAP_V4_BA

[WSDL_V4]
NfeStatusServico_4.00=http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4

[SOAP_V4_BA]
NfeStatusServico_4.00=http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF

[NFe_SVC-AN_H]
NfeStatusServico_4.00=https://127.0.0.1:9/svc-an/status

[NFe_GO_H]
Usar=NFe_GO_H

[NFe_PI_H]
Usar=NFe_PI_X

[NFe_PI_X]
Usar=nfe_go_h

[NFe_RR_H]
Usar=NFe_NADA_H

[NFe_TO_H]
NfeStatusServico_4.00=https://127.0.0.1:9/to/status

[NFe_PE_H]
Usar=NFe_AB_HX

[NFe_AB_HX]
Usar=NFe_AB_H

[NFe_AB_H]
Usar=NFe_SVAN_H

[NFCe_SP_H]
URL-QRCode=https://127.0.0.1:9/qrcode
URL-QRCode_2.00=https://127.0.0.1:9/qrcode200
)";

// The folder is declared before nfe, so it is ready when the constructor writes into it and is
// destroyed after the component. Each Component has its own, so files written by one test do not
// reach another.
struct Component {
    testsupport::TempFolder folder;
    std::unique_ptr<TDfxNFe> nfe = std::make_unique<TDfxNFe>(std::make_unique<RecordingSecurity>());

    // Schemas of the services asked below: status at 3.10 and 4.00, protocol
    // query at 3.10 and 4.00, cadastre query at 2.00.
    Component() {
        // The content is only a stub; the version in the file name is what the tests rely on.
        for (const char *name : {"consStatServ_v3.10.xsd", "consStatServ_v4.00.xsd", "consSitNFe_v3.10.xsd",
                                 "consSitNFe_v4.00.xsd", "consCad_v2.00.xsd"})
            WriteFile(folder.File("schemas/" + std::string(name)), "<xs:schema/>");
        auto &arquivos = nfe->Configuracoes().Arquivos();
        arquivos.SetPathSchemas(folder.Path() + "schemas/");
        // Only the path is set and no file is created, so a Component without further set-up uses
        // the built-in table.
        arquivos.SetIniServicos(folder.Path() + "DfxNFeServicos.ini");
    }
    // Fills Params but loads nothing. After a look-up has read the table, the new text takes
    // effect only through CarregarTabelaServicos.
    void UseTable(const std::string &text) {
        rtl::TStringList lines;
        lines.SetText(text);
        nfe->Configuracoes().WebServices().SetParams(lines);
    }
};

// Some paths through the table: ES finds its own cadastre key before its redirect to SVRS is
// followed. SVRS has 2.00, 3.10 and 4.00 of the protocol query, so 3.50 settles on 3.10. PE goes
// through NFe_AB_HX and NFe_AB_H to NFe_SVAN_H; the name NFe_AB_H is contained in the visited
// NFe_AB_HX, so a loop check by substring would stop there wrongly.
TEST(ServiceAddresses, LookUpCases) {
    // version is what the caller asks for, settled what the same argument must hold afterwards.
    struct Case {
        const char *name;
        const char *uf;
        const char *service;
        double version;
        const char *url;
        double settled;
    } cases[] = {
        {"redirect to the shared environment", "AC", "NfeStatusServico", 4.00, "https://127.0.0.1:9/svrs/status400",
         4.00},
        {"own cadastre key below the wanted version", "ES", "NfeConsultaCadastro", 4.00,
         "https://127.0.0.1:9/es/cadastro", 2.00},
        {"a version written with one decimal", "MA", "NfeConsultaCadastro", 4.00, "https://127.0.0.1:9/ma/cadastro",
         2.00},
        {"the highest lower version", "SVRS", "NfeConsultaProtocolo", 3.50, "https://127.0.0.1:9/svrs/consulta310",
         3.10},
        {"key in other letter case", "AC", "NfeAutorizacao", 4.00, "https://127.0.0.1:9/svrs/autorizacao?op=lote&v=4",
         4.00},
        {"redirect that follows a section lacking the service", "MA", "NfeStatusServico", 4.00,
         "https://127.0.0.1:9/svan/status", 4.00},
        {"a section named inside a visited one is no loop", "PE", "NfeStatusServico", 4.00,
         "https://127.0.0.1:9/svan/status", 4.00},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // A new component for each case, so that no state of an earlier look-up is carried over.
        Component c;
        c.UseTable(Table);
        double version = k.version;
        std::string url;
        c.nfe->LerServicoDeParams("NFe", k.uf, taHomologacao, k.service, version, url);
        EXPECT_EQ(url, k.url);
        EXPECT_DOUBLE_EQ(version, k.settled);
    }
}

TEST(ServiceAddresses, WsdlAndSoapActionComeFromNamedSections) {
    Component c;
    c.UseTable(Table);
    double version = 4.00;
    std::string url, servico, soapAction;
    // In BA's section WSDL and SoapAction hold section names, not values. The key
    // NfeStatusServico_4.00 is then read in WSDL_V4 and in SOAP_V4_BA.
    c.nfe->LerServicoDeParams("NFe", "BA", taHomologacao, "NfeStatusServico", version, url, servico, soapAction);
    EXPECT_EQ(url, "https://127.0.0.1:9/ba/status");
    EXPECT_EQ(servico, "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4");
    EXPECT_EQ(soapAction, "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF");

    // A section without them leaves both empty.
    c.nfe->LerServicoDeParams("NFe", "TO", taHomologacao, "NfeStatusServico", version, url, servico, soapAction);
    // Both variables still held BA's values before this call, so the empty strings also show that
    // old results are overwritten.
    EXPECT_EQ(servico, "");
    EXPECT_EQ(soapAction, "");
}

// GO redirects to itself. PI reaches the same loop through NFe_PI_X, which writes the name in
// lower case, and the message names the looping section, not the one asked for. RR exists but
// points to a missing section, while DF is missing itself; in both cases the message names the
// section that was not found.
TEST(ServiceAddresses, Errors) {
    struct Case {
        const char *model;
        const char *uf;
        const char *service;
        const char *message;
    } cases[] = {
        {"NFe", "GO", "NfeStatusServico",
         "Redirecionamento circular detectado: Sessão \"NFe_GO_H\" no arquivo \"DfxNFeServicos\""},
        {"NFe", "PI", "NfeStatusServico",
         "Redirecionamento circular detectado: Sessão \"NFe_GO_H\" no arquivo \"DfxNFeServicos\""},
        {"NFe", "RR", "NfeStatusServico", "Sessão \"NFe_NADA_H\", não encontrada no arquivo \"DfxNFeServicos\""},
        {"NFe", "DF", "NfeStatusServico", "Sessão \"NFe_DF_H\", não encontrada no arquivo \"DfxNFeServicos\""},
        {"NFe", "TO", "NfeInutilizacao",
         "URL para o serviço \"NfeInutilizacao\" não encontrada na sessão \"NFe_TO_H\" no arquivo \"DfxNFeServicos\""},
        {"", "SP", "NfeStatusServico", "ModeloDFe não pode ser vazio"},
        {"NFe", "", "NfeStatusServico", "UF não pode ser vazia"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.message);
        Component c;
        c.UseTable(Table);
        // LerURLDeParams takes the version by value and returns the address, so a failure can
        // reach the caller only as an exception.
        EXPECT_EQ(ErrorMessage([&] { c.nfe->LerURLDeParams(k.model, k.uf, taHomologacao, k.service, 4.00); }),
                  k.message);
    }
}

// LerServicoChaveDeParams takes a complete section name instead of building it from model, state
// and environment. A missing section gives an empty address here, where LerServicoDeParams raises
// an error.
TEST(ServiceAddresses, VersionZeroReadsTheKeyWithoutVersion) {
    Component c;
    c.UseTable(Table);
    double version = 0;
    std::string url;
    c.nfe->LerServicoChaveDeParams("NFCe_SP_H", "URL-QRCode", version, url);
    EXPECT_EQ(url, "https://127.0.0.1:9/qrcode");
    EXPECT_EQ(version, 0);
    // With a version the suffix is added, so URL-QRCode_2.00 is read although the bare key exists
    // too.
    version = 2.00;
    c.nfe->LerServicoChaveDeParams("NFCe_SP_H", "URL-QRCode", version, url);
    EXPECT_EQ(url, "https://127.0.0.1:9/qrcode200");
    // A missing section leaves the version as it was.
    version = 3.00;
    c.nfe->LerServicoChaveDeParams("NFCe_XX_H", "URL-QRCode", version, url);
    EXPECT_EQ(url, "");
    EXPECT_EQ(version, 3.00);
}

TEST(ServiceAddresses, TheSchemaFileSettlesTheVersion) {
    Component c;
    c.UseTable(Table);
    testsupport::TempFolder older;
    WriteFile(older.File("consStatServ_v3.10.xsd"), "<xs:schema/>");
    // Replaces the stubs of the constructor, which include status 4.00, by a folder that has only
    // 3.10.
    c.nfe->Configuracoes().Arquivos().SetPathSchemas(older.Path());
    // 4.00 is wanted, but the highest schema present is 3.10, so that version is reported.
    EXPECT_DOUBLE_EQ(c.nfe->LerVersaoDeParams("NFe", "AC", taHomologacao, "NfeStatusServico", 4.00), 3.10);
    // The schema does not change the address: the key of 4.00 is still used, although the table
    // also has one for 3.10.
    EXPECT_EQ(c.nfe->LerURLDeParams("NFe", "AC", taHomologacao, "NfeStatusServico", 4.00),
              "https://127.0.0.1:9/svrs/status400");

    testsupport::TempFolder empty;
    c.nfe->Configuracoes().Arquivos().SetPathSchemas(empty.Path());
    // Without any schema file even the address look-up fails, although the table has the address.
    EXPECT_EQ(ErrorMessage([&] { c.nfe->LerURLDeParams("NFe", "AC", taHomologacao, "NfeStatusServico", 4.00); }),
              "Nenhum arquivo de Schema encontrado na pasta: \r\n" + empty.Path());
}

TEST(ServiceAddresses, ParamsOverFileOverBuiltIn) {
    const std::string fileTable = "[NFe_SP_H]\nNfeStatusServico_4.00=https://127.0.0.1:9/from-file\n";
    const std::string paramsTable = "[NFe_SP_H]\nNfeStatusServico_4.00=https://127.0.0.1:9/from-params\n";
    // The same question is put to each component below, so the answer tells which source its table
    // came from.
    auto url = [](Component &c) { return c.nfe->LerURLDeParams("NFe", "SP", taHomologacao, "NfeStatusServico", 4); };

    Component builtIn;
    EXPECT_EQ(url(builtIn), "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx");
    // After a look-up Params holds the table that was loaded, here the large built-in one,
    // although the test never set it.
    EXPECT_GT(builtIn.nfe->Configuracoes().WebServices().Params().Count(), 500);

    Component file;
    // Written before the first look-up, which is when the file is read.
    WriteFile(file.folder.File("DfxNFeServicos.ini"), fileTable);
    EXPECT_EQ(url(file), "https://127.0.0.1:9/from-file");

    Component params;
    WriteFile(params.folder.File("DfxNFeServicos.ini"), fileTable);
    // Both sources exist now and carry different addresses, so the result shows that Params wins
    // over the file.
    params.UseTable(paramsTable);
    EXPECT_EQ(url(params), "https://127.0.0.1:9/from-params");

    // The table is read once: later changes wait for an explicit reload.
    params.UseTable(fileTable);
    EXPECT_EQ(url(params), "https://127.0.0.1:9/from-params");
    // The explicit reload replaces the table kept since the first look-up.
    params.nfe->CarregarTabelaServicos(false);
    EXPECT_EQ(url(params), "https://127.0.0.1:9/from-file");
}

TEST(ServiceAddresses, AnUnknownResourceIsAnError) {
    Component c;
    // Assigning the name raises nothing; it is resolved when the table is loaded.
    c.nfe->Configuracoes().WebServices().ResourceName = "Nada";
    EXPECT_THROW(c.nfe->CarregarTabelaServicos(true), rtl::Exception);
    // The existing resource opens with an INI comment line, as the test table above does.
    EXPECT_EQ(std::string(BuiltInResource("DfxNFeServicos").substr(0, 1)), ";");
}

TEST(ServiceAddresses, NFeEntriesUseTheSettings) {
    Component c;
    c.UseTable(Table);
    auto &cfg = c.nfe->Configuracoes();
    cfg.WebServices().SetUF("AC");
    // Starts at 0 to show that the wanted version comes from the settings and is handed back, here
    // 4.00.
    double version = 0;
    std::string url, servico, soapAction;
    c.nfe->LerServicoDeParams(LayNfeStatusServico, version, url, servico, soapAction);
    EXPECT_EQ(url, "https://127.0.0.1:9/svrs/status400");
    EXPECT_DOUBLE_EQ(version, 4.00);

    cfg.Geral().VersaoDF = ve310;
    // version still holds 4.00 from the call before, yet the 3.10 address is found, so VersaoDF
    // decides and not the value passed in.
    c.nfe->LerServicoDeParams(LayNfeStatusServico, version, url, servico, soapAction);
    EXPECT_EQ(url, "https://127.0.0.1:9/svrs/status310");
    EXPECT_EQ(c.nfe->LerVersaoDeParams(LayNfeStatusServico), "3.10");

    // Contingency through SVC-AN changes the place of the address, not of the version.
    cfg.Geral().VersaoDF = ve400;
    // The state stays AC, but the section becomes NFe_SVC-AN_H instead of the one AC redirects to.
    cfg.Geral().FormaEmissao = teSVCAN;
    c.nfe->LerServicoDeParams(LayNfeStatusServico, version, url, servico, soapAction);
    EXPECT_EQ(url, "https://127.0.0.1:9/svc-an/status");
    EXPECT_EQ(c.nfe->LerVersaoDeParams(LayNfeStatusServico), "4.00");
}

// Every address of the built-in table replaced by a loopback one naming its
// section and key: each state and environment of both models must reach an
// address of the authority that answers for it.
TEST(ServiceAddresses, BuiltInTableServesEveryState) {
    rtl::TMemIniFile table;
    table.SetText(BuiltInResource("DfxNFeServicos"));
    rtl::TStringList sections, keys;
    table.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        table.ReadSection(sections[i], keys);
        for (int j = 0; j < keys.Count(); ++j) {
            std::string value = table.ReadString(sections[i], keys[j], "");
            // A value has to be empty or start with http, except under Usar and SoapAction, which
            // may name another section.
            EXPECT_TRUE(value.empty() || value.rfind("http", 0) == 0 || keys[j] == "Usar" || keys[j] == "SoapAction")
                << sections[i] << " " << keys[j];
            // Only sections starting with NF are rewritten, so the WSDL and SOAP texts kept in
            // other sections stay as they are. Usar values do not start with http and survive,
            // which leaves the redirects to be tested.
            if (value.rfind("http", 0) == 0 && sections[i].rfind("NF", 0) == 0)
                table.WriteString(sections[i], keys[j], "https://127.0.0.1:9/" + sections[i] + "/" + keys[j]);
        }
    }
    // The changed table goes back to text lines, the form in which SetParams takes it.
    rtl::TStringList lines;
    table.GetStrings(lines);

    // States whose NFe goes to the shared SVRS environment. Of the 27 states, 16 are listed here,
    // MA uses SVAN and the other 10 answer for themselves.
    const std::set<std::string> nfeSVRS = {"AC", "AL", "AP", "CE", "DF", "ES", "PA", "PB",
                                           "PI", "RJ", "RN", "RO", "RR", "SC", "SE", "TO"};
    // States with an NFCe service of their own; the remaining 19 use SVRS.
    const std::set<std::string> nfceOwn = {"AM", "GO", "MG", "MS", "MT", "PR", "RS", "SP"};
    const char *states[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                            "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
    Component c;
    // The constructor's stubs give way to the schema folder of the test data.
    c.nfe->Configuracoes().Arquivos().SetPathSchemas(testsupport::SchemaPath(""));
    c.nfe->Configuracoes().WebServices().SetParams(lines);
    for (const char *model : {"NFe", "NFCe"}) {
        for (const std::string uf : states) {
            // A state answers for itself unless a rule below says otherwise. MA shows that the
            // model matters: SVAN for NFe, but SVRS for NFCe.
            std::string authority = uf;
            if (std::string(model) == "NFe" && nfeSVRS.count(uf))
                authority = "SVRS";
            else if (std::string(model) == "NFe" && uf == "MA")
                authority = "SVAN";
            else if (std::string(model) == "NFCe" && !nfceOwn.count(uf))
                authority = "SVRS";
            // The letter is the environment's suffix in the section name. With 2 models, 27
            // states, 2 environments and 2 services this makes 216 look-ups.
            for (auto [ambiente, letter] : {std::pair{taProducao, "P"}, {taHomologacao, "H"}}) {
                for (const char *service : {"NfeStatusServico", "NfeAutorizacao"}) {
                    SCOPED_TRACE(std::string(model) + " " + uf + " " + letter + " " + service);
                    double version = 4.00;
                    std::string url;
                    c.nfe->LerServicoDeParams(model, uf, ambiente, service, version, url);
                    // The rewritten address names the section and key it was stored under, so it
                    // proves where the search ended. For NFe, RJ, P and NfeStatusServico the path
                    // is NFe_SVRS_P/NfeStatusServico_4.00.
                    EXPECT_EQ(url, "https://127.0.0.1:9/" + std::string(model) + "_" + authority + "_" + letter + "/" +
                                       service + "_4.00");
                    EXPECT_DOUBLE_EQ(version, 4.00);
                }
            }
        }
    }
    // The cadastre query of a state whose list carries no address reports
    // the missing address instead of guessing a host.
    EXPECT_EQ(ErrorMessage([&] { c.nfe->LerURLDeParams("NFe", "MA", taProducao, "NfeConsultaCadastro", 4.00); }),
              "URL para o serviço \"NfeConsultaCadastro\" não encontrada na sessão \"NFe_SVAN_P\" no arquivo "
              "\"DfxNFeServicos\"");
}

} // namespace

} // namespace nfe
