/*
 * Writes event batches through GerarXML and checks three results: the return value, the alert list
 * and the XML text. Two tables drive most of it, one validating event types against their XSD
 * schemas, the other changing one filled event per row and searching the text for fragments.
 * Batches come from the fixture's Lote with an event already filled, except where a test needs an
 * empty one. Text and alerts are read from the batch's Gerador() after GerarXML, which fills both.
 * The last tests ask the batch for its file name, which needs no writing first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "event_fixtures.h"
#include "nfe/services/messages/event_batch.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using namespace nfe::testing;

// Puts the alerts in one string, so a single find covers the whole list and a failed check can
// print all of it. An empty list gives "".
std::string Juntar(const std::vector<std::string> &linhas) {
    std::string s;
    for (const std::string &l : linhas)
        s += l + "\n";
    return s;
}

// The detail as the event service validates it: in the NF-e namespace.
std::string DetalheComNamespace(const std::string &evento) {
    // The batch declares the namespace on its root, so the element cut out here has lost it. The
    // attribute goes in right after the ten characters of "<detEvento", ahead of the attributes
    // already there. An event without a detail would give "" and make insert throw
    // std::out_of_range.
    std::string det = Elemento(evento, "detEvento");
    det.insert(std::string("<detEvento").size(), " xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
    return det;
}

// One row of the schema table. The key is held by address, so the table can be built whether or
// not the fixture's strings exist yet; it is read when the test runs.
struct LinhaEsquema {
    const char *nome;
    TnfxTpEvento tipo;
    const std::string *chave;
    const char *esquema;
    const char *esquemaDetalhe;               // "" when the batch's schema covers the detail
    std::function<void(TInfEvento &)> ajuste; // none for the event as the fixture fills it
    const char *alerta;                       // "" when the batch writes without one
};

// The model in the key can change the schema for one type: an EPEC with Chave55 is covered by its
// batch schema, while with Chave65 the batch goes against the general envEvento and the detail
// against a schema of its own. The last row adds a second party, which must give an alert and
// still leave valid XML.
const LinhaEsquema Esquemas[] = {
    {"CCe", teCCe, &Chave55, "envCCe_v1.00.xsd", "", {}, ""},
    {"Cancelamento", teCancelamento, &Chave55, "envEventoCancNFe_v1.00.xsd", "", {}, ""},
    {"Confirmacao", teManifDestConfirmacao, &Chave55, "envConfRecebto_v1.00.xsd", "", {}, ""},
    {"Ciencia", teManifDestCiencia, &Chave55, "envConfRecebto_v1.00.xsd", "", {}, ""},
    {"Desconhecimento", teManifDestDesconhecimento, &Chave55, "envConfRecebto_v1.00.xsd", "", {}, ""},
    {"OperNaoRealizada", teManifDestOperNaoRealizada, &Chave55, "envConfRecebto_v1.00.xsd", "", {}, ""},
    {"EPECNFe", teEPECNFe, &Chave55, "envEPEC_v1.00.xsd", "", {}, ""},
    {"EPECNFCe", teEPECNFe, &Chave65, "envEvento_v1.00.xsd", "e110140NFCe_v1.00.xsd", {}, ""},
    {"PedProrrog1", tePedProrrog1, &Chave55, "envEvento_v1.00.xsd", "envPProrrogNFe_v1.0.xsd", {}, ""},
    {"PedProrrog2", tePedProrrog2, &Chave55, "envEvento_v1.00.xsd", "envPProrrogNFe_v1.0.xsd", {}, ""},
    {"CanPedProrrog1", teCanPedProrrog1, &Chave55, "envEvento_v1.00.xsd", "envCancelPProrrogNFe_v1.0.xsd", {}, ""},
    {"CanPedProrrog2", teCanPedProrrog2, &Chave55, "envEvento_v1.00.xsd", "envCancelPProrrogNFe_v1.0.xsd", {}, ""},
    {"CancSubst", teCancSubst, &Chave65, "envEventoCancSubst_v1.00.xsd", "", {}, ""},
    {"ComprEntrega", teComprEntregaNFe, &Chave55, "envEventoEntregaNFe_v1.00.xsd", "", {}, ""},
    {"CancComprEntrega", teCancComprEntregaNFe, &Chave55, "envEventoCancEntregaNFe_v1.00.xsd", "", {}, ""},
    {"AtorInteressado", teAtorInteressadoNFe, &Chave55, "envEventoAtorInteressado_v1.00.xsd", "", {}, ""},
    {"AtorInteressado, two parties", teAtorInteressadoNFe, &Chave55, "envEventoAtorInteressado_v1.00.xsd", "",
     [](TInfEvento &e) { e.detEvento.autXML.New().CNPJCPF = CPFEmitente; }, "ID:P24/autXML"},
};

// Accent folding stays on, as the services write by default: the fixed
// texts must pass all the same.
TEST(EventWriter, EveryTypesBatchPassesItsSchema) {
    // Has to be alive while the batches are written, because the event's moment carries a zone
    // offset.
    FusoPorTabela fuso;
    for (const LinhaEsquema &linha : Esquemas) {
        SCOPED_TRACE(linha.nome);
        TEventoNFe lote = Lote(linha.tipo, *linha.chave);
        // Calling an empty std::function throws, so rows with {} skip the change and keep the
        // event as filled.
        if (linha.ajuste)
            linha.ajuste(lote.Evento[0].InfEvento);
        ASSERT_TRUE(lote.Gerador().Opcoes.RetirarAcentos);
        const bool ok = lote.GerarXML();
        const std::string alertas = Juntar(lote.Gerador().ListaDeAlertas);
        // *linha.alerta is the first character, which is zero for "". So a row without an alert
        // expects true and a row with one expects false.
        EXPECT_EQ(ok, !*linha.alerta) << alertas;
        // Searching for "" finds position 0, so this passes trivially for rows without an alert;
        // for them the check on ok does the work.
        EXPECT_NE(alertas.find(linha.alerta), std::string::npos) << alertas;
        const std::string &xml = lote.Gerador().ArquivoFormatoXML;
        // Checked for the alerting row too: an alert makes GerarXML return false but does not
        // spoil the document.
        EXPECT_EQ(testsupport::SchemaErrors(xml, linha.esquema), "") << xml;
        if (*linha.esquemaDetalhe) {
            EXPECT_EQ(testsupport::SchemaErrors(DetalheComNamespace(xml), linha.esquemaDetalhe), "") << xml;
        }
    }
}

// Folding is left at its default, which the schema test asserts to be on, so the accent in
// "destinatário" shows that this fixed text is exempt from it.
TEST(EventWriter, InterestedPartyConditionsKeepTheirAccents) {
    TEventoNFe lote = Lote(teAtorInteressadoNFe, Chave55);
    lote.GerarXML();
    EXPECT_NE(lote.Gerador().ArquivoFormatoXML.find("<xCondUso>O emitente ou destinatário da NF-e, declara"),
              std::string::npos);
}

// One row of the edge cases. Unlike in the schema table, ajuste is called without a check, so a
// row must supply one. An empty presentes or ausentes checks nothing.
struct CasoEscrita {
    const char *nome;
    TnfxTpEvento tipo;
    const std::string *chave;
    std::function<void(TInfEvento &)> ajuste;
    std::vector<std::string> presentes;
    std::vector<std::string> ausentes;
    std::string alerta; // "" when none is expected
};

// Built on call, so the fixture strings joined into the rows are read while the test runs and not
// during static initialisation.
std::vector<CasoEscrita> CasosEscrita() {
    // The event Id is "ID", the type code, the 44-digit key and the sequence padded to two digits:
    // 1 ends in "01" and 10 in "10". A sequence of 100 is not cut; it ends in "100" and raises the
    // length alert.
    const std::string id = "ID110110" + Chave55;
    // A cleared author is taken from the key, as CNPJ for the series 1 key and as CPF for the
    // series 920 key. A CPF stored as 14 digits, three zeros and then the 11 digits, is also
    // written as CPF, but a manifestation keeps the 14 digits under CNPJ and alerts.
    const std::string cpf = "<CPF>" + CPFEmitente + "</CPF>";
    return {
        {"seq 1", teCCe, &Chave55, [](TInfEvento &e) { e.nSeqEvento = 1; }, {"Id=\"" + id + "01\""}, {}, ""},
        {"seq 10", teCCe, &Chave55, [](TInfEvento &e) { e.nSeqEvento = 10; }, {"Id=\"" + id + "10\""}, {}, ""},
        {"seq 100",
         teCCe,
         &Chave55,
         [](TInfEvento &e) { e.nSeqEvento = 100; },
         {"Id=\"" + id + "100\""},
         {},
         "nSeqEvento() - Tamanho maior que o máximo permitido"},
        {"author from key, series 1",
         teCCe,
         &Chave55,
         [](TInfEvento &e) { e.CNPJ.clear(); },
         {"<CNPJ>" + CNPJEmitente + "</CNPJ>"},
         {"<CPF>"},
         ""},
        {"author from key, series 920", teCCe, &Chave920, [](TInfEvento &e) { e.CNPJ.clear(); }, {cpf}, {"<CNPJ>"}, ""},
        {"person stored as 14 digits",
         teCCe,
         &Chave920,
         [](TInfEvento &e) { e.CNPJ = "000" + CPFEmitente; },
         {cpf},
         {"<CNPJ>"},
         ""},
        {"manifestation keeps 14 digits",
         teManifDestCiencia,
         &Chave920,
         [](TInfEvento &e) { e.CNPJ = "00011144477735"; },
         {"<CNPJ>00011144477735</CNPJ>"},
         {"<CPF>"},
         "CNPJ(CNPJ(MF)) - Conteúdo inválido"},
        {"short correction",
         teCCe,
         &Chave55,
         [](TInfEvento &e) { e.detEvento.xCorrecao = "Corrige NF"; },
         {"<xCorrecao>Corrige NF</xCorrecao>"},
         {},
         "xCorrecao() - Tamanho menor que o mínimo permitido"},
        {"substitution author is the issuer",
         teCancSubst,
         &Chave65,
         [](TInfEvento &e) { e.detEvento.tpAutor = taFisco; },
         {"<tpAutor>1</tpAutor>"},
         {},
         ""},
        {"second interested party is left for its own event, no permission",
         teAtorInteressadoNFe,
         &Chave55,
         [](TInfEvento &e) {
             // The fixture's party comes first, so this one is second. It must be named in the
             // alert and be absent from the XML.
             e.detEvento.autXML.New().CNPJCPF = CPFEmitente;
             // Refusing permission writes tpAutorizacao 0 and drops xCondUso.
             e.detEvento.tpAutorizacao = taNaoPermite;
         },
         {"<autXML><CNPJ>44555666000181</CNPJ></autXML><tpAutorizacao>0"},
         {"<xCondUso>", cpf},
         "ID:P24/autXML(Pessoa autorizada " + CPFEmitente +
             " fora do evento: um evento por pessoa) - Conteúdo inválido"},
        {"consumer EPEC without destination",
         teEPECNFe,
         &Chave65,
         [](TInfEvento &e) { e.detEvento.dest = TDestinatario(); },
         {"<IE>110042490114</IE><vNF>1500.50</vNF><vICMS>180.06</vICMS></detEvento>"},
         {"<dest>", "<vST>"},
         ""},
        {"business EPEC abroad",
         teEPECNFe,
         &Chave55,
         [](TInfEvento &e) {
             // With UF "EX" the foreign id follows UF directly and vNF comes next, with no CPF in
             // between.
             e.detEvento.dest.UF = "EX";
             e.detEvento.dest.idEstrangeiro = "AB12345";
         },
         {"<dest><UF>EX</UF><idEstrangeiro>AB12345</idEstrangeiro><vNF>"},
         {"<CPF>" + CPFEmitente},
         ""},
        {"delivery without latitude",
         teComprEntregaNFe,
         &Chave55,
         [](TInfEvento &e) { e.detEvento.latGPS = 0; },
         {"<xNome>Maria da Silva</xNome><longGPS>-46.633308</longGPS>"},
         {"<latGPS>"},
         ""},
        {"key one digit short",
         teCCe,
         &Chave55,
         [](TInfEvento &e) { e.chNFe.pop_back(); },
         {},
         {},
         "ID de Evento inválido"},
    };
}

TEST(EventWriter, EdgeCases) {
    FusoPorTabela fuso;
    // The range-for keeps the returned vector alive for the whole loop, so the references to its
    // rows stay valid.
    for (const CasoEscrita &caso : CasosEscrita()) {
        SCOPED_TRACE(caso.nome);
        TEventoNFe lote = Lote(caso.tipo, *caso.chave);
        caso.ajuste(lote.Evento[0].InfEvento);
        const bool ok = lote.GerarXML();
        const std::string &xml = lote.Gerador().ArquivoFormatoXML;
        for (const std::string &s : caso.presentes)
            EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
        for (const std::string &s : caso.ausentes)
            EXPECT_EQ(xml.find(s), std::string::npos) << s << "\n" << xml;
        const std::string alertas = Juntar(lote.Gerador().ListaDeAlertas);
        // Alert and return value are checked as a pair: no expected alert means true, an expected
        // one means false and its text found within the list.
        if (caso.alerta.empty()) {
            EXPECT_TRUE(ok) << alertas;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(alertas.find(caso.alerta), std::string::npos) << alertas;
        }
        // The text is whole whatever the alerts.
        EXPECT_TRUE(xml.ends_with("</evento></envEvento>")) << xml;
    }
}

// The table row for the same 43-digit key looks for the Id alert. This test shows that the key
// check and the length check each report it as well.
TEST(EventWriter, ShortKeyAlsoFailsTheKeyCheck) {
    TEventoNFe lote = Lote(teCCe, Chave55);
    lote.Evento[0].InfEvento.chNFe.pop_back();
    lote.GerarXML();
    const std::string alertas = Juntar(lote.Gerador().ListaDeAlertas);
    EXPECT_NE(alertas.find("Chave de NFe inválida"), std::string::npos) << alertas;
    EXPECT_NE(alertas.find("chNFe(Chave do DFe) - Tamanho menor que o mínimo permitido"), std::string::npos);
}

// No event is needed for a successful write: the root and idLote come out alone, without an alert.
// Versao and idLote are set by hand because Lote is not used.
TEST(EventWriter, EmptyBatchWritesTheLotOnly) {
    TEventoNFe lote;
    lote.Versao = "1.00";
    lote.idLote = 42;
    EXPECT_TRUE(lote.GerarXML());
    EXPECT_EQ(
        lote.Gerador().ArquivoFormatoXML,
        "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>42</idLote></envEvento>");
}

TEST(EventWriter, SecondWriteStartsAFreshText) {
    TEventoNFe lote = Lote(teCancelamento, Chave55);
    lote.GerarXML();
    // A copy, not a reference: the second write changes the same string, and a reference would
    // compare it with itself.
    const std::string primeiro = lote.Gerador().ArquivoFormatoXML;
    lote.GerarXML();
    EXPECT_EQ(lote.Gerador().ArquivoFormatoXML, primeiro);
    // The Id is stored back in the event, so a second write must rebuild it and not extend it.
    EXPECT_EQ(lote.Evento[0].InfEvento.id, "ID110111" + Chave55 + "01");
}

TEST(EventWriter, EventWithoutSignatureWritesNone) {
    TEventoNFe lote = Lote(teCCe, Chave55);
    // The fixture fills a signature, so it has to be cleared first. The search then covers
    // Signature and any tag containing that word.
    lote.Evento[0].signature.Clear();
    lote.GerarXML();
    EXPECT_EQ(lote.Gerador().ArquivoFormatoXML.find("Signature"), std::string::npos);
}

// The moment is the registering state's clock: its offset comes from that
// state, with the summer season of its year.
TEST(EventWriter, MomentCarriesTheRegisteringStatesOffset) {
    // Read before the guard exists, to compare with the mode after it is gone.
    const TTimeZoneModoDeteccao antes = FusoHorarioCompartilhado().ModoDeteccao();
    {
        // The inner block ends the guard's life before the final check of the shared mode.
        FusoPorTabela fuso;
        struct {
            int cOrgao;
            rtl::TDateTime momento;
            const char *texto;
        } casos[] = {
            {35, Momento(), "2023-03-10T14:05:06-03:00"},
            {91, Momento(), "2023-03-10T14:05:06-03:00"},
            {13, Momento(), "2023-03-10T14:05:06-04:00"},
            {35, rtl::EncodeDate(2018, 1, 10), "2018-01-10T00:00:00-02:00"},
        };
        for (const auto &c : casos) {
            TEventoNFe lote = Lote(teCancelamento, Chave55);
            // Type and key are the same in all rows, so the different offsets can only follow
            // cOrgao and the date. State 35 gives -03:00 in March 2023 but -02:00 in January 2018,
            // in summer time, and the clock digits stay as set.
            lote.Evento[0].InfEvento.SetcOrgao(c.cOrgao);
            lote.Evento[0].InfEvento.dhEvento = c.momento;
            lote.GerarXML();
            EXPECT_NE(lote.Gerador().ArquivoFormatoXML.find(std::string("<dhEvento>") + c.texto + "</dhEvento>"),
                      std::string::npos)
                << c.cOrgao << " " << lote.Gerador().ArquivoFormatoXML;
        }
    }
    EXPECT_EQ(FusoHorarioCompartilhado().ModoDeteccao(), antes);
}

TEST(EventWriter, FileNamesByType) {
    // One EPEC batch serves all rows, since the type is passed as an argument. Some types are
    // named after the lot number, here 7, and others after the key of the event.
    TEventoNFe lote = Lote(teEPECNFe, Chave55);
    lote.idLote = 7;
    const struct {
        TnfxTpEvento tipo;
        std::string nome;
    } casos[] = {
        {teCCe, "7-cce.xml"},
        {teCancelamento, "7-can-eve.xml"},
        {teCancSubst, "7-can-eve.xml"},
        {teManifDestConfirmacao, "7-man-des.xml"},
        {teManifDestCiencia, "7-man-des.xml"},
        {teManifDestDesconhecimento, "7-man-des.xml"},
        {teManifDestOperNaoRealizada, "7-man-des.xml"},
        {teEPECNFe, Chave55 + "-ped-epec.xml"},
        {tePedProrrog1, Chave55 + "-ped-prorr.xml"},
        {tePedProrrog2, Chave55 + "-ped-prorr.xml"},
        {teCanPedProrrog1, Chave55 + "-can-prorr.xml"},
        {teCanPedProrrog2, Chave55 + "-can-prorr.xml"},
    };
    for (const auto &c : casos)
        EXPECT_EQ(lote.ObterNomeArquivo(c.tipo), c.nome);

    // A type without a name must raise. ADD_FAILURE is reached only if the call returns, and an
    // exception of another type would fail the test by escaping.
    try {
        lote.ObterNomeArquivo(teComprEntregaNFe);
        ADD_FAILURE() << "no file name expected";
    } catch (const EventoException &e) {
        EXPECT_STREQ(e.what(), "Obter nome do arquivo de Evento não Implementado!");
    }
}

TEST(EventWriter, KeyNamedFileOfAnEmptyBatchRaises) {
    TEventoNFe lote;
    lote.idLote = 3;
    // A name built from the lot number works without events; the three types below take the first
    // event's key and must raise. They cover the suffixes for EPEC, extension request and its
    // cancellation.
    EXPECT_EQ(lote.ObterNomeArquivo(teCCe), "3-cce.xml");
    for (TnfxTpEvento tipo : {teEPECNFe, tePedProrrog1, teCanPedProrrog2}) {
        try {
            lote.ObterNomeArquivo(tipo);
            ADD_FAILURE() << "an empty batch has no first key";
        } catch (const EventoException &e) {
            EXPECT_STREQ(e.what(), "ERRO: Nenhum Evento adicionado ao Lote");
        }
    }
}

} // namespace
} // namespace nfe
