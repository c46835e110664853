/*
 * Checks a writer that builds three results side by side: an XML text, a list of alerts and a
 * pipe-separated TXT image. Calls to wGrupo open and close groups and so set the path that later
 * alerts quote, while wCampo formats one value by its kind and checks its length. The TXT image is
 * filled during those same calls and gets its final shape from gtAjustarRegistros, which therefore
 * comes last. Single-field cases use a fresh writer through a helper; tests on nesting keep one
 * writer, since path, indentation and alerts build up from call to call.
 */
#include "nfe/document/tag_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/rtl/exceptions.h"

namespace nfe {

namespace {

// What one field write leaves behind, copied out so that it outlives the writer that made it.
struct Escrito {
    std::string xml;
    std::vector<std::string> alertas;
};

// A new writer per call keeps alerts and path of one case out of the next. The identifier, tag and
// description are fixed, which is why expected texts read <v>...</v> and X01/v(desc).
Escrito Campo(TnfxTipoCampo tipo, int min, int max, int ocorrencias, const FieldValue &valor,
              const TGeradorOpcoes &opcoes = TGeradorOpcoes()) {
    TGerador g;
    g.Opcoes = opcoes;
    g.wCampo(tipo, "X01", "v", min, max, ocorrencias, valor, "desc");
    return {g.ArquivoFormatoXML, g.ListaDeAlertas};
}

rtl::TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return rtl::ComposeDateTime(rtl::EncodeDate(y, m, d), rtl::EncodeTime(h, n, s, 0));
}

// The lower limit is also a padding width for some kinds: 7 as tcInt with min 3 becomes 007, and "
// 12 " as tcNumStr with min 4 becomes 0012. Alerts are not looked at here.
TEST(Gerador, FormatsEveryKind) {
    const rtl::TDateTime moment = At(2021, 9, 5, 7, 8, 9);
    // ocorrencias decides what an empty value does. With 1 the tag is still written, as for
    // integer 0 or decimal 0.0; with 0 it vanishes, also for blank digits, day 0 and a time of
    // midnight. A false boolean is the exception: it is written even with 0.
    struct Case {
        TnfxTipoCampo tipo;
        int min, max, ocorrencias;
        FieldValue valor;
        std::string xml;
    } cases[] = {
        {tcStr, 1, 60, 1, FieldValue("  texto  "), "<v>texto</v>"},
        {tcStrOrig, 1, 60, 1, FieldValue(" a "), "<v>a</v>"}, // the content is still cleaned
        {tcInt, 3, 3, 1, FieldValue(7), "<v>007</v>"},
        {tcInt, 1, 3, 1, FieldValue(0), "<v>0</v>"},
        {tcInt, 1, 3, 0, FieldValue(0), ""},
        {tcInt, 1, 3, 1, FieldValue("abc"), "<v>0</v>"},
        {tcDat, 10, 10, 1, FieldValue::FromDateTime(moment), "<v>2021-09-05</v>"},
        {tcDatHor, 19, 19, 1, FieldValue::FromDateTime(moment), "<v>2021-09-05T07:08:09</v>"},
        {tcDatHor, 19, 19, 0, FieldValue::FromDateTime(0.75), ""}, // day 0 is no date
        {tcHor, 8, 8, 1, FieldValue::FromDateTime(moment), "<v>07:08:09</v>"},
        {tcHor, 8, 8, 0, FieldValue::FromDateTime(rtl::EncodeDate(2021, 1, 1)), ""},
        {tcDatCFe, 8, 8, 1, FieldValue::FromDateTime(moment), "<v>20210905</v>"},
        {tcHorCFe, 6, 6, 1, FieldValue::FromDateTime(moment), "<v>070809</v>"},
        {tcDatVcto, 10, 10, 1, FieldValue::FromDateTime(moment), "<v>05/09/2021</v>"},
        {tcDatHorCFe, 0, 10, 1, FieldValue::FromDateTime(moment), "<v></v>"},
        {tcBoolStr, 1, 5, 1, FieldValue(true), "<v>true</v>"},
        {tcBoolStr, 1, 5, 0, FieldValue(false), "<v>false</v>"},
        {tcNumStr, 4, 4, 1, FieldValue(" 12 "), "<v>0012</v>"},
        {tcNumStr, 4, 4, 0, FieldValue(""), ""},
        {tcEsp, 1, 14, 1, FieldValue(" 0123 "), "<v>0123</v>"},
        {tcDe2, 1, 15, 1, FieldValue(1.5), "<v>1.50</v>"},
        {tcDe3, 1, 15, 1, FieldValue(2), "<v>2.000</v>"},
        {tcDe4, 1, 15, 1, FieldValue(rtl::Currency::FromRaw(12345)), "<v>1.2345</v>"},
        {tcDe6, 1, 15, 1, FieldValue("1,5"), "<v>1.500000</v>"},
        {tcDe8, 1, 20, 1, FieldValue(0.1), "<v>0.10000000</v>"},
        {tcDe10, 1, 20, 1, FieldValue(-3.25), "<v>-3.2500000000</v>"},
        {tcDe2, 1, 15, 0, FieldValue(0.0), ""},
        {tcDe2, 1, 15, 1, FieldValue(0.0), "<v>0.00</v>"},
        {tcDe4, 1, 15, 1, FieldValue("x"), "<v>0.00</v>"},
    };
    for (const auto &c : cases) {
        // The kind alone would not identify a failing row, since several rows share one, so the
        // expected text is printed too.
        EXPECT_EQ(Campo(c.tipo, c.min, c.max, c.ocorrencias, c.valor).xml, c.xml) << int(c.tipo) << " " << c.xml;
    }
}

// The value actually held decides the rounding, not the literal in the source. 0.125 is held
// exactly and goes up to 0.13, while 2.675 is held slightly lower and goes down. Currency counts
// ten-thousandths, so raw 1250 is an exact tie and raw 1249, or 0.1249, falls to 0.12.
TEST(Gerador, RoundsTiesAwayFromZeroFromTheExactValue) {
    struct Case {
        TnfxTipoCampo tipo;
        FieldValue valor;
        std::string texto;
    } cases[] = {
        {tcDe2, FieldValue(0.125), "0.13"}, // exactly a half in binary
        {tcDe2, FieldValue(-0.125), "-0.13"},
        {tcDe2, FieldValue(2.675), "2.67"}, // the double is just below 2.675
        {tcDe2, FieldValue(1.005), "1.00"}, // likewise below 1.005
        {tcDe2, FieldValue(0.995), "0.99"},
        {tcDe2, FieldValue(9.995), "9.99"},
        {tcDe2, FieldValue(99.999), "100.00"}, // carries into the integer part
        {tcDe2, FieldValue(-0.001), "0.00"},   // no negative zero
        {tcDe2, FieldValue(rtl::Currency::FromRaw(1250)), "0.13"},
        {tcDe2, FieldValue(rtl::Currency::FromRaw(-1250)), "-0.13"},
        {tcDe2, FieldValue(rtl::Currency::FromRaw(1249)), "0.12"},
        {tcDe3, FieldValue("2.0005"), "2.001"},
        {tcDe2, FieldValue(1e15 + 0.5), "1000000000000000.50"},
        {tcDe10, FieldValue(1e-11), "0.0000000000"},
        {tcDe10, FieldValue(5e-11), "0.0000000001"}, // 5e-11 is a shade above the half
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Campo(c.tipo, 1, 30, 1, c.valor).xml, "<v>" + c.texto + "</v>") << c.texto;
    }
    TGeradorOpcoes virgula;
    virgula.DecimalChar = ',';
    EXPECT_EQ(Campo(tcDe2, 1, 15, 1, FieldValue(1.5), virgula).xml, "<v>1,50</v>");
    // Decimals are dropped only when they are all zero: 2.0 becomes 2, but 2.5 keeps both places
    // as 2.50.
    TGeradorOpcoes suprimir;
    suprimir.SuprimirDecimais = true;
    EXPECT_EQ(Campo(tcDe2, 1, 15, 1, FieldValue(2.0), suprimir).xml, "<v>2</v>");
    EXPECT_EQ(Campo(tcDe2, 1, 15, 1, FieldValue(2.5), suprimir).xml, "<v>2.50</v>");
}

