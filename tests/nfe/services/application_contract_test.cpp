// What the purchase import, the DANFE commands and the DANFE printer use of
// the NF-e component and its document set, through the real component: the
// document set, the DANFE link and print hooks, the event and voiding data as
// the printer reads them, the provider presets, the contingency key and the
// taxpayer-cadastre query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_text.h"
#include "event_fixture.h"
#include "fakes.h"
#include "nfe/services/web_services.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_helpers.h"
#include "test_data.h"

namespace nfe {
namespace {

const std::string NotaComProtocolo = "nfe/supplier/supplier_invoice_authorised.xml";

TEST(ApplicationContract, TheDocumentSetLoadsCountsClearsAndPrints) {
    AuthorityBench b;
    TNotasFiscais &notas = *b.nfe->NotasFiscais();
    const std::string arquivo = testsupport::TestDataPath(NotaComProtocolo);
    ASSERT_TRUE(notas.LoadFromFile(arquivo));
    ASSERT_EQ(notas.Count(), 1);
    EXPECT_EQ(notas[0].NomeArq(), arquivo);
    EXPECT_EQ(notas[0].NFe().procNFe.nProt.empty(), false);
    EXPECT_NE(notas[0].XMLOriginal().find("<infNFe"), std::string::npos);
    // Appended, not replacing: two invoices in one text.
    const std::string texto = testsupport::ReadTestData(NotaComProtocolo);
    ASSERT_TRUE(notas.LoadFromString(texto + texto));
    EXPECT_EQ(notas.Count(), 3);
    EXPECT_EQ(notas.GetItem(2).NFe().Ide.nNF, notas.GetItem(0).NFe().Ide.nNF);

    // Without a DANFE the documents cannot print.
    EXPECT_EQ(ErrorMessage([&] { notas[0].Imprimir(); }), "Componente DANFe não associado.");
    EXPECT_EQ(ErrorMessage([&] { notas[0].ImprimirPDF(); }), "Componente DANFe não associado.");

    RecordingDanfe danfe;
    b.nfe->SetDANFE(&danfe);
    EXPECT_EQ(danfe.DfxNFe(), b.nfe.get());
    notas.Imprimir();
    notas.ImprimirCancelado();
    notas.ImprimirResumido();
    notas.ImprimirPDF();
    notas.ImprimirResumidoPDF();
    notas[1].Imprimir();
    notas[1].ImprimirPDF();
    EXPECT_EQ(danfe.Printed,
              (std::vector<std::string>{"DANFE(all)", "DANFECancelado(all)", "DANFEResumido(all)", "DANFEPDF(all)",
                                        "DANFEResumidoPDF(all)", "DANFE(one)", "DANFEPDF(one)"}));
    EXPECT_EQ(danfe.Documents.back(), &notas[1].NFe());
    notas.Clear();
    EXPECT_EQ(notas.Count(), 0);
}

// The stored-invoice DANFE empties the set, loads the stored text and prints
// only when a document came of it: what a text loads into an empty set, and
// that a load never empties a set by itself.
TEST(ApplicationContract, TheSetLoadsOnlyInvoicesOfTheText) {
    const std::string nota = testsupport::ReadTestData(NotaComProtocolo);
    const struct {
        const char *Name;
        std::string Text;
        int Count;
    } casos[] = {
        {"nothing", "", 0},
        {"no invoice", "<?xml version=\"1.0\"?><nada>sem nota</nada>", 0},
        {"an invoice cut short", nota.substr(0, nota.find("</NFe>")), 0},
        {"one invoice with its protocol", nota, 1},
        {"two invoices", nota + nota, 2},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.Name);
        AuthorityBench b;
        TNotasFiscais &notas = *b.nfe->NotasFiscais();
        EXPECT_EQ(notas.LoadFromString(c.Text), c.Count > 0);
        ASSERT_EQ(notas.Count(), c.Count);
        for (int i = 0; i < c.Count; ++i) {
            // Read as stored: the protocol goes with the invoice, the text stays.
            EXPECT_EQ(notas[i].NFe().procNFe.chNFe, notas[i].NumID());
            EXPECT_FALSE(notas[i].NFe().procNFe.nProt.empty());
            EXPECT_NE(notas[i].XMLOriginal().find("<infNFe Id=\"NFe" + notas[i].NumID()), std::string::npos);
        }
        // A set that holds documents still answers true, loading nothing.
        ASSERT_TRUE(notas.LoadFromString(nota));
        EXPECT_TRUE(notas.LoadFromString(""));
        EXPECT_EQ(notas.Count(), c.Count + 1);
        notas.Clear();
        EXPECT_FALSE(notas.LoadFromString(""));
    }
}

// The set prints through the linked DANFE only, which then sees exactly the
// documents of the set; without one nothing prints and the caller is told.
TEST(ApplicationContract, TheSetPrintsWhatItHoldsThroughItsDanfe) {
    AuthorityBench b;
    TNotasFiscais &notas = *b.nfe->NotasFiscais();
    ASSERT_TRUE(notas.LoadFromString(testsupport::ReadTestData(NotaComProtocolo)));
    EXPECT_THROW(notas.Imprimir(), EDfxNFeException);

    struct Seen : RecordingDanfe {
        std::vector<std::string> Keys;
        void ImprimirDANFE(TNFe *NFE) override {
            RecordingDanfe::ImprimirDANFE(NFE);
            for (int i = 0; i < DfxNFe()->DocumentCount(); ++i)
                Keys.push_back(DfxNFe()->Document(i).procNFe.chNFe);
        }
    } danfe;
    b.nfe->SetDANFE(&danfe);
    const std::string outra = testsupport::ReadTestData("nfe/samples/nfe_layout4_com_prot.xml");
    notas.Clear();
    ASSERT_TRUE(notas.LoadFromString(outra));
    notas.Imprimir();
    EXPECT_EQ(danfe.Printed, std::vector<std::string>{"DANFE(all)"});
    EXPECT_EQ(danfe.Keys, std::vector<std::string>{notas[0].NumID()});
    EXPECT_EQ(danfe.Documents, std::vector<const TNFe *>{nullptr});
}

// Linking a DANFE links both ends; another DANFE takes the place of the first.
TEST(ApplicationContract, DanfeLinkAndPrintHooks) {
    AuthorityBench b;
    for (auto imprimir : {&TDfxNFe::ImprimirEvento, &TDfxNFe::ImprimirEventoPDF, &TDfxNFe::ImprimirInutilizacao,
                          &TDfxNFe::ImprimirInutilizacaoPDF})
        EXPECT_EQ(ErrorMessage([&] { ((*b.nfe).*imprimir)(); }), "Componente DANFE não associado.");
    RecordingDanfe primeira, segunda;
    b.nfe->SetDANFE(&primeira);
    b.nfe->SetDANFE(&segunda);
    EXPECT_EQ(primeira.DfxNFe(), nullptr);
    EXPECT_EQ(segunda.DfxNFe(), b.nfe.get());
    EXPECT_EQ(b.nfe->DANFE(), &segunda);
    b.nfe->ImprimirEvento();
    b.nfe->ImprimirEventoPDF();
    b.nfe->ImprimirInutilizacao();
    b.nfe->ImprimirInutilizacaoPDF();
    EXPECT_EQ(segunda.Printed,
              (std::vector<std::string>{"EVENTO(all)", "EVENTOPDF(all)", "INUTILIZACAO(all)", "INUTILIZACAOPDF(all)"}));
    EXPECT_TRUE(primeira.Printed.empty());
}

// Each preset reaches the facade, and every choice but none is served by
// the providers of this platform (OpenSSL and libxml2).
TEST(ApplicationContract, ProviderPresets) {
    const struct {
        TSSLLib lib;
        TSSLCryptLib crypt;
        TSSLHttpLib http;
        TSSLXmlSignLib sign;
    } casos[] = {
        {libNone, cryNone, httpNone, xsNone},
        {libOpenSSL, cryOpenSSL, httpOpenSSL, xsLibXml2},
        {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
        {libCapicomVendraSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
        {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(static_cast<int>(c.lib));
        AuthorityBench b;
        b.Config().Geral().SetSSLLib(c.lib);
        const TDFeSSL &ssl = *b.ssl;
        EXPECT_EQ(ssl.SSLCryptLib(), c.crypt);
        EXPECT_EQ(ssl.SSLHttpLib(), c.http);
        EXPECT_EQ(ssl.SSLXmlSignLib(), c.sign);
        EXPECT_EQ(b.Config().Geral().SSLCryptLib(), c.crypt);
    }
}

// A stored event record and a stored voiding record, read into the
// component, as the printer reads them through its view.
TEST(ApplicationContract, EventAndVoidingDataAsThePrinterReadsThem) {
    AuthorityBench b;
    const std::string chave = ChaveDaNota(4512);
    ASSERT_TRUE(
        b.nfe->EventoNFe().LerXMLFromString(ProcEventoRegistrado(*b.ssl, "110110", chave, 1, "135250000000101")));
    const PrintedRecordsView &visao = *b.nfe;
    const TInfEventoCollectionItem &item = visao.EventoNFe().Evento[0];
    EXPECT_EQ(item.InfEvento.id, "ID" + IdEvento("110110", chave, 1));
    EXPECT_EQ(item.InfEvento.tpAmb, taProducao);
    EXPECT_EQ(item.InfEvento.chNFe, chave);
    EXPECT_EQ(item.InfEvento.tpEvento, teCCe);
    EXPECT_EQ(item.InfEvento.nSeqEvento, 1);
    EXPECT_EQ(item.InfEvento.versaoEvento, "1"); // read as a number
    EXPECT_EQ(item.InfEvento.cOrgao(), 35);
    EXPECT_EQ(item.InfEvento.TipoEvento(), "110110");
    EXPECT_EQ(item.InfEvento.DescEvento(), "Carta de Correcao");
    EXPECT_EQ(item.InfEvento.detEvento.xCorrecao, "Endereco de entrega na rua de tras");
    EXPECT_EQ(item.InfEvento.detEvento.xCondUso(), CondicaoUsoCCe);
    EXPECT_EQ(rtl::DataHoraParaTexto(item.InfEvento.dhEvento), "04/03/2025 10:30:00");
    EXPECT_EQ(item.RetInfEvento.cStat, 135);
    EXPECT_EQ(item.RetInfEvento.xMotivo, "Evento registrado e vinculado a NF-e");
    EXPECT_EQ(item.RetInfEvento.nProt, "135250000000101");
    EXPECT_EQ(rtl::DataHoraParaTexto(item.RetInfEvento.dhRegEvento), "04/03/2025 10:31:00");

    const std::string registro =
        "<ProcInutNFe versao=\"4.00\" xmlns=\"" + NsNFe +
        "\"><inutNFe versao=\"4.00\"><infInut Id=\"ID35251284536700019555001000004520000004525\"><tpAmb>1</tpAmb>"
        "<xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>25</ano><CNPJ>12845367000195</CNPJ><mod>55</mod><serie>1</serie>"
        "<nNFIni>4520</nNFIni><nNFFin>4525</nNFFin><xJust>Numeracao pulada por falha do sistema</xJust></infInut>"
        "</inutNFe>" +
        RetInutNFe(102).substr(RetInutNFe(102).find("<retInutNFe")) + "</ProcInutNFe>";
    ASSERT_TRUE(b.nfe->InutNFe().LerXMLFromString(registro));
    const TinutNFe &inut = visao.InutNFe();
    EXPECT_EQ(inut.ID, "ID35251284536700019555001000004520000004525");
    const TRetInutNFe &r = inut.RetInutNFe;
    EXPECT_EQ(r.tpAmb, taProducao);
    EXPECT_EQ(r.cUF, 35);
    EXPECT_EQ(r.ano, 25);
    EXPECT_EQ(r.Modelo, 55);
    EXPECT_EQ(r.Serie, 1);
    EXPECT_EQ(r.nNFIni, 4520);
    EXPECT_EQ(r.nNFFin, 4525);
    EXPECT_EQ(r.cStat, 102);
    EXPECT_EQ(r.xMotivo, "Inutilizacao de numero homologado");
    EXPECT_EQ(r.nProt, "135250000000321");
    EXPECT_EQ(rtl::DataHoraParaTexto(r.dhRecbto), "04/03/2025 10:00:05");
    EXPECT_TRUE(HasVoiding(inut));
}

TEST(ApplicationContract, ContingencyKeyOfALoadedDocument) {
    AuthorityBench b;
    ASSERT_TRUE(b.nfe->NotasFiscais()->LoadFromString(testsupport::ReadTestData(NotaComProtocolo)));
    TNFe &nota = (*b.nfe->NotasFiscais())[0].NFe();
    nota.Ide.tpEmis = teFSDA;
    const std::string chave = b.nfe->GerarChaveContingencia(nota);
    ASSERT_EQ(chave.size(), 36u);
    EXPECT_EQ(chave[2], '5');
    EXPECT_EQ(chave.substr(3, 14), rtl::ZerosEsquerda(nota.Dest.CNPJCPF, 14));
}

// The cadastre query as the supplier registration runs it: a state and a
// CNPJ's digits, the first entry's registration, names and address.
TEST(ApplicationContract, CadastreQueryThroughTheComponent) {
    AuthorityBench b;
    const std::string ws = NsWsdl + "CadConsultaCadastro4";
    const std::string resposta =
        "<retConsCad xmlns=\"" + NsNFe +
        "\" versao=\"2.00\"><infCons><verAplic>CAD-1.0</verAplic><cStat>111</cStat>"
        "<xMotivo>Consulta cadastro com uma ocorrencia</xMotivo><UF>PR</UF><CNPJ>12345678000195</CNPJ>"
        "<dhCons>2025-03-04T10:00:05-03:00</dhCons><cUF>41</cUF><infCad><IE>9077361720</IE>"
        "<CNPJ>12345678000195</CNPJ><UF>PR</UF><cSit>1</cSit><indCredNFe>1</indCredNFe><indCredCTe>4</indCredCTe>"
        "<xNome>FORNECEDOR EXEMPLO LTDA</xNome><xFant>EXEMPLO</xFant><IEAtual>9077361721</IEAtual>"
        "<ender><xLgr>AV CEL OTAVIO TOSTA</xLgr><nro>177</nro><xCpl>SALA 2</xCpl><xBairro>CENTRO</xBairro>"
        "<cMun>4108809</cMun><xMun>GUAIRA</xMun><CEP>85980000</CEP></ender></infCad></infCons></retConsCad>";
    b.Servico("NFe_PR_H", "NfeConsultaCadastro_4.00",
              {"/ws/cad-pr", ws, ws + "/consultaCadastro", "consCad_v2.00.xsd", "", resposta, "retConsCad_v2.00.xsd"});
    TNFeConsultaCadastro &cadastro = b.nfe->WebServices().ConsultaCadastro();
    cadastro.SetUF("PR");
    cadastro.SetCNPJ("12345678000195");
    ASSERT_TRUE(cadastro.Executar());
    EXPECT_TRUE(b.sefaz.Problems().empty()) << b.sefaz.Problems().front();
    ASSERT_GE(cadastro.RetConsCad().InfCad.Count(), 1);
    const TInfCadCollectionItem &cad = cadastro.RetConsCad().InfCad[0];
    EXPECT_EQ(cad.IEAtual, "9077361721");
    EXPECT_EQ(cad.xNome, "FORNECEDOR EXEMPLO LTDA");
    EXPECT_EQ(cad.xFant, "EXEMPLO");
    EXPECT_EQ(cad.xLgr, "AV CEL OTAVIO TOSTA");
    EXPECT_EQ(cad.nro, "177");
    EXPECT_EQ(cad.xCpl, "SALA 2");
    EXPECT_EQ(cad.xBairro, "CENTRO");
    EXPECT_EQ(cad.xMun, "GUAIRA");
    EXPECT_EQ(cad.CEP, 85980000);
}

} // namespace
} // namespace nfe
