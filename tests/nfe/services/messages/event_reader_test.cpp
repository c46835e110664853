/*
 * Checks how events and the service's answers are read from XML. Events written by GerarXML are
 * read back, compared field by field and written again, which must give the same text. Answers are
 * put together by hand with RetEvento and, in the main cases, held against the schema first, so
 * that a later failure points to the reader and not to the sample. TRetEventoNFe reads answers and
 * stored documents from its Leitor, while TEventoNFe loads events into a batch from a string or a
 * file. The last tests cover input that can't be read, or can be read only in part.
 */
#include "nfe/services/messages/event_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "event_fixtures.h"
#include "nfe/services/messages/event_batch.h"
#include "temp_folder.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using namespace nfe::testing;

const std::string Xmlns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

// A registered event's answer, in the form every event schema accepts.
std::string RetEvento(const std::string &chave, const std::string &tpEvento, int cStat, const std::string &nProt,
                      const std::string &extra = "") {
    return "<retEvento versao=\"1.00\"><infEvento Id=\"ID" + nProt +
           "\"><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" + chave +
           "</chNFe><tpEvento>" + tpEvento + "</tpEvento><xEvento>Registrado</xEvento><nSeqEvento>1</nSeqEvento>" +
           extra + "<dhRegEvento>2023-03-10T14:05:30-03:00</dhRegEvento><nProt>" + nProt +
           "</nProt></infEvento></retEvento>";
}

struct LinhaIdaVolta {
    const char *nome;
    TnfxTpEvento tipo;
    // An address, since the key strings live in another source file and may be constructed after
    // this table. The adjustment below may use their values because it runs inside the test.
    const std::string *chave;
    // Changes the event before it is written. A row with nullptr leaves this empty, so it must be
    // tested before it is called.
    std::function<void(TInfEvento &)> ajuste;
};

const LinhaIdaVolta IdaVolta[] = {
    {"CCe", teCCe, &Chave55, nullptr},
    {"Cancelamento", teCancelamento, &Chave55, nullptr},
    {"Confirmacao", teManifDestConfirmacao, &Chave55, nullptr},
    {"Ciencia", teManifDestCiencia, &Chave55, nullptr},
    {"Desconhecimento", teManifDestDesconhecimento, &Chave55, nullptr},
    {"OperNaoRealizada", teManifDestOperNaoRealizada, &Chave55, nullptr},
    {"EPECNFe", teEPECNFe, &Chave55, nullptr},
    {"EPECNFCe", teEPECNFe, &Chave65, nullptr},
    {"PedProrrog1", tePedProrrog1, &Chave55, nullptr},
    {"PedProrrog2", tePedProrrog2, &Chave55, nullptr},
    {"CanPedProrrog1", teCanPedProrrog1, &Chave55, nullptr},
    {"CanPedProrrog2", teCanPedProrrog2, &Chave55, nullptr},
    {"CancSubst", teCancSubst, &Chave65, nullptr},
    {"ComprEntrega", teComprEntregaNFe, &Chave55, nullptr},
    {"CancComprEntrega", teCancComprEntregaNFe, &Chave55, nullptr},
    {"AtorInteressado", teAtorInteressadoNFe, &Chave55, nullptr},
    // A person as author and a person as the interested party (one per
    // event): the author must not be taken from the party.
    {"AtorInteressado by a person", teAtorInteressadoNFe, &Chave920,
     [](TInfEvento &e) {
         // The CNPJ field holds the author's number for a person too, here a CPF of eleven digits.
         e.CNPJ = CPFEmitente;
         e.detEvento.autXML.Clear();
         e.detEvento.autXML.New().CNPJCPF = "11144477735";
     }},
};

TEST(EventReader, WrittenEventReadsBackFieldByFieldAndRewritesTheSameBytes) {
    // Dates are written with an offset, so the zones are taken from the table while this object
    // lives. It must be declared before the events are written and stay until the last rewrite.
    FusoPorTabela fuso;
    for (const LinhaIdaVolta &linha : IdaVolta) {
        SCOPED_TRACE(linha.nome);
        TEventoNFe escrito = Lote(linha.tipo, *linha.chave);
        if (linha.ajuste)
            linha.ajuste(escrito.Evento[0].InfEvento);
        escrito.GerarXML();
        const std::string xml = escrito.Gerador().ArquivoFormatoXML;

        TEventoNFe lido;
        // Version and lot number belong to the batch and are not part of the evento element read
        // below. Without copying them the rewritten text could not match.
        lido.Versao = escrito.Versao;
        lido.idLote = escrito.idLote;
        const std::string evento = Elemento(xml, "evento");
        ASSERT_TRUE(lido.LerXMLFromString(evento));
        ASSERT_EQ(lido.Evento.Count(), 1);
        // The batch keeps the text of the event as it was given, besides the fields read from it.
        EXPECT_EQ(lido.Evento[0].XML, evento);

        TInfEventoCollectionItem esperado = escrito.Evento[0];
        esperado.InfEvento.versaoEvento = "1"; // a number, kept in its shortest text
        EsperarMesmoEvento(esperado, lido.Evento[0]);

        lido.GerarXML();
        // Comparing the text covers what a field comparison may miss, such as order and number
        // format. It must hold although the read event now has versaoEvento "1".
        EXPECT_EQ(lido.Gerador().ArquivoFormatoXML, xml);
    }
}