// One writer serves the first half with the group left open, so each alert there starts with <ide>
// and new alerts are appended to the earlier ones.
TEST(Gerador, LengthAndPresenceAlerts) {
    TGerador g;
    g.wGrupo("ide", "B01");
    g.wCampo(tcStr, "B02", "natOp", 1, 60, 1, FieldValue(""));
    // The same empty field, now optional, must leave no trace: the text still ends after one
    // <natOp/> and the list still holds one alert.
    g.wCampo(tcStr, "B03", "natOp", 1, 60, 0, FieldValue(""));
    EXPECT_EQ(g.ArquivoFormatoXML, "<ide><natOp/>");
    ASSERT_EQ(g.ListaDeAlertas.size(), 1u);
    EXPECT_EQ(g.ListaDeAlertas[0], "TAG:<ide> ID:B02/natOp() - Nenhum valor informado.");

    // One character over the limit of 60, the smallest length that must be alerted.
    const std::string longo(61, 'x');
    // The description is trimmed before it goes between the parentheses; without one, as in the
    // next call, they stay empty.
    g.wCampo(tcStr, "B04", "xNome", 2, 60, 1, FieldValue(longo), " Nome ");
    EXPECT_EQ(g.ListaDeAlertas.back(),
              "TAG:<ide> ID:B04/xNome(Nome) - Tamanho maior que o máximo permitido [" + longo + "].");
    g.wCampo(tcStr, "B05", "xNome", 2, 60, 1, FieldValue("x"));
    EXPECT_EQ(g.ListaDeAlertas.back(), "TAG:<ide> ID:B05/xNome() - Tamanho menor que o mínimo permitido [x].");
    // Characters count, not bytes: 60 accented letters fit.
    std::string acentos;
    // Each letter takes two bytes in UTF-8, so the text is 120 bytes long and would break the
    // limit of 60 if bytes were counted.
    for (int i = 0; i < 60; ++i)
        acentos += "\xC3\xA7";
    // The list already holds alerts from the calls above, so only its growth can show whether this
    // field was accepted.
    const size_t antes = g.ListaDeAlertas.size();
    g.wCampo(tcStr, "B06", "xNome", 2, 60, 1, FieldValue(acentos));
    EXPECT_EQ(g.ListaDeAlertas.size(), antes);
    // The decimal separator counts in the length: limits 2 and 16.
    EXPECT_TRUE(Campo(tcDe2, 1, 15, 1, FieldValue(1234567890123.5)).alertas.empty());
    // The value before is written as 1234567890123.50, 16 characters, and just fits. One more
    // integer digit makes 17 and brings the alert.
    EXPECT_EQ(Campo(tcDe2, 1, 15, 1, FieldValue(12345678901234.5)).alertas.size(), 1u);
    // Negative occurrences write and alert nothing.
    EXPECT_EQ(Campo(tcStr, 1, 2, -1, FieldValue("muito longo")).xml, "");
    // The text has 11 characters against a limit of 2, so a length check that still ran would show
    // up here.
    EXPECT_TRUE(Campo(tcStr, 1, 2, -1, FieldValue("muito longo")).alertas.empty());
    // An empty optional digits-only field writes nothing but is alerted.
    const Escrito esp = Campo(tcEsp, 1, 14, 0, FieldValue(""));
    EXPECT_EQ(esp.xml, "");
    ASSERT_EQ(esp.alertas.size(), 1u);
    // No group is open in the helper's writer, so nothing stands between TAG: and the identifier.
    EXPECT_EQ(esp.alertas[0], "TAG: ID:X01/v(desc) - Conteúdo inválido.");
    EXPECT_EQ(Campo(tcEsp, 1, 14, 1, FieldValue("12a")).alertas.size(), 1u);
    // Text that is no date raises an exception out of wCampo instead of adding an alert, unlike
    // tcInt, which turns "abc" into 0.
    EXPECT_THROW(Campo(tcDat, 10, 10, 1, FieldValue("ontem")), rtl::EConvertError);
}

