// The INI interchange format: what the writer writes reads back into the
// model it came from (every document of the writer's situation matrix and
// every sample invoice, under the C and the Brazilian process locales), the
// reader's keys, defaults, presence tests and series ends, and its failures.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "document_set_fakes.h"
#include "model_text.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/document/nfe_reader.h"
#include "nfe/writer/document_set.h"
#include "nfe/writer/nfe_ini.h"
#include "platform/rtl/exceptions.h"
#include "process_locale.h"
#include "situation_matrix.h"
#include "temp_folder.h"
#include "test_data.h"
#include "writer_fixture.h"
#include "xml_schema_check.h"

namespace nfe::testing {
namespace {

// The reader is bound to n when it is constructed and fills it in place, so the XML text has to be
// set before LerXml runs. Texto is the document itself, not a path.
TNFe LerXml(const std::string &Texto) {
    TNFe n;
    TNFeR leitor(n);
    leitor.Leitor().SetArquivo(Texto);
    leitor.LerXml();
    return n;
}

// Each call starts from a fresh model, so whatever the result holds came from the text, from
// Padroes or from the reader's own defaults. To see what reading does to a model that is already
// filled, call LerNFeIni directly.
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
    // The input has one difference per line, led by the field's path. rfind with position 0
    // matches only at the start of the line, so a field elsewhere whose path merely contains "ID="
    // is still reported. An empty result means the models agree in all that the format carries.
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
            // CR LF counts as one break: "a\r\nb" becomes "a;b". A lone CR or a lone LF also gives
            // one ";", so "a\n\nb" becomes "a;;b".
            if (Texto[i] == '\r' && i + 1 < Texto.size() && Texto[i + 1] == '\n')
                ++i;
        } else {
            saida += Texto[i];
        }
    }
    Texto = saida;
}

