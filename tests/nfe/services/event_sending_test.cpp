/*
 * Runs the event batch service through Executar and checks both sides of the exchange: the request
 * that reached the test authority, and the results written back into the events. A test builds an
 * Eventos bench, adds events to the component's list, sends them, then reads sefaz for messages
 * and problems and the items for status, protocol number, XML and saved file. The authority's
 * answer is made from each request as it arrives, so the bench's answer settings count if they are
 * changed before Executar. Where a refusal is expected, Falha turns the exception into text that
 * can be compared.
 */
#include "nfe/services/event_sending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "event_fixture.h"
#include "event_fixtures.h"
#include "nfe/services/web_services.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

namespace fs = std::filesystem;

// What tells one event of a batch from another. Tests write it as a braced list, so the member
// order matters: {teCCe, 4512, 2} is a correction letter with sequence number 2 for invoice 4512.
struct Evento {
    TnfxTpEvento tipo;
    int nota;
    int nSeq;
};

// One component with a test authority for events and saving switched on. The answering lambda
// holds this bench's address, so a bench must stay where it was built and not be copied or moved.
struct Eventos : LoteBench {
    TNFeEnvEvento &servico = nfe->WebServices().EnvEvento();
    // The status of each answer entry, by event; the entries answered in
    // reverse order when asked.
    int cStatEntrada = 135;
    bool ordemInversa = false;

    Eventos() {
        // Nothing in the bench creates this folder. The duplicate test relies on that: the
        // folder's absence after the send proves that nothing was saved.
        Config().Arquivos().PathEvento = pasta.File("eventos/");
        Config().Arquivos().Salvar = true;
        ServicoEvento(*this, [this](const std::string &msg) {
            // Protocol numbers are dealt out in request order, before the reversal below. The
            // first event therefore keeps 135250000000901 even when its entry comes last in the
            // answer.
            std::vector<std::string> entradas = EntradasDosEventos(msg, cStatEntrada);
            if (ordemInversa)
                std::reverse(entradas.begin(), entradas.end());
            std::string todas;
            for (const std::string &e : entradas)
                todas += e;
            // 128 is the status of the batch as a whole and stays the same whatever cStatEntrada
            // says, so a test can have a refused event inside a batch that was answered normally.
            return RetEnvEvento(128, todas);
        });
        // Set on the service, not on the event list. The first test reads it back from the list to
        // prove that sending carries it over.
        servico.idLote = 7;
    }

    // Appends one event, filled far enough for a correction letter or a cancellation. xJust is
    // ignored for teCCe. Every other type takes the cancellation branch, which is enough for the
    // layout test, since that one looks only at the layout and address chosen.
    void Adicionar(const Evento &e, const std::string &xJust = "Pedido cancelado pelo cliente") {
        TInfEvento &ev = nfe->EventoNFe().Evento.New().InfEvento;
        ev.tpAmb = taProducao;
        ev.CNPJ = "12845367000195";
        ev.chNFe = ChaveDaNota(e.nota);
        ev.dhEvento = relogio.NowLocal();
        ev.tpEvento = e.tipo;
        ev.nSeqEvento = e.nSeq;
        ev.versaoEvento = "1.00";
        if (e.tipo == teCCe) {
            ev.detEvento.xCorrecao = "Endereco de entrega na rua de tras";
            ev.detEvento.SetxCondUso("");
        } else {
            ev.detEvento.nProt = "135250000000001";
            ev.detEvento.xJust = xJust;
        }
    }
    // Indexes follow the order of the Adicionar calls. The reference gives the stored item, so it
    // shows what Executar wrote into it.
    TInfEventoCollectionItem &Item(int i) { return nfe->EventoNFe().Evento[i]; }
};

