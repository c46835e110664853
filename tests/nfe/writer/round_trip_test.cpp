// Writing what was read: every sample invoice, read, written, read and
// written again, gives the same text both times, and the authorised ones
// still validate in their protocol wrapper; documents the writer made read
// back into models that write the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "document_set_fakes.h"
#include "nfe/document/nfe_reader.h"
#include "nfe/document/time_zones.h"
#include "nfe/writer/document_set.h"
#include "process_time_zone.h"
#include "test_data.h"
#include "writer_fixture.h"
#include "xml_schema_check.h"

namespace nfe::testing {
namespace {

class RoundTripTest : public WriterTest {};

// The model read from `Texto`.
TNFe Ler(const std::string &Texto) {
    TNFe n;
    TNFeR leitor(n);
    leitor.Leitor().SetArquivo(Texto);
    leitor.LerXml();
    return n;
}

std::string Escrita(TNFe &n) {
    TNFeW w(n);
    w.GerarXml();
    return w.Gerador().ArquivoFormatoXML;
}

TEST_F(RoundTripTest, SampleInvoicesWriteTheSameTextTwice) {
    const struct {
        const char *Arquivo;
        const char *Esquema; // empty: not checked
    } casos[] = {
        {"nfe/samples/2017nfe_antiga_v310.xml", ""},
        {"nfe/samples/2017protocoled.xml", "procNFe_v3.10.xsd"},
        {"nfe/samples/nfce.xml", ""},
        {"nfe/samples/nfe_4.0.xml", ""},
        {"nfe/samples/nfe_layout4.xml", ""},
        {"nfe/samples/nfe_layout4_com_prot.xml", "procNFe_v4.00.xsd"},
        {"nfe/samples/signNFe_modelo_55.xml", ""},
        {"nfe/supplier/supplier_invoice_authorised.xml", ""},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.Arquivo);
        TNFe lido = Ler(testsupport::ReadTestData(caso.Arquivo));
        const std::string primeira = Escrita(lido);
        TNFe relido = Ler(primeira);
        const std::string segunda = Escrita(relido);
        EXPECT_EQ(segunda, primeira);
        if (*caso.Esquema != '\0') {
            EXPECT_EQ(testsupport::SchemaErrors(primeira, caso.Esquema), "") << primeira;
        }
    }
}

// The offset of the text that ends `Tag`'s content ("" when the tag is absent).
std::string FusoDe(const std::string &Xml, const std::string &Tag) {
    const std::size_t fim = Xml.find("</" + Tag + ">");
    return fim == std::string::npos || fim < 6 ? "" : Xml.substr(fim - 6, 6);
}

// Every date-time of the issuer in `Xml` written with `Fuso` instead.
std::string ComFusos(std::string Xml, const std::string &Fuso) {
    for (const char *tag : {"dhEmi", "dhSaiEnt", "dhCont"}) {
        const std::size_t fim = Xml.find(std::string("</") + tag + ">");
        if (fim != std::string::npos)
            Xml.replace(fim - 6, 6, Fuso);
    }
    return Xml;
}

// An invoice read and written back keeps the offsets of its issue, exit and
// contingency times, whatever the machine's zone and the time-zone mode; a
// time the program sets anew takes the offset of the issuer's state (the
// typed one in the manual mode), not the machine's.
TEST_F(RoundTripTest, DateTimeOffsetsAreWrittenBackAsRead) {
    TNFe base = Documento400();
    base.Ide.dSaiEnt = At(2019, 6, 10, 14, 0, 0);
    base.Ide.dhCont = At(2019, 6, 10, 8, 0, 0);
    base.Ide.xJust = "Falha de comunicacao com a SEFAZ autorizadora";
    const std::string escrito = Escrita(base);
    for (const char *tag : {"dhEmi", "dhSaiEnt", "dhCont"})
        ASSERT_EQ(FusoDe(escrito, tag), "-03:00") << tag;

    const struct { const char *Nome, *Posix; } zonas[] = {{"TZ=UTC", "UTC0"}, {"TZ=America/Sao_Paulo", "<-03>3"}};
    const TTimeZoneModoDeteccao modos[] = {tzSistema, tzTabela, tzManual};
    testsupport::TimeZoneVariable tz;
    for (const auto &zona : zonas) {
        tz.Set(zona.Posix);
        for (const TTimeZoneModoDeteccao modo : modos) {
            FusoHorarioCompartilhado().SetModoDeteccao(modo);
            if (modo == tzManual)
                FusoHorarioCompartilhado().SetTimeZoneStr("-01:00");
            for (const char *fuso : {"-02:00", "-03:00", "-04:00", "-05:00", "+00:00"}) {
                SCOPED_TRACE(std::string(zona.Nome) + ", mode " + std::to_string(modo) + ", " + fuso);
                TNFe lido = Ler(ComFusos(escrito, fuso));
                const std::string xml = Escrita(lido);
                for (const char *tag : {"dhEmi", "dhSaiEnt", "dhCont"})
                    EXPECT_EQ(FusoDe(xml, tag), fuso) << tag;
            }

            // Times the program sets: the state's clock, São Paulo's summer
            // time of 2018 included, or the value typed.
            TNFe mudado = Ler(ComFusos(escrito, "+00:00"));
            mudado.Ide.dEmi = At(2018, 1, 15, 10, 0, 0);
            mudado.Ide.dSaiEnt = At(2019, 6, 11, 10, 0, 0);
            const std::string xml = Escrita(mudado);
            SCOPED_TRACE(std::string(zona.Nome) + ", mode " + std::to_string(modo));
            EXPECT_EQ(FusoDe(xml, "dhEmi"), modo == tzManual ? "-01:00" : "-02:00");
            EXPECT_EQ(FusoDe(xml, "dhSaiEnt"), modo == tzManual ? "-01:00" : "-03:00");
            EXPECT_EQ(FusoDe(xml, "dhCont"), "+00:00"); // untouched
        }
    }
}

TEST_F(RoundTripTest, AuthorisedInvoiceThroughTheDocumentSetValidates) {
    FakeHost host;
    TNFe vazio;
    TNFeW writer(vazio);
    TNotasFiscais notas(&host);
    notas.SetWriter(&writer);
    ASSERT_TRUE(notas.LoadFromString(testsupport::ReadTestData("nfe/samples/nfe_layout4_com_prot.xml")));
    const std::string escrito = notas[0].GerarXML();
    EXPECT_EQ(testsupport::SchemaErrors(escrito, "procNFe_v4.00.xsd"), "") << escrito;
}

} // namespace
} // namespace nfe::testing