TEST(Gerador, ContentAttributesAndOptions) {
    // Runs of blanks shrink to one blank, and the ampersand is escaped.
    EXPECT_EQ(Campo(tcStr, 1, 60, 1, FieldValue("A  &  B")).xml, "<v>A &amp; B</v>");
    TGerador g;
    g.wCampo(tcStr, "", "x", 1, 60, 1, FieldValue("<a>"), "", false);
    EXPECT_EQ(g.ArquivoFormatoXML, "<x><a></x>"); // already escaped content is written as it is

    // Each level indents by three blanks and each line ends in CR LF. Attribute text is trimmed
    // and joined to the tag name with a single blank, also in the short form of an empty tag.
    TGerador ind;
    ind.Opcoes.IdentarXML = true;
    ind.wGrupo("det nItem=\"1\"");
    ind.wCampo(tcStr, "", "vazio", 1, 60, 1, FieldValue(""), "", true, " nItem=\"2\" ");
    ind.wCampo(tcStr, "", "cheio", 1, 60, 1, FieldValue("x"), "", true, "a=\"1\"");
    ind.wGrupo("/det");
    EXPECT_EQ(ind.ArquivoFormatoXML,
              "<det nItem=\"1\">\r\n   <vazio nItem=\"2\"/>\r\n   <cheio a=\"1\">x</cheio>\r\n</det>\r\n");
    EXPECT_EQ(ind.Opcoes.FNivelIdentacao, 0);

    // With the short form switched off, an empty field gets an opening and a closing tag. The
    // prefix goes after the slash in closing tags, so /a becomes </ns:a>.
    TGerador longa;
    longa.Opcoes.TagVaziaNoFormatoResumido = false;
    longa.Prefixo = "ns:";
    longa.wGrupo("a");
    longa.wCampo(tcStr, "", "v", 0, 60, 1, FieldValue(""));
    longa.wGrupo("/a");
    EXPECT_EQ(longa.ArquivoFormatoXML, "<ns:a><ns:v></ns:v></ns:a>");

    // Validation alone writes no XML, not even for groups, yet the checks still run and the
    // missing value is alerted.
    TGerador validar;
    validar.Opcoes.SomenteValidar = true;
    validar.wGrupo("ide");
    validar.wCampo(tcStr, "B02", "natOp", 1, 60, 1, FieldValue(""));
    EXPECT_EQ(validar.ArquivoFormatoXML, "");
    EXPECT_EQ(validar.ListaDeAlertas.size(), 1u);

    // The CR LF pair counts as one break and gives one semicolon, not two.
    TGerador quebra;
    quebra.Opcoes.QuebraLinha = ";";
    quebra.wCampo(tcStr, "", "obs", 1, 60, 1, FieldValue("linha 1\r\nlinha 2"));
    EXPECT_EQ(quebra.ArquivoFormatoXML, "<obs>linha 1;linha 2</obs>");
    // Ready-made text is appended after the existing content without escaping its angle brackets.
    quebra.wTexto("<pronto/>");
    EXPECT_EQ(quebra.ArquivoFormatoXML, "<obs>linha 1;linha 2</obs><pronto/>");
}