// A correction letter and a cancellation of two invoices: each signed alone
// (the authority checks each signature and each detail against its own
// schema), each registered event kept as a valid procEventoNFe and saved.
TEST(EnvEvento, EachEventIsSignedAloneAndKeptAsAProcEventoNFe) {
    Eventos e;
    e.Adicionar({teCCe, 4512, 1});
    e.Adicionar({teCancelamento, 4513, 1});
    ASSERT_TRUE(e.servico.Executar());
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // element to show.
    EXPECT_TRUE(e.sefaz.Problems().empty()) << e.sefaz.Problems().front();
    const std::string msg = e.sefaz.Messages().at(0);
    // Searched in the whole message: XML allows a declaration only at the very start of a
    // document, so one left in front of an event inside the batch would make it ill-formed.
    EXPECT_EQ(msg.find("<?xml"), std::string::npos);
    // The last argument counts occurrences from 1. No third signature but a second one means
    // exactly two, one for each event.
    EXPECT_EQ(ElementoXml(msg, "Signature", 3), "");
    EXPECT_NE(ElementoXml(msg, "Signature", 2), "");
    EXPECT_EQ(e.nfe->EventoNFe().idLote, 7);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TInfEventoCollectionItem &item = e.Item(i);
        // The index pairs with the Adicionar calls above: 0 is 110110 for invoice 4512 and 1 is
        // 110111 for invoice 4513, both with sequence number 1.
        EXPECT_EQ(item.InfEvento.id, "ID" + IdEvento(i == 0 ? "110110" : "110111", ChaveDaNota(4512 + i), 1));
        EXPECT_EQ(item.RetInfEvento.cStat, 135);
        EXPECT_EQ(item.RetInfEvento.nProt, "13525000000090" + std::to_string(i + 1));
        EXPECT_EQ(testsupport::SchemaErrors(item.RetInfEvento.XML, "procEventoNFe_v1.00.xsd"), "");
        // Fatal, because the checks below open this file. The XML is validated in memory first and
        // then again from disk, so a saving step that altered the bytes would show.
        ASSERT_TRUE(fs::exists(item.RetInfEvento.NomeArquivo)) << item.RetInfEvento.NomeArquivo;
        // substr(2) drops the "ID" prefix, which belongs to the XML attribute and not to the file
        // name.
        EXPECT_EQ(fs::path(item.RetInfEvento.NomeArquivo).filename().string(),
                  item.InfEvento.id.substr(2) + "-procEventoNFe.xml");
        EXPECT_EQ(testsupport::SchemaErrors(testsupport::ReadFileBytes(item.RetInfEvento.NomeArquivo),
                                            "procEventoNFe_v1.00.xsd"),
                  "");
    }
}

// Each detail is checked against its own type's schema: a bad cancellation
// detail ahead of a correction letter stops the batch before it is sent.
TEST(EnvEvento, ABadDetailOfTheFirstEventIsCaught) {
    Eventos e;
    e.Adicionar({teCancelamento, 4512, 1}, "curta");
    e.Adicionar({teCCe, 4513, 1});
    const std::string erro = Falha([&] { e.servico.Executar(); });
    // rfind with position 0 can match only at the start of the text, so this is a prefix check.
    EXPECT_EQ(erro.rfind("Falha na validação dos dados do Evento: ", 0), 0u) << erro;
    EXPECT_NE(erro.find("xJust"), std::string::npos) << erro;
    EXPECT_TRUE(e.sefaz.Messages().empty());
}

// Two events of one key: each answer entry is matched by type and sequence
// number, whatever order the authority answers in.
TEST(EnvEvento, TwoEventsOfOneKeyAreMatchedBySequence) {
    Eventos e;
    e.ordemInversa = true;
    e.Adicionar({teCCe, 4512, 1});
    e.Adicionar({teCCe, 4512, 2});
    ASSERT_TRUE(e.servico.Executar());
    EXPECT_TRUE(e.sefaz.Problems().empty()) << e.sefaz.Problems().front();
    // Matching by position would fail here: with the answer reversed, item 0 would receive the
    // number ending in 902.
    EXPECT_EQ(e.Item(0).RetInfEvento.nProt, "135250000000901");
    EXPECT_EQ(e.Item(1).RetInfEvento.nProt, "135250000000902");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string &xml = e.Item(i).RetInfEvento.XML;
        EXPECT_NE(xml.find("<nSeqEvento>" + std::to_string(i + 1) + "</nSeqEvento>"), std::string::npos);
        // The kept XML holds the number twice, once in the sent event and once in the authority's
        // answer. Equal values prove that each event was joined to its own answer and not to its
        // neighbour's.
        EXPECT_EQ(ElementoXml(xml, "nSeqEvento", 1), ElementoXml(xml, "nSeqEvento", 2));
    }
}

TEST(EnvEvento, ADuplicateEventWritesNoFile) {
    Eventos e;
    e.cStatEntrada = 573;
    e.Adicionar({teCCe, 4512, 1});
    // A refusal of one event is not a failure of the send: Executar still returns true, and the
    // caller has to look at each item's cStat.
    ASSERT_TRUE(e.servico.Executar());
    EXPECT_EQ(e.Item(0).RetInfEvento.cStat, 573);
    EXPECT_EQ(e.Item(0).RetInfEvento.xMotivo, "Rejeicao: Duplicidade de evento");
    EXPECT_EQ(e.Item(0).RetInfEvento.XML, "");
    EXPECT_FALSE(fs::exists(e.pasta.File("eventos")));
}

TEST(EnvEvento, AnEmptyListIsRefusedFirst) {
    Eventos e;
    EXPECT_EQ(Falha([&] { e.servico.Executar(); }), "ERRO: Nenhum Evento adicionado ao Lote");
    EXPECT_TRUE(e.sefaz.Messages().empty());
}

