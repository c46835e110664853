// Written documents, completed with fixed text for the groups later writers
// fill, pass the NF-e schemas of their layout, bare and in nfeProc.
#include <gtest/gtest.h>

#include "writer_fixture.h"
#include "xml_schema_check.h"

namespace nfe::testing {
namespace {

class SchemaTest : public WriterTest {};

// Every kind of referenced document, the tax office, both places and the
// parties allowed to download.
void Completar(TNFe &n, int Versao) {
    // The helpers fill the groups that do not depend on the layout; only the two places below need
    // the version.
    ReferenciarTodos(n);

    PreencherAvulsa(n.Avulsa);

    // The casts to the common base give the list one element type, so a single loop fills both
    // places in the model itself, not in copies.
    for (TLocal *l : {static_cast<TLocal *>(&n.Retirada), static_cast<TLocal *>(&n.Entrega)}) {
        PreencherLocal(*l, "RUA DO DEPOSITO");
        l->xCpl = "GALPAO 2";
        // These fields belong to the places from 4.00 on. At 3.10 a place has only what
        // PreencherLocal gives it and the complement.
        if (Versao >= 400) {
            l->xNome = "DEPOSITO LTDA";
            l->CEP = 1001000;
            l->cPais = 1058;
            l->xPais = "BRASIL";
            l->fone = "1133334444";
            l->Email = "deposito@example.com";
            l->IE = "112006603110";
        }
    }
    // Fourteen digits and then eleven: a CNPJ and a CPF go through the same field, so both forms
    // are covered.
    n.autXML.New().CNPJCPF = "11222333000181";
    n.autXML.New().CNPJCPF = "11144477735";
}

TEST_F(SchemaTest, WrittenDocumentsValidate) {
    const std::string qr = "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/"
                           "ConsultaQRCode.aspx?p=" +
                           std::string(44, '3') + "|2|1|1|0123456789ABCDEF0123456789ABCDEF01234567";
    // Before 4.00 the code is the address with its "&" parameters, which the
    // writer keeps in a CDATA section.
    const std::string qrComParametros =
        "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx?chNFe=" +
        std::string(44, '3') + "&nVersao=100&tpAmb=2&dhEmi=" + std::string(50, 'A') +
        "&vNF=10.00&vICMS=1.80&digVal=" + std::string(56, 'B') + "&cIdToken=000001&cHashQRCode=" + std::string(40, 'C');
    // Base is a function rather than a model, so that every run builds its own document. Versao is
    // in hundredths, 310 for 3.10.
    struct Caso {
        const char *Nome;
        TNFe (*Base)();
        int Versao;
        int Modelo;
        bool Completo;
    } casos[] = {
        {"4.00 NF-e", Documento400, 400, 55, false},
        {"4.00 NF-e with every header group", Documento400, 400, 55, true},
        {"4.00 NFC-e", NFCe400, 400, 65, false},
        {"4.00 NFC-e to an identified consumer with every header group", NFCe400, 400, 65, true},
        {"3.10 NF-e", Documento310, 310, 55, false},
        {"3.10 NF-e with every header group", Documento310, 310, 55, true},
        {"3.10 NFC-e with every header group", Documento310, 310, 65, true},
    };
    for (const Caso &caso : casos) {
        // The model is rebuilt inside this loop, so the protocol of the second run cannot reach a
        // bare document.
        for (const bool comProtocolo : {false, true}) {
            SCOPED_TRACE(std::string(caso.Nome) + (comProtocolo ? " in nfeProc" : ""));
            TNFe n = caso.Base();
            // The divisor has to be a floating-point number: 310 / 100.0 gives 3.1, while 310 /
            // 100 would give 3.
            n.infNFe.SetVersao(caso.Versao / 100.0);
            // The last case starts from the 3.10 NF-e base and becomes an NFC-e only through this
            // model and the fields set below.
            n.Ide.modelo = caso.Modelo;
            if (caso.Modelo == 65) {
                n.Ide.tpImp = tiNFCe;
                n.Ide.indFinal = cfConsumidorFinal;
                n.Ide.indPres = pcPresencial;
                n.infNFeSupl.qrCode = caso.Versao >= 400 ? qr : qrComParametros;
                n.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
            }
            if (caso.Completo) {
                Completar(n, caso.Versao);
                if (caso.Modelo == 65)
                    n.Dest.CNPJCPF = "11144477735";
            }
            // The same flag picks the procNFe schema further down; the wrapper and the schema have
            // to change together.
            if (comProtocolo)
                Autorizar(n, ChaveNFeReferida);
            writer::TGeradorOpcoes opcoes;
            // Nothing here is signed, but the schema requires the signature element, so it is
            // asked for in every case.
            opcoes.GerarTagAssinatura = taSempre;
            const Escrito e = Escrever(n, opcoes);
            EXPECT_TRUE(e.Ok) << ::testing::PrintToString(e.Alertas);
            // Any version other than 400 is taken as 3.10, so a case for another layout needs its
            // own text here. With the protocol, 400 leads to procNFe_v4.00.xsd.
            const std::string versao = caso.Versao == 400 ? "4.00" : "3.10";
            const std::string esquema = (comProtocolo ? "procNFe_v" : "nfe_v") + versao + ".xsd";
            EXPECT_EQ(testsupport::SchemaErrors(e.XML, esquema), "") << e.XML;
        }
    }
}

} // namespace
} // namespace nfe::testing