TEST(Gerador, AlertPathFollowsTheGroups) {
    TGerador g;
    // The names in this list each end in a bar. The infNFe group matches although it carries an
    // attribute, and is left out of the path; det is not listed and keeps its attribute there.
    g.FIgnorarTagNivel = "infNFe|";
    g.wGrupo("NFe");
    g.wGrupo("infNFe Id=\"NFe1\"");
    g.wGrupo("det nItem=\"1\"");
    g.wGrupo("prod");
    EXPECT_EQ(g.TagNivel(), "<NFe><det nItem=\"1\"><prod>");
    g.wGrupo("/prod");
    EXPECT_EQ(g.TagNivel(), "<NFe><det nItem=\"1\">");
    g.wGrupo("imposto");
    g.wGrupo("/det"); // cuts everything from the item on
    EXPECT_EQ(g.TagNivel(), "<NFe>");
    g.wGrupo("total");
    g.wAlerta("W01", "vNF", " Valor ", "Erro");
    // A blank message adds no alert, so the count stays at one. The final full stop in the
    // expected text is added by wAlerta.
    g.wAlerta("W01", "vNF", "Valor", "  ");
    ASSERT_EQ(g.ListaDeAlertas.size(), 1u);
    EXPECT_EQ(g.ListaDeAlertas[0], "TAG:<NFe><total> ID:W01/vNF(Valor) - Erro.");

    TGerador ind;
    ind.Opcoes.IdentarXML = true;
    // Opening and closing names are listed separately. A listed tag is written without indentation
    // but still counts as a level, so ide sits two levels deep, at six blanks.
    ind.FIgnorarTagIdentacao = "infNFe|/infNFe|";
    ind.wGrupo("NFe");
    ind.wGrupo("infNFe");
    ind.wGrupo("ide");
    ind.wGrupo("/ide");
    ind.wGrupo("/infNFe");
    ind.wGrupo("/NFe");
    EXPECT_EQ(ind.ArquivoFormatoXML, "<NFe>\r\n<infNFe>\r\n      <ide>\r\n      </ide>\r\n</infNFe>\r\n</NFe>\r\n");
    EXPECT_EQ(ind.Opcoes.FNivelIdentacao, 0);
    // A self-closing group leaves the level and the path as they were.
    TGerador vazio;
    vazio.Opcoes.IdentarXML = true;
    // The XML declaration opens no level either: Transforms starts at the margin and is alone in
    // the path.
    vazio.wGrupo("?xml version=\"1.0\"?");
    vazio.wGrupo("Transforms");
    vazio.wGrupo("Transform Algorithm=\"x\"/");
    vazio.wGrupo("Transform Algorithm=\"y\"/");
    EXPECT_EQ(vazio.TagNivel(), "<Transforms>");
    vazio.wGrupo("/Transforms");
    EXPECT_EQ(vazio.ArquivoFormatoXML, "<?xml version=\"1.0\"?>\r\n<Transforms>\r\n   <Transform Algorithm=\"x\"/>\r\n "
                                       "  <Transform Algorithm=\"y\"/>\r\n</Transforms>\r\n");
    EXPECT_EQ(vazio.Opcoes.FNivelIdentacao, 0);
    EXPECT_EQ(vazio.TagNivel(), "");
}

