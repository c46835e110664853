// One document per situation, for each layout and each model the layout
// has: where the layout has the situation the document is written without
// alerts and its layout's schema accepts it (a layout without a schema in
// the repository gets the well-formedness check); where it lacks it, the
// writer keeps the output and returns False with the situation's alerts.
// Every document reads back into a model that writes the same bytes, and a
// few 2.00 documents equal texts reviewed by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "item_fixture.h"
#include "nfe/document/nfe_reader.h"
#include "nfe/document/xml_well_formed.h"
#include "nfe/writer/group_context.h"
#include "situation_matrix.h"
#include "test_data.h"
#include "writer_fixture.h"
#include "xml_schema_check.h"

namespace nfe::testing {
namespace {

class SituationMatrixTest : public ItemTest {};

using Alertas = std::vector<std::string>;

// One row of the matrix. Mudar alters a base model in place; Falta says which alerts a layout and
// model must give. An empty list means that the layout has the situation, and the test derives
// from it the expected result of the writer and whether the schema applies.
struct Situacao {
    std::string Nome;
    std::function<void(TNFe &)> Mudar;
    // The alerts of a layout (hundredths) and model that have no place for
    // the situation; none where they have one.
    std::function<Alertas(int Versao, int Modelo)> Falta;
    // Accents are kept instead of folded.
    bool ComAcentos = false;
    // The reviewed text of the 2.00 document, under tests/data.
    const char *Referencia = nullptr;
    // What a layout without the situation writes reads back into the same
    // model; not so for a group that no layout has.
    bool RelidoQuandoFalta = true;
};

// Alerts for the layouts before `Desde`.
std::function<Alertas(int, int)> Antes(int Desde, Alertas Lista) {
    // The list is captured by value because the returned function outlives the arguments. The
    // comparison is strict and ignores the model: Antes(400, ...) gives the alerts at 310 and 200
    // and none at 400, and Antes(300, ...) gives them at 200 alone.
    return [Desde, Lista](int Versao, int) { return Versao < Desde ? Lista : Alertas{}; };
}

// No layout is below 0, so this answers with an empty list for each of them.
const auto EmTodos = Antes(0, {});

// ---------------------------------------------------------------- the items

void ICMSNormal(TNFe &n, TnfxCSTIcms CST) {
    // The regime goes with the kind of code: CST under the normal regime here, CSOSN under Simples
    // Nacional in ICMSSimples. In both, the code is assigned after ICMSCheio, so the one asked for
    // is the one that stands.
    n.Emit.CRT = crtRegimeNormal;
    TICMS &i = n.Det[0].Imposto.ICMS;
    ICMSCheio(i);
    i.CST = CST;
    // The sharing groups name the state of the tax.
    if (CST == cstPart10 || CST == cstPart90)
        i.UFST = "SP";
}

void ICMSSimples(TNFe &n, TnfxCSOSNIcms CSOSN) {
    n.Emit.CRT = crtSimplesNacional;
    TICMS &i = n.Det[0].Imposto.ICMS;
    ICMSCheio(i);
    i.CSOSN = CSOSN;
}

void ServicoTributado(TNFe &n) {
    TISSQN &iss = Servico(n);
    iss.cSitTrib = ISSQNcSitTribNORMAL;
    // Before 3.10 the list code is the item number itself.
    if (n.infNFe.Versao() < 3.1)
        iss.cListServ = "1401";
}

void CamposOpcionais(TNFe &n) {
    TProd &p = Prod(n);
    p.EXTIPI = "01";
    p.vFrete = p.vSeg = p.vDesc = p.vOutro = D(1);
    p.xPed = "PED1";
    p.nItemPed = "1";
    // The FCI number has the form of a GUID, 36 characters with the hyphens.
    p.nFCI = "12345678-1234-1234-1234-123456789012";
    n.Det[0].infAdProd = "ITEM COMPLETO";
    n.Det[0].Imposto.vTotTrib = D(2.5);
}

// Both forms: the registry code from 4.00, the batch before.
void Remedio(TNFe &n) {
    TmedCollectionItem &m = Medicamento(n, "1234567890123");
    m.nLote = "L1";
    m.qLote = D(1);
    m.dFab = At(2019, 1, 1);
    m.dVal = At(2020, 1, 1);
}

void Arma(TNFe &n) {
    TarmaCollectionItem &a = Prod(n).arma.New();
    a.tpArma = taUsoRestrito;
    a.nSerie = "S1";
    a.nCano = "C1";
    a.descr = "ARMA";
}

void Lote(TNFe &n) {
    TRastroCollectionItem &r = Prod(n).rastro.New();
    r.nLote = "L1";
    r.qLote = D(1);
    r.dFab = At(2019, 1, 1);
    r.dVal = At(2020, 1, 1);
    r.cAgreg = "AGREG1";
}

void ExportacaoDoItem(TNFe &n) {
    TdetExportCollectionItem &e = Prod(n).detExport.New();
    e.nDraw = "210000015";
    e.nRE = "210000000001";
    // A full 44-digit access key: state 35, June 2019, the issuer's CNPJ, model 55, series 001,
    // number 1233, emission type 1, code 47310582 and the check digit.
    e.chNFe = "35190658716523000119550010000012331473105828";
    e.qExport = D(1);
}

// GLP with its shares from 4.00, its natural gas share before.
void CombustivelGLP(TNFe &n) {
    // The 45.5 given to GLP and the two shares below add up to 100: 45.5 + 30 + 24.5. Keep the sum
    // when changing one of them.
    TComb &c = GLP(n, 45.5);
    c.pGNn = D(30);
    c.pGNi = D(24.5);
    c.pMixGN = D(12.5);
}

void CombustivelComCIDE(TNFe &n) {
    TComb &c = Prod(n).comb;
    c.cProdANP = 320102001;
    c.descANP = "GASOLINA C COMUM";
    c.CODIF = "123";
    c.qTemp = D(1);
    c.UFcons = "SP";
    // The value is the quantity times the rate: 1 x 0.1 = 0.1.
    c.CIDE.qBCProd = D(1);
    c.CIDE.vAliqProd = D(0.1);
    c.CIDE.vCIDE = D(0.1);
}

void CombustivelComEncerrante(TNFe &n) {
    // The pump group sits inside the fuel group, so the fuel is filled first and the totaliser
    // added to it.
    CombustivelComCIDE(n);
    Tencerrante &e = Prod(n).comb.encerrante;
    e.nBico = 1;
    e.nBomba = 2;
    e.nTanque = 3;
    e.vEncIni = D(100);
    e.vEncFin = D(110.5);
}

void PartilhaInterestadual(TNFe &n) {
    TICMSUFDest &u = n.Det[0].Imposto.ICMSUFDest;
    // The amounts follow from this base of 10: the poverty fund takes 2%, 0.2, and the difference
    // between the rates, 18 - 12 = 6%, gives 0.6. With the share at 100% all of it goes to the
    // destination state, so nothing is set for the state of origin.
    u.vBCUFDest = u.vBCFCPUFDest = D(10);
    u.pFCPUFDest = D(2);
    u.pICMSUFDest = D(18);
    u.pICMSInter = D(12);
    u.pICMSInterPart = D(100);
    u.vFCPUFDest = D(0.2);
    u.vICMSUFDest = D(0.6);
}

void Devolucao(TNFe &n) {
    n.Det[0].pDevol = D(100);
    n.Det[0].vIPIDevol = D(1);
}

// ---------------------------------------------------------------- the frame

// Both forms: the place of departure from 3.10, of shipment before.
void Exportacao(TNFe &n) {
    n.exporta.UFembarq = n.exporta.UFSaidaPais = "SP";
    n.exporta.xLocEmbarq = n.exporta.xLocExporta = "PORTO DE SANTOS";
    n.exporta.xLocDespacho = "CAMPINAS";
}

// Accented letters and the five characters XML escapes, where the writer
// cleans text and where it keeps it as given.
void Textos(TNFe &n) {
    n.Ide.natOp = "VENDA À VISTA & <PRAZO>";
    n.Emit.xFant = "LOJA D'ÁGUA \"ÓTIMA\"";
    Prod(n).xProd = "CADERNO ÁÉÍÓÚ ÇÃÕ < > & ' \"";
    n.Det[0].infAdProd = "AÇÃO <1> & 'dois' \"três\"";
    n.InfAdic.infCpl = "OBSERVAÇÃO: A & B < C > D";
    TobsContCollectionItem &o = n.InfAdic.obsCont.New();
    o.xCampo = "Campo&<1>";
    o.xTexto = "Texto \"é\" 'sim'";
}

// ---------------------------------------------------------------- payments

struct Forma {
    TnfxFormaPagamento tPag;
    const char *Nome;
    bool Antes400;         // a code the 3.10 layout has
    const char *xPag = ""; // its description, a field of 4.00
};
const Forma Formas[] = {
    {fpDinheiro, "cash", true},
    {fpCheque, "cheque", true},
    {fpCartaoCredito, "credit card", true},
    {fpCartaoDebito, "debit card", true},
    {fpCreditoLoja, "store credit", true},
    {fpValeAlimentacao, "food voucher", true},
    {fpValeRefeicao, "meal voucher", true},
    {fpValePresente, "gift voucher", true},
    {fpValeCombustivel, "fuel voucher", true},
    {fpDuplicataMercantil, "trade bill", false},
    {fpBoletoBancario, "bank slip", false},
    {fpDepositoBancario, "bank deposit", false},
    {fpPagamentoInstantaneo, "instant payment", false},
    {fpTransfBancario, "bank transfer", false},
    {fpProgramaFidelidade, "loyalty programme", false},
    {fpSemPagamento, "no payment", false},
    {fpRegimeEspecial, "special regime", false},
    {fpOutro, "other", true, "CARTEIRA DIGITAL"},
};

void Pagamento(TNFe &n, const Forma &f) {
    // Payments already in the model are dropped, so the form under test is the only one in the
    // document.
    n.pag.Clear();
    TpagCollectionItem &p = n.pag.New();
    p.tPag = f.tPag;
    p.xPag = f.xPag;
    p.vPag = D(10);
    // Only the two card forms get the card details; the other forms leave these fields untouched.
    if (f.tPag == fpCartaoCredito || f.tPag == fpCartaoDebito) {
        p.tpIntegra = tiPagIntegrado;
        p.CNPJ = "11222333000181";
        p.tBand = bcMasterCard;
        p.cAut = "AUT1";
    }
}

// ---------------------------------------------------------------- the table

Alertas Juntos(Alertas a, const Alertas &b) {
    // The first list arrives as a copy, so extending it leaves the caller's list as it was. The
    // order is kept, first a and then b, and it matters because the test compares whole lists.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Situacao> Situacoes() {
    // Rows are filled by position, in the order of the fields of Situacao, and a row that stops
    // early takes the defaults: accents folded, no reference, read back even where the layout
    // lacks the situation. Alerts must match in text and order, so cBarra comes before cBarraTrib.
    std::vector<Situacao> s = {
        {"goods item", [](TNFe &) {}, EmTodos},
        {"service item", ServicoTributado, EmTodos, false, "nfe/writer/layout_2.00/service_item.xml"},
        {"optional product fields", CamposOpcionais, EmTodos},
        {"own bar codes", [](TNFe &n) { Prod(n).cBarra = Prod(n).cBarraTrib = "ABC123"; },
         Antes(400, {"I03a|cBarra|Código de Barras próprio ou de terceiros|Conteúdo inválido",
                     "I12a|cBarraTrib|Código de Barras próprio ou de terceiros (Tributação)|Conteúdo inválido"})},
        {"CEST", [](TNFe &n) { Prod(n).CEST = "28.038.00"; },
         Antes(300, {"I05w|CEST|Código Identificador da Substitução Tributária|Conteúdo inválido"})},
        {"NVE", [](TNFe &n) { Prod(n).NVE.New().NVE = "AA0001"; },
         Antes(300, {"I05a|NVE|Nomenclatura de Valor Aduaneiro e Estatística|Conteúdo inválido"})},
        {"import declaration", [](TNFe &n) { Importacao(n, tvMaritima); }, EmTodos, false,
         "nfe/writer/layout_2.00/import_declaration.xml"},
        {"drawback of an import", [](TNFe &n) { Importacao(n, tvAerea).adi[0].nDraw = "210000015"; },
         Antes(300, {"I29a|nDraw|Número do Drawback|Conteúdo inválido"})},
        {"export of the item", ExportacaoDoItem,
         Antes(300, {"I50|detExport|Grupo de informações de exportação para o item|Conteúdo inválido"})},
        {"batch", Lote, Antes(400, {"I80|rastro|Rastreabilidade do produto|Conteúdo inválido"})},
        {"vehicle", VeiculoCompleto, EmTodos, false, "nfe/writer/layout_2.00/vehicle.xml"},
        {"medicine", Remedio, EmTodos},
        {"weapon", Arma, EmTodos},
        {"GLP fuel", CombustivelGLP, Antes(300, {"L102a|pMixGN|Percentual de Gás Natural|Conteúdo inválido"})},
        {"fuel with CIDE", CombustivelComCIDE, EmTodos, false, "nfe/writer/layout_2.00/fuel_with_cide.xml"},
        {"fuel with the pump totaliser", CombustivelComEncerrante,
         Antes(300, {"LA11|encerrante|Informações do grupo de encerrante|Conteúdo inválido"})},
        {"RECOPI", [](TNFe &n) { Prod(n).nRECOPI = "20110608150000001256"; },
         Antes(300, {"L109|nRECOPI|Número do RECOPI|Conteúdo inválido"})},
        {"ICMSUFDest", PartilhaInterestadual,
         Antes(300, {"NA01|ICMSUFDest|Informação do ICMS Interestadual|Conteúdo inválido"})},
        {"impostoDevol", Devolucao, Antes(300, {"U50|impostoDevol|Informação do Imposto devolvido|Conteúdo inválido"})},
        {"every referenced document kind", ReferenciarTodos, EmTodos, false,
         "nfe/writer/layout_2.00/referenced_documents.xml"},
        {"export", Exportacao, EmTodos},
        {"cane", CanaCompleta, EmTodos, false, "nfe/writer/layout_2.00/cane.xml"},
        {"texts with accents folded", Textos, EmTodos},
        {"texts with accents kept", Textos, EmTodos, true, "nfe/writer/layout_2.00/texts.xml"},
    };

    const struct {
        TnfxCSTIcms CST;
        const char *Nome;
    } csts[] = {
        {cst00, "00"},
        {cst10, "10"},
        {cst20, "20"},
        {cst30, "30"},
        {cst40, "40"},
        {cst41, "41"},
        {cst50, "50"},
        {cst51, "51"},
        {cst60, "60"},
        {cst70, "70"},
        {cst90, "90"},
        {cstPart10, "10 shared"},
        {cstPart90, "90 shared"},
        {cstRep41, "41 retained"},
        {cstRep60, "60 retained"},
    };
    // Of these codes only the two retained ones expect alerts, and only before 4.00: CST 41 those
    // of the ICMSST group, CST 60 the alert on the CST ahead of them. CST 60 retained also turns
    // off the reading back for those layouts, since it would return as plain CST 60.
    for (const auto &c : csts) {
        // The stored function runs after this table, local to Situacoes, is gone, so it captures
        // the code itself and not a reference to the row.
        const TnfxCSTIcms cst = c.CST;
        // Before 4.00 the retained group of CST 60 is ICMS60, which the
        // reader takes for CST 60 itself.
        s.push_back({std::string("ICMS CST ") + c.Nome, [cst](TNFe &n) { ICMSNormal(n, cst); },
                     cst == cstRep60   ? Antes(400, Juntos({AlertaCST}, AlertasICMSST400))
                     : cst == cstRep41 ? Antes(400, AlertasICMSST400)
                                       : EmTodos,
                     false, cst == cst70 ? "nfe/writer/layout_2.00/icms_cst70.xml" : nullptr, cst != cstRep60});
    }
    const struct {
        TnfxCSOSNIcms CSOSN;
        const char *Nome;
    } csosns[] = {
        {csosn101, "101"}, {csosn102, "102"}, {csosn103, "103"}, {csosn201, "201"}, {csosn202, "202"},
        {csosn203, "203"}, {csosn300, "300"}, {csosn400, "400"}, {csosn500, "500"}, {csosn900, "900"},
    };
    // Every layout has these codes, so no alerts are expected; CSOSN 900 alone is also compared
    // with a reviewed 2.00 text.
    for (const auto &c : csosns) {
        const TnfxCSOSNIcms csosn = c.CSOSN;
        s.push_back({std::string("ICMS CSOSN ") + c.Nome, [csosn](TNFe &n) { ICMSSimples(n, csosn); }, EmTodos, false,
                     csosn == csosn900 ? "nfe/writer/layout_2.00/icms_csosn900.xml" : nullptr});
    }

    // Before 4.00 only the NFC-e has payments, with fewer forms.
    for (const Forma &f : Formas) {
        const Forma forma = f;
        s.push_back({std::string("payment by ") + f.Nome, [forma](TNFe &n) { Pagamento(n, forma); },
                     [forma](int Versao, int Modelo) {
                         // The branches exclude each other, so at most one alert results. A bank
                         // slip gives YA02 at 3.10 model 65, YA01 at 3.10 model 55 and at 2.00,
                         // and nothing at 4.00. The form "other" exists in 3.10 but its
                         // description does not, hence YA02a there. A cheque at 3.10 model 65
                         // gives none.
                         Alertas a;
                         if (Versao < 300 || (Versao < 400 && Modelo == 55))
                             a.push_back("YA01|pag||Conteúdo inválido");
                         else if (Versao < 400 && !forma.Antes400)
                             a.push_back("YA02|tPag|Forma de Pagamento|Conteúdo inválido");
                         else if (Versao < 400 && *forma.xPag != '\0')
                             a.push_back("YA02a|xPag|Descrição da forma de Pagamento|Conteúdo inválido");
                         return a;
                     }});
    }
    return s;
}

// Versao is in hundredths, as Falta expects it.
struct Layout {
    int Versao;
    int Modelo;
};
// Shared by the test and DocumentosDaMatriz, so a row added here extends both. Base must know the
// new pair as well.
const Layout Layouts[] = {{400, 55}, {400, 65}, {310, 55}, {310, 65}, {200, 55}};

TNFe Base(const Layout &l) {
    // The model is chosen first, then the version, by lower bounds. A pair outside the table would
    // still get a document: 200 with model 65 would start from the 3.10 NFC-e.
    TNFe n = l.Modelo == 65 ? (l.Versao >= 400 ? NFCe400() : NFCe310())
                            : (l.Versao >= 400   ? Documento400()
                               : l.Versao >= 310 ? Documento310()
                                                 : Documento200());
    if (l.Modelo == 65) {
        // From 4.00 the code's parameters are one pipe-separated text;
        // before, the address carries them as a query.
        const std::string endereco = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
        // The fillers keep only the length of each parameter, such as 44 digits for the access
        // key.
        n.infNFeSupl.qrCode =
            l.Versao >= 400
                ? endereco + "?p=" + std::string(44, '3') + "|2|1|1|0123456789ABCDEF0123456789ABCDEF01234567"
                : endereco + "?chNFe=" + std::string(44, '3') + "&nVersao=100&tpAmb=2&dhEmi=" + std::string(50, 'A') +
                      "&vNF=10.00&vICMS=1.80&digVal=" + std::string(56, 'B') +
                      "&cIdToken=000001&cHashQRCode=" + std::string(40, 'C');
        n.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
    }
    return n;
}

TEST_F(SituationMatrixTest, EverySituationOfEveryLayout) {
    // Built once for all layouts: running a row changes the model it is given, not the row.
    const std::vector<Situacao> situacoes = Situacoes();
    // The schema requires the signature element: written though nothing
    // here is signed.
    writer::TGeradorOpcoes opcoes;
    opcoes.GerarTagAssinatura = taSempre;
    for (const Layout &l : Layouts) {
        const std::string esquema = "nfe_v" + VersionText(l.Versao) + ".xsd";
        // A layout without a schema does not fail the test. The message below shows that the check
        // was left out, and the alerts, the well-formedness and the reading back are still
        // verified.
        const bool comEsquema = testsupport::HasSchema(esquema);
        if (!comEsquema)
            std::cout << esquema << ": no schema\n";
        for (const Situacao &s : situacoes) {
            SCOPED_TRACE(s.Nome + " at " + VersionText(l.Versao) + " model " + std::to_string(l.Modelo));
            // A new base for each situation, so that no change carries over into the next one.
            TNFe n = Base(l);
            s.Mudar(n);
            // The last argument asks for folding, the opposite of ComAcentos, hence the negation.
            const Escrito e = Escrever(n, opcoes, !s.ComAcentos);
            const Alertas esperados = s.Falta(l.Versao, l.Modelo);
            EXPECT_EQ(e.Alertas, esperados);
            // Both expectations come from the same list: the writer has to succeed exactly when no
            // alert is expected.
            EXPECT_EQ(e.Ok, esperados.empty());

            std::string motivo;
            // Checked for the refused situations too, because the writer keeps its output when it
            // returns False.
            EXPECT_TRUE(XmlBemFormado(e.XML, &motivo)) << motivo;
            // Where the layout lacks the situation the text may hold what its schema does not
            // allow, so only documents expected without alerts are validated.
            if (comEsquema && esperados.empty()) {
                EXPECT_EQ(testsupport::SchemaErrors(e.XML, esquema), "") << e.XML;
            }

            // Retained CST 60 is the row that skips this at 3.10 and 2.00; at 4.00, where no
            // alerts are expected, it is read back like the rest.
            if (esperados.empty() || s.RelidoQuandoFalta) {
                TNFe lido;
                TNFeR leitor(lido);
                leitor.Leitor().SetArquivo(e.XML);
                leitor.LerXml();
                // The options and the folding must equal those of the first writing; otherwise the
                // signature element or the accents could differ for reasons that have nothing to
                // do with the reader.
                EXPECT_EQ(Escrever(lido, opcoes, !s.ComAcentos).XML, e.XML);
            }

            if (l.Versao == 200 && s.Referencia != nullptr) {
                // With the variable set, the reference is overwritten with the current output. The
                // temporary stream closes at the end of the statement, so the comparison below
                // then reads back the text just written; the new file still has to be reviewed by
                // hand. Binary mode keeps the line ends as the writer made them.
                if (std::getenv("QUORVEL_REGENERATE_REFERENCE") != nullptr)
                    std::ofstream(testsupport::TestDataPath(s.Referencia), std::ios::binary) << e.XML;
                EXPECT_EQ(e.XML, testsupport::ReadTestData(s.Referencia));
            }
        }
    }
}

} // namespace

// Outside the unnamed namespace so that other test files can link to it. It returns models, not
// texts, and includes the situations a layout lacks, without saying which they are: 67 situations
// on 5 layouts make 335 documents.
std::vector<DocumentoDaMatriz> DocumentosDaMatriz() {
    std::vector<DocumentoDaMatriz> documentos;
    for (const Layout &l : Layouts) {
        // The loop keeps the returned table alive until it ends, so the references to its rows
        // stay valid.
        for (const Situacao &s : Situacoes()) {
            TNFe n = Base(l);
            s.Mudar(n);
            // ComAcentos is not passed on, so the two rows of accented texts give equal models
            // that differ in name only.
            documentos.push_back({s.Nome + " at " + VersionText(l.Versao) + " model " + std::to_string(l.Modelo), n});
        }
    }
    return documentos;
}

} // namespace nfe::testing