// The model as it reads back: the free texts with ";" for their line breaks,
// no exit time of the layouts before 3.00 (read, never written) and the start
// of contingency on its day (written as a date).
TNFe ComoEscrito(TNFe Modelo) {
    // Works on its own copy, as Modelo is taken by value; the caller's model keeps its times and
    // line breaks.
    Modelo.Ide.hSaiEnt = 0;
    // The whole part of a date is the day and the fraction is the time, so floor turns 14/03/2024
    // 09:30 into 14/03/2024 00:00. Zero, meaning no contingency, stays zero.
    Modelo.Ide.dhCont = std::floor(Modelo.Ide.dhCont);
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

// Checks the trip in two ways: field by field between the models, which names what was lost, and
// then text against text. The text is written from the adjusted model, so the losses listed at
// ComoEscrito do not count as differences.
void IdaEVolta(const std::string &Nome, const TNFe &Original) {
    SCOPED_TRACE(Nome);
    const TNFe Modelo = ComoEscrito(Original);
    const std::string texto = EscreverNFeIni(Modelo);
    const TNFe lido = LerIni(texto);
    EXPECT_EQ(SemProtocolo(DiferencasDeModelo(Modelo, lido)), "");
    // The second text differs from the first by the protocol and the key
    // only.
    TNFe relido = lido;
    // Neither value is taken from the text by the reader, so without these two copies the second
    // text would lack the key and the protocol and the comparison would fail for a document that
    // has them.
    relido.infNFe.ID = Modelo.infNFe.ID;
    relido.procNFe = Modelo.procNFe;
    // A failure here says only that the texts differ and does not print two whole documents; the
    // trace names the document.
    EXPECT_TRUE(EscreverNFeIni(relido) == texto);
}

// Each path is read as test data and parsed as XML first, so the INI is written from a model that
// came from a real layout and not from one built field by field.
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
        // The pointer stays null on the first pass. On the second it holds the decimal comma
        // locale for the whole loop body, where a conversion that follows the C library's locale
        // would write 1.5 as "1,5". Declaring it inside the if would end the locale before the
        // documents are tried.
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

namespace nfe::testing {
namespace {

// ------------------------------------------------------------ the reader's rules

TEST_F(NFeIniTest, HeaderKeysDefaultsAndSeries) {
    // A text with none of the known sections shows the defaults. The environment and the layout
    // version come from this structure; the model, series, process version, country and tax regime
    // come from the reader itself.
    NFeIniPadroes padroes;
    padroes.tpAmb = taProducao;
    padroes.Versao = 3.1;
    TNFe vazio = LerIni("[Nada]\nx=1\n", padroes);
    EXPECT_EQ(vazio.infNFe.Versao(), 3.1);
    EXPECT_EQ(vazio.Ide.modelo, 65);
    EXPECT_EQ(vazio.Ide.serie, 1);
    EXPECT_EQ(vazio.Ide.tpAmb, taProducao);
    EXPECT_EQ(vazio.Ide.verProc, "DfxNFe");
    EXPECT_EQ(vazio.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(vazio.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(vazio.Emit.CRT, crtRegimeNormal);

    // One text covers many rules: section and key names match in any case, old names such as Razao
    // and CidadeCod are accepted, and the references stand out of order on purpose, 004 before
    // 003.
    const TNFe n = LerIni("[IDENTIFICACAO]\nDHEMI=02-01-2020 10:20:30\ndEmi=01/01/2019\nSaida=0\nModelo=55\n"
                          "[emit]\nRazao=ACME\nUF=SP\nCidadeCod=3550308\nNumero=\n"
                          "[NFref001]\nCNPJ=12345678000195\nModelo=1\n"
                          "[NFref002]\nTipo=cte\nrefCTe=CTE1\n"
                          "[NFref004]\nTipo=NFe\nrefNFe=perdida\n"
                          "[NFREF003]\nTipo=NFe\nrefNFe=NFE3\n"
                          "[dest]\nNomeRazao=CLIENTE\nIM=555\n"
                          "[Retirada]\nCPF=12345678909\nxNome=DEPOSITO\nEmail=a@b.c\n"
                          "[Entrega]\nxNome=sem documento\n"
                          "[autXML001]\nCNPJ=12.345.678/0001-95\n[autXML02]\nCPF=123.456.789-09\n[autXML3]\nCPF=1\n");
    // dhEmi wins over dEmi, which says 2019. The date is day first and may use dashes, so
    // 02-01-2020 is 2 January.
    EXPECT_EQ(n.Ide.dEmi, At(2020, 1, 2, 10, 20, 30));
    EXPECT_EQ(n.Ide.dSaiEnt, 0);
    EXPECT_EQ(n.Ide.modelo, 55);
    EXPECT_EQ(n.Emit.xNome, "ACME");
    // The header gives neither the state nor the municipality, so both come from the issuer: SP
    // gives 35, and CidadeCod gives the municipality.
    EXPECT_EQ(n.Ide.cUF, 35);
    EXPECT_EQ(n.Ide.cMunFG, 3550308);
    EXPECT_EQ(n.Emit.EnderEmit.nro, ""); // empty and unchanged
    // References follow their section number and not their place in the text, so "NFE3" comes
    // before "perdida". The first has no Tipo and reads as a reference to an invoice identified by
    // its fields (RefNF).
    ASSERT_EQ(n.Ide.NFref.Count(), 4);
    EXPECT_EQ(n.Ide.NFref[0].RefNF.CNPJ, "12345678000195");
    EXPECT_EQ(n.Ide.NFref[0].RefNF.modelo, 1);
    EXPECT_EQ(n.Ide.NFref[1].refCTe, "CTE1");
    EXPECT_EQ(n.Ide.NFref[2].refNFe, "NFE3");
    EXPECT_EQ(n.Ide.NFref[3].refNFe, "perdida");
    EXPECT_EQ(n.Dest.xNome, "CLIENTE");
    EXPECT_EQ(n.Dest.IM, "555");
    // A pickup or delivery place is read only when it has a document number. Retirada has a CPF
    // and gets the default country as well; Entrega has just a name, so even the name is left out.
    EXPECT_EQ(n.Retirada.CNPJCPF, "12345678909");
    EXPECT_EQ(n.Retirada.Email, "a@b.c");
    EXPECT_EQ(n.Retirada.cPais, 1058);
    EXPECT_EQ(n.Entrega.xNome, "");
    // Suffixes of three and of two digits are both found, while [autXML3] adds no entry. The
    // punctuation is removed from the numbers that are read.
    ASSERT_EQ(n.autXML.Count(), 2);
    EXPECT_EQ(n.autXML[0].CNPJCPF, "12345678000195");
    EXPECT_EQ(n.autXML[1].CNPJCPF, "12345678909");
}

// The exit time of older layouts is read but not written, and the start of
// contingency is written as its date alone, as programs that read this format
// expect; both are read with a time.
TEST_F(NFeIniTest, ExitTimeIsNotWrittenAndContingencyIsWrittenAsADate) {
    TNFe n = Documento400();
    n.Ide.hSaiEnt = rtl::EncodeTime(14, 5, 0, 0);
    n.Ide.dhCont = At(2024, 3, 14, 9, 30);
    n.Ide.xJust = "Falha de comunicacao com a SEFAZ";
    const std::string texto = EscreverNFeIni(n);
    EXPECT_EQ(texto.find("hSaiEnt"), std::string::npos);
    // The line ends on both sides of the date pin the whole line: a time after the date would
    // break the match.
    EXPECT_NE(texto.find("\r\ndhCont=14/03/2024\r\nxJust="), std::string::npos);
    // 30/12/1899 is day zero of this date type, so that value is the bare time 14:05, equal to
    // what EncodeTime gives.
    const TNFe lido = LerIni("[Identificacao]\nhSaiEnt=30/12/1899 14:05:00\ndhCont=14/03/2024 09:30:00\n");
    EXPECT_EQ(lido.Ide.hSaiEnt, rtl::EncodeTime(14, 5, 0, 0));
    EXPECT_EQ(lido.Ide.dhCont, At(2024, 3, 14, 9, 30));
}

TEST_F(NFeIniTest, ReferencesAreNumberedWithoutGapsAndTheEcfModelReadsBack) {
    TNFe n = Documento400();
    n.Ide.NFref.New().refNFe = ChaveNFeReferida;
    // An entry with nothing in it, placed between two filled ones. It must take no number: the
    // reader stops at the first gap, so a skipped 002 would lose the ECF reference behind it.
    n.Ide.NFref.New();
    TRefECF &ecf = n.Ide.NFref.New().RefECF;
    ecf.modelo = ECFModRef2D;
    ecf.nECF = "001";
    ecf.nCOO = "000123";
    const std::string texto = EscreverNFeIni(n);
    EXPECT_NE(texto.find("[NFRef002]\r\nTipo=ECF\r\nmodelo=2D\r\n"), std::string::npos);
    EXPECT_EQ(texto.find("NFRef003"), std::string::npos);
    const TNFe lido = LerIni(texto);
    ASSERT_EQ(lido.Ide.NFref.Count(), 2);
    EXPECT_EQ(lido.Ide.NFref[1].RefECF.modelo, ECFModRef2D);
}

// The header's own keys beat what the issuer's address implies: 41 stays although UF=SP would give
// 35. Without them the issuer decides, and a state that does not exist gives 0 and no failure.
TEST_F(NFeIniTest, IdentificationWinsOverTheIssuerForStateAndMunicipality) {
    EXPECT_EQ(LerIni("[Identificacao]\ncUF=41\ncMunFG=4106902\n[Emitente]\nUF=SP\ncMun=3550308\n").Ide.cUF, 41);
    EXPECT_EQ(LerIni("[Identificacao]\ncUF=41\ncMunFG=4106902\n[Emitente]\nUF=SP\ncMun=3550308\n").Ide.cMunFG, 4106902);
    EXPECT_EQ(LerIni("[Emitente]\nUF=XX\ncMun=1\n").Ide.cUF, 0);
    EXPECT_EQ(LerIni("[Emitente]\nUF=RJ\ncMun=3304557\n").Ide.cMunFG, 3304557);
}

TEST_F(NFeIniTest, ItemSeriesAndProductGroups) {
    // The texts mix old and new names for the same series: [Produto001] is followed by [det002],
    // and [adi002001001] by [LADI002001002]. The digits are nested counters of three each, item,
    // then import declaration, then addition. A series ends at its first missing number.
    const TNFe n = LerIni("[Produto001]\nCodigo=\nnItem=7\nQuantidade=2,5\nUnidade=CX\nValorUnitario=1.5\n"
                          "[det002]\ncProd=B\nqTrib=3\n"
                          "[DI002001]\nNumeroDI=OLD\nnDi=NEW\n[adi002001001]\nnAdicao=4\n[LADI002001002]\nnAdicao=5\n"
                          "nSeqAdi=9\n"
                          "[detExport002001]\nchNFe=CHAVE\n"
                          "[impostoDevol002]\npDevol=50\nvIPIDevol=2\n"
                          "[Produto004]\ncProd=D\n");
    // [Produto004] is not read, because there is no item 3. Item 1 counts although its code is
    // empty: the key being present is enough.
    ASSERT_EQ(n.Det.Count(), 2);
    const TProd &p1 = n.Det[0].Prod;
    // The number is the item's position; nItem=7 in the text is ignored.
    EXPECT_EQ(p1.nItem, 1);
    EXPECT_EQ(p1.cProd, "");
    // Raw counts ten-thousandths, so "2,5" is 25000. The comma and the point are both accepted as
    // decimal separator. The taxable quantity, unit and unit price take the commercial ones when
    // their keys are absent; item 2 gives its own qTrib and keeps it.
    EXPECT_EQ(p1.qCom.Raw(), 25000);
    EXPECT_EQ(p1.qTrib.Raw(), 25000);
    EXPECT_EQ(p1.uTrib, "CX");
    EXPECT_EQ(p1.vUnTrib, 1.5);
    const TDetCollectionItem &d2 = n.Det[1];
    EXPECT_EQ(d2.Prod.nItem, 2);
    EXPECT_EQ(d2.Prod.qTrib.Raw(), 30000);
    ASSERT_EQ(d2.Prod.DI.Count(), 1);
    // When both names are present the old one, NumeroDI, is used.
    EXPECT_EQ(d2.Prod.DI[0].nDi, "OLD");
    ASSERT_EQ(d2.Prod.DI[0].adi.Count(), 2);
    // The sequence defaults to the addition's position, 1 here; the second addition states 9 and
    // keeps it.
    EXPECT_EQ(d2.Prod.DI[0].adi[0].nSeqAdi, 1);
    EXPECT_EQ(d2.Prod.DI[0].adi[1].nSeqAdi, 9);
    ASSERT_EQ(d2.Prod.detExport.Count(), 1);
    EXPECT_EQ(d2.Prod.detExport[0].chNFe, "CHAVE");
    EXPECT_EQ(d2.pDevol.Raw(), 500000);
}

TEST_F(NFeIniTest, EntriesWithAValueAreWrittenWithoutGaps) {
    TNFe n = Documento400();
    TProd &p = n.Det[0].Prod;
    p.NVE.New().NVE = "AA0001";
    // The blank NVE in the middle and the blank first DI must vanish without leaving a hole.
    // "AA0003" then becomes the second entry, and "DI2" the only declaration.
    p.NVE.New();
    p.NVE.New().NVE = "AA0003";
    p.detExport.New().nRE = "RE1";
    p.detExport.New().nDraw = "D2";
    p.DI.New();
    p.DI.New().nDi = "DI2";
    TmedCollectionItem &m = p.med.New();
    m.nLote = "L1";
    m.qLote = rtl::Currency::FromInt(3);
    // nLote and qLote belong to the medicine group of the layouts before 4.00, so the model is
    // moved to 3.10 before it is written.
    n.infNFe.SetVersao(3.1);
    const TNFe lido = LerIni(EscreverNFeIni(n));
    const TProd &l = lido.Det[0].Prod;
    ASSERT_EQ(l.NVE.Count(), 2);
    EXPECT_EQ(l.NVE[1].NVE, "AA0003");
    ASSERT_EQ(l.detExport.Count(), 2);
    EXPECT_EQ(l.detExport[1].nDraw, "D2");
    ASSERT_EQ(l.DI.Count(), 1);
    ASSERT_EQ(l.med.Count(), 1);
    EXPECT_EQ(l.med[0].qLote.Raw(), 30000);
}

TEST_F(NFeIniTest, TaxSectionsPresenceTests) {
    // Each case is the text of one tax section and a predicate on the item's taxes. A group that
    // fails its presence test keeps its initial values, so most refusals show as an amount of 0
    // although the text gives one. Raw values are ten-thousandths: 5 is 50000.
    const struct {
        const char *Nome;
        std::string Texto;
        std::function<bool(const TImposto &)> Espera;
    } casos[] = {
        {"ICMS by CSOSN", "[ICMS001]\nCSOSN=102\nvBC=5\n",
         [](const TImposto &i) {
             // CSOSN alone is enough for the group to be read; CST then stays at its first value,
             // cst00.
             return i.ICMS.CST == cst00 && i.ICMS.CSOSN == csosn102 && i.ICMS.vBC.Raw() == 50000;
         }},
        {"ICMS absent", "[ICMS001]\nvBC=5\n", [](const TImposto &i) { return i.ICMS.vBC.Raw() == 0; }},
        {"PISST by vBC", "[PISST001]\nvBC=5\n", [](const TImposto &i) { return i.PISST.vBc.Raw() == 50000; }},
        {"PISST empty old base", "[PISST001]\nValorBase=\npPis=2\n",
         [](const TImposto &i) { return i.PISST.pPis.Raw() == 20000; }},
        {"PISST both empty", "[PISST001]\nValorBase=\nQuantidade=\npPis=2\n",
         [](const TImposto &i) { return i.PISST.pPis.Raw() == 0; }},
        {"ISSQN zero base", "[ISSQN001]\nvBC=0\ncMunFG=1\nvAliq=2\n",
         [](const TImposto &i) { return i.ISSQN.vAliq.Raw() == 0; }},
        {"ISSQN old name first", "[ISSQN001]\nValorBase=100\nvBC=0\ncMunFG=3550308\n",
         [](const TImposto &i) { return i.ISSQN.vBC.Raw() == 1000000 && i.ISSQN.cPais == 1058; }},
        {"ISSQN by service code", "[ISSQN001]\ncListServ=14.01\ncMunFG=3550308\n",
         [](const TImposto &i) { return i.ISSQN.cListServ == "14.01" && i.ISSQN.cMunFG == 3550308; }},
        {"IPI unknown code", "[IPI001]\nCST=77\nvIPI=3\n",
         [](const TImposto &i) { return i.IPI.CST == ipi00 && i.IPI.vIPI.Raw() == 0; }},
        {"IPI known code", "[IPI001]\nCST=50\nValor=3\n",
         [](const TImposto &i) { return i.IPI.CST == ipi50 && i.IPI.vIPI.Raw() == 30000; }},
        {"PIS unknown code", "[PIS001]\nCST=00\nvPIS=3\n",
         [](const TImposto &i) { return i.PIS.CST == pis01 && i.PIS.vPIS.Raw() == 0; }},
        {"II old key", "[II001]\nValorBase=7\n", [](const TImposto &i) { return i.II.vBc.Raw() == 70000; }},
    };
    for (const auto &c : casos) {
        // The taxes hang on an item, so each case needs a product numbered 001 in front of it to
        // match its section's suffix.
        const TNFe n = LerIni("[Produto001]\ncProd=A\n" + c.Texto);
        ASSERT_EQ(n.Det.Count(), 1);
        EXPECT_TRUE(c.Espera(n.Det[0].Imposto)) << c.Nome;
    }
}

TEST_F(NFeIniTest, OthersBandOfPisAndCofinsKeepsItsAmounts) {
    // Codes from both ends and from inside the band. The base and the quantity are both filled,
    // and both must come back: the writer may not choose one way of calculating and drop the
    // other.
    for (const TnfxCstPis cst : {pis49, pis50, pis70, pis98, pis99}) {
        TNFe n = Documento400();
        TPIS &pis = n.Det[0].Imposto.PIS;
        pis.CST = cst;
        pis.vBC = rtl::Currency::FromInt(10);
        pis.qBCProd = rtl::Currency::FromInt(2);
        pis.vPIS = rtl::Currency::FromInt(1);
        const TNFe lido = LerIni(EscreverNFeIni(n));
        EXPECT_EQ(lido.Det[0].Imposto.PIS.vBC, pis.vBC) << CstPisToStr(cst);
        EXPECT_EQ(lido.Det[0].Imposto.PIS.qBCProd, pis.qBCProd) << CstPisToStr(cst);
    }
    TNFe n = Documento400();
    n.Det[0].Imposto.PIS.CST = pis04;
    const std::string texto = EscreverNFeIni(n);
    // A code that carries no amounts writes its section with CST alone; the COFINS header
    // following at once proves that no other key was written.
    EXPECT_NE(texto.find("[PIS001]\r\nCST=04\r\n[COFINS001]"), std::string::npos);
}

TEST_F(NFeIniTest, ClosingSections) {
    // [Lacre001001] style names and their alternatives share one numbering, so seals 1 and 2 of
    // volume 1 are both read. [Volume002] has no key the reader knows, so the volumes end there
    // and its seal is never reached.
    const TNFe n = LerIni("[vol001]\nMarca=M\n[lacres001001]\nnLacre=L1\n[Lacre001002]\nnLacre=L2\n"
                          "[Volume002]\nx=1\n[Lacre002001]\nnLacre=nunca\n"
                          "[pag001]\ntPag=01\nvTroco=5\n[pag002]\ntPag=03\nvTroco=0\n"
                          "[compra]\nxPed=P1\n[forDia001]\ndia=3\nqtde=1,5\n");
    // With no freight key in the text, the freight mode takes this default.
    EXPECT_EQ(n.Transp.modFrete, mfContaEmitente);
    ASSERT_EQ(n.Transp.Vol.Count(), 1);
    EXPECT_EQ(n.Transp.Vol[0].marca, "M");
    ASSERT_EQ(n.Transp.Vol[0].Lacres.Count(), 2);
    EXPECT_EQ(n.pag.Count(), 2);
    // The change belongs to the whole payment group but may stand in any payment section. A later
    // zero does not erase it, so 5 then 0 gives 5, while a later nonzero value replaces it, so 5
    // then 7 gives 7.
    EXPECT_EQ(n.pag.vTroco.Raw(), 50000);
    EXPECT_EQ(n.compra.xPed, "P1");
    ASSERT_EQ(n.cana.fordia.Count(), 1);
    EXPECT_EQ(n.cana.fordia[0].dia, 3);
    EXPECT_EQ(LerIni("[pag001]\ntPag=01\nvTroco=5\n[pag002]\ntPag=03\nvTroco=7\n").pag.vTroco.Raw(), 70000);

    TNFe semPagamento = Documento400();
    semPagamento.pag.Clear();
    semPagamento.pag.vTroco = rtl::Currency::FromInt(3);
    // The change is written with the payments, so without any payment it is not written at all.
    EXPECT_EQ(EscreverNFeIni(semPagamento).find("vTroco"), std::string::npos);
    TNFe doisPagamentos = Documento400();
    doisPagamentos.pag.New().tPag = fpDinheiro;
    doisPagamentos.pag.vTroco = rtl::Currency::FromInt(3);
    const std::string texto = EscreverNFeIni(doisPagamentos);
    // The change follows the last key of the last payment. The next check, first position equal to
    // last position, proves it occurs once and is not repeated for each payment.
    EXPECT_NE(texto.find("cAut=\r\nvTroco=3\r\n[infIntermed]"), std::string::npos);
    EXPECT_EQ(texto.find("vTroco"), texto.rfind("vTroco"));
}

// The export group comes back whole whichever of its two states is filled:
// the 4.00 one after an empty older one, and the older one alone.
TEST_F(NFeIniTest, TheExportGroupReadsBackWhole) {
    TNFe atual = Documento400();
    atual.exporta.UFSaidaPais = "SP";
    atual.exporta.xLocExporta = "Porto de Santos";
    atual.exporta.xLocDespacho = "Recinto Alfandegado";
    TNFe antigo = Documento400();
    antigo.exporta.UFembarq = "PR";
    antigo.exporta.xLocEmbarq = "Paranagua";
    for (const TNFe *n : {&atual, &antigo}) {
        const TNFe lido = LerIni(EscreverNFeIni(*n));
        EXPECT_EQ(lido.exporta.UFembarq, n->exporta.UFembarq);
        EXPECT_EQ(lido.exporta.xLocEmbarq, n->exporta.xLocEmbarq);
        EXPECT_EQ(lido.exporta.UFSaidaPais, n->exporta.UFSaidaPais);
        EXPECT_EQ(lido.exporta.xLocExporta, n->exporta.xLocExporta);
        EXPECT_EQ(lido.exporta.xLocDespacho, n->exporta.xLocDespacho);
    }
    // The two state keys decide whether the group is read: with both empty, even a filled
    // xLocExporta is ignored.
    EXPECT_EQ(LerIni("[exporta]\nUFembarq=\nUFSaidaPais=\nxLocExporta=Santos\n").exporta.xLocExporta, "");
}

// An amount the model cannot hold is refused like a date that does not
// parse, instead of reading as zero; the largest one reads as itself.
TEST_F(NFeIniTest, AnAmountTooLargeForTheModelIsRefused) {
    // The model keeps amounts as 64-bit counts of ten-thousandths, so its largest is
    // 922337203685477.5807; the last text is one step above it. 18446744073709551616 is 2 to the
    // 64th, which would wrap to 0, and 400 nines exceed even a double.
    const std::string grandes[] = {"1e308", "18446744073709551616", std::string(400, '9'), "922337203685477.5808"};
    for (const std::string &grande : grandes)
        for (const char *secao : {"[Total]\nvNF=", "[Total]\nvProd=", "[Produto001]\ncProd=A\nqCom="}) {
            // The trace is cut to 30 characters because one of the amounts is 400 digits long.
            SCOPED_TRACE(secao + grande.substr(0, 30));
            try {
                LerIni(std::string(secao) + grande + "\n");
                ADD_FAILURE() << "read";
            } catch (const rtl::EConvertError &e) {
                // The message quotes the rejected text in full, exactly as it stands in the file.
                EXPECT_EQ(e.what(), "'" + grande + "' is not a valid floating point value");
            }
        }
    const TNFe maior = LerIni("[Total]\nvNF=922337203685477.5807\n[Produto001]\ncProd=A\nqCom=922337203685477,5807\n");
    // A double cannot tell values this large apart to the last decimal: near this size its steps
    // are 0.125. Reading exactly INT64_MAX therefore requires a conversion that does not pass
    // through one.
    EXPECT_EQ(maior.Total.ICMSTot.vNF.Raw(), INT64_MAX);
    ASSERT_EQ(maior.Det.Count(), 1);
    EXPECT_EQ(maior.Det[0].Prod.qCom.Raw(), INT64_MAX);
}

// ------------------------------------------------------------ the frame

TEST_F(NFeIniTest, FrameOfTheText) {
    TNFe n = Documento400();
    // The free text contains what looks like an issuer section. It has to stay one line, or the
    // reader would meet a second [Emitente] with another name; the name read back below confirms
    // it.
    n.InfAdic.infCpl = "linha 1\r\nlinha 2\n[Emitente]\nxNome=FORJADO";
    // The suffix is padded to three digits but may grow past them: volume 1000 is [Volume1000],
    // and the reader has to go on beyond 999.
    for (int i = 0; i < 1000; ++i)
        n.Transp.Vol.New().qVol = i + 1;
    const std::string texto = EscreverNFeIni(n);
    EXPECT_EQ(texto.rfind("[infNFe]\r\n", 0), 0u);
    // No blank line separates the sections, and the text ends with a line break.
    EXPECT_EQ(texto.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(texto.substr(texto.size() - 2), "\r\n");
    EXPECT_NE(texto.find("infCpl=linha 1;linha 2;[Emitente];xNome=FORJADO\r\n"), std::string::npos);
    EXPECT_NE(texto.find("[Volume1000]\r\nqVol=1000\r\n"), std::string::npos);
    const TNFe lido = LerIni(texto);
    EXPECT_EQ(lido.Emit.xNome, n.Emit.xNome);
    ASSERT_EQ(lido.Transp.Vol.Count(), 1000);
    EXPECT_EQ(lido.Transp.Vol[999].qVol, 1000);
    // A date of zero is still written, as day zero of the date type, and is not left out.
    EXPECT_NE(texto.find("dSaiEnt=30/12/1899\r\n"), std::string::npos);
}

} // namespace
} // namespace nfe::testing

namespace nfe::testing {
namespace {

// A set with the real writer, as the component holds it.
class NFeIniSetTest : public WriterTest {
protected:
    FakeHost FHost;
    // Declaration order matters: FWriter is built on FVazio, and FNotas is given the addresses of
    // FHost and FWriter. As members are destroyed in reverse, the set goes first, while the
    // objects it was given still exist.
    TNFe FVazio;
    TNFeW FWriter{FVazio};
    TNotasFiscais FNotas{&FHost};
    void SetUp() override {
        WriterTest::SetUp();
        FNotas.SetWriter(&FWriter);
    }
};

// Turns a failure into its text so that messages can be compared exactly. The marker for no
// failure matches none of the expected messages, so a call that wrongly succeeds fails its check
// too.
std::string Falha(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(no failure)";
}

TEST_F(NFeIniSetTest, LoadsWritesAndRefusesWithExactTexts) {
    TNFe origem = Documento400();
    const std::string xml = Escrever(origem).XML;
    ASSERT_TRUE(FNotas.LoadFromString(xml));
    // The XML is generated once from the loaded model to get the text that the same invoice must
    // give again after its trip through the INI.
    FNotas[0].GerarXML();
    const std::string esperado = FNotas[0].XMLOriginal();
    const std::string ini = FNotas.GerarIni();
    FNotas.Clear();
    // An empty set gives an empty text and not a failure.
    EXPECT_EQ(FNotas.GerarIni(), "");

    const testsupport::TempFolder pasta;
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded. Binary mode keeps the CR LF line ends as written.
    std::ofstream(pasta.File("nota.ini"), std::ios::binary) << ini;
    ASSERT_TRUE(FNotas.LoadFromIni(pasta.File("nota.ini")));
    // The reader does not take the key from the INI, so an equal key shows that loading computed
    // it again from the fields.
    EXPECT_EQ(FNotas[0].NFe().infNFe.ID, origem.infNFe.ID);
    EXPECT_EQ(FNotas[0].XMLOriginal(), esperado);

    const std::string falta = pasta.File("falta.ini");
    // LoadFromIni takes a path or the text itself, and the two failures differ: a path with no
    // file behind it is reported as not found, while a text that is not INI, here an XML, is
    // reported as invalid.
    EXPECT_EQ(Falha([&] { FNotas.LoadFromIni(falta); }), "Arquivo: " + falta + " não encontrado.");
    EXPECT_EQ(Falha([&] { FNotas.LoadFromIni(xml); }), "String INI informada não é válida.");

    FNotas.Clear();
    // A new, empty invoice has no valid key, and the set refuses to write it. The document name in
    // the message follows the host's configured model, so the same invoice is then refused as an
    // NFCe.
    FNotas.Add();
    EXPECT_EQ(Falha([&] { FNotas.GerarIni(); }), "NFe Inconsistente para gerar INI. Chave Inválida.");
    FHost.Config.ModeloDF = moNFCe;
    EXPECT_EQ(Falha([&] { FNotas.GerarIni(); }), "NFCe Inconsistente para gerar INI. Chave Inválida.");
}

TEST_F(NFeIniSetTest, AValueThatDoesNotConvertKeepsWhatWasReadAndTheXml) {
    // In every text nNF=9 comes before the value that cannot be converted. The four bad values sit
    // at different depths, from the header (31 February) to an addition inside an import
    // declaration.
    const struct {
        const char *Nome;
        const char *Texto;
    } casos[] = {
        {"date", "[Identificacao]\nnNF=9\ndEmi=31/02/2020\n"},
        {"addition", "[Identificacao]\nnNF=9\n[Produto001]\ncProd=A\n[DI001001]\nnDi=1\n[LADI001001001]\nnAdicao=x\n"},
        {"service municipality", "[Identificacao]\nnNF=9\n[Produto001]\ncProd=A\n[ISSQN001]\nvBC=1\ncMunFG=SP\n"},
        {"supply day", "[Identificacao]\nnNF=9\n[forDia001]\ndia=primeiro\n"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.Nome);
        NotaFiscal &nota = FNotas.Add();
        nota.SetXMLOriginal("<NFe/>");
        EXPECT_THROW(nota.LerArqIni(c.Texto), rtl::EConvertError);
        // Nothing is rolled back: fields read before the failure stay in the model, while the
        // original XML remains the one set above. A caller that catches the error holds a partly
        // read invoice.
        EXPECT_EQ(nota.NFe().Ide.nNF, 9);
        EXPECT_EQ(nota.XMLOriginal(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe/>");
    }
}

} // namespace
} // namespace nfe::testing

namespace nfe::testing {
namespace {

TEST_F(NFeIniSetTest, OldKeysAndAlternativeSectionsMakeAValidDocument) {
    // Here the argument is the content of the file, not its path.
    ASSERT_TRUE(FNotas.LoadFromIni(testsupport::ReadTestData("nfe/ini/old_keys.ini")));
    TNFe n = FNotas[0].NFe();
    writer::TGeradorOpcoes opcoes;
    // The schema requires a Signature element, so the signature tag is asked for even though this
    // document is not signed.
    opcoes.GerarTagAssinatura = taSempre;
    const Escrito e = Escrever(n, opcoes);
    EXPECT_TRUE(e.Ok) << ::testing::PrintToString(e.Alertas);
    EXPECT_EQ(testsupport::SchemaErrors(e.XML, "nfe_v4.00.xsd"), "") << e.XML;

    const Xml x(e.XML);
    // Each pair is an XPath and the text expected there, with the decimals and zero padding of the
    // XML layout. The dates are cut to 19 characters to leave out the time zone offset.
    const std::vector<std::pair<std::string, std::string>> valores = {
        {"//n:ide/n:cNF", "47310582"},
        {"//n:ide/n:natOp", "VENDA DE MERCADORIA"},
        {"//n:ide/n:nNF", "1234"},
        {"substring(//n:ide/n:dhEmi, 1, 19)", "2019-06-10T09:30:15"},
        {"substring(//n:ide/n:dhSaiEnt, 1, 19)", "2019-06-10T10:00:00"},
        {"//n:ide/n:finNFe", "1"},
        {"//n:emit/n:xNome", "COMERCIO DE TESTES LTDA"},
        {"//n:emit/n:xFant", "TESTES"},
        {"//n:enderEmit/n:xCpl", "SALA 2"},
        {"//n:enderEmit/n:CEP", "01001000"},
        {"//n:dest/n:xNome", "CLIENTE DE TESTES"},
        {"//n:enderDest/n:xLgr", "AVENIDA CENTRAL"},
        {"count(//n:det)", "3"},
        {"//n:det[1]/n:prod/n:cProd", "CARRO1"},
        {"//n:det[1]/n:prod/n:vUnCom", "50000.0000000000"},
        {"//n:DI/n:nDI", "1234567890"},
        {"//n:DI/n:xLocDesemb", "SANTOS"},
        {"//n:DI/n:vAFRMM", "12.50"},
        {"//n:DI/n:cExportador", "EXP1"},
        {"//n:adi/n:nAdicao", "1"},
        {"//n:adi/n:nSeqAdic", "1"},
        {"//n:adi/n:vDescDI", "1.50"},
        {"//n:veicProd/n:chassi", "9BWZZZ377VT004251"},
        {"//n:veicProd/n:cilin", "1600"},
        {"//n:veicProd/n:CMT", "1500"},
        {"//n:ICMS00/n:vBC", "50000.00"},
        {"//n:II/n:vII", "5000.00"},
        {"//n:med/n:cProdANVISA", "1234567890123"},
        {"//n:med/n:vPMC", "15.90"},
        {"//n:det[2]/n:prod/n:qCom", "2.0000"},
        {"//n:comb/n:cProdANP", "320102001"},
        {"//n:comb/n:UFCons", "SP"},
        {"//n:CIDE/n:vCIDE", "1.00"},
        {"//n:ICMSTot/n:vNF", "55075.00"},
        {"//n:transp/n:modFrete", "1"},
        {"//n:transporta/n:xNome", "TRANSPORTES LTDA"},
        {"//n:transporta/n:xEnder", "RUA A, 1"},
        {"//n:vol/n:qVol", "3"},
        {"//n:vol/n:esp", "CAIXA"},
        {"//n:vol/n:nVol", "1-3"},
        {"//n:vol/n:pesoL", "10.500"},
        {"//n:lacres/n:nLacre", "LACRE1"},
        {"//n:fat/n:nFat", "FAT1"},
        {"//n:fat/n:vLiq", "55075.00"},
        {"//n:dup/n:nDup", "001"},
        {"//n:dup/n:dVenc", "2019-07-10"},
        {"//n:detPag/n:tPag", "15"},
        {"//n:infAdic/n:infAdFisco", "OBSERVACAO DO FISCO"},
        {"//n:infAdic/n:infCpl", "OBSERVACAO DO CONTRIBUINTE"},
        {"//n:obsCont/@xCampo", "PEDIDO"},
        {"//n:obsCont/n:xTexto", "123"},
    };
    for (const auto &[caminho, valor] : valores)
        EXPECT_EQ(x(caminho), valor) << caminho;
}

} // namespace
} // namespace nfe::testing

namespace nfe::testing {
namespace {

TEST_F(NFeIniTest, WrittenOnlyWhereTheGroupHoldsSomething) {
    // Gives the text of a standard document after one change, so that each check below turns on
    // that change alone.
    const auto secoes = [](const std::function<void(TNFe &)> &Mudar) {
        TNFe n = Documento400();
        Mudar(n);
        return EscreverNFeIni(n);
    };
    const auto tem = [](const std::string &Texto, const char *Secao) {
        // The closing bracket is part of the search, so a longer section name with the same
        // beginning does not count as a match.
        return Texto.find(std::string("[") + Secao + "]") != std::string::npos;
    };
    // The fuel group depends on its product code: a CIDE amount alone writes neither section. With
    // the code set, CIDE001 appears, but ICMSInter001 still does not.
    const std::string semCombustivel =
        secoes([](TNFe &n) { n.Det[0].Prod.comb.CIDE.vCIDE = rtl::Currency::FromInt(1); });
    EXPECT_FALSE(tem(semCombustivel, "Combustivel001"));
    EXPECT_FALSE(tem(semCombustivel, "CIDE001"));
    const std::string combustivel = secoes([](TNFe &n) { n.Det[0].Prod.comb.cProdANP = 320102001; });
    EXPECT_TRUE(tem(combustivel, "CIDE001"));
    EXPECT_FALSE(tem(combustivel, "ICMSInter001"));
    EXPECT_FALSE(tem(secoes([](TNFe &) {}), "IPI001"));
    // The framing code alone is enough to write the IPI section, whatever its value.
    EXPECT_TRUE(tem(secoes([](TNFe &n) { n.Det[0].Imposto.IPI.cEnq = "999"; }), "IPI001"));
    EXPECT_TRUE(tem(secoes([](TNFe &n) { n.Det[0].Imposto.IPI.cEnq = "301"; }), "IPI001"));
    EXPECT_FALSE(tem(secoes([](TNFe &) {}), "Compra"));
    EXPECT_TRUE(tem(secoes([](TNFe &n) { n.compra.xPed = "P1"; }), "Compra"));
    EXPECT_TRUE(tem(secoes([](TNFe &) {}), "infRespTec"));

    TNFe n;
    n.infRespTec.CNPJ = "11222333000181";
    rtl::TMemIniFile ini;
    ini.SetText("[Emitente]\nxNome=A\n[procNFe]\nnProt=1\n");
    // Read into a model that is already partly filled: a section absent from the text leaves its
    // group as it was, so the technical contact survives. [procNFe] is present and still ignored.
    LerNFeIni(ini, n, {});
    EXPECT_EQ(n.infRespTec.CNPJ, "11222333000181");
    EXPECT_EQ(n.procNFe.nProt, "");
}

} // namespace
} // namespace nfe::testing

namespace nfe::testing {
namespace {

TEST_F(NFeIniTest, HeaderGroupsReadBackWhole) {
    TNFe n = Documento400();
    // The two places are handled through their common base, so both get the same fields and a key
    // missing from either section shows up.
    for (TLocal *l : {static_cast<TLocal *>(&n.Retirada), static_cast<TLocal *>(&n.Entrega)}) {
        PreencherLocal(*l, "RUA DO DEPOSITO");
        l->xNome = "DEPOSITO LTDA";
        l->CEP = 1001000;
        l->fone = "1133334444";
        l->Email = "deposito@example.com";
        l->IE = "112006603110";
    }
    n.autXML.New().CNPJCPF = "11222333000181";
    n.autXML.New().CNPJCPF = "11144477735";
    n.Dest.IM = "12345";
    // This and the exit time below lose information when written, so the result is compared with
    // ComoEscrito(n) and not with n.
    n.Ide.dhCont = At(2019, 6, 10, 8, 0, 5);
    n.Ide.xJust = "SEM COMUNICACAO COM A SEFAZ DO ESTADO";
    n.Ide.hSaiEnt = At(1899, 12, 30, 17, 45, 0);
    const TNFe lido = LerIni(EscreverNFeIni(n));
    EXPECT_EQ(SemProtocolo(DiferencasDeModelo(ComoEscrito(n), lido)), "");
}

} // namespace
} // namespace nfe::testing