TEST(Gerador, CnpjAndCpf) {
    // Punctuation is stripped first; then 11 digits give a CPF and the other lengths a CNPJ. zeros
    // pads a short number to 14 digits, so 6929383000163 gains a leading 0, while 123456789012
    // without it stays at 12 digits and is alerted twice. An empty required value becomes 14 zeros
    // with one alert.
    struct Case {
        std::string valor;
        bool obrigatorio, zeros;
        std::string xml;
        std::vector<std::string> tags; // of the alerts, in order
    } cases[] = {
        {"123.456.789-09", true, true, "<CPF>12345678909</CPF>", {}},
        {"06.929.383/0001-63", true, true, "<CNPJ>06929383000163</CNPJ>", {}},
        {"", true, true, "<CNPJ>00000000000000</CNPJ>", {"CNPJ"}},
        {"", false, true, "", {}},
        {"123456789012", true, false, "<CNPJ>123456789012</CNPJ>", {"CNPJ", "CNPJ-CPF"}},
        {"6929383000163", true, true, "<CNPJ>06929383000163</CNPJ>", {}},
        {"1234567890912345", true, true, "<CNPJ>1234567890912345</CNPJ>", {"CNPJ", "CNPJ", "CNPJ-CPF"}},
    };
    for (const auto &c : cases) {
        TGerador g;
        g.wCampoCNPJCPF("C02", "C02a", c.valor, c.obrigatorio, c.zeros);
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << c.valor;
        std::vector<std::string> tags;
        // Takes the tag name between the first slash and the first parenthesis: ID:C02/CNPJ(...)
        // gives CNPJ. This works because no group is open, so no path with a slash of its own
        // comes before it.
        for (const auto &a : g.ListaDeAlertas)
            tags.push_back(a.substr(a.find('/') + 1, a.find('(') - a.find('/') - 1));
        EXPECT_EQ(tags, c.tags) << c.valor;
    }

    TGerador g;
    g.wCampoCNPJ("E02", "06.929.383/0001-63", 1058);
    g.wCampoCPF("E03", "12345678909", 1058);
    // The last argument turns padding off, so 123 keeps its three digits.
    g.wCampoCNPJ("E02", "123", 1058, false);
    EXPECT_EQ(g.ArquivoFormatoXML, "<CNPJ>06929383000163</CNPJ><CPF>12345678909</CPF><CNPJ>123</CNPJ>");
    EXPECT_EQ(g.ListaDeAlertas.size(), 2u); // the length and the check digits of "123"
    // With 1600 in place of 1058 the numbers are not written: both tags come out empty and no
    // alert is raised.
    TGerador exterior;
    exterior.wCampoCNPJ("E02", "06929383000163", 1600);
    exterior.wCampoCPF("E03", "12345678909", 1600);
    EXPECT_EQ(exterior.ArquivoFormatoXML, "<CNPJ/><CPF/>");
    EXPECT_TRUE(exterior.ListaDeAlertas.empty());
}

// Closes each field name in the layouts below, marking the place where a value goes.
const std::string Marca = "\xC2\xA8";