TEST(EventReader, BatchAnswerKeepsItsOwnStatusAndTheOrderOfItsEvents) {
    const std::string chave2 = Chave65;
    const std::string autor = "<cOrgaoAutor>35</cOrgaoAutor>";
    const std::string xml = "<retEnvEvento versao=\"1.00\" " + Xmlns +
                            "><idLote>77</idLote><tpAmb>2</tpAmb><verAplic>SP_EPEC_PL_100</verAplic><cOrgao>91</"
                            "cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo>" +
                            RetEvento(Chave55, "110140", 136, "135230000000011", autor) +
                            RetEvento(chave2, "110140", 573, "135230000000012", autor) +
                            RetEvento(Chave920, "110140", 136, "135230000000013", autor) + "</retEnvEvento>";
    // The pending keys stand after nProt, where the schema puts them.
    std::string comPendentes = xml;
    const std::string fim = "135230000000011</nProt>";
    // Only the first answer ends in this protocol number, so the pending keys go to that event
    // alone. The counts checked at the end, 2 for the first and 0 for the second, depend on it.
    comPendentes.insert(comPendentes.find(fim) + fim.size(),
                        "<chNFePend>" + Chave65 + "</chNFePend><chNFePend>" + Chave920 + "</chNFePend>");
    // An empty text means the schema found no errors.
    ASSERT_EQ(testsupport::SchemaErrors(comPendentes, "retEnvEPEC_v1.00.xsd"), "");

    TRetEventoNFe ret;
    ret.Leitor().SetArquivo(comPendentes);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.versao, "1.00");
    EXPECT_EQ(ret.idLote, 77);
    // The batch and its events use the same element names with different values: authority 91
    // outside and 35 inside, status 128 outside and 136 or 573 inside. The outer values must not
    // be overwritten by those of the events.
    EXPECT_EQ(ret.cOrgao, 91);
    EXPECT_EQ(ret.cStat, 128);
    EXPECT_EQ(ret.xMotivo, "Lote de Evento Processado");
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    ASSERT_EQ(ret.retEvento.Count(), 3);
    EXPECT_EQ(ret.retEvento[0].RetInfEvento.chNFe, Chave55);
    EXPECT_EQ(ret.retEvento[1].RetInfEvento.chNFe, chave2);
    // A refused event stays in the list at its own place, between two registered ones.
    EXPECT_EQ(ret.retEvento[1].RetInfEvento.cStat, 573);
    EXPECT_EQ(ret.retEvento[2].RetInfEvento.nProt, "135230000000013");
    const TRetInfEvento &primeiro = ret.retEvento[0].RetInfEvento;
    EXPECT_EQ(primeiro.Id, "ID135230000000011");
    EXPECT_EQ(primeiro.tpEvento, teEPECNFe);
    EXPECT_EQ(primeiro.cOrgaoAutor, 35);
    // The text says 14:05:30-03:00, and the clock time is kept as written, without applying the
    // offset.
    EXPECT_EQ(primeiro.dhRegEvento, rtl::EncodeDate(2023, 3, 10) + rtl::EncodeTime(14, 5, 30, 0));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix:
    // the kept text begins at infEvento, not at retEvento.
    EXPECT_EQ(primeiro.XML.rfind("<infEvento Id=\"ID135230000000011\">", 0), 0u);
    ASSERT_EQ(primeiro.chNFePend.Count(), 2);
    EXPECT_EQ(primeiro.chNFePend[0].ChavePend, Chave65);
    EXPECT_EQ(primeiro.chNFePend[1].ChavePend, Chave920);
    EXPECT_EQ(ret.retEvento[1].RetInfEvento.chNFePend.Count(), 0);
}

