/*
 * Checks that a batch of events can be filled from INI input, given as text, as a file name or as
 * an IniSource object. The main test goes round in a circle: Lote builds an event in code, Secao
 * writes it as INI keys, LerFromIni reads them, and the result is compared with the event it
 * started from. The other tests use short hand-written texts for what that circle can't show:
 * defaults, the end of a numbered series, bad dates and refused input. Secao and the fixture's
 * values must stay in step, since a field missing from either side breaks the comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "event_fixtures.h"
#include "nfe/services/messages/event_batch.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/exceptions.h"
#include "temp_folder.h"

namespace nfe {
namespace {

using namespace nfe::testing;

// An INI text as the application writes it: Windows line breaks.
std::string ComQuebrasWindows(const std::string &texto) {
    // Doubling the breaks here lets the tests write plain \n, so "a\nb" becomes "a\r\nb". Text
    // that already holds \r\n would get a second \r.
    std::string s;
    for (char c : texto) {
        if (c == '\n')
            s += '\r';
        s += c;
    }
    return s;
}

// Formats with slashes first and then swaps them, so the blank and the colons stay as they are:
// with '-' the fixture's moment gives 10-03-2023 14:05:06. The reader has to take both forms.
std::string Data(rtl::TDateTime d, char separador = '/') {
    std::string s = rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", d, rtl::TFormatSettings::Invariant());
    for (char &c : s) {
        if (c == '/')
            c = separador;
    }
    return s;
}

// The keys of an event built in code, as a user would write them.
std::string Secao(const TInfEvento &e, int n, char separadorData = '/') {
    // The number is put after a fixed "00", so n must lie between 1 and 9 for the three-digit
    // section name to be right.
    const TDetEvento &d = e.detEvento;
    std::string s = "[EVENTO00" + std::to_string(n) + "]\n";
    s += "chNFe=" + e.chNFe + "\ncOrgao=" + std::to_string(e.cOrgao()) + "\nCNPJ=" + e.CNPJ +
         "\ndhEvento=" + Data(e.dhEvento, separadorData) + "\ntpEvento=" + e.TipoEvento() +
         "\nnSeqEvento=" + std::to_string(e.nSeqEvento) + "\nversaoEvento=" + e.versaoEvento +
         "\ncOrgaoAutor=" + std::to_string(d.cOrgaoAutor) + "\ntpAutor=" + TipoAutorToStr(d.tpAutor) +
         "\nverAplic=" + d.verAplic + "\n";
    if (e.tpEvento == teEPECNFe) {
        // The two amounts are written with different decimal marks on purpose, comma for vNF and
        // point for vICMS, as the reader must accept both. vST is a literal, so the fixture has to
        // hold 12.50 for the comparison to succeed.
        s += "dhEmi=" + Data(d.dhEmi, separadorData) + "\ntpNF=" + TipoNFeToStr(d.tpNF) + "\nIE=" + d.IE +
             "\nvNF=" + rtl::CurrToStr(d.vNF, rtl::TFormatSettings::Brazilian()) +
             "\nvICMS=" + rtl::CurrToStr(d.vICMS, rtl::TFormatSettings::Invariant()) + "\nvST=12,50\n";
        s += "[DEST]\nDestUF=" + d.dest.UF + "\nDestCNPJCPF=" + d.dest.CNPJCPF + "\nDestIE=" + d.dest.IE + "\n";
        // EPEC ends here, so its section carries no xCondUso, nProt or xJust key. The main test
        // relies on this when it treats xCondUso apart.
        return s;
    }
    s += "xCorrecao=" + d.xCorrecao + "\nxCondUso=" + d.xCondUso() + "\nnProt=" + d.nProt + "\nxJust=" + d.xJust +
         "\nchNFeRef=" + d.chNFeRef + "\nnProtEvento=" + d.nProtEvento + "\n";
    if (e.tpEvento == teComprEntregaNFe) {
        // The coordinates are literals too, again one with a comma and one with a point. They must
        // equal what the fixture puts in latGPS and longGPS.
        s += "dhEntrega=" + Data(d.dhEntrega, separadorData) + "\nnDoc=" + d.nDoc + "\nxNome=" + d.xNome +
             "\nlatGPS=-23,55052\nlongGPS=-46.633308\nhashComprovante=" + d.hashComprovante +
             "\ndhHashComprovante=" + Data(d.dhHashComprovante, separadorData) + "\n";
    }
    if (e.tpEvento == teAtorInteressadoNFe) {
        s += "tpAutorizacao=" + AutorizacaoToStr(d.tpAutorizacao) + "\n";
        // Interested parties go into sections of their own, numbered from 01 while the list counts
        // from 0: autXML[0] is written as [autXML01]. The fixed "0" limits this to nine entries.
        for (int i = 0; i < d.autXML.Count(); ++i) {
            s += "[autXML0" + std::to_string(i + 1) + "]\nCNPJCPF=" + d.autXML[i].CNPJCPF + "\n";
        }
    }
    return s;
}

struct LinhaIni {
    const char *nome;
    TnfxTpEvento tipo;
    // Held by address because the keys are defined in another source file and may not be
    // constructed yet when this table is initialised. They are read once a test runs.
    const std::string *chave;
    char separadorData;
};

// Every type whose fields the INI input carries; deadline requests have
// no INI keys for their items.
const LinhaIni Tipos[] = {
    {"CCe", teCCe, &Chave55, '/'},
    {"Cancelamento", teCancelamento, &Chave55, '-'},
    {"Ciencia", teManifDestCiencia, &Chave55, '/'},
    {"OperNaoRealizada", teManifDestOperNaoRealizada, &Chave55, '/'},
    {"EPEC", teEPECNFe, &Chave55, '-'},
    {"CancSubst", teCancSubst, &Chave65, '/'},
    {"ComprEntrega", teComprEntregaNFe, &Chave55, '-'},
    {"CancComprEntrega", teCancComprEntregaNFe, &Chave55, '/'},
    {"AtorInteressado", teAtorInteressadoNFe, &Chave920, '/'},
};

TEST(EventIni, EachTypesKeysGiveTheEventBuiltInCode) {
    for (const LinhaIni &linha : Tipos) {
        SCOPED_TRACE(linha.nome);
        TEventoNFe codigo = Lote(linha.tipo, *linha.chave);
        // A reference into the batch, so the changes below alter the event that Secao writes as
        // well as the one compared.
        TInfEvento &esperado = codigo.Evento[0].InfEvento;
        if (linha.tipo == teAtorInteressadoNFe)
            esperado.detEvento.autXML.New().CNPJCPF = CPFEmitente;
        // No INI keys: answers state the name, the service sets the environment.
        esperado.detEvento.descEvento.clear();
        esperado.tpAmb = taProducao;

        TEventoNFe lote;
        lote.Evento.New(); // input replaces what the batch held
        ASSERT_TRUE(
            lote.LerFromIni(ComQuebrasWindows("[EVENTO]\nidLote=12\n" + Secao(esperado, 1, linha.separadorData))));
        EXPECT_EQ(lote.idLote, 12);
        ASSERT_EQ(lote.Evento.Count(), 1);
        if (linha.tipo == teEPECNFe) {
            // Not read for EPEC: it stays as a new event has it.
            TInfEvento semXCondUso = esperado;
            EXPECT_EQ(lote.Evento[0].InfEvento.detEvento.xCondUso(), "");
            // The setter turns an empty text into the correction letter's conditions, so the
            // expected side can't be set to "". Giving both sides "x" takes this field out of the
            // comparison, after the line above has checked it.
            semXCondUso.detEvento.SetxCondUso("x");
            lote.Evento[0].InfEvento.detEvento.SetxCondUso("x");
            EsperarMesmaInfEvento(semXCondUso, lote.Evento[0].InfEvento);
        } else {
            EsperarMesmaInfEvento(esperado, lote.Evento[0].InfEvento);
        }
    }
}

// What an INI file may hold besides sections and keys: a byte-order mark,
// comment lines, blanks around names and values, names in any case, and a
// repeated key, of which the first counts.
TEST(EventIni, TextIsReadAsAnIniFile) {
    TEventoNFe lote;
    ASSERT_TRUE(lote.LerFromIni(ComQuebrasWindows("\xEF\xBB\xBF[evento]\n; lote de teste\n  IDLOTE = 31 \n\n"
                                                  "[Evento001]\n chnfe = " +
                                                  Chave55 +
                                                  "\ntpEvento=110111\ntpEvento=210200\nxJust = sem ; comentario \n")));
    EXPECT_EQ(lote.idLote, 31);
    ASSERT_EQ(lote.Evento.Count(), 1);
    const TInfEvento &e = lote.Evento[0].InfEvento;
    EXPECT_EQ(e.chNFe, Chave55);
    // The repeated tpEvento holds 210200, so a reader that kept the last value would give a
    // recipient's confirmation here.
    EXPECT_EQ(e.tpEvento, teCancelamento);
    // A semicolon starts a comment at the head of a line but belongs to the value inside one. The
    // blank at the end is dropped.
    EXPECT_EQ(e.detEvento.xJust, "sem ; comentario");
}

TEST(EventIni, DefaultsOfAbsentKeys) {
    TEventoNFe lote;
    // The lot number is taken from [CCE] here, as there is no [EVENTO] section. The second event
    // is an EPEC, so that the defaults of that type's own keys are seen as well.
    ASSERT_TRUE(lote.LerFromIni("[CCE]\nidLote=9\n[EVENTO001]\nchNFe=" + Chave55 + "\n[EVENTO002]\nchNFe=" + Chave55 +
                                "\ntpEvento=110140\n"));
    EXPECT_EQ(lote.idLote, 9);
    ASSERT_EQ(lote.Evento.Count(), 2);
    const TInfEvento &e = lote.Evento[0].InfEvento;
    EXPECT_EQ(e.tpEvento, teNaoMapeado);
    EXPECT_EQ(e.nSeqEvento, 1);
    EXPECT_EQ(e.versaoEvento, "1.00");
    EXPECT_EQ(e.dhEvento, 0);
    EXPECT_EQ(e.cOrgao(), 35); // from the key
    EXPECT_EQ(e.detEvento.verAplic, "1.0");
    // The default applies even though this event has no type, let alone that of a correction
    // letter.
    EXPECT_EQ(e.detEvento.xCondUso(), CondicaoUsoCCe);
    const TDetEvento &epec = lote.Evento[1].InfEvento.detEvento;
    EXPECT_EQ(epec.tpNF, tnSaida);
    EXPECT_EQ(epec.tpAutor, taEmpresaEmitente);
    EXPECT_EQ(epec.vNF.Raw(), 0);
}

// The second argument overrides tpEvento: 110111 and 210210 both become teCCe, while the remaining
// keys, such as xCorrecao, are read as usual.
TEST(EventIni, CorrectionLetterInputMakesEveryEventOne) {
    TEventoNFe lote;
    ASSERT_TRUE(lote.LerFromIni("[EVENTO001]\nchNFe=" + Chave55 + "\ntpEvento=110111\n[EVENTO002]\nchNFe=" + Chave65 +
                                    "\ntpEvento=210210\nxCorrecao=Troca do CFOP da operacao\n",
                                true));
    ASSERT_EQ(lote.Evento.Count(), 2);
    EXPECT_EQ(lote.Evento[0].InfEvento.tpEvento, teCCe);
    EXPECT_EQ(lote.Evento[1].InfEvento.tpEvento, teCCe);
    EXPECT_EQ(lote.Evento[1].InfEvento.detEvento.xCorrecao, "Troca do CFOP da operacao");
}

// The first text skips 003, so 004 is not reached and two events remain. In the second, the key
// FIM stops the series before 003; in the third, an empty key stops it at once. The read still
// succeeds with no events.
TEST(EventIni, SeriesEndsAtAMissingSectionOrAnEndMark) {
    const struct {
        std::string texto;
        int eventos;
    } casos[] = {
        {"[EVENTO001]\nchNFe=" + Chave55 + "\n[EVENTO002]\nchNFe=" + Chave65 + "\n[EVENTO004]\nchNFe=" + Chave55, 2},
        {"[EVENTO001]\nchNFe=" + Chave55 + "\n[EVENTO002]\nchNFe=FIM\n[EVENTO003]\nchNFe=" + Chave65, 1},
        {"[EVENTO001]\nchNFe=\n[EVENTO002]\nchNFe=" + Chave65, 0},
    };
    for (const auto &c : casos) {
        TEventoNFe lote;
        ASSERT_TRUE(lote.LerFromIni(c.texto));
        EXPECT_EQ(lote.Evento.Count(), c.eventos) << c.texto;
    }
}

TEST(EventIni, UnreadableDateRaisesKeepingWhatWasRead) {
    TEventoNFe lote;
    const std::string texto = "[EVENTO001]\nchNFe=" + Chave55 +
                              "\ndhEvento=10-03-2023 14:05:06\n[EVENTO002]\nchNFe=" + Chave65 +
                              "\ncOrgao=91\nCNPJ=" + CNPJEmitente + "\ndhEvento=31/02/2023\ntpEvento=110111\n";
    // 31 February has the right form but is no date, and the read raises instead of leaving the
    // field at zero.
    EXPECT_THROW(lote.LerFromIni(texto), rtl::EConvertError);
    // The second event is in the list before its fields are read, so a failure leaves it there
    // half filled. The order of the fields shows in what it holds: those up to CNPJ are set.
    ASSERT_EQ(lote.Evento.Count(), 2);
    EXPECT_EQ(lote.Evento[0].InfEvento.dhEvento, Momento());
    const TInfEvento &parcial = lote.Evento[1].InfEvento;
    EXPECT_EQ(parcial.chNFe, Chave65);
    EXPECT_EQ(parcial.cOrgao(), 91);
    EXPECT_EQ(parcial.CNPJ, CNPJEmitente);
    EXPECT_EQ(parcial.tpEvento, teNaoMapeado); // after the date
}

TEST(EventIni, FileNameIsLoadedOrRefused) {
    const testsupport::TempFolder pasta;
    const std::string caminho = pasta.File("eventos.ini");
    {
        // Binary mode keeps the \r\n as written, and the inner block closes the stream so the
        // whole content is on disk before the read.
        std::ofstream out(caminho, std::ios::binary);
        out << "[EVENTO]\r\nidLote=4\r\n[EVENTO001]\r\nchNFe=" << Chave55 << "\r\ntpEvento=110111\r\n";
    }
    TEventoNFe lote;
    const bool ok = lote.LerFromIni(caminho);
    // Removed before the assertion, because the same path serves below as the file that does not
    // exist.
    std::filesystem::remove(caminho);
    ASSERT_TRUE(ok);
    EXPECT_EQ(lote.idLote, 4);
    ASSERT_EQ(lote.Evento.Count(), 1);
    EXPECT_EQ(lote.Evento[0].InfEvento.tpEvento, teCancelamento);

    const struct {
        std::string entrada;
        std::string mensagem;
    } recusas[] = {
        {caminho, "Arquivo: " + caminho + " não encontrado."},
        {"", "String INI informada não é válida."},
        {std::string("eventos\0.ini", 12), "String INI informada não é válida."},
    };
    for (const auto &r : recusas) {
        try {
            lote.LerFromIni(r.entrada);
            ADD_FAILURE() << "expected a refusal";
        } catch (const EventoException &e) {
            EXPECT_EQ(e.what(), r.mensagem);
        }
    }
}

// An INI source in which every section exists: numbered series must still
// end, at their last number, instead of reading section 100 again and again.
class TodaSecao : public IniSource {
public:
    // The section name is ignored, so a section of any number seems to exist with a valid key, and
    // neither an empty key nor FIM can end the series. Type 110150 makes the reader look for the
    // autXML series too.
    std::string ReadString(const std::string &, const std::string &Ident, const std::string &Default) const override {
        if (Ident == "chNFe")
            return Chave55;
        if (Ident == "tpEvento")
            return "110150";
        if (Ident == "CNPJCPF")
            return CPFEmitente;
        return Default;
    }
};

TEST(EventIni, NumberedSeriesEndAtTheirLastNumber) {
    TEventoNFe lote;
    ASSERT_TRUE(lote.LerFromIni(TodaSecao()));
    // Three digits in EVENTO001 allow 999 events and two in autXML01 allow 99 parties. Index 998
    // below is the last event, which must have a full list of its own.
    ASSERT_EQ(lote.Evento.Count(), 999);
    EXPECT_EQ(lote.Evento[998].InfEvento.detEvento.autXML.Count(), 99);
}

} // namespace
} // namespace nfe
