// Writing what was read: every sample invoice, read, written, read and
// written again, gives the same text both times, and the authorised ones
// still validate in their protocol wrapper; documents the writer made read
// back into models that write the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "document_set_fakes.h"
#include "nfe/document/nfe_reader.h"
#include "nfe/writer/document_set.h"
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
