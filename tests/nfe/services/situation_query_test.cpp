/*
 * Asks a test authority for the situation of one invoice and checks what comes back: the status
 * and protocol, the loaded note, and the files written to disk. A test that needs the server puts
 * its answer in place with ServicoConsulta, sets the key and then runs Executar, in that order.
 * The tests of the key setter and of the event saver call those directly and need no answer.
 * Situacao is the shared bench: it gives the query, a valid key and a sorted listing of what was
 * saved.
 */
#include "nfe/services/situation_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "event_fixture.h"
#include "nfe/document/folders.h"
#include "nfe/services/web_services.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

namespace fs = std::filesystem;

// `consulta` is the component's own query, reached through `nfe`, which the base class must have
// made before these members are initialised. Event files get a folder of their own inside the
// bench's folder, so that a test can list them apart from the notes.
struct Situacao : LoteBench {
    TNFeConsulta &consulta = nfe->WebServices().Consulta();
    std::string chave = ChaveDaNota(4512);

    Situacao() {
        Config().Arquivos().PathEvento = pasta.File("eventos/");
        Config().Arquivos().Salvar = true;
    }
    // Reads the first loaded note, so Carregar has to be called before this.
    std::string Digest() { return Notas()[0].NFe().signature.DigestValue; }
    // Every file under the bench's folder, relative to it.
    std::vector<std::string> Arquivos(const std::string &sub) const {
        // A folder that was never made gives an empty list, because the iterator would throw on
        // it. Tests can then compare with an empty vector to say that nothing was saved.
        std::vector<std::string> nomes;
        if (fs::exists(pasta.File(sub)))
            for (const auto &e : fs::recursive_directory_iterator(pasta.File(sub)))
                if (e.is_regular_file())
                    nomes.push_back(fs::relative(e.path(), pasta.File(sub)).string());
        // Directory order is unspecified, so the names are sorted before a test compares them with
        // a fixed list.
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
};

TEST(Consulta, TheKeyIsStoredAsDigitsWhenValid) {
    Situacao s;
    const std::string chave = s.chave;
    // The second value has a space after 4 digits and a dot after 14, and both are dropped. The
    // third alters the 44th digit alone: a 9 becomes 0 and another digit becomes 9, so it always
    // differs from the valid key.
    const struct {
        std::string valor;
        std::string erro; // empty: accepted
    } casos[] = {
        {chave, ""},
        {chave.substr(0, 4) + " " + chave.substr(4, 10) + "." + chave.substr(14), ""},
        {chave.substr(0, 43) + (chave[43] == '9' ? "0" : "9"),
         "Chave \"" + chave.substr(0, 43) + (chave[43] == '9' ? "0" : "9") + "\" inválida."},
        {"abc", "Chave \"abc\" inválida."},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.valor);
        const std::string erro = Falha([&] { s.consulta.SetNFeChave(c.valor); });
        EXPECT_EQ(erro, c.erro.empty() ? "<sem erro>" : c.erro);
        // A refused value leaves the earlier key in place. The last two cases can show this
        // because the accepted ones ran before them on the same bench.
        EXPECT_EQ(s.consulta.NFeChave(), chave);
    }
}