// Manifestations and the NF-e EPEC go to the national environment; the
// NFC-e EPEC of SP has a layout of its own.
TEST(EnvEvento, TheLayoutAndSectionFollowTheFirstEvent) {
    const struct {
        TnfxTpEvento tipo;
        TnfxModeloDF modelo;
        TLayOut layout;
        std::string secao;
    } casos[] = {
        {teCCe, moNFe, LayNFeEvento, "SP"},
        {teManifDestCiencia, moNFe, LayNFeEventoAN, "AN"},
        {teEPECNFe, moNFe, LayNFeEventoAN, "AN"},
        {teEPECNFe, moNFCe, LayNFCeEPEC, "SP"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(static_cast<int>(c.tipo));
        Eventos e;
        e.Config().Geral().SetModeloDF(c.modelo);
        e.Config().WebServices().SetUF("SP");
        e.Adicionar({c.tipo, 4512, 1});
        // The send may fail, since some of these addresses have no service behind them. That is
        // accepted: the layout and address are read afterwards either way, and the text only helps
        // to explain a failed check.
        const std::string erro = Falha([&] { e.servico.Executar(); });
        EXPECT_EQ(e.servico.Layout(), c.layout);
        // Only SP's own event service is registered.
        if (c.secao == "SP" && c.layout == LayNFeEvento)
            EXPECT_EQ(e.servico.URL(), e.sefaz.Url("/ws/evento")) << erro;
        else
            EXPECT_NE(e.servico.URL(), e.sefaz.Url("/ws/evento")) << erro;
    }
}

// Every event type with accented texts and the accents kept: each request
// satisfies its schemas (whose fixed texts of descEvento and xCondUso carry
// accents) and holds the texts as they were given, encoded once.
TEST(EnvEvento, EveryTypeSendsItsAccentedTextsEncodedOnce) {
    const TnfxTpEvento tipos[] = {teCCe,
                                  teCancelamento,
                                  teManifDestConfirmacao,
                                  teManifDestCiencia,
                                  teManifDestDesconhecimento,
                                  teManifDestOperNaoRealizada,
                                  teEPECNFe,
                                  tePedProrrog1,
                                  tePedProrrog2,
                                  teCanPedProrrog1,
                                  teCanPedProrrog2,
                                  teCancSubst,
                                  teComprEntregaNFe,
                                  teCancComprEntregaNFe,
                                  teAtorInteressadoNFe};
    // Encoding UTF-8 a second time would turn ç from the bytes C3 A7 into C3 83 C2 A7, and the
    // search for the original text below would miss.
    const std::string justificativa = "Operação não concluída: endereço inválido (nº 12)";
    const std::string aplicativo = "Emissão Ágil 1.0";
    for (const TnfxTpEvento tipo : tipos) {
        SCOPED_TRACE(TpEventoToStr(tipo));
        Eventos e;
        // The bench answers only for SP, while some of these types go to the national environment.
        // With both registered, one loop can send every type.
        testsupport::AuthorityService nacional{
            "/ws/eventoAN",       WsEvento, WsEvento + "/nfeRecepcaoEvento", "envEvento_v1.00.xsd",
            NsNFe + ":infEvento", "",       "retEnvEvento_v1.00.xsd"};
        nacional.Answerer = [](const std::string &msg) {
            std::string todas;
            for (const std::string &entrada : EntradasDosEventos(msg, 135))
                todas += entrada;
            return RetEnvEvento(128, todas);
        };
        e.Servico("NFe_AN_P", "RecepcaoEvento_1.00", std::move(nacional));
        e.Config().Geral().RetirarAcentos = false;

        TInfEventoCollectionItem &item = e.nfe->EventoNFe().Evento.New();
        testing::PreencherEvento(item, tipo, testing::Chave55);
        TInfEvento &ev = item.InfEvento;
        ev.tpAmb = taProducao;
        TDetEvento &det = ev.detEvento;
        std::vector<std::string> textos = {"<descEvento>" + ev.DescEvento() + "</descEvento>"};
        // Only fields that PreencherEvento filled are replaced, so no type gains an element its
        // schema does not know. verAplic is recognised by its address and takes the shorter text.
        for (std::string *campo : {&det.xCorrecao, &det.xJust, &det.xNome, &det.verAplic})
            if (!campo->empty()) {
                *campo = campo == &det.verAplic ? aplicativo : justificativa;
                // The surrounding > and < require the text to be the whole content of an element,
                // with nothing cut off or added.
                textos.push_back(">" + *campo + "<");
            }
        if (tipo == teCCe || tipo == teAtorInteressadoNFe)
            textos.push_back("<xCondUso>" + det.xCondUso() + "</xCondUso>");

        // Comparing with the text that means no exception makes a failure print the actual error.
        ASSERT_EQ(Falha([&] { e.servico.Executar(); }), "<sem erro>");
        EXPECT_TRUE(e.sefaz.Problems().empty()) << e.sefaz.Problems().front();
        const std::string msg = e.sefaz.Messages().at(0);
        for (const std::string &texto : textos)
            EXPECT_NE(msg.find(texto), std::string::npos) << texto;
        EXPECT_EQ(item.RetInfEvento.cStat, 135);
    }
}

} // namespace
} // namespace nfe
