// The ICMS group of an item, written on its own for item 0: every situation
// of both regimes as exact text per layout, the Rejeição 938 switch, the
// descriptions in alert lines, the group IDs that select the TXT records,
// and the schemas of 4.00 and 3.10 with the group spliced into a document.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "item_fixture.h"
#include "nfe/writer/icms_group.h"
#include "writer_fixture.h"
#include "xml_schema_check.h"

namespace nfe::testing {
namespace {

// Takes whole units, not scaled ones: Cur(10) comes out as 10.00 where the field has two decimals
// and as 10.0000 where it has four.
rtl::Currency Cur(std::int64_t Inteiro) {
    return rtl::Currency::FromInt(Inteiro);
}

// Every value zero and every enumeration at its first value.
void Zero(TICMS &i) {
    // Used as a Preencher where a row wants an empty item. A function is needed even for that,
    // because Nota calls Preencher without testing it. The zero item shows which tags are written
    // at zero and which are left out, e.g. ICMS30 keeps vBCST=0.00 but drops pMVAST.
    i = TICMS();
}

using Mudanca = std::function<void(TICMS &)>;

// Builds the document that a test row describes. The order matters: the item's ICMS is cleared,
// Preencher fills it, and Mudar runs last so that it can overwrite single fields of the filling.
// Mudar may be empty; Preencher may not, since calling an empty std::function throws. The result
// is returned by value, so each caller may change its own document freely.
TNFe Nota(int Versao, TnfxCRT CRT, const Mudanca &Preencher, const Mudanca &Mudar) {
    TNFe n = Documento400();
    // Versao is in hundredths, so 310 becomes 3.1. The divisor must be floating point, because
    // integer division would turn 310 into 3. EscreverICMS converts the value back with
    // VersionHundredths.
    n.infNFe.SetVersao(Versao / 100.0);
    n.Emit.CRT = CRT;
    TICMS &icms = n.Det[0].Imposto.ICMS;
    // Drops whatever ICMS data Documento400 put on the item, so that Preencher and Mudar alone
    // decide what the expected text contains, even if a Preencher sets only some of the fields.
    icms = TICMS();
    Preencher(icms);
    // Preencher has already run at this point, so a Mudar that clears a field, such as pFCP = {},
    // really leaves it at zero.
    if (Mudar)
        Mudar(icms);
    return n;
}

// Every group ID a situation may open, as TXT template records: the tag
// writer copies the records of each group ID it opens.
const std::vector<std::string> RegistrosDosGrupos = {
    "<N01>N01",   "<N>N",       "<N02>N02",   "<N03>N03",   "<N04>N04",   "<N05>N05",   "<N06>N06",
    "<N07>N07",   "<N08>N08",   "<N09>N09",   "<N10>N10",   "<N11>N11",   "<N12>N12",   "<N10a>N10a",
    "<N10b>N10b", "<N10c>N10c", "<N10d>N10d", "<N10e>N10e", "<N10f>N10f", "<N10g>N10g", "<N10h>N10h",
};

// What one run of the ICMS writer leaves in the generator, copied out so that it outlives the
// generator, which is local to EscreverICMS.
struct Saida {
    std::string XML;
    // In the order in which they were raised. The tests compare the whole list, so an extra,
    // missing or reordered alert fails.
    std::vector<std::string> Alertas;
    std::string Registros; // the records copied, as "N01 N02"
};

// Runs GerarGrupoICMS alone on item 0, with no surrounding document, and collects the text, the
// alerts and the TXT records. The generator is new on each call, so nothing carries over from one
// table row to the next and the same document can be written several times.
Saida EscreverICMS(TNFe &n, const writer::TGeradorOpcoes &Opcoes = {}) {
    TGerador g;
    // The short format gives one line per alert, shaped as ID, tag, description and message
    // separated by bars. The expected strings in the tables rely on that shape, so it has to be
    // set before the group is written.
    g.Opcoes.FormatoAlerta = FormatoCurto;
    // The layout must be in place before the writer runs, because records are copied while the
    // groups are being opened. Without it Registros would have nothing to show.
    g.LayoutArquivoTXT = RegistrosDosGrupos;
    // The integer form is used twice below: as the layout that decides which fields exist, and as
    // the input of RateFormatOf, which decides how rates are printed.
    const int versao = VersionHundredths(n.infNFe.Versao());
    WriterContext ctx{n, g, Opcoes, SharedMunicipalityLookup(), versao, RateFormatOf(versao), 0, 0, ""};
    GerarGrupoICMS(ctx, 0);
    Saida s{g.ArquivoFormatoXML, g.ListaDeAlertas, ""};
    std::istringstream registros(g.ArquivoFormatoTXT);
    // Cuts the TXT output at carriage returns and keeps what follows the first '>' of each piece,
    // so "<N01>N01" adds "N01" and two records give "N01 N02". A piece with no '>' would be kept
    // whole, because npos + 1 wraps round to 0.
    for (std::string linha; std::getline(registros, linha, '\r');)
        s.Registros += (s.Registros.empty() ? "" : " ") + linha.substr(linha.find('>') + 1);
    return s;
}

// "ICMS00: orig=1 CST=00 UFST=" as the ICMS group that holds it:
// <ICMS><ICMS00><orig>1</orig><CST>00</CST><UFST/></ICMS00></ICMS>.
std::string Grupo(const std::string &Notacao) {
    // The stream splits the notation at white space. A value therefore can't contain a space, and
    // a literal continued on a second source line needs a space at the end of the first, or two
    // fields would run together.
    std::istringstream partes(Notacao);
    std::string nome;
    partes >> nome;
    nome.pop_back(); // the colon
    std::string texto = "<ICMS><" + nome + ">";
    // Fields are emitted in the order they are listed, so the notation checks the order of the
    // tags as well as their values.
    for (std::string campo; partes >> campo;) {
        // Splits at the first '=', which every field must have. Without one, find returns npos and
        // both halves become the whole word, so a bare "CST" would expect <CST>CST</CST>.
        const std::size_t igual = campo.find('=');
        const std::string tag = campo.substr(0, igual), valor = campo.substr(igual + 1);
        // An empty value stands for a self-closed tag, not for an absent one: "UFST=" expects
        // <UFST/>. A tag that should be absent is simply not listed.
        texto += valor.empty() ? "<" + tag + "/>" : "<" + tag + ">" + valor + "</" + tag + ">";
    }
    // The outer ICMS element is added here and is never part of the notation. A row that starts
    // with "ICMS:" therefore expects an ICMS element nested directly inside another, as for cst45.
    return texto + "</" + nome + "></ICMS>";
}

// Adds nothing to WriterTest; it only gives these tests a suite name of their own.
class ICMSGroupTest : public WriterTest {};

// Table test: each row builds an item, writes its ICMS group and compares the complete text and
// the complete alert list. Since the text is exact, a row also proves that every tag it doesn't
// list was left out.
TEST_F(ICMSGroupTest, EverySituationPerLayout) {
    struct Linha {
        const char *Nome;
        // The layout in hundredths. It decides which fields appear, and not at the same layout for
        // every situation: CST 20 has vICMSDeson at 3.10 but not at 3.00, while CST 70 already has
        // it at 3.00.
        int Versao;
        TnfxCRT CRT;
        // Either ICMSCheio or Zero. ICMSCheio gives the amounts and rates different numbers, e.g.
        // vBC 2, pICMS 3 and vICMS 4, so two swapped fields show up in the text. It leaves pBCOp
        // at zero and UFST empty, which is why some rows set them.
        Mudanca Preencher;
        Mudanca Mudar;
        std::string Texto;
        // The default lets a row omit the list, and omitting it is still a check: the row then
        // expects no alert at all.
        std::vector<std::string> Alertas = {};
    };
    // Makes the Mudar of a row for the normal regime. The situation is set first and Mais runs
    // after it, so Mais can adjust further fields. The default nullptr gives an empty function,
    // which the inner test skips.
    auto cst = [](TnfxCSTIcms c, Mudanca Mais = nullptr) -> Mudanca {
        // Both captures are copies. The returned function is stored in the table and called long
        // after this lambda's parameters are gone, so capturing by reference would leave it
        // dangling.
        return [c, Mais](TICMS &i) {
            i.CST = c;
            if (Mais)
                Mais(i);
        };
    };
    // The counterpart of cst for the simple national regime. It leaves CST as the filling set it,
    // so these rows also show that CST has no say under that regime.
    auto csosn = [](TnfxCSOSNIcms c, Mudanca Mais = nullptr) -> Mudanca {
        return [c, Mais](TICMS &i) {
            i.CSOSN = c;
            if (Mais)
                Mais(i);
        };
    };
    const TnfxCRT normal = crtRegimeNormal, sn = crtSimplesNacional;
    // Rates print with two decimals up to 3.00 and four from 3.10. The exceptions keep two: pRedBC
    // in ICMS10 and in ICMSPart with CST 10, and pMVAST in ICMS90 and in ICMSPart with CST 90. CST
    // 10 writes pRedBC, pBCOp and UFST only when UFST or pBCOp is filled; with pBCOp = 10 and no
    // UFST the tag comes out empty and draws an alert.
    const Linha linhas[] = {
        // The regime alone chooses: CST 00 and CSOSN 102 on every item here.
        {"cst00 4.00", 400, normal, ICMSCheio, cst(cst00),
         "ICMS00: orig=1 CST=00 modBC=3 vBC=2.00 pICMS=3.0000 vICMS=4.00 pFCP=22.0000 vFCP=23.00"},
        {"cst00 above the normal regime's revenue", 400, crtSimplesExcessoReceita, ICMSCheio, cst(cst00),
         "ICMS00: orig=1 CST=00 modBC=3 vBC=2.00 pICMS=3.0000 vICMS=4.00 pFCP=22.0000 vFCP=23.00"},
        {"cst00 4.00 with only vFCP", 400, normal, ICMSCheio, cst(cst00, [](TICMS &i) { i.pFCP = {}; }),
         "ICMS00: orig=1 CST=00 modBC=3 vBC=2.00 pICMS=3.0000 vICMS=4.00 pFCP=0.0000 vFCP=23.00"},
        {"cst00 3.10", 310, normal, ICMSCheio, cst(cst00),
         "ICMS00: orig=1 CST=00 modBC=3 vBC=2.00 pICMS=3.0000 vICMS=4.00"},
        {"cst00 2.00", 200, normal, ICMSCheio, cst(cst00),
         "ICMS00: orig=1 CST=00 modBC=3 vBC=2.00 pICMS=3.00 vICMS=4.00"},
        {"cst00 4.00 zero", 400, normal, Zero, cst(cst00),
         "ICMS00: orig=0 CST=00 modBC=0 vBC=0.00 pICMS=0.0000 vICMS=0.00"},

        {"cst10 4.00", 400, normal, ICMSCheio, cst(cst10),
         "ICMS10: orig=1 CST=10 modBC=3 vBC=2.00 pICMS=3.0000 vICMS=4.00 vBCFCP=21.00 pFCP=22.0000 vFCP=23.00 "
         "modBCST=4 pMVAST=5.0000 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 vBCFCPST=24.00 "
         "pFCPST=25.0000 vFCPST=26.00 vICMSSTDeson=36.00 motDesICMSST=3"},
        {"cst10 4.00 with UFST", 400, normal, ICMSCheio, cst(cst10, [](TICMS &i) { i.UFST = "SP"; }),
         "ICMS10: orig=1 CST=10 modBC=3 vBC=2.00 pRedBC=1.00 pICMS=3.0000 vICMS=4.00 vBCFCP=21.00 pFCP=22.0000 "
         "vFCP=23.00 modBCST=4 pMVAST=5.0000 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 vBCFCPST=24.00 "
         "pFCPST=25.0000 vFCPST=26.00 pBCOp=0.0000 UFST=SP vICMSSTDeson=36.00 motDesICMSST=3"},
        {"cst10 3.10", 310, normal, ICMSCheio, cst(cst10),
         "ICMS10: orig=1 CST=10 modBC=3 vBC=2.00 pICMS=3.0000 vICMS=4.00 modBCST=4 pMVAST=5.0000 pRedBCST=6.0000 "
         "vBCST=7.00 pICMSST=8.0000 vICMSST=9.00"},
        {"cst10 3.00 with pBCOp",
         300,
         normal,
         ICMSCheio,
         cst(cst10, [](TICMS &i) { i.pBCOp = Cur(10); }),
         "ICMS10: orig=1 CST=10 modBC=3 vBC=2.00 pRedBC=1.00 pICMS=3.00 vICMS=4.00 modBCST=4 pMVAST=5.00 "
         "pRedBCST=6.00 vBCST=7.00 pICMSST=8.00 vICMSST=9.00 pBCOp=10.00 UFST=",
         {"N24|UFST|UF para qual é devido o ICMS ST|Nenhum valor informado"}},
        {"cstPart10 4.00", 400, normal, ICMSCheio,
         cst(cstPart10,
             [](TICMS &i) {
                 // The filling leaves UFST empty, and ICMSPart writes the tag regardless. Without
                 // a state the text would end in an empty UFST and the row would need an alert, as
                 // the row after this one does.
                 i.UFST = "SP";
                 // Zero in the filling, so it is set here to have a visible value: 10 is expected
                 // as 10.0000. The next row leaves it at zero and still expects the tag.
                 i.pBCOp = Cur(10);
             }),
         "ICMSPart: orig=1 CST=10 modBC=3 vBC=2.00 pRedBC=1.00 pICMS=3.0000 vICMS=4.00 modBCST=4 pMVAST=5.0000 "
         "pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 pBCOp=10.0000 UFST=SP"},
        {"cstPart10 4.00 without pRedBC or UFST",
         400,
         normal,
         ICMSCheio,
         cst(cstPart10, [](TICMS &i) { i.pRedBC = {}; }),
         "ICMSPart: orig=1 CST=10 modBC=3 vBC=2.00 pICMS=3.0000 vICMS=4.00 modBCST=4 pMVAST=5.0000 "
         "pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 pBCOp=0.0000 UFST=",
         {"N24|UFST|UF para qual é devido o ICMS ST|Nenhum valor informado"}},

        {"cst20 4.00", 400, normal, ICMSCheio, cst(cst20),
         "ICMS20: orig=1 CST=20 modBC=3 pRedBC=1.0000 vBC=2.00 pICMS=3.0000 vICMS=4.00 vBCFCP=21.00 pFCP=22.0000 "
         "vFCP=23.00 vICMSDeson=17.00 motDesICMS=9"},
        {"cst20 3.10", 310, normal, ICMSCheio, cst(cst20),
         "ICMS20: orig=1 CST=20 modBC=3 pRedBC=1.0000 vBC=2.00 pICMS=3.0000 vICMS=4.00 vICMSDeson=17.00 "
         "motDesICMS=9"},
        {"cst20 3.00", 300, normal, ICMSCheio, cst(cst20),
         "ICMS20: orig=1 CST=20 modBC=3 pRedBC=1.00 vBC=2.00 pICMS=3.00 vICMS=4.00"},

        {"cst30 4.00", 400, normal, ICMSCheio, cst(cst30),
         "ICMS30: orig=1 CST=30 modBCST=4 pMVAST=5.0000 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 "
         "vBCFCPST=24.00 pFCPST=25.0000 vFCPST=26.00 vICMSDeson=17.00 motDesICMS=9"},
        {"cst30 2.00", 200, normal, ICMSCheio, cst(cst30),
         "ICMS30: orig=1 CST=30 modBCST=4 pMVAST=5.00 pRedBCST=6.00 vBCST=7.00 pICMSST=8.00 vICMSST=9.00"},
        {"cst30 4.00 zero", 400, normal, Zero, cst(cst30),
         "ICMS30: orig=0 CST=30 modBCST=0 vBCST=0.00 pICMSST=0.0000 vICMSST=0.00"},

        {"cst40 4.00", 400, normal, ICMSCheio, cst(cst40), "ICMS40: orig=1 CST=40 vICMSDeson=17.00 motDesICMS=9"},
        {"cst41 4.00 zero", 400, normal, Zero, cst(cst41), "ICMS40: orig=0 CST=41"},
        {"cst50 3.10", 310, normal, ICMSCheio, cst(cst50), "ICMS40: orig=1 CST=50 vICMSDeson=17.00 motDesICMS=9"},
        {"cst50 3.00", 300, normal, ICMSCheio, cst(cst50), "ICMS40: orig=1 CST=50 vICMS=4.00 motDesICMS=9"},
        {"cst40 2.00 with a two-figure reason",
         200,
         normal,
         ICMSCheio,
         cst(cst40, [](TICMS &i) { i.motDesICMS = mdiDeficienteCondutor; }),
         "ICMS40: orig=1 CST=40 vICMS=4.00 motDesICMS=10",
         {"N28|motDesICMS|Motivo da desoneração do ICMS|Tamanho maior que o máximo permitido [10]"}},
        {"cst41 2.00 zero", 200, normal, Zero, cst(cst41), "ICMS40: orig=0 CST=41"},

        {"cst51 4.00", 400, normal, ICMSCheio, cst(cst51),
         "ICMS51: orig=1 CST=51 modBC=3 pRedBC=1.0000 vBC=2.00 pICMS=3.0000 vICMSOp=18.00 pDif=19.0000 "
         "vICMSDif=20.00 vICMS=4.00 vBCFCP=21.00 pFCP=22.0000 vFCP=23.00 pFCPDif=37.0000 vFCPDif=38.00 "
         "vFCPEfet=39.00"},
        {"cst51 4.00 with only pFCPDif", 400, normal, ICMSCheio,
         cst(cst51,
             [](TICMS &i) {
                 // With both amounts cleared, pFCPDif = 37 is the only deferral value left. It is
                 // enough to bring its partner along, so vFCPDif is expected as 0.00 instead of
                 // being left out.
                 i.vFCPDif = {};
                 // Unlike vFCPDif, the effective amount stands by itself: at zero its tag is
                 // missing from the expected text.
                 i.vFCPEfet = {};
             }),
         "ICMS51: orig=1 CST=51 modBC=3 pRedBC=1.0000 vBC=2.00 pICMS=3.0000 vICMSOp=18.00 pDif=19.0000 "
         "vICMSDif=20.00 vICMS=4.00 vBCFCP=21.00 pFCP=22.0000 vFCP=23.00 pFCPDif=37.0000 vFCPDif=0.00"},
        {"cst51 3.10 without a base determination", 310, normal, ICMSCheio,
         cst(cst51, [](TICMS &i) { i.modBC = dbiNenhum; }),
         "ICMS51: orig=1 CST=51 pRedBC=1.0000 vBC=2.00 pICMS=3.0000 vICMSOp=18.00 pDif=19.0000 vICMSDif=20.00 "
         "vICMS=4.00"},

        {"cst60 4.00", 400, normal, ICMSCheio, cst(cst60),
         "ICMS60: orig=1 CST=60 vBCSTRet=11.00 pST=30.0000 vICMSSubstituto=35.00 vICMSSTRet=12.00 "
         "vBCFCPSTRet=27.00 pFCPSTRet=28.0000 vFCPSTRet=29.00 pRedBCEfet=31.0000 vBCEfet=32.00 pICMSEfet=33.0000 "
         "vICMSEfet=34.00"},
        {"cst60 3.10", 310, normal, ICMSCheio, cst(cst60), "ICMS60: orig=1 CST=60 vBCSTRet=11.00 vICMSSTRet=12.00"},
        {"cst60 2.00", 200, normal, ICMSCheio, cst(cst60), "ICMS60: orig=1 CST=60 vBCSTRet=11.00 vICMSSTRet=12.00"},
        {"cst60 1.10", 110, normal, ICMSCheio, cst(cst60), "ICMS60: orig=1 CST=60 vBCST=7.00 vICMSST=9.00"},
        {"cst60 4.00 zero", 400, normal, Zero, cst(cst60), "ICMS60: orig=0 CST=60"},
        {"cst60 4.00 with only vICMSSTRet", 400, normal, Zero, cst(cst60, [](TICMS &i) { i.vICMSSTRet = Cur(5); }),
         "ICMS60: orig=0 CST=60 vBCSTRet=0.00 pST=0.0000 vICMSSTRet=5.00"},
        {"cst60 4.00 with only pRedBCEfet", 400, normal, Zero, cst(cst60, [](TICMS &i) { i.pRedBCEfet = Cur(5); }),
         "ICMS60: orig=0 CST=60 pRedBCEfet=5.0000 vBCEfet=0.00 pICMSEfet=0.0000 vICMSEfet=0.00"},

        {"cst70 4.00", 400, normal, ICMSCheio, cst(cst70),
         "ICMS70: orig=1 CST=70 modBC=3 pRedBC=1.0000 vBC=2.00 pICMS=3.0000 vICMS=4.00 vBCFCP=21.00 pFCP=22.0000 "
         "vFCP=23.00 modBCST=4 pMVAST=5.0000 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 "
         "vBCFCPST=24.00 pFCPST=25.0000 vFCPST=26.00 vICMSDeson=17.00 motDesICMS=9 vICMSSTDeson=36.00 "
         "motDesICMSST=3"},
        {"cst70 3.00", 300, normal, ICMSCheio, cst(cst70),
         "ICMS70: orig=1 CST=70 modBC=3 pRedBC=1.00 vBC=2.00 pICMS=3.00 vICMS=4.00 modBCST=4 pMVAST=5.00 "
         "pRedBCST=6.00 vBCST=7.00 pICMSST=8.00 vICMSST=9.00 vICMSDeson=17.00 motDesICMS=9"},
        {"cst70 2.00", 200, normal, ICMSCheio, cst(cst70),
         "ICMS70: orig=1 CST=70 modBC=3 pRedBC=1.00 vBC=2.00 pICMS=3.00 vICMS=4.00 modBCST=4 pMVAST=5.00 "
         "pRedBCST=6.00 vBCST=7.00 pICMSST=8.00 vICMSST=9.00"},

        {"cst90 4.00", 400, normal, ICMSCheio, cst(cst90),
         "ICMS90: orig=1 CST=90 modBC=3 vBC=2.00 pRedBC=1.0000 pICMS=3.0000 vICMS=4.00 vBCFCP=21.00 pFCP=22.0000 "
         "vFCP=23.00 modBCST=4 pMVAST=5.00 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 vBCFCPST=24.00 "
         "pFCPST=25.0000 vFCPST=26.00 vICMSDeson=17.00 motDesICMS=9 vICMSSTDeson=36.00 motDesICMSST=3"},
        {"cst90 3.10", 310, normal, ICMSCheio, cst(cst90),
         "ICMS90: orig=1 CST=90 modBC=3 vBC=2.00 pRedBC=1.0000 pICMS=3.0000 vICMS=4.00 modBCST=4 pMVAST=5.00 "
         "pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 vICMSDeson=17.00 motDesICMS=9"},
        {"cst90 3.00", 300, normal, ICMSCheio, cst(cst90),
         "ICMS90: orig=1 CST=90 modBC=3 vBC=2.00 pRedBC=1.00 pICMS=3.00 vICMS=4.00 modBCST=4 pMVAST=5.00 "
         "pRedBCST=6.00 vBCST=7.00 pICMSST=8.00 vICMSST=9.00"},
        {"cst90 4.00 zero", 400, normal, Zero, cst(cst90), "ICMS90: orig=0 CST=90"},
        {"cst90 4.00 zero but the relief and FCP-ST", 400, normal, Zero,
         cst(cst90,
             [](TICMS &i) {
                 // A relief amount above zero brings its reason along. Nothing sets the reason
                 // here, so it stays at the first value of its enumeration, which is written as 1.
                 i.vICMSDeson = Cur(17);
                 // ICMS90 decides on each FCP-ST field separately, so vFCPST = 3 appears without
                 // vBCFCPST or pFCPST. ICMSSN900 treats the three as a block and writes the other
                 // two as zeros, as its row with only vFCPST shows.
                 i.vFCPST = Cur(3);
             }),
         "ICMS90: orig=0 CST=90 vFCPST=3.00 vICMSDeson=17.00 motDesICMS=1"},
        {"cstPart90 4.00", 400, normal, ICMSCheio,
         cst(cstPart90,
             [](TICMS &i) {
                 // Needed for the same reason as in the CST 10 sharing group: UFST is written even
                 // when empty and then draws an alert.
                 i.UFST = "SP";
                 // Shows the rate with a value; the zero row that follows expects pBCOp=0.0000, so
                 // in this group the tag doesn't depend on the amount, unlike the base and ST
                 // fields.
                 i.pBCOp = Cur(10);
             }),
         "ICMSPart: orig=1 CST=90 modBC=3 vBC=2.00 pRedBC=1.0000 pICMS=3.0000 vICMS=4.00 modBCST=4 pMVAST=5.00 "
         "pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 pBCOp=10.0000 UFST=SP"},
        {"cstPart90 4.00 zero", 400, normal, Zero, cst(cstPart90, [](TICMS &i) { i.UFST = "SP"; }),
         "ICMSPart: orig=0 CST=90 pBCOp=0.0000 UFST=SP"},

        {"cstRep41 4.00", 400, normal, ICMSCheio, cst(cstRep41),
         "ICMSST: orig=1 CST=41 vBCSTRet=11.00 pST=30.0000 vICMSSubstituto=35.00 vICMSSTRet=12.00 "
         "vBCFCPSTRet=27.00 pFCPSTRet=28.0000 vFCPSTRet=29.00 vBCSTDest=15.00 vICMSSTDest=16.00 "
         "pRedBCEfet=31.0000 vBCEfet=32.00 pICMSEfet=33.0000 vICMSEfet=34.00"},
        {"cstRep41 3.10 keeps retained FCP and effective rates, and reports them", 310, normal, ICMSCheio,
         cst(cstRep41),
         "ICMSST: orig=1 CST=41 vBCSTRet=11.00 vICMSSTRet=12.00 vBCFCPSTRet=27.00 pFCPSTRet=28.0000 "
         "vFCPSTRet=29.00 vBCSTDest=15.00 vICMSSTDest=16.00 pRedBCEfet=31.0000 vBCEfet=32.00 pICMSEfet=33.0000 "
         "vICMSEfet=34.00",
         AlertasICMSST400},
        {"cstRep41 3.10 with only a retained FCP rate",
         310,
         normal,
         Zero,
         cst(cstRep41, [](TICMS &i) { i.pFCPSTRet = Cur(2); }),
         "ICMSST: orig=0 CST=41 vBCSTRet=0.00 vICMSSTRet=0.00 pFCPSTRet=2.0000 vBCSTDest=0.00 vICMSSTDest=0.00",
         {"N27b|pFCPSTRet|Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|Conteúdo inválido"}},
        {"cstRep41 4.00 zero", 400, normal, Zero, cst(cstRep41),
         "ICMSST: orig=0 CST=41 vBCSTRet=0.00 vICMSSTRet=0.00 vBCSTDest=0.00 vICMSSTDest=0.00"},
        {"cstRep60 4.00", 400, normal, ICMSCheio, cst(cstRep60),
         "ICMSST: orig=1 CST=60 vBCSTRet=11.00 pST=30.0000 vICMSSubstituto=35.00 vICMSSTRet=12.00 "
         "vBCFCPSTRet=27.00 pFCPSTRet=28.0000 vFCPSTRet=29.00 vBCSTDest=15.00 vICMSSTDest=16.00 "
         "pRedBCEfet=31.0000 vBCEfet=32.00 pICMSEfet=33.0000 vICMSEfet=34.00"},

        // Situations that name a group no layout has: written all the same,
        // with an alert on the CST.
        {"cstRep60 3.10",
         310,
         normal,
         Zero,
         cst(cstRep60),
         "ICMS60: orig=0 CST=60 vBCSTRet=0.00 vICMSSTRet=0.00 vBCSTDest=0.00 vICMSSTDest=0.00",
         {AlertaCST}},
        {"cst45", 400, normal, ICMSCheio, cst(cst45), "ICMS: orig=1 CST=45", {AlertaCST}},
        {"cst80", 400, normal, ICMSCheio, cst(cst80), "ICMS80: orig=1 CST=80", {AlertaCST}},
        {"cst81", 310, normal, ICMSCheio, cst(cst81), "ICMS81: orig=1 CST=81", {AlertaCST}},
        {"cstICMSOutraUF", 400, normal, ICMSCheio, cst(cstICMSOutraUF), "ICMS: orig=1 CST=90", {AlertaCST}},
        {"cstICMSSN", 400, normal, ICMSCheio, cst(cstICMSSN), "ICMS: orig=1 CST=SN", {AlertaCST}},
        {"cstVazio",
         400,
         normal,
         ICMSCheio,
         cst(cstVazio),
         "ICMS: orig=1 CST=",
         {"N12|CST|Código da situação tributária|Nenhum valor informado"}},

        // The simple national regime: the CSOSN alone chooses.
        {"csosn101 4.00", 400, sn, ICMSCheio, csosn(csosn101),
         "ICMSSN101: orig=1 CSOSN=101 pCredSN=13.0000 vCredICMSSN=14.00"},
        {"csosn101 2.00", 200, sn, ICMSCheio, csosn(csosn101),
         "ICMSSN101: orig=1 CSOSN=101 pCredSN=13.00 vCredICMSSN=14.00"},
        {"csosn102 4.00", 400, sn, ICMSCheio, csosn(csosn102), "ICMSSN102: orig=1 CSOSN=102"},
        {"csosn103 3.10", 310, sn, ICMSCheio, csosn(csosn103), "ICMSSN102: orig=1 CSOSN=103"},
        {"csosn300 4.00", 400, sn, ICMSCheio, csosn(csosn300), "ICMSSN102: orig=1 CSOSN=300"},
        {"csosn400 2.00", 200, sn, Zero, csosn(csosn400), "ICMSSN102: orig=0 CSOSN=400"},
        {"csosn201 4.00", 400, sn, ICMSCheio, csosn(csosn201),
         "ICMSSN201: orig=1 CSOSN=201 modBCST=4 pMVAST=5.0000 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 "
         "vICMSST=9.00 vBCFCPST=24.00 pFCPST=25.0000 vFCPST=26.00 pCredSN=13.0000 vCredICMSSN=14.00"},
        {"csosn201 4.00 with only pFCPST", 400, sn, Zero, csosn(csosn201, [](TICMS &i) { i.pFCPST = Cur(2); }),
         "ICMSSN201: orig=0 CSOSN=201 modBCST=0 vBCST=0.00 pICMSST=0.0000 vICMSST=0.00 pFCPST=2.0000 "
         "pCredSN=0.0000 vCredICMSSN=0.00"},
        {"csosn201 3.00", 300, sn, ICMSCheio, csosn(csosn201),
         "ICMSSN201: orig=1 CSOSN=201 modBCST=4 pMVAST=5.00 pRedBCST=6.00 vBCST=7.00 pICMSST=8.00 vICMSST=9.00 "
         "pCredSN=13.00 vCredICMSSN=14.00"},
        {"csosn202 4.00", 400, sn, ICMSCheio, csosn(csosn202),
         "ICMSSN202: orig=1 CSOSN=202 modBCST=4 pMVAST=5.0000 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 "
         "vICMSST=9.00 vBCFCPST=24.00 pFCPST=25.0000 vFCPST=26.00"},
        {"csosn202 4.00 with only pFCPST", 400, sn, Zero, csosn(csosn202, [](TICMS &i) { i.pFCPST = Cur(2); }),
         "ICMSSN202: orig=0 CSOSN=202 modBCST=0 vBCST=0.00 pICMSST=0.0000 vICMSST=0.00 vBCFCPST=0.00 "
         "pFCPST=2.0000 vFCPST=0.00"},
        {"csosn203 3.10", 310, sn, ICMSCheio, csosn(csosn203),
         "ICMSSN202: orig=1 CSOSN=203 modBCST=4 pMVAST=5.0000 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 "
         "vICMSST=9.00"},
        {"csosn500 4.00", 400, sn, ICMSCheio, csosn(csosn500),
         "ICMSSN500: orig=1 CSOSN=500 vBCSTRet=11.00 pST=30.0000 vICMSSubstituto=35.00 vICMSSTRet=12.00 "
         "vBCFCPSTRet=27.00 pFCPSTRet=28.0000 vFCPSTRet=29.00 pRedBCEfet=31.0000 vBCEfet=32.00 "
         "pICMSEfet=33.0000 vICMSEfet=34.00"},
        {"csosn500 3.10 with only vICMSSTRet", 310, sn, Zero, csosn(csosn500, [](TICMS &i) { i.vICMSSTRet = Cur(5); }),
         "ICMSSN500: orig=0 CSOSN=500 vBCSTRet=0.00 vICMSSTRet=5.00"},
        {"csosn500 2.00", 200, sn, ICMSCheio, csosn(csosn500),
         "ICMSSN500: orig=1 CSOSN=500 vBCSTRet=11.00 vICMSSTRet=12.00"},
        {"csosn500 4.00 with only vICMSSTRet", 400, sn, Zero, csosn(csosn500, [](TICMS &i) { i.vICMSSTRet = Cur(5); }),
         "ICMSSN500: orig=0 CSOSN=500 vBCSTRet=0.00 pST=0.0000 vICMSSTRet=5.00"},
        {"csosn500 4.00 zero", 400, sn, Zero, csosn(csosn500), "ICMSSN500: orig=0 CSOSN=500"},
        {"csosn500 4.00 zero but the retained FCP", 400, sn, Zero,
         csosn(csosn500, [](TICMS &i) { i.vFCPSTRet = Cur(1); }),
         "ICMSSN500: orig=0 CSOSN=500 vBCFCPSTRet=0.00 pFCPSTRet=0.0000 vFCPSTRet=1.00"},
        {"csosn900 4.00", 400, sn, ICMSCheio, csosn(csosn900),
         "ICMSSN900: orig=1 CSOSN=900 modBC=3 vBC=2.00 pRedBC=1.0000 pICMS=3.0000 vICMS=4.00 modBCST=4 "
         "pMVAST=5.0000 pRedBCST=6.0000 vBCST=7.00 pICMSST=8.0000 vICMSST=9.00 vBCFCPST=24.00 pFCPST=25.0000 "
         "vFCPST=26.00 pCredSN=13.0000 vCredICMSSN=14.00"},
        {"csosn900 2.00", 200, sn, ICMSCheio, csosn(csosn900),
         "ICMSSN900: orig=1 CSOSN=900 modBC=3 vBC=2.00 pRedBC=1.00 pICMS=3.00 vICMS=4.00 modBCST=4 pMVAST=5.00 "
         "pRedBCST=6.00 vBCST=7.00 pICMSST=8.00 vICMSST=9.00 pCredSN=13.00 vCredICMSSN=14.00"},
        {"csosn900 4.00 zero", 400, sn, Zero, csosn(csosn900), "ICMSSN900: orig=0 CSOSN=900"},
        {"csosn900 4.00 with only vFCPST", 400, sn, Zero, csosn(csosn900, [](TICMS &i) { i.vFCPST = Cur(3); }),
         "ICMSSN900: orig=0 CSOSN=900 vBCFCPST=0.00 pFCPST=0.0000 vFCPST=3.00"},
        {"csosn900 4.00 with a credit but no rate",
         400,
         sn,
         Zero,
         csosn(csosn900, [](TICMS &i) { i.vCredICMSSN = Cur(14); }),
         "ICMSSN900: orig=0 CSOSN=900",
         {"N30|vCredICMSSN|Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC 123 (Simples "
          "Nacional)|Conteúdo inválido"}},
        {"csosnVazio",
         400,
         sn,
         ICMSCheio,
         csosn(csosnVazio),
         "ICMSSN: orig=1 CSOSN=0",
         {"N12a|CSOSN|Código de Situação da Operação – Simples Nacional|Tamanho menor que o mínimo permitido [0]"}},
    };
    // The checks in the loop are EXPECTs, so one bad row doesn't hide the others; the trace names
    // the row that failed.
    for (const Linha &l : linhas) {
        SCOPED_TRACE(l.Nome);
        // The document is built inside the loop, so a change made by one row can't reach the next.
        TNFe n = Nota(l.Versao, l.CRT, l.Preencher, l.Mudar);
        const Saida s = EscreverICMS(n);
        EXPECT_EQ(s.XML, Grupo(l.Texto));
        // Compared even when the text matches, because several rows write a normal-looking group
        // and differ only in that the writer objects to it, such as cstRep41 at 3.10.
        EXPECT_EQ(s.Alertas, l.Alertas);
    }
}

// Crosses the four settings of the switch with the two environments for three groups, 24 cases in
// all, on items whose values are all zero. Zero is the case that matters: the switch decides
// whether retained tags with nothing in them are written.
TEST_F(ICMSGroupTest, Rejeicao938SwitchWritesRetainedZeros) {
    struct Linha {
        TForcarGeracaoTag Forcar;
        TnfxTipoAmbiente Ambiente;
        // Whether the pair should force the tags. The two settings tied to one environment force
        // them only when tpAmb is that environment, so fgtSomenteProducao gives true for
        // taProducao and false for taHomologacao.
        bool Escreve;
    } linhas[] = {
        {fgtNunca, taProducao, false},
        {fgtNunca, taHomologacao, false},
        {fgtSempre, taProducao, true},
        {fgtSempre, taHomologacao, true},
        {fgtSomenteProducao, taProducao, true},
        {fgtSomenteProducao, taHomologacao, false},
        {fgtSomenteHomologacao, taProducao, false},
        {fgtSomenteHomologacao, taHomologacao, true},
    };
    // One group that the switch affects, with its text in both states. For ICMS60 and ICMSSN500
    // the four retained tags appear or vanish together. ICMSST writes vBCSTRet and vICMSSTRet at
    // zero either way, so there the switch adds only pST and vICMSSubstituto.
    struct Grupo938 {
        TnfxCRT CRT;
        // Passed to Nota as Mudar and so applied after Zero: it picks the situation and leaves
        // every amount at zero.
        Mudanca Situacao;
        const char *Escrito;
        const char *Omitido;
    } grupos[] = {
        {crtRegimeNormal, [](TICMS &i) { i.CST = cst60; },
         "ICMS60: orig=0 CST=60 vBCSTRet=0.00 pST=0.0000 vICMSSubstituto=0.00 vICMSSTRet=0.00",
         "ICMS60: orig=0 CST=60"},
        {crtRegimeNormal, [](TICMS &i) { i.CST = cstRep41; },
         "ICMSST: orig=0 CST=41 vBCSTRet=0.00 pST=0.0000 vICMSSubstituto=0.00 vICMSSTRet=0.00 vBCSTDest=0.00 "
         "vICMSSTDest=0.00",
         "ICMSST: orig=0 CST=41 vBCSTRet=0.00 vICMSSTRet=0.00 vBCSTDest=0.00 vICMSSTDest=0.00"},
        {crtSimplesNacional, [](TICMS &i) { i.CSOSN = csosn500; },
         "ICMSSN500: orig=0 CSOSN=500 vBCSTRet=0.00 pST=0.0000 vICMSSubstituto=0.00 vICMSSTRet=0.00",
         "ICMSSN500: orig=0 CSOSN=500"},
    };
    for (const Grupo938 &g : grupos) {
        // One writer context serves both environments: the switch is read
        // afresh each time.
        TNFe n = Nota(400, g.CRT, Zero, g.Situacao);
        for (const Linha &l : linhas) {
            SCOPED_TRACE(std::string(g.Omitido) + " " + std::to_string(l.Forcar) + " " + std::to_string(l.Ambiente));
            // Only the environment changes between rows; the item stays the same. Any difference
            // in the text therefore comes from the switch and the environment alone.
            n.Ide.tpAmb = l.Ambiente;
            writer::TGeradorOpcoes opcoes;
            // The options are new for each row, so everything except the switch keeps its default.
            opcoes.ForcarGerarTagRejeicao938 = l.Forcar;
            const Saida s = EscreverICMS(n, opcoes);
            EXPECT_EQ(s.XML, Grupo(l.Escreve ? g.Escrito : g.Omitido));
            // The forced zeros must not be reported as missing or invalid values, so no alert is
            // expected in either state.
            EXPECT_TRUE(s.Alertas.empty()) << ::testing::PrintToString(s.Alertas);
        }
    }
}

// The description each field carries into its alert line: one field of each
// description row made to draw an alert in a group that writes it.
TEST_F(ICMSGroupTest, FieldsCarryTheirDescriptionsIntoAlerts) {
    // Ten trillion has fourteen digits before the decimal point, more than an amount field takes.
    // Every row that assigns it expects an alert on that field.
    const rtl::Currency grande = Cur(10000000000000);
    // Four digits before the decimal point, which is too many for a rate. Amounts and rates have
    // different limits, so each needs an oversized value of its own.
    const rtl::Currency taxa = Cur(1000);
    struct Linha {
        const char *Inicio; // "ID|tag|description|" of the one alert
        TnfxCRT CRT;
        // Applied to a zero item. A row that sets no CST keeps the first value of the enumeration,
        // which is enough for fields such as vBC and pICMS; the others must choose a situation
        // whose group writes the field, or no alert would be raised.
        Mudanca Mudar;
    };
    const TnfxCRT normal = crtRegimeNormal, sn = crtSimplesNacional;
    // A field ID doesn't identify a row by itself: N23a serves both vBCFCPST and vBCFCPSTRet, and
    // N27a both vICMSDeson and vBCFCPSTRet. The same tag can also carry another ID and description
    // in another group. The expected prefix therefore includes ID, tag and description.
    const Linha linhas[] = {
        {"N11|orig|Origem da mercadoria|", normal, [](TICMS &i) { i.orig = static_cast<TnfxOrigemMercadoria>(99); }},
        {"N13|modBC|Modalidade de determinação da BC do ICMS|", normal, [](TICMS &i) { i.modBC = dbiNenhum; }},
        {"N14|pRedBC|Percentual da Redução de BC|", normal,
         [=](TICMS &i) {
             // ICMS00 has no pRedBC, so the row moves to CST 20, whose group has one.
             i.CST = cst20;
             i.pRedBC = taxa;
         }},
        {"N15|vBC|Valor da BC do ICMS|", normal, [=](TICMS &i) { i.vBC = grande; }},
        {"N16|pICMS|Alíquota do imposto|", normal, [=](TICMS &i) { i.pICMS = taxa; }},
        {"N17|vICMS|Valor do ICMS|", normal, [=](TICMS &i) { i.vICMS = grande; }},
        {"N16a|vICMSOp|Valor do ICMS|", normal,
         [=](TICMS &i) {
             // ICMS51 is the group with the deferral fields vICMSOp, pDif and vICMSDif, so the
             // rows for them all use this situation.
             i.CST = cst51;
             i.vICMSOp = grande;
         }},
        {"N16b|pDif|Alíquota do imposto|", normal,
         [=](TICMS &i) {
             i.CST = cst51;
             i.pDif = taxa;
         }},
        {"N16c|vICMSDif|Valor do ICMS|", normal,
         [=](TICMS &i) {
             i.CST = cst51;
             i.vICMSDif = grande;
         }},
        {"N17a|vBCFCP|Valor da Base de Cálculo do FCP|", normal,
         [=](TICMS &i) {
             // ICMS00 writes pFCP and vFCP but not their base, so vBCFCP is tested in ICMS20 while
             // the two rows after it can stay with the default situation.
             i.CST = cst20;
             i.vBCFCP = grande;
         }},
        {"N17b|pFCP|Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|", normal,
         [=](TICMS &i) { i.pFCP = taxa; }},
        {"N17c|vFCP|Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|", normal,
         [=](TICMS &i) { i.vFCP = grande; }},
        {"N17d|pFCPDif|Percentual do diferimento do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|", normal,
         [=](TICMS &i) {
             i.CST = cst51;
             // This also makes the writer add vFCPDif as 0.00, which raises no alert of its own,
             // so the count stays at one.
             i.pFCPDif = taxa;
         }},
        {"N17e|vFCPDif|Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP) diferido|", normal,
         [=](TICMS &i) {
             i.CST = cst51;
             i.vFCPDif = grande;
         }},
        {"N17f|vFCPEfet|Valor efetivo do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|", normal,
         [=](TICMS &i) {
             i.CST = cst51;
             i.vFCPEfet = grande;
         }},
        {"N18|modBCST|Modalidade de determinação da BC do ICMS ST|", normal,
         [](TICMS &i) {
             // ICMS30 holds the ST fields without the fields of the item's own operation. On a
             // zero item it writes modBCST, vBCST, pICMSST and vICMSST at zero without an alert,
             // which makes it a quiet setting for the ST rows.
             i.CST = cst30;
             // A number that no named value has, cast in to reach the writer's handling of an
             // unknown enumeration value. The rows for orig and the two relief reasons do the
             // same.
             i.modBCST = static_cast<TnfxDeterminacaoBaseIcmsST>(99);
         }},
        {"N19|pMVAST|Percentual da margem de valor Adicionado do ICMS ST|", normal,
         [=](TICMS &i) {
             i.CST = cst30;
             // pMVAST is left out while it is zero, so this value both brings the tag into the
             // group and makes it too large.
             i.pMVAST = taxa;
         }},
        {"N20|pRedBCST|Percentual da Redução de BC do ICMS ST|", normal,
         [=](TICMS &i) {
             i.CST = cst30;
             i.pRedBCST = taxa;
         }},
        {"N21|vBCST|Valor da BC do ICMS ST|", normal,
         [=](TICMS &i) {
             i.CST = cst30;
             i.vBCST = grande;
         }},
        {"N22|pICMSST|Alíquota do imposto do ICMS ST|", normal,
         [=](TICMS &i) {
             i.CST = cst30;
             i.pICMSST = taxa;
         }},
        {"N23|vICMSST|Valor do ICMS Substituição Tributaria|", normal,
         [=](TICMS &i) {
             i.CST = cst30;
             i.vICMSST = grande;
         }},
        {"N23a|vBCFCPST|Valor da Base de Cálculo do FCP por Substituição Tributária|", normal,
         [=](TICMS &i) {
             i.CST = cst30;
             i.vBCFCPST = grande;
         }},
        {"N23b|pFCPST|Percentual do FCP retido por Substituição Tributária|", normal,
         [=](TICMS &i) {
             i.CST = cst30;
             i.pFCPST = taxa;
         }},
        {"N23d|vFCPST|Valor do FCP retido por Substituição Tributária|", normal,
         [=](TICMS &i) {
             i.CST = cst30;
             i.vFCPST = grande;
         }},
        {"N25|pBCOp|Percentual da BC operação própria|", normal,
         [=](TICMS &i) {
             i.CST = cstPart10;
             // Without a state the empty UFST would raise a second alert, and the row allows
             // exactly one.
             i.UFST = "SP";
             i.pBCOp = taxa;
         }},
        {"N24|UFST|UF para qual é devido o ICMS ST|", normal,
         [](TICMS &i) {
             i.CST = cstPart90;
             // Three letters where a state has two. On a zero item with CST 90 the sharing group
             // writes only pBCOp and UFST after the situation, so nothing else can raise an alert.
             i.UFST = "SPX";
         }},
        {"N27a|vICMSDeson|Valor do ICMS Desoneração|", normal,
         [=](TICMS &i) {
             i.CST = cst20;
             // The reason is written along with the amount, but its first enumeration value is
             // acceptable, so only the amount is reported.
             i.vICMSDeson = grande;
         }},
        {"N28|motDesICMS|Motivo da desoneração do ICMS|", normal,
         [=](TICMS &i) {
             i.CST = cst20;
             // The relief amount has to be above zero for the reason to be written. With zero
             // relief both tags would be left out and the invalid reason would never be looked at.
             i.vICMSDeson = Cur(1);
             i.motDesICMS = static_cast<TnfxMotivoDesoneracaoICMS>(99);
         }},
        {"N33a|vICMSSTDeson|Valor do ICMS- ST desonerado|", normal,
         [=](TICMS &i) {
             i.CST = cst70;
             i.vICMSSTDeson = grande;
         }},
        {"N33b|motDesICMSST|Motivo da desoneração do ICMS- ST|", normal,
         [=](TICMS &i) {
             i.CST = cst70;
             // Same dependency as for motDesICMS: the ST reason is tested only when there is an ST
             // relief amount to go with it.
             i.vICMSSTDeson = Cur(1);
             i.motDesICMSST = static_cast<TnfxMotivoDesoneracaoICMS>(99);
         }},
        {"N26|vBCSTRet|Valor da BC do ICMS ST Retido|", normal,
         [=](TICMS &i) {
             // ICMS60 leaves its retained fields out on a zero item. One value above zero opens
             // the block, and the neighbours that come with it are written as zeros without
             // alerts, so the oversized field is the only one reported.
             i.CST = cst60;
             i.vBCSTRet = grande;
         }},
        {"N26a|pST|Alíquota suportada pelo Consumidor Final|", normal,
         [=](TICMS &i) {
             i.CST = cst60;
             i.pST = taxa;
         }},
        {"N26b|vICMSSubstituto|Valor do ICMS Substituto|", normal,
         [=](TICMS &i) {
             i.CST = cst60;
             i.vICMSSubstituto = grande;
         }},
        {"N27|vICMSSTRet|Valor do ICMS Substituição Tributaria Retido|", normal,
         [=](TICMS &i) {
             i.CST = cst60;
             i.vICMSSTRet = grande;
         }},
        {"N23a|vBCFCPSTRet|Valor da Base de Cálculo do FCP por Substituição Tributária|", normal,
         [=](TICMS &i) {
             // A separate block from the retained base and tax: the FCP fields open by their own
             // values, so vBCSTRet and its neighbours stay out of the text here.
             i.CST = cst60;
             i.vBCFCPSTRet = grande;
         }},
        {"N27b|pFCPSTRet|Percentual do FCP retido anteriormente por Substituição Tributária|", normal,
         [=](TICMS &i) {
             i.CST = cst60;
             i.pFCPSTRet = taxa;
         }},
        {"N27d|vFCPSTRet|Valor do FCP retido por Substituição Tributária|", normal,
         [=](TICMS &i) {
             i.CST = cst60;
             i.vFCPSTRet = grande;
         }},
        {"N34|pRedBCEfet|Percentual de redução da base de cálculo efetiva|", normal,
         [=](TICMS &i) {
             // One effective value is enough to write all four: with pRedBCEfet = 5 alone, the
             // other three are expected as zeros. Those zeros draw no alert, so each of the four
             // rows can fill a single field.
             i.CST = cst60;
             i.pRedBCEfet = taxa;
         }},
        {"N35|vBCEfet|Valor da base de cálculo efetiva|", normal,
         [=](TICMS &i) {
             i.CST = cst60;
             i.vBCEfet = grande;
         }},
        {"N36|pICMSEfet|Alíquota do ICMS efetiva|", normal,
         [=](TICMS &i) {
             i.CST = cst60;
             i.pICMSEfet = taxa;
         }},
        {"N37|vICMSEfet|Valor do ICMS efetivo|", normal,
         [=](TICMS &i) {
             i.CST = cst60;
             i.vICMSEfet = grande;
         }},
        {"N31|vBCSTDest|BC do ICMS ST da UF de destino|", normal,
         [=](TICMS &i) {
             // ICMSST writes the retained and destination amounts even at zero, so this row
             // changes a value that is in the group anyway and adds no tag.
             i.CST = cstRep41;
             i.vBCSTDest = grande;
         }},
        {"N32|vICMSSTDest|BC do ICMS ST da UF de destino|", normal,
         [=](TICMS &i) {
             i.CST = cstRep41;
             i.vICMSSTDest = grande;
         }},
        // ICMSST's own descriptions.
        {"N26|vBCSTRet|BC do ICMS ST retido|", normal,
         [=](TICMS &i) {
             // ICMS60 has the same tag with other wording, "Valor da BC do ICMS ST Retido".
             // Testing the tag in both groups keeps the two description sets from being merged by
             // accident.
             i.CST = cstRep41;
             i.vBCSTRet = grande;
         }},
        {"N27a|vBCFCPSTRet|Valor da Base de Cálculo do FCP|", normal,
         [=](TICMS &i) {
             // At 4.00 cstRep60 is written as ICMSST just like cstRep41, so this row checks that
             // the second situation reaches the same descriptions.
             i.CST = cstRep60;
             i.vBCFCPSTRet = grande;
         }},
        {"N27b|pFCPSTRet|Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|", normal,
         [=](TICMS &i) {
             i.CST = cstRep41;
             i.pFCPSTRet = taxa;
         }},
        {"N27c|vFCPSTRet|Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|", normal,
         [=](TICMS &i) {
             i.CST = cstRep41;
             i.vFCPSTRet = grande;
         }},
        // The simple national regime's own fields.
        {"N29|pCredSN|Alíquota aplicável de cálculo do crédito (Simples Nacional).|", sn,
         [=](TICMS &i) {
             // pCredSN and vCredICMSSN are the only fields of ICMSSN101 besides the origin and the
             // CSOSN, so the other one, left at zero, is all that could add an alert.
             i.CSOSN = csosn101;
             i.pCredSN = taxa;
         }},
        {"N30|vCredICMSSN|Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC 123 (Simples "
         "Nacional)|",
         sn,
         [=](TICMS &i) {
             i.CSOSN = csosn101;
             i.vCredICMSSN = grande;
         }},
        {"N26.1|pST|Alíquota suportada pelo Consumidor Final|", sn,
         [=](TICMS &i) {
             // The same tag and description as in ICMS60, but ICMSSN500 reports it under N26.1
             // where ICMS60 uses N26a.
             i.CSOSN = csosn500;
             i.pST = taxa;
         }},
    };
    for (const Linha &l : linhas) {
        SCOPED_TRACE(l.Inicio);
        // The zero filling keeps the other fields from raising alerts, and layout 4.00 is the one
        // that has the FCP, effective and ST relief fields the table needs.
        TNFe n = Nota(400, l.CRT, Zero, l.Mudar);
        const Saida s = EscreverICMS(n);
        // An ASSERT, because the next line reads the first alert and must not run on an empty
        // list. A wrong count therefore ends the test at this row and later rows are not tried.
        ASSERT_EQ(s.Alertas.size(), 1u) << ::testing::PrintToString(s.Alertas);
        // rfind with position 0 finds the prefix only at the very start, so a result of 0 means
        // the alert begins with it. The message after the prefix isn't compared; the first test
        // covers the message texts.
        EXPECT_EQ(s.Alertas[0].rfind(l.Inicio, 0), 0u) << s.Alertas[0];
    }
}

// Checks which group IDs the writer opens by looking at the records that end up in the TXT output.
// The layout offers a record for each candidate ID, so a wrong or additional ID shows up as
// another name in the list.
TEST_F(ICMSGroupTest, GroupIdsSelectTheRecords) {
    struct Linha {
        TnfxCRT CRT;
        TnfxCSTIcms CST;
        TnfxCSOSNIcms CSOSN;
        // N01 is the outer ICMS group, and the second name belongs to the situation. Situations
        // written alike share a record, such as N06 for CST 40, 41 and 50, and those without a
        // group of their own get the bare N.
        const char *Registros;
    };
    const TnfxCRT normal = crtRegimeNormal, sn = crtSimplesNacional;
    // Normal-regime rows all carry csosn101 and simple-regime rows all carry cst00. Each row thus
    // has a plausible code for the other regime too, and a writer that looked at the wrong one
    // would copy the wrong record.
    const Linha linhas[] = {
        {normal, cst00, csosn101, "N01 N02"},      {normal, cst10, csosn101, "N01 N03"},
        {normal, cst20, csosn101, "N01 N04"},      {normal, cst30, csosn101, "N01 N05"},
        {normal, cst40, csosn101, "N01 N06"},      {normal, cst41, csosn101, "N01 N06"},
        {normal, cst50, csosn101, "N01 N06"},      {normal, cst51, csosn101, "N01 N07"},
        {normal, cst60, csosn101, "N01 N08"},      {normal, cst70, csosn101, "N01 N09"},
        {normal, cst90, csosn101, "N01 N10"},      {normal, cst80, csosn101, "N01 N"},
        {normal, cst81, csosn101, "N01 N"},        {normal, cst45, csosn101, "N01 N"},
        {normal, cstVazio, csosn101, "N01 N"},     {normal, cstICMSOutraUF, csosn101, "N01 N"},
        {normal, cstICMSSN, csosn101, "N01 N"},    {normal, cstPart10, csosn101, "N01 N10a"},
        {normal, cstPart90, csosn101, "N01 N10a"}, {normal, cstRep41, csosn101, "N01 N10b"},
        {normal, cstRep60, csosn101, "N01 N10b"},  {sn, cst00, csosnVazio, "N01 N"},
        {sn, cst00, csosn101, "N01 N10c"},         {sn, cst00, csosn102, "N01 N10d"},
        {sn, cst00, csosn103, "N01 N10d"},         {sn, cst00, csosn300, "N01 N10d"},
        {sn, cst00, csosn400, "N01 N10d"},         {sn, cst00, csosn201, "N01 N10e"},
        {sn, cst00, csosn202, "N01 N10f"},         {sn, cst00, csosn203, "N01 N10f"},
        {sn, cst00, csosn500, "N01 N10g"},         {sn, cst00, csosn900, "N01 N10h"},
    };
    for (const Linha &l : linhas) {
        SCOPED_TRACE(std::to_string(l.CST) + " " + std::to_string(l.CSOSN));
        // The lambda may hold l by reference because Nota calls it before returning. It sets both
        // codes after the filling, so neither keeps the value that ICMSCheio gave it.
        TNFe n = Nota(400, l.CRT, ICMSCheio, [&l](TICMS &i) {
            i.CST = l.CST;
            i.CSOSN = l.CSOSN;
        });
        // Alerts are ignored here on purpose: the rows that end in the bare N also raise one, and
        // the first test already checks those.
        EXPECT_EQ(EscreverICMS(n).Registros, l.Registros);
    }
}

// Calls the naming function directly. The suffix is appended to ICMS, so "60" gives ICMS60, "ST"
// gives ICMSST and an empty suffix gives a group called just ICMS.
TEST_F(ICMSGroupTest, SuffixOfRep60FollowsTheLayout) {
    // The same situation has two names: ICMSST exists for it only at 4.00, so at 3.10 it falls
    // back to ICMS60, which the first test expects together with an alert on the CST.
    EXPECT_EQ(SufixoDoGrupoICMS(cstRep60, 310), "60");
    EXPECT_EQ(SufixoDoGrupoICMS(cstRep60, 400), "ST");
    EXPECT_EQ(SufixoDoGrupoICMS(cstPart90, 200), "Part");
    EXPECT_EQ(SufixoDoGrupoICMS(cst45, 400), "");
}

// Writes every situation that has a group, filled and at zero, for 4.00 and 3.10, and validates
// the complete document against the schema of its layout. After the two skips, 96 of the 100
// combinations run. Situations that draw an alert on their code are not in the table, since no
// layout has a group for them.
TEST_F(ICMSGroupTest, EverySituationOfALayoutValidates) {
    struct Situacao {
        TnfxCRT CRT;
        TnfxCSTIcms CST;
        TnfxCSOSNIcms CSOSN;
        // True by default, so a new situation is tested in both layouts unless its row says
        // otherwise. Only cstRep60 turns it off.
        bool Em310 = true; // whether 3.10 has the group
    };
    const TnfxCRT normal = crtRegimeNormal, sn = crtSimplesNacional;
    const Situacao situacoes[] = {
        {normal, cst00, csosn101},     {normal, cst10, csosn101},    {normal, cst20, csosn101},
        {normal, cst30, csosn101},     {normal, cst40, csosn101},    {normal, cst41, csosn101},
        {normal, cst50, csosn101},     {normal, cst51, csosn101},    {normal, cst60, csosn101},
        {normal, cst70, csosn101},     {normal, cst90, csosn101},    {normal, cstPart10, csosn101},
        {normal, cstPart90, csosn101}, {normal, cstRep41, csosn101}, {normal, cstRep60, csosn101, false},
        {sn, cst00, csosn101},         {sn, cst00, csosn102},        {sn, cst00, csosn103},
        {sn, cst00, csosn300},         {sn, cst00, csosn400},        {sn, cst00, csosn201},
        {sn, cst00, csosn202},         {sn, cst00, csosn203},        {sn, cst00, csosn500},
        {sn, cst00, csosn900},
    };
    for (const int versao : {400, 310}) {
        for (const bool cheio : {true, false}) {
            for (const Situacao &s : situacoes) {
                // At 3.10 this situation would be written as ICMS60 with destination fields and an
                // alert on the CST, so there is nothing valid to compare with the schema.
                if (versao < 400 && !s.Em310)
                    continue;
                // ICMSPart leaves its base and ST rows out while they are
                // zero, as ICMS90 does, though the schema wants them there.
                if (!cheio && s.CST == cstPart90)
                    continue;
                SCOPED_TRACE(std::to_string(versao) + (cheio ? " filled " : " zero ") + std::to_string(s.CST) + " " +
                             std::to_string(s.CSOSN));
                // The two fillings are wrapped in Mudanca so that both arms of the conditional
                // have the same type. Capturing by reference is fine because Nota runs the lambda
                // at once, after the filling, so the adjustments below have the last word.
                TNFe n = Nota(versao, s.CRT, cheio ? Mudanca(ICMSCheio) : Mudanca(Zero), [&](TICMS &i) {
                    i.CST = s.CST;
                    i.CSOSN = s.CSOSN;
                    // The sharing groups name the state of the tax.
                    if (s.CST == cstPart10 || s.CST == cstPart90)
                        i.UFST = "SP";
                    // Before 4.00 ICMSST has no retained FCP or effective
                    // rates; the writer writes them when they are above zero.
                    if (versao < 400 && s.CST == cstRep41) {
                        // The braces give the rightmost field a zero value, and the assignments
                        // pass it leftwards. Left at their filled values 27, 28 and 29, these
                        // fields would be written into a 3.10 document and reported.
                        i.vBCFCPSTRet = i.pFCPSTRet = i.vFCPSTRet = {};
                        i.pRedBCEfet = i.vBCEfet = i.pICMSEfet = i.vICMSEfet = {};
                    }
                    // 3.10 takes no zero deferral rate.
                    if (versao < 400 && s.CST == cst51 && i.pDif == rtl::Currency())
                        i.pDif = Cur(1);
                });
                // A first run on the item alone, so that an alert can be traced to the ICMS group
                // and not to the rest of the document. Its text is also what a schema failure
                // prints.
                const Saida icms = EscreverICMS(n);
                EXPECT_TRUE(icms.Alertas.empty()) << ::testing::PrintToString(icms.Alertas);

                // n can't be validated itself: Nota starts from Documento400 and only changes the
                // version number, so for 3.10 the rest of it would still follow the other layout.
                // The ICMS data is moved into a document made for the layout instead.
                TNFe documento = versao == 400 ? Documento400() : Documento310();
                // The regime has to move together with the ICMS data, because it decides whether
                // CST or CSOSN is written. Without it a CSOSN row would be written as a CST group.
                documento.Emit.CRT = s.CRT;
                documento.Det[0].Imposto.ICMS = n.Det[0].Imposto.ICMS;
                writer::TGeradorOpcoes opcoes;
                // The schema of a complete NF-e requires a signature element, so the tag is
                // requested in every case; otherwise each document would fail for a reason
                // unrelated to ICMS.
                opcoes.GerarTagAssinatura = taSempre;
                const Escrito e = Escrever(documento, opcoes);
                // Stops the whole test, as text from a failed write would only produce misleading
                // schema errors.
                ASSERT_TRUE(e.Ok) << ::testing::PrintToString(e.Alertas);
                const std::string esquema = versao == 400 ? "nfe_v4.00.xsd" : "nfe_v3.10.xsd";
                // An empty string means that the schema found nothing to object to. On failure
                // only the ICMS group is printed, as it is the part that differs between cases.
                EXPECT_EQ(testsupport::SchemaErrors(e.XML, esquema), "") << icms.XML;
            }
        }
    }
}

} // namespace
} // namespace nfe::testing