// A cancelled invoice of the set: the cancellation event's protocol wins,
// the authorisation protocol (written with apostrophes) still makes the
// document an nfeProc, and the combined file and the event file are saved.
TEST(Consulta, ACancelledInvoiceTakesTheEventsProtocolAndIsSavedWithItsEvents) {
    Situacao s;
    s.Carregar({4512});
    // The protocol carries the loaded note's own digest; with a foreign one the query raises, as
    // the digest test below shows.
    std::string prot = ProtNFe(s.chave, 100, s.Digest(), "135250000000001");
    for (char &c : prot)
        if (c == '"')
            c = '\'';
    const std::string cancelamento = ProcEventoRegistrado(*s.ssl, "110111", s.chave, 1, "135250000000777");
    ServicoConsulta(s, [&](const std::string &) { return RetConsSitNFe(101, s.chave, prot, cancelamento); });
    s.consulta.SetNFeChave(s.chave);
    s.consulta.ExtrairEventos = true;
    ASSERT_TRUE(s.consulta.Executar());
    EXPECT_TRUE(s.sefaz.Problems().empty()) << s.sefaz.Problems().front();
    EXPECT_EQ(s.sefaz.Messages().at(0), "<consSitNFe xmlns=\"" + NsNFe +
                                            "\" versao=\"4.00\"><tpAmb>1</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
                                            s.chave + "</chNFe></consSitNFe>");
    // Two protocol numbers are in play. The query reports the event's, ending in 777, while the
    // note keeps the authorisation's, ending in 001, and its status 100 instead of the answer's
    // 101.
    EXPECT_EQ(s.consulta.Protocolo(), "135250000000777");
    EXPECT_EQ(s.consulta.cStat(), 101);
    EXPECT_EQ(s.consulta.procEventoNFe().Count(), 1);

    NotaFiscal &nf = s.Notas()[0];
    EXPECT_EQ(nf.cStat(), 100);
    EXPECT_EQ(nf.NFe().procNFe.nProt, "135250000000001");
    EXPECT_EQ(testsupport::SchemaErrors(nf.XMLOriginal(), "procNFe_v4.00.xsd"), "");
    EXPECT_EQ(ElementoXml(nf.XMLOriginal(), "protNFe").find('\''), std::string::npos);

    const std::string pastaNFe = CaminhoComBarra(s.Config().Arquivos().GetPathNFe(0, "12845367000195", "", 55));
    ASSERT_TRUE(fs::exists(pastaNFe + s.chave + "-NFeDFe.xml"));
    const std::string combinado = testsupport::ReadFileBytes(pastaNFe + s.chave + "-NFeDFe.xml");
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(combinado.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFeDFe><procNFe versao=\"4.00\">", 0), 0u);
    // The event keeps its own procEventoNFe element inside an outer one of the same name, which
    // carries version 4.00.
    EXPECT_NE(combinado.find("<procEventoNFe versao=\"4.00\"><procEventoNFe"), std::string::npos);

    const std::string arquivoEvento =
        CaminhoComBarra(s.Config().Arquivos().GetPathEvento(teCancelamento, "12845367000195")) +
        IdEvento("110111", s.chave, 1) + "-procEventoNFe.xml";
    ASSERT_TRUE(fs::exists(arquivoEvento));
    EXPECT_EQ(testsupport::SchemaErrors(testsupport::ReadFileBytes(arquivoEvento), "procEventoNFe_v1.00.xsd"), "");
}

TEST(Consulta, WithoutTheDocumentOnlyTheEventsAreSavedAndAnUnknownInvoiceTouchesNothing) {
    // Status 100 stands for a known invoice with two events, 217 for an unknown one, where
    // Executar returns false. Neither pass loads a note, so the protocol has nothing to be joined
    // to and the notas folder stays empty.
    for (int cStat : {100, 217}) {
        SCOPED_TRACE(cStat);
        // A fresh bench for each status, so that files saved for 100 are not counted for 217.
        Situacao s;
        const std::string eventos = ProcEventoRegistrado(*s.ssl, "110110", s.chave, 1, "135250000000101") +
                                    ProcEventoRegistrado(*s.ssl, "110110", s.chave, 2, "135250000000102");
        ServicoConsulta(s, [&](const std::string &) {
            return cStat == 217 ? RetConsSitNFe(217, s.chave, "")
                                : RetConsSitNFe(100, s.chave, ProtNFe(s.chave, 100, "", "135250000000001"), eventos);
        });
        s.consulta.SetNFeChave(s.chave);
        s.consulta.ExtrairEventos = true;
        EXPECT_EQ(s.consulta.Executar(), cStat == 100);
        EXPECT_TRUE(s.sefaz.Problems().empty()) << s.sefaz.Problems().front();
        const std::vector<std::string> esperados =
            cStat == 217 ? std::vector<std::string>{}
                         : std::vector<std::string>{IdEvento("110110", s.chave, 1) + "-procEventoNFe.xml",
                                                    IdEvento("110110", s.chave, 2) + "-procEventoNFe.xml"};
        EXPECT_EQ(s.Arquivos("eventos"), esperados);
        EXPECT_TRUE(s.Arquivos("notas").empty());
    }
}