TEST(EventReader, StoredEventDocumentFillsEventSignatureAndAnswer) {
    FusoPorTabela fuso;
    TEventoNFe escrito = Lote(teCancSubst, Chave65);
    escrito.GerarXML();
    const std::string evento = Elemento(escrito.Gerador().ArquivoFormatoXML, "evento");
    // A stored document holds the event and its answer side by side. Both have an infEvento with a
    // key, a type and a sequence number, so the reader has to keep the two apart.
    const std::string proc = "<procEventoNFe versao=\"1.00\" " + Xmlns + ">" + evento +
                             RetEvento(Chave65, "110112", 135, "135230000000021",
                                       "<CPFDest>11144477735</CPFDest><emailDest>a@b.com.br</emailDest>") +
                             "</procEventoNFe>";
    ASSERT_EQ(testsupport::SchemaErrors(proc, "procEventoNFe_v1.00.xsd"), "");

    TRetEventoNFe ret;
    ret.Leitor().SetArquivo(proc);
    ASSERT_TRUE(ret.LerXml());
    TInfEventoCollectionItem lido;
    // The reader has the event and its signature as separate members. They are joined into one
    // item so that the comparison used for batches serves here too.
    lido.InfEvento = ret.InfEvento;
    lido.signature = ret.signature;
    TInfEventoCollectionItem esperado = escrito.Evento[0];
    esperado.InfEvento.versaoEvento = "1";
    EsperarMesmoEvento(esperado, lido);
    ASSERT_EQ(ret.retEvento.Count(), 1);
    EXPECT_EQ(ret.retEvento[0].RetInfEvento.cStat, 135);
    // The sample has CPFDest, and its value ends up in CNPJDest: one field serves both kinds of
    // recipient number.
    EXPECT_EQ(ret.retEvento[0].RetInfEvento.CNPJDest, "11144477735");
    EXPECT_EQ(ret.retEvento[0].RetInfEvento.emailDest, "a@b.com.br");
    // Code 110112 is shared with teEncerramento, and reading must settle on teCancSubst.
    EXPECT_EQ(ret.retEvento[0].RetInfEvento.tpEvento, teCancSubst);

    // The batch keeps the answer with the event it loads.
    TEventoNFe lote;
    ASSERT_TRUE(lote.LerXMLFromString(proc));
    EXPECT_EQ(lote.Evento[0].RetInfEvento.nProt, "135230000000021");
    EXPECT_EQ(lote.Evento[0].RetInfEvento.CNPJDest, "11144477735");
    EXPECT_EQ(lote.Evento[0].InfEvento.detEvento.chNFeRef, escrito.Evento[0].InfEvento.detEvento.chNFeRef);
}

// The three texts are an empty one, the answer of another service and an event cut off after its
// opening tags. The result is false in all of them, not an exception.
TEST(EventReader, TextWithoutEventOrAnswerIsNotRead) {
    for (const std::string &texto :
         {std::string(), std::string("<retConsStatServ><cStat>107</cStat></retConsStatServ>"),
          std::string("<evento><infEvento>")}) {
        TRetEventoNFe ret;
        ret.Leitor().SetArquivo(texto);
        EXPECT_FALSE(ret.LerXml()) << texto;
    }
    TEventoNFe lote;
    EXPECT_FALSE(lote.LerXMLFromString("<nada/>"));
}

TEST(EventReader, MalformedDateFailsTheReadKeepingWhatWasRead) {
    std::string segundo = RetEvento(Chave65, "110111", 135, "135230000000032");
    // Replaces just the ten characters of the date, leaving "T14:05:30-03:00" behind it. 30
    // February has the right form but does not exist.
    segundo.replace(segundo.find("2023-03-10T14"), 10, "2023-02-30");
    const std::string xml = "<retEnvEvento versao=\"1.00\" " + Xmlns +
                            "><idLote>5</idLote><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao><cStat>128</"
                            "cStat><xMotivo>Lote de Evento Processado</xMotivo>" +
                            RetEvento(Chave55, "110111", 135, "135230000000031") + segundo + "</retEnvEvento>";
    TRetEventoNFe ret;
    ret.Leitor().SetArquivo(xml);
    // A bad date makes this read return false, whereas the INI input raises EConvertError for one.
    // Callers have to check the result.
    EXPECT_FALSE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 128);
    // The failed answer is already in the list and stays there half filled, so a count of 2 does
    // not mean that two answers were read in full.
    ASSERT_EQ(ret.retEvento.Count(), 2);
    EXPECT_EQ(ret.retEvento[0].RetInfEvento.nProt, "135230000000031");
    EXPECT_EQ(ret.retEvento[1].RetInfEvento.chNFe, Chave65); // read before the date
    EXPECT_EQ(ret.retEvento[1].RetInfEvento.nProt, "");      // after it
}

TEST(EventReader, StoredFileIsLoadedIntoTheBatch) {
    FusoPorTabela fuso;
    TEventoNFe escrito = Lote(teCCe, Chave55);
    escrito.GerarXML();
    const testsupport::TempFolder pasta;
    const std::string caminho = pasta.File("evento.xml");
    {
        std::ofstream out(caminho, std::ios::binary);
        out << Elemento(escrito.Gerador().ArquivoFormatoXML, "evento");
    }
    TEventoNFe lote;
    const bool ok = lote.LerXML(caminho);
    // The file is removed before the assertion, as the last check needs the path to be missing.
    std::filesystem::remove(caminho);
    ASSERT_TRUE(ok);
    EXPECT_EQ(lote.Evento[0].InfEvento.detEvento.xCorrecao, escrito.Evento[0].InfEvento.detEvento.xCorrecao);

    // A missing file raises here, unlike text without an event, for which the string version
    // returns false.
    EXPECT_THROW(lote.LerXML(caminho), rtl::EFOpenError);
}

} // namespace
} // namespace nfe
