/*
 * Checks the XML text of four payment validator requests, the reading of their answers, and the
 * round trip of both through the integrator's folders. The expected commands are put together by
 * plain string helpers, Comando around the parameters built with P, and compared whole, so tag
 * spelling, order and number format all count. The answer tests feed text to SetXML and look at
 * the fields it fills. The last tests use Validador, which joins a TDfxIntegrador to the fake
 * integrator: a request goes out as a file, the fake's Responder supplies the reply, and the
 * parsed answer comes back to the caller.
 */
#include "nfe/services/integrator/payment_validator.h"

#include <gtest/gtest.h>

#include "fake_integrator.h"
#include "nfe/services/integrator/integrator_component.h"
#include "nfe/services/integrator/integrator_exceptions.h"

namespace nfe {
namespace {

// Stands for a key that differs from ChaveAcessoValidadorFixa. The difference matters because the
// key decides how the sale total is written: with this one 10.5 becomes "10.50", with the fixed
// one "10,5".
const std::string OutraChave = "11111111-2222-3333-4444-555555555555";

// Puts valor in as it stands, without escaping. A test whose value holds markup characters must
// therefore pass the escaped form, as the ImpressaoFiscal case does.
std::string P(const std::string &nome, const std::string &valor) {
    return "<Parametro><Nome>" + nome + "</Nome><Valor>" + valor + "</Valor></Parametro>";
}

// The command frame of the validator around its parameters.
std::string Comando(int id, const std::string &metodo, const std::string &chave, const std::string &parametros) {
    // The key goes alone into the Construtor block, while the request's own parameters go into the
    // second Parametros block of the method. No whitespace is put between tags because the tests
    // compare the whole string.
    return "<Integrador><Identificador><Valor>" + std::to_string(id) +
           "</Valor></Identificador><Componente Nome=\"VFP-e\"><Metodo Nome=\"" + metodo +
           "\"><Construtor><Parametros>" + P("chaveAcessoValidador", chave) + "</Parametros></Construtor><Parametros>" +
           parametros + "</Parametros></Metodo></Componente></Integrador>";
}

// Gives the payment that ParametrosPagamento describes as text, so a value changed here must be
// changed there as well. HabilitarControleAntiFraude and EmitirCupomNFCE are left at their
// defaults, which the expected text shows as "false".
TEnviarPagamento Pagamento(const std::string &chave, double total) {
    TEnviarPagamento p;
    p.Identificador = 12;
    p.ChaveAcessoValidador = chave;
    p.ChaveRequisicao = "26359854-5698-1365-9856-965478231456";
    p.Estabelecimento = "10";
    p.SerialPOS = "ABC-123";
    p.CNPJ = "10615281000140";
    p.IcmsBase = 3.5;
    p.ValorTotalVenda = total;
    p.HabilitarMultiplosPagamentos = true;
    p.CodigoMoeda = "BRL";
    p.OrigemPagamento = "Mesa 1";
    return p;
}

// The calls stand in the order the command must have. The total comes in as text, since its format
// depends on the key, whereas IcmsBase is "3.50" for either key. An empty serial is expected as a
// self-closed Valor, which P would not produce: it would give a start and an end tag.
std::string ParametrosPagamento(const std::string &serial, const std::string &total) {
    return P("ChaveRequisicao", "26359854-5698-1365-9856-965478231456") + P("Estabelecimento", "10") +
           (serial.empty() ? "<Parametro><Nome>SerialPos</Nome><Valor/></Parametro>" : P("SerialPos", serial)) +
           P("Cnpj", "10615281000140") + P("IcmsBase", "3.50") + P("ValorTotalVenda", total) +
           P("HabilitarMultiplosPagamentos", "true") + P("HabilitarControleAntiFraude", "false") +
           P("CodigoMoeda", "BRL") + P("EmitirCupomNFCE", "false") + P("OrigemPagamento", "Mesa 1");
}

// One request after another is filled and compared with its full command. The method name inside
// the command differs from the class name in two of them: TEnviarPagamento gives "EnviarPagamento"
// and TStatusPagamento gives "EnviarStatusPagamento".
TEST(ValidadorPagamento, TheCommandOfEachRequest) {
    EXPECT_EQ(Pagamento(OutraChave, 10.5).AsXMLString(),
              Comando(12, "EnviarPagamento", OutraChave, ParametrosPagamento("ABC-123", "10.50")));

    TStatusPagamento s;
    s.Identificador = 13;
    s.ChaveAcessoValidador = OutraChave;
    s.CodigoAutorizacao = "20551";
    s.Bin = "123456";
    s.DonoCartao = "TESTE";
    s.DataExpiracao = "2030/12";
    s.InstituicaoFinanceira = "STONE";
    s.Parcelas = 3;
    s.CodigoPagamento = "12846";
    // The third decimal is there to show rounding: 1530.256 must come out as "1530.26", where
    // cutting it off would give "1530.25".
    s.ValorPagamento = 1530.256;
    s.IDFila = 1674068;
    s.Tipo = "1";
    s.UltimosQuatroDigitos = 1234;
    EXPECT_EQ(s.AsXMLString(),
              Comando(13, "EnviarStatusPagamento", OutraChave,
                      P("CodigoAutorizacao", "20551") + P("Bin", "123456") + P("DonoCartao", "TESTE") +
                          P("DataExpiracao", "2030/12") + P("InstituicaoFinanceira", "STONE") + P("Parcelas", "3") +
                          P("CodigoPagamento", "12846") + P("ValorPagamento", "1530.26") + P("idFila", "1674068") +
                          P("Tipo", "1") + P("UltimosQuatroDigitos", "1234")));

    TVerificarStatusValidador v;
    v.Identificador = 14;
    v.ChaveAcessoValidador = OutraChave;
    v.IDFila = 99;
    v.CNPJ = "10615281000140";
    // The tag is "cnpj" here, "Cnpj" in the payment and "CNPJ" in the fiscal answer. The
    // comparison is case-sensitive, so making the three spellings alike would break these
    // expectations.
    EXPECT_EQ(v.AsXMLString(),
              Comando(14, "VerificarStatusValidador", OutraChave, P("idFila", "99") + P("cnpj", "10615281000140")));

    TRespostaFiscal f;
    f.Identificador = 15;
    f.ChaveAcessoValidador = OutraChave;
    f.IDFila = 7;
    f.ChaveAcesso = "35250310615281000140650010000000011000000010";
    f.Nsu = "0001";
    f.NumerodeAprovacao = "A1";
    f.Bandeira = "VISA";
    f.Adquirente = "REDE";
    f.CNPJ = "10615281000140";
    // Holds markup characters on purpose. They must reach the command as entities, "&lt;b&gt;cupom
    // &amp; via&lt;/b&gt;", or the text would turn into elements of the command itself.
    f.ImpressaoFiscal = "<b>cupom & via</b>";
    f.NumeroDocumento = "1";
    EXPECT_EQ(f.AsXMLString(),
              Comando(15, "RespostaFiscal", OutraChave,
                      P("idFila", "7") + P("ChaveAcesso", "35250310615281000140650010000000011000000010") +
                          P("Nsu", "0001") + P("NumerodeAprovacao", "A1") + P("Bandeira", "VISA") +
                          P("Adquirente", "REDE") + P("CNPJ", "10615281000140") +
                          P("ImpressaoFiscal", "&lt;b&gt;cupom &amp; via&lt;/b&gt;") + P("NumeroDocumento", "1")));
}

// With the fixed key the total keeps the decimals it has and takes a comma: 10 gives "10" and
// 1234.567 gives "1234,567". With another key it is rounded to two decimals after a point, so
// 1234.567 gives "1234.57".
TEST(ValidadorPagamento, TheSaleTotalIsWrittenAsTextForTheFixedKey) {
    const struct {
        std::string chave;
        double total;
        const char *escrito;
    } casos[] = {
        {ChaveAcessoValidadorFixa, 10.5, "10,5"},
        {ChaveAcessoValidadorFixa, 10, "10"},
        {ChaveAcessoValidadorFixa, 1234.567, "1234,567"},
        {ChaveAcessoValidadorFixa, 0.1, "0,1"},
        {OutraChave, 10.5, "10.50"},
        {OutraChave, 1234.567, "1234.57"},
        // The comparison is exact: another case is another key.
        {"7a4b1e60-9f07-4d2e-8b5c-0e6a13f94b72", 10.5, "10.50"},
    };
    for (const auto &c : casos) {
        // Key and expected text together name the failing row, since several rows share a key or a
        // total.
        SCOPED_TRACE(c.chave + " " + c.escrito);
        EXPECT_EQ(Pagamento(c.chave, c.total).AsXMLString(),
                  Comando(12, "EnviarPagamento", c.chave, ParametrosPagamento("ABC-123", c.escrito)));
    }
}

// GerarXml tells by its result whether the writer noted an alert, not whether XML was made. With
// the serial filled it gives true; with the serial empty it gives false and leaves one alert, yet
// the command in ArquivoFormatoXML is complete.
TEST(ValidadorPagamento, AnEmptyValueIsWrittenButNotedByTheWriter) {
    TEnviarPagamento p = Pagamento(OutraChave, 10.5);
    {
        TEnviarPagamentoW w(p);
        EXPECT_TRUE(w.GerarXml());
    }
    p.SerialPOS.clear();
    // A new writer is built for the changed payment, so the single alert counted below can come
    // from nothing but the empty serial.
    TEnviarPagamentoW w(p);
    EXPECT_FALSE(w.GerarXml());
    EXPECT_EQ(w.Gerador.ListaDeAlertas.size(), 1u);
    EXPECT_EQ(w.Gerador.ArquivoFormatoXML,
              Comando(12, "EnviarPagamento", OutraChave, ParametrosPagamento("", "10.50")));
}

// Clear resets the data of one payment, meaning identifier, keys, establishment, serial, CNPJ and
// amounts, but leaves the options that may serve for the next one. The two flags Pagamento does
// not set are turned on first, because a kept false could not be told from a reset one.
TEST(ValidadorPagamento, ClearKeepsThePaymentOptions) {
    TEnviarPagamento p = Pagamento(OutraChave, 10.5);
    p.HabilitarControleAntiFraude = true;
    p.EmitirCupomNFCE = true;
    p.Clear();
    EXPECT_EQ(p.Identificador, 0);
    // Joining the five texts gives "" only if each of them is empty, so one comparison covers them
    // all.
    EXPECT_EQ(p.ChaveAcessoValidador + p.ChaveRequisicao + p.Estabelecimento + p.SerialPOS + p.CNPJ, "");
    EXPECT_EQ(p.IcmsBase, 0);
    EXPECT_EQ(p.ValorTotalVenda, 0);
    EXPECT_TRUE(p.HabilitarMultiplosPagamentos);
    EXPECT_TRUE(p.HabilitarControleAntiFraude);
    EXPECT_EQ(p.CodigoMoeda, "BRL");
    EXPECT_TRUE(p.EmitirCupomNFCE);
    EXPECT_EQ(p.OrigemPagamento, "Mesa 1");
}

TEST(ValidadorPagamento, APaymentIsReadBackFromItsFlatForm) {
    TEnviarPagamento p = Pagamento(OutraChave, 10.5);
    // Element names are matched without regard to case, and a decimal comma is understood: "1,25"
    // becomes 1.25. The payment starts out filled, so the 0 expected for "abc" shows that an
    // unreadable number replaces the earlier 10.5 instead of leaving it there.
    p.SetAsXMLString("<Pagamento><IDENTIFICADOR>77</IDENTIFICADOR><chaveacessovalidador>K</chaveacessovalidador>"
                     "<ChaveRequisicao>R</ChaveRequisicao><estabelecimento>E</estabelecimento><cnpj>1</cnpj>"
                     "<SerialPos>S</SerialPos><IcmsBase>1,25</IcmsBase><ValorTotalVenda>abc</ValorTotalVenda>"
                     "</Pagamento>");
    EXPECT_EQ(p.Identificador, 77);
    EXPECT_EQ(p.ChaveAcessoValidador, "K");
    EXPECT_EQ(p.ChaveRequisicao, "R");
    EXPECT_EQ(p.Estabelecimento, "E");
    EXPECT_EQ(p.CNPJ, "1");
    EXPECT_EQ(p.SerialPOS, "S");
    EXPECT_DOUBLE_EQ(p.IcmsBase, 1.25);
    EXPECT_EQ(p.ValorTotalVenda, 0); // not a number
    EXPECT_EQ(p.CodigoMoeda, "BRL"); // not part of the form
}

// Leaves the Integrador element open; whoever uses it appends the rest and the closing tag. Its
// 4711 is also the session number that Validador hands out, so the same text can serve as the
// reply to a command sent in a test.
const std::string Cabecalho = "<Integrador><Identificador><Valor>4711</Valor></Identificador>"
                              "<IntegradorResposta><Codigo>AP</Codigo><Valor>Processado</Valor>"
                              "</IntegradorResposta>";

// The first row is a full answer. The second has lower-case names, no Integrador around it, an id
// that is no number and an escaped ampersand: the id reads as 0 and the text as "falhou & parou".
// Empty or loose text leaves the fields empty, while XML() still returns the input unchanged.
TEST(ValidadorPagamento, ThePaymentAnswer) {
    const struct {
        std::string xml;
        int id;
        std::string mensagem, status, retorno, codigo;
        int identificador;
    } casos[] = {
        {Cabecalho + "<Resposta><IdPagamento>190</IdPagamento><Mensagem>Sucesso</Mensagem>"
                     "<StatusPagamento>Aprovado</StatusPagamento></Resposta></Integrador>",
         190, "Sucesso", "Aprovado", "", "AP", 4711},
        {"<resposta><idpagamento>x</idpagamento><retorno>falhou &amp; parou</retorno></resposta>", 0, "", "",
         "falhou & parou", "", 0},
        {"", 0, "", "", "", "", 0},
        {"texto solto", 0, "", "", "", "", 0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.xml);
        TRespostaPagamento r;
        r.SetXML(c.xml);
        EXPECT_EQ(r.XML(), c.xml);
        EXPECT_EQ(r.IDPagamento, c.id);
        EXPECT_EQ(r.Mensagem, c.mensagem);
        EXPECT_EQ(r.StatusPagamento, c.status);
        EXPECT_EQ(r.Retorno, c.retorno);
        EXPECT_EQ(r.IntegradorResposta.Codigo, c.codigo);
        EXPECT_EQ(r.IntegradorResposta.Identificador, c.identificador);
    }
    // A new answer forgets what the previous one held.
    TRespostaPagamento r;
    r.SetXML(casos[0].xml);
    r.SetXML("<retorno>so</retorno>");
    EXPECT_EQ(r.IDPagamento, 0);
    EXPECT_EQ(r.Mensagem, "");
    EXPECT_EQ(r.IntegradorResposta.Codigo, "");
}

// Both answer classes follow the same rule, so one expected text serves for Retorno and for
// IdRespostaFiscal. A bare text is taken with its blanks and line break, as in "  Fila 12 \r\n".
// The text "nada de integrador aqui" counts as an answer instead, and having no retorno element it
// yields an empty result.
TEST(ValidadorPagamento, TheStatusAndFiscalAnswersTakeABareTextWhole) {
    const struct {
        std::string xml, retorno, codigo;
    } casos[] = {
        {"1674068", "1674068", ""},
        {"  Fila 12 \r\n", "  Fila 12 \r\n", ""},
        {Cabecalho + "<Resposta><retorno>1674068</retorno></Resposta></Integrador>", "1674068", "AP"},
        {"<RETORNO>99</RETORNO>", "99", ""},
        // Either word anywhere means an answer to be read.
        {"nada de integrador aqui", "", ""},
        {Cabecalho + "</Integrador>", "", "AP"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.xml);
        TRespostaStatusPagamento s;
        s.SetXML(c.xml);
        EXPECT_EQ(s.Retorno, c.retorno);
        EXPECT_EQ(s.IntegradorResposta.Codigo, c.codigo);
        TRetornoRespostaFiscal f;
        f.SetXML(c.xml);
        EXPECT_EQ(f.IdRespostaFiscal, c.retorno);
        EXPECT_EQ(f.IntegradorResposta.Codigo, c.codigo);
        EXPECT_EQ(f.XML(), c.xml);
    }
}

TEST(ValidadorPagamento, TheValidatorStatusAnswer) {
    TRespostaVerificarStatusValidador r;
    r.SetXML(Cabecalho + "<Resposta><CodigoAutorizacao>20551</CodigoAutorizacao><Bin>123456</Bin>"
                         "<DonoCartao>TESTE</DonoCartao><DataExpiracao>12/30</DataExpiracao>"
                         "<InstituicaoFinanceira>STONE</InstituicaoFinanceira><Parcelas>3</Parcelas>"
                         "<UltimosQuatroDigitos>1234</UltimosQuatroDigitos><CodigoPagamento>12846</CodigoPagamento>"
                         "<ValorPagamento>1530.25</ValorPagamento><IdFila>1674068</IdFila><Tipo>1</Tipo>"
                         "<retorno>ok</retorno></Resposta></Integrador>");
    EXPECT_EQ(r.CodigoAutorizacao, "20551");
    EXPECT_EQ(r.Bin, "123456");
    EXPECT_EQ(r.DonoCartao, "TESTE");
    EXPECT_EQ(r.DataExpiracao, "12/30");
    EXPECT_EQ(r.InstituicaoFinanceira, "STONE");
    EXPECT_EQ(r.Parcelas, 3);
    EXPECT_EQ(r.UltimosQuatroDigitos, 1234);
    EXPECT_EQ(r.CodigoPagamento, "12846");
    EXPECT_DOUBLE_EQ(r.ValorPagamento, 1530.25);
    EXPECT_EQ(r.IDFila, 1674068);
    EXPECT_EQ(r.Tipo, "1");
    EXPECT_EQ(r.Retorno, "ok");
    EXPECT_EQ(r.IntegradorResposta.Identificador, 4711);
    // Absent elements read as empty or 0; numbers that are none read as 0.
    r.SetXML("<Resposta><Parcelas>tres</Parcelas><ValorPagamento>1,5x</ValorPagamento><Bin>9</Bin></Resposta>");
    EXPECT_EQ(r.Parcelas, 0);
    EXPECT_EQ(r.ValorPagamento, 0);
    EXPECT_EQ(r.Bin, "9");
    EXPECT_EQ(r.CodigoAutorizacao, "");
    EXPECT_EQ(r.IDFila, 0);
    EXPECT_EQ(r.IntegradorResposta.Identificador, 0);
}

// The base is constructed before integrador and destroyed after it, so the folders' paths are
// ready when the constructor body hands them over.
struct Validador : FakeIntegrator {
    TDfxIntegrador integrador;
    Validador() {
        integrador.SetPastaInput(input.Path());
        integrador.SetPastaOutput(output.Path());
        // A fixed session number makes the identifiers and the file names predictable, for example
        // "enviarpagamento-4711.xml".
        integrador.OnGetNumeroSessao = [](int &n) { n = 4711; };
    }
};

TEST(ValidadorPagamento, EnviarPagamentoSendsTheRequestAndReadsTheWholeAnswer) {
    Validador v;
    const std::string resposta = Cabecalho + "<Resposta><IdPagamento>190</IdPagamento><Mensagem>Sucesso</Mensagem>"
                                             "<StatusPagamento>Aprovado</StatusPagamento></Resposta></Integrador>";
    v.Responder = [&](const FakeIntegrator::Comando &) { return resposta; };
    std::vector<std::string> log;
    v.integrador.OnGravarLog = [&](const std::string &linha, bool &) { log.push_back(linha); };
    TEnviarPagamento p = Pagamento(ChaveAcessoValidadorFixa, 10.5);
    p.SerialPOS.clear(); // noted by the writer, sent all the same
    const auto r = v.integrador.EnviarPagamento(p);
    // The request is changed by the call: its Identificador, 12 when built, becomes the session
    // number, and it is this number that the command carries.
    EXPECT_EQ(p.Identificador, v.integrador.NumeroSessao());
    EXPECT_EQ(p.Identificador, 4711);
    // Stops the test here if nothing was picked up, because the next lines index the first
    // element.
    ASSERT_EQ(v.Pegos.size(), 1u);
    EXPECT_EQ(v.Pegos[0].Nome, "enviarpagamento-4711.xml");
    const std::string comando =
        Comando(4711, "EnviarPagamento", ChaveAcessoValidadorFixa, ParametrosPagamento("", "10,5"));
    EXPECT_EQ(v.Pegos[0].Texto, comando);
    EXPECT_EQ(log.at(0), "EnviarPagamento( " + comando + " )");
    EXPECT_EQ(r->XML(), resposta);
    EXPECT_EQ(r->IDPagamento, 190);
    EXPECT_EQ(r->StatusPagamento, "Aprovado");
    EXPECT_EQ(v.integrador.UltimaResposta(), resposta);
}

TEST(ValidadorPagamento, TheOtherCommandsTravelTheSameWay) {
    Validador v;
    // Echoes the name of the command file in retorno, so each returned object proves which command
    // was sent for it. This also covers the naming rule: the method name in lower case, a hyphen,
    // the session number.
    v.Responder = [](const FakeIntegrator::Comando &c) {
        return RespostaDoIntegrador(c.Sessao, "<Resposta><retorno>" + c.Nome + "</retorno></Resposta>");
    };
    TStatusPagamento s;
    EXPECT_EQ(v.integrador.EnviarStatusPagamento(s)->Retorno, "enviarstatuspagamento-4711.xml");
    TVerificarStatusValidador ver;
    EXPECT_EQ(v.integrador.VerificarStatusValidador(ver)->Retorno, "verificarstatusvalidador-4711.xml");
    TRespostaFiscal f;
    EXPECT_EQ(v.integrador.RespostaFiscal(f)->IdRespostaFiscal, "respostafiscal-4711.xml");
    EXPECT_EQ(s.Identificador + ver.Identificador + f.Identificador, 3 * 4711);
    ASSERT_EQ(v.Pegos.size(), 3u);
    EXPECT_NE(v.Pegos[2].Texto.find("<Metodo Nome=\"RespostaFiscal\">"), std::string::npos);
}

// Responder stays unset, so no reply arrives. The call then throws instead of returning an empty
// answer, and ErroTimeout remains readable on the integrator afterwards.
TEST(ValidadorPagamento, NoAnswerIsAnErrorAndNoAnswerObject) {
    Validador v;
    TVerificarStatusValidador ver;
    EXPECT_THROW(v.integrador.VerificarStatusValidador(ver), EComandoIntegradorException);
    EXPECT_TRUE(v.integrador.ErroTimeout());
}

} // namespace
} // namespace nfe