TEST(Consulta, TheProtocolIsTheLastCancellationsOrElseTheAuthorisations) {
    Situacao s;
    const std::string cce = ProcEventoRegistrado(*s.ssl, "110110", s.chave, 1, "135250000000101");
    const std::string canc = ProcEventoRegistrado(*s.ssl, "110111", s.chave, 1, "135250000000777");
    // The cancelling case runs first on a shared query, so its 777 protocol would show in the next
    // two if the new answer did not replace it.
    const struct {
        int cStat;
        std::string eventos, protocolo;
    } casos[] = {
        {101, cce + canc, "135250000000777"},
        {100, cce, "135250000000001"},
        {100, "", "135250000000001"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.eventos.size());
        ServicoConsulta(s, [&](const std::string &) {
            return RetConsSitNFe(c.cStat, s.chave, ProtNFe(s.chave, 100, "", "135250000000001"), c.eventos);
        });
        s.consulta.SetNFeChave(s.chave);
        EXPECT_TRUE(s.consulta.Executar());
        EXPECT_EQ(s.consulta.Protocolo(), c.protocolo);
        EXPECT_EQ(s.consulta.protNFe().nProt, "135250000000001");
    }
}

TEST(Consulta, ADigestOfAnotherDocumentIsRefusedBeforeTheDocumentChanges) {
    Situacao s;
    s.Carregar({4512});
    ServicoConsulta(s, [&](const std::string &) {
        return RetConsSitNFe(100, s.chave, ProtNFe(s.chave, 100, "b3V0cm8gZGlnZXN0IGRlIG91dHJhIG5vdGE=", "1"));
    });
    // Taken before the query runs, to prove that the refusal comes before the note's XML is
    // altered. The status of 0 checked below says the same of its protocol.
    const std::string antes = s.Notas()[0].XMLOriginal();
    s.consulta.SetNFeChave(s.chave);
    const std::string erro = Falha([&] { s.consulta.Executar(); });
    EXPECT_NE(erro.find("DigestValue do documento " + s.chave + " não confere."), std::string::npos) << erro;
    EXPECT_EQ(s.Notas()[0].XMLOriginal(), antes);
    EXPECT_EQ(s.Notas()[0].cStat(), 0);
}

// The events text is cut in the middle of an element, or names hostile ids:
// complete elements are saved under digits or the time stamp, inside the
// event folder; the rest is logged.
TEST(Consulta, SavingExtractedEventsStopsAtAnIncompleteElementAndTrustsNoId) {
    Situacao s;
    const std::string inteiro = ProcEventoRegistrado(*s.ssl, "110110", s.chave, 1, "135250000000101");
    // The Id is 54 characters long: "ID", 6 digits of event type, the 44-digit key and 2 of
    // sequence. Adding 4 skips the attribute name, equals sign and quote, so the replacement
    // covers exactly the value and the element stays complete.
    std::string hostil = inteiro;
    hostil.replace(hostil.find("Id=\"ID") + 4, 54, "../../x");
    std::string curto = inteiro;
    curto.replace(curto.find("Id=\"ID") + 4, 54, "ID1234567890");
    // One and a half events give one file and a log entry for the remainder. Both altered ids fall
    // back to the bench's clock, 2025-03-04 10:00:00, for the file name, and as those elements are
    // complete nothing is logged. Empty text has neither an event nor a remainder.
    const struct {
        std::string texto;
        std::vector<std::string> arquivos;
        bool restoNoLog;
    } casos[] = {
        {inteiro + inteiro.substr(0, inteiro.size() / 2),
         {IdEvento("110110", s.chave, 1) + "-procEventoNFe.xml"},
         true},
        {hostil, {"20250304100000-procEventoNFe.xml"}, false},
        {curto, {"20250304100000-procEventoNFe.xml"}, false},
        {"<procEventoNFe versao=\"1.00\">sem fim", {}, true},
        {"", {}, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto.substr(0, 80));
        // The bench is shared by the cases, so the folder and the log are emptied first; otherwise
        // the second case would still find the first one's file.
        fs::remove_all(s.pasta.File("eventos"));
        s.log.clear();
        s.consulta.GravarEventosExtraidos(c.texto);
        EXPECT_EQ(s.Arquivos("eventos"), c.arquivos);
        EXPECT_EQ(s.Salvos(), std::vector<std::string>{});
        bool logado = false;
        for (const std::string &linha : s.log)
            logado = logado || linha.find("Eventos incompletos") != std::string::npos;
        EXPECT_EQ(logado, c.restoNoLog);
    }
}

} // namespace
} // namespace nfe
