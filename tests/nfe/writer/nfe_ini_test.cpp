// The INI interchange format: what the writer writes reads back into the
// model it came from (every document of the writer's situation matrix and
// every sample invoice, under the C and the Brazilian process locales), the
// reader's keys, defaults, presence tests and series ends, and its failures.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model_text.h"
#include "nfe/document/nfe_reader.h"
#include "nfe/writer/nfe_ini.h"
#include "process_locale.h"
#include "situation_matrix.h"
#include "test_data.h"
#include "writer_fixture.h"

namespace nfe::testing {
namespace {

TNFe LerXml(const std::string &Texto) {
    TNFe n;
    TNFeR leitor(n);
    leitor.Leitor().SetArquivo(Texto);
    leitor.LerXml();
    return n;
}

TNFe LerIni(const std::string &Texto, const NFeIniPadroes &Padroes = {}) {
    rtl::TMemIniFile ini;
    ini.SetText(Texto);
    TNFe n;
    LerNFeIni(ini, n, Padroes);
    return n;
}

// The differences but those of the groups the format does not carry: the
// protocol (written, never read), and the signature and the NFC-e's
// supplement, which signing and generation make again, and the key with its
// check digit, which generation computes from the fields that are read.
std::string SemProtocolo(const std::string &Diferencas) {
    std::istringstream linhas(Diferencas);
    std::string linha, resto;
    while (std::getline(linhas, linha)) {
        if (linha.rfind("procNFe.", 0) != 0 && linha.rfind("signature.", 0) != 0 &&
            linha.rfind("infNFeSupl.", 0) != 0 && linha.rfind("ID=", 0) != 0 && linha.rfind("Ide.cDV=", 0) != 0)
            resto += linha + "\n";
    }
    return resto;
}

// A line break inside a value is written as ";".
void PontoEVirgula(std::string &Texto) {
    std::string saida;
    for (std::size_t i = 0; i < Texto.size(); ++i) {
        if (Texto[i] == '\r' || Texto[i] == '\n') {
            saida += ';';
            if (Texto[i] == '\r' && i + 1 < Texto.size() && Texto[i + 1] == '\n')
                ++i;
        } else {
            saida += Texto[i];
        }
    }
    Texto = saida;
}

// The model as it reads back: the free texts with ";" for their line breaks.
TNFe ComoEscrito(TNFe Modelo) {
    PontoEVirgula(Modelo.InfAdic.infCpl);
    PontoEVirgula(Modelo.InfAdic.infAdFisco);
    for (TDetCollectionItem &det : Modelo.Det)
        PontoEVirgula(det.infAdProd);
    for (TobsContCollectionItem &o : Modelo.InfAdic.obsCont)
        PontoEVirgula(o.xTexto);
    for (TobsFiscoCollectionItem &o : Modelo.InfAdic.obsFisco)
        PontoEVirgula(o.xTexto);
    return Modelo;
}

void IdaEVolta(const std::string &Nome, const TNFe &Original) {
    SCOPED_TRACE(Nome);
    const TNFe Modelo = ComoEscrito(Original);
    const std::string texto = EscreverNFeIni(Modelo);
    const TNFe lido = LerIni(texto);
    EXPECT_EQ(SemProtocolo(DiferencasDeModelo(Modelo, lido)), "");
    // The second text differs from the first by the protocol and the key
    // only.
    TNFe relido = lido;
    relido.infNFe.ID = Modelo.infNFe.ID;
    relido.procNFe = Modelo.procNFe;
    EXPECT_TRUE(EscreverNFeIni(relido) == texto);
}

const char *const Amostras[] = {
    "nfe/samples/2017nfe_antiga_v310.xml",
    "nfe/samples/2017protocoled.xml",
    "nfe/samples/nfce.xml",
    "nfe/samples/nfe_4.0.xml",
    "nfe/samples/nfe_layout4.xml",
    "nfe/samples/nfe_layout4_com_prot.xml",
    "nfe/samples/signNFe_modelo_55.xml",
    "nfe/supplier/supplier_invoice_authorised.xml",
};

class NFeIniTest : public WriterTest {};

TEST_F(NFeIniTest, EveryMatrixDocumentAndSampleReadsBackUnderBothLocales) {
    for (const bool brasileiro : {false, true}) {
        std::unique_ptr<testsupport::DecimalCommaLocale> local;
        if (brasileiro)
            local = std::make_unique<testsupport::DecimalCommaLocale>(LC_ALL);
        SCOPED_TRACE(brasileiro ? "pt_BR.UTF-8" : "C");
        for (const DocumentoDaMatriz &d : DocumentosDaMatriz())
            IdaEVolta(d.Nome, d.NFe);
        for (const char *arquivo : Amostras)
            IdaEVolta(arquivo, LerXml(testsupport::ReadTestData(arquivo)));
    }
}

} // namespace
} // namespace nfe::testing