// Items 1 and 2 share a record; item 1 has no vDesc. Each record must get
// only its own item's values.
TEST(Gerador, TxtImageFillsOnlyTheLatestGroup) {
    TGerador g;
    // The identifier in angle brackets selects the record when a group is opened with it. I02 and
    // X01 are never opened as groups, so their records stay out of the result, although the field
    // cProd carries the identifier I02 too.
    g.LayoutArquivoTXT = {
        "<A01>A|VERSAO" + Marca + "|ID" + Marca + "|",
        "<H01>H|NITEM" + Marca + "|",
        "<I01>I|CPROD" + Marca + "|VDESC" + Marca + "|",
        "<I02>I02A|NVE" + Marca + "|",
        "<X01>X|MODFRETE" + Marca + "|",
    };
    g.wGrupo("infNFe versao=\"4.00\" Id=\"NFe1\"", "A01");
    for (int item = 1; item <= 2; ++item) {
        g.wGrupo("det nItem=\"" + std::to_string(item) + "\"", "H01");
        g.wGrupo("prod", "I01");
        g.wCampo(tcStr, "I02", "cProd", 1, 60, 1, FieldValue("P" + std::to_string(item)));
        // Skipping vDesc for item 1 leaves an unfilled place in its record. The 3.00 of item 2
        // must not land there: the expected records are I|P1|| and I|P2|3.00|.
        if (item == 2)
            g.wCampo(tcDe2, "I17", "vDesc", 1, 15, 0, FieldValue(3.0));
        g.wGrupo("/prod");
        g.wGrupo("/det");
    }
    // Places still unfilled are emptied here, keeping their bars so that the columns stay aligned.
    g.gtAjustarRegistros("NFe1");
    EXPECT_EQ(g.ArquivoFormatoTXT, "A|4.00||\r\nH|1|\r\nI|P1||\r\nH|2|\r\nI|P2|3.00|\r\n");
}

TEST(Gerador, TxtAdjustment) {
    TGerador g;
    // The layout order differs on purpose from the order of the calls below: records come out in
    // the order in which they were opened. B01 has no place to fill and is kept as it stands.
    g.LayoutArquivoTXT = {"<Z01>Z|INFCPL" + Marca + "|^ID^|", "<C02A>C02A|CPF" + Marca + "|", "<B01>NOTA FISCAL|1|"};
    g.gtNivel("b01");
    EXPECT_EQ(g.IDNivel, "B01");
    g.gtNivel("C02A");
    // The field name is matched whatever its case, as the level name is by gtNivel. The record's
    // own name changes from C02A to C02a in the adjusted text.
    g.gtCampo("cpf", "123");
    g.gtNivel("Z01"); // never filled: dropped
    g.gtAjustarRegistros("NFe9");
    EXPECT_EQ(g.ArquivoFormatoTXT, "NOTA FISCAL|1|\r\nC02a|123|\r\n");

    // The same record, now filled through a group and a field, survives, and ^ID^ is replaced by
    // the argument of gtAjustarRegistros.
    TGerador h;
    h.LayoutArquivoTXT = {"<Z01>Z|INFCPL" + Marca + "|^ID^|"};
    h.wGrupo("infAdic", "Z01");
    h.wCampo(tcStr, "Z03", "infCpl", 1, 60, 1, FieldValue("obs"));
    h.gtAjustarRegistros("NFe9");
    EXPECT_EQ(h.ArquivoFormatoTXT, "Z|obs|NFe9|\r\n");
}

TEST(Gerador, SavesEitherText) {
    const std::string path = testing::TempDir() + "gerador_salvar.txt";
    TGerador g;
    // Both texts are set directly, since saving needs no groups or fields to have been written.
    g.ArquivoFormatoXML = "<a/>";
    g.ArquivoFormatoTXT = "A|";
    // Binary mode keeps CR LF as it is on disk; text mode on Windows would hide the CR.
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(g.SalvarArquivo(path));
    EXPECT_EQ(read(), "<a/>\r\n");
    // The second save replaces the file rather than appending. Both saves end the text with a line
    // break, and without a format argument the XML is chosen.
    EXPECT_TRUE(g.SalvarArquivo(path, fgTXT));
    EXPECT_EQ(read(), "A|\r\n");
    std::remove(path.c_str());
    // A missing directory is not created; the failure comes out as an exception, not as a false
    // result.
    EXPECT_THROW(g.SalvarArquivo(testing::TempDir() + "no/such/dir/x.xml"), rtl::EFCreateError);
}

} // namespace

} // namespace nfe
