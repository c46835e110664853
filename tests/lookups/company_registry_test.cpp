// The company-registry query against scripted registry pages (and once over
// the real transport to a loopback server): the form post, its repetition,
// the error pages and the reading of the answer page by its labels.
#include "lookups/company_registry.h"

#include <gtest/gtest.h>

#include <deque>

#include "ibge_fixture.h"
#include "loopback_http_server.h"
#include "platform/net/curl_transport.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"
#include "temp_folder.h"
#include "test_data.h"

namespace lookups {
namespace {

// Runs the company query against scripted pages, then against loopback servers over libcurl.
// Servir queues the pages and gives FConsulta a transport that hands them out one per post; a test
// then calls Consulta or Captcha and checks both the parsed fields and the requests recorded by
// that transport. Most page variants are cut from one full answer page with Sem, so a test differs
// from the full page just in what it removes. The loopback tests build their own query object,
// because cookies, form encoding, proxying and redirects can be seen only on a real connection.
const char Host[] = "https://registro.test";
const char Pagina8Bits[] = "text/html; charset=ISO-8859-1";
const char PaginaSolicitacao[] = "<html><body><a>Captcha Sonoro</a>\r\n"
                                 "<p>Digite o número de CNPJ da empresa e clique em Consultar</p></body></html>";

// The answer page in UTF-8, to edit before serving it in its own code page.
std::string PaginaResposta() {
    return rtl::Cp1252ToUtf8(testsupport::ReadTestData("lookups/cnpj_answer.html"));
}

// Removes the first occurrence only, so the snippet must be specific enough to hit the intended
// place. A snippet that is not found is reported by name and the text comes back unchanged;
// without that check a test would quietly run on the full page.
std::string Sem(std::string texto, const std::string &trecho) {
    const std::size_t at = texto.find(trecho);
    EXPECT_NE(at, std::string::npos) << trecho;
    return at == std::string::npos ? texto : texto.erase(at, trecho.size());
}

// Dates in the pages are day first; the process's format decides.
class Registry : public ::testing::Test {
protected:
    // The format settings belong to the whole process, so a copy is kept and put back in TearDown,
    // which runs even after a failed assertion. With a month-first format the page's 02/01/2001
    // would read as 1 February instead of 2 January.
    void SetUp() override {
        FFormato = rtl::FormatSettings();
        rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        rtl::FormatSettings().DateSeparator = '/';
    }
    void TearDown() override { rtl::FormatSettings() = FFormato; }

    // A query whose posts get `paginas` in turn (UTF-8, served in
    // Windows-1252), the last one again when they run out.
    void Servir(std::vector<std::string> paginas) {
        // At least one page is needed: the first post reads the front of this queue, which is
        // undefined on an empty deque.
        FPaginas.assign(paginas.begin(), paginas.end());
        // The handler works on the fixture's own queue. Each call to Servir makes a new transport,
        // so the recorded requests start from zero again while FConsulta keeps its state.
        FTransport = std::make_shared<testsupport::ScriptedTransport>([this](const net::HttpRequest &r) {
            // The captcha image is the GET request; answering it here leaves the page queue
            // untouched, so queued pages count posts only.
            if (r.Method == "GET") {
                net::HttpResponse imagem = testsupport::Answer(std::string("\x89PNG\r\n\x1A\n", 8), "image/png");
                return imagem;
            }
            // Copied rather than referenced, because the pop below destroys the front element
            // before the page is converted and sent.
            const std::string pagina = FPaginas.front();
            // The last page stays in the queue, so a query that posts more often than expected
            // still gets an answer and the surplus shows up in the request count.
            if (FPaginas.size() > 1)
                FPaginas.pop_front();
            // The accented letters of these pages have the same byte in Windows-1252 and in the
            // ISO-8859-1 named by the header, so the two agree for this text.
            return testsupport::Answer(rtl::Utf8ToCp1252(pagina), Pagina8Bits);
        });
        FConsulta.SetTransport(FTransport);
        FConsulta.SetServiceUrl(Host);
    }

    // Refers to the current transport's record. Fetch it again after each Servir, which replaces
    // that transport; before the first Servir there is none to read.
    std::vector<net::HttpRequest> &Pedidos() { return FTransport->Requests; }

    TDfxConsultaCNPJ FConsulta;
    std::shared_ptr<testsupport::ScriptedTransport> FTransport;

private:
    rtl::TFormatSettings FFormato;
    std::deque<std::string> FPaginas;
};

TEST_F(Registry, ReadsAFullAnswerPageIntoTheCompany) {
    Servir({PaginaResposta()});
    // Punctuated number and padded captcha text are deliberate: the post below must carry the
    // fourteen bare digits and "AbC9" without its outer blanks but with its letter case kept. The
    // last argument leaves runs of blanks in the results as the page has them.
    ASSERT_TRUE(FConsulta.Consulta("11.222.333/0001-81", "  AbC9 ", false));

    // Fatal on a wrong count, since the next statement indexes the first request.
    ASSERT_EQ(Pedidos().size(), 1u);
    const net::HttpRequest &post = Pedidos()[0];
    EXPECT_EQ(post.Method, "POST");
    EXPECT_EQ(post.Url, std::string(Host) + "/Servicos/cnpjreva/valida.asp");
    EXPECT_EQ(post.ContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(post.FormFields, (net::HttpFields{{"origem", "comprovante"},
                                                {"cnpj", "11222333000181"},
                                                {"txtTexto_captcha_serpro_gov_br", "AbC9"},
                                                {"search_type", "cnpj"}}));
    EXPECT_EQ(post.Cookies, (net::HttpFields{{"flag", "1"}}));
    // The Referer uses plain http although the service address is https.
    EXPECT_EQ(post.Headers,
              (net::HttpFields{{"Referer", "http://registro.test/Servicos/cnpjreva/Cnpjreva_Solicitacao_CS.asp"}}));

    // Some values differ from what the page prints: the postal code 01.310-100 loses its dot and
    // the city *SAO PAULO its leading asterisk, while the asterisks of EFR are the value itself
    // and stay.
    EXPECT_EQ(FConsulta.CNPJ(), "11.222.333/0001-81");
    EXPECT_EQ(FConsulta.EmpresaTipo(), "MATRIZ");
    EXPECT_EQ(FConsulta.Abertura(), rtl::EncodeDate(2001, 1, 2));
    EXPECT_EQ(FConsulta.RazaoSocial(), "EMPRESA  DE   TESTE LTDA");
    EXPECT_EQ(FConsulta.Fantasia(), "LOJA  TESTE");
    EXPECT_EQ(FConsulta.Porte(), "ME");
    EXPECT_EQ(FConsulta.CNAE1(), "47.11-3-02 - Comércio varejista de mercadorias em geral");
    ASSERT_EQ(FConsulta.CNAE2().Count(), 2);
    EXPECT_EQ(FConsulta.CNAE2()[0], "47.21-1-02 - Padaria e confeitaria");
    EXPECT_EQ(FConsulta.CNAE2()[1], "47.23-7-00 - Comércio varejista de bebidas");
    EXPECT_EQ(FConsulta.NaturezaJuridica(), "206-2 - Sociedade Empresária Limitada");
    EXPECT_EQ(FConsulta.Endereco(), "R  DAS   FLORES");
    EXPECT_EQ(FConsulta.Numero(), "100");
    EXPECT_EQ(FConsulta.Complemento(), "SALA  2");
    EXPECT_EQ(FConsulta.CEP(), "01310-100");
    EXPECT_EQ(FConsulta.Bairro(), "BELA  VISTA");
    EXPECT_EQ(FConsulta.Cidade(), "SAO PAULO");
    EXPECT_EQ(FConsulta.UF(), "SP");
    EXPECT_EQ(FConsulta.EndEletronico(), "contato@teste.com.br");
    EXPECT_EQ(FConsulta.Telefone(), "(11) 5555-0000");
    EXPECT_EQ(FConsulta.EFR(), "*****");
    EXPECT_EQ(FConsulta.Situacao(), "ATIVA");
    EXPECT_EQ(FConsulta.DataSituacao(), rtl::EncodeDate(2005, 11, 3));
    EXPECT_EQ(FConsulta.MotivoSituacaoCad(), "SEM MOTIVO");
    // The municipality code comes from a separate service that is asked only after
    // SetPesquisarIBGE(true), so here it stays empty.
    EXPECT_EQ(FConsulta.IBGE_Municipio(), "");

    // Clear must empty each kind of result: text, the activity list, and dates, whose empty value
    // is 0.
    FConsulta.Clear();
    EXPECT_EQ(FConsulta.RazaoSocial(), "");
    EXPECT_EQ(FConsulta.CNAE2().Count(), 0);
    EXPECT_EQ(FConsulta.Abertura(), 0);
}

TEST_F(Registry, CollapsesBlanksOnlyWhenAsked) {
    Servir({PaginaResposta()});
    FConsulta.Consulta("11222333000181", "x", true);
    // Two blanks after EMPRESA and three after DE both become one, whereas the first test expects
    // them kept when the flag is false.
    EXPECT_EQ(FConsulta.RazaoSocial(), "EMPRESA DE TESTE LTDA");
    EXPECT_EQ(FConsulta.Fantasia(), "LOJA TESTE");
    EXPECT_EQ(FConsulta.Endereco(), "R DAS FLORES");
    EXPECT_EQ(FConsulta.Complemento(), "SALA 2");
    EXPECT_EQ(FConsulta.Bairro(), "BELA VISTA");
}

TEST_F(Registry, PageVariantsKeepEveryFieldInItsPlace) {
    // No e-mail: the telephone's label comes right after the e-mail's.
    Servir({Sem(PaginaResposta(), "contato@teste.com.br")});
    FConsulta.Consulta("11222333000181", "x");
    EXPECT_EQ(FConsulta.EndEletronico(), "");
    EXPECT_EQ(FConsulta.Telefone(), "(11) 5555-0000");

    // No blank line after the secondary activities: the list stops at the
    // next label instead of swallowing it.
    Servir({Sem(PaginaResposta(), "<br>&nbsp;")});
    // The same query object is used again, so the counts below also show that the activities of
    // the previous query were replaced and not added to.
    FConsulta.Consulta("11222333000181", "x");
    EXPECT_EQ(FConsulta.CNAE2().Count(), 2);
    EXPECT_EQ(FConsulta.NaturezaJuridica(), "206-2 - Sociedade Empresária Limitada");
    EXPECT_EQ(FConsulta.Endereco(), "R  DAS   FLORES");
}

// Every result as "name=value" lines, dates in days.
std::vector<std::string> Resultado(const TDfxConsultaCNPJ &c) {
    // Flattening the results lets one comparison catch a value that slipped into a neighbouring
    // field. Each secondary activity ends in ";", so two activities and one joined activity give
    // different text.
    std::string cnae2;
    for (int i = 0; i < c.CNAE2().Count(); ++i)
        cnae2 += c.CNAE2()[i] + ";";
    return {"CNPJ=" + c.CNPJ(),
            "EmpresaTipo=" + c.EmpresaTipo(),
            "Abertura=" + std::to_string(c.Abertura()),
            "RazaoSocial=" + c.RazaoSocial(),
            "Fantasia=" + c.Fantasia(),
            "Porte=" + c.Porte(),
            "CNAE1=" + c.CNAE1(),
            "CNAE2=" + cnae2,
            "NaturezaJuridica=" + c.NaturezaJuridica(),
            "Endereco=" + c.Endereco(),
            "Numero=" + c.Numero(),
            "Complemento=" + c.Complemento(),
            "CEP=" + c.CEP(),
            "Bairro=" + c.Bairro(),
            "Cidade=" + c.Cidade(),
            "UF=" + c.UF(),
            "EndEletronico=" + c.EndEletronico(),
            "Telefone=" + c.Telefone(),
            "EFR=" + c.EFR(),
            "Situacao=" + c.Situacao(),
            "DataSituacao=" + std::to_string(c.DataSituacao()),
            "MotivoSituacaoCad=" + c.MotivoSituacaoCad()};
}

// An empty field prints its label with nothing under it; the blank line goes
// and the next label used to be read as the value. Each field emptied in
// turn reads empty, and every other field reads as on the full page.
TEST_F(Registry, AnEmptyFieldReadsEmptyAndLeavesTheOthersInPlace) {
    Servir({PaginaResposta()});
    FConsulta.Consulta("11222333000181", "x");
    // The baseline is the parser's own reading of the full page; its values are checked one by one
    // in ReadsAFullAnswerPageIntoTheCompany. The company's name is not among the cases, because
    // emptying it raises instead of giving an empty field.
    const std::vector<std::string> completo = Resultado(FConsulta);
    const struct {
        const char *campo;
        // Must match the page text and not the parsed result, hence 01.310-100 and *SAO PAULO.
        const char *valor; // as the page prints it
    } casos[] = {
        {"Abertura", "02/01/2001"},
        {"Fantasia", "LOJA  TESTE"},
        {"Porte", "ME"},
        {"CNAE1", "47.11-3-02 - Comércio varejista de mercadorias em geral"},
        {"NaturezaJuridica", "206-2 - Sociedade Empresária Limitada"},
        {"Endereco", "R  DAS   FLORES"},
        {"Numero", "100"},
        {"Complemento", "SALA  2"},
        {"CEP", "01.310-100"},
        {"Bairro", "BELA  VISTA"},
        {"Cidade", "*SAO PAULO"},
        {"UF", "SP"},
        {"EndEletronico", "contato@teste.com.br"},
        {"Telefone", "(11) 5555-0000"},
        {"EFR", "*****"},
        {"Situacao", "ATIVA"},
        {"DataSituacao", "03/11/2005"},
        {"MotivoSituacaoCad", "SEM MOTIVO"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.campo);
        // The surrounding tags make the match precise: a bare "ME" would first be found inside the
        // label NOME EMPRESARIAL and damage that instead of the value.
        Servir({Sem(PaginaResposta(), std::string("<b>") + c.valor + "</b>")});
        ASSERT_TRUE(FConsulta.Consulta("11222333000181", "x"));
        // An empty date reads as 0 and not as empty text, so its expected value goes through the
        // same std::to_string call that Resultado uses and gets the same formatting.
        const bool data = std::string_view(c.campo) == "Abertura" || std::string_view(c.campo) == "DataSituacao";
        std::vector<std::string> esperado = completo;
        for (std::string &linha : esperado)
            if (linha.rfind(std::string(c.campo) + "=", 0) == 0)
                linha = std::string(c.campo) + "=" + (data ? std::to_string(rtl::TDateTime(0)) : "");
        EXPECT_EQ(Resultado(FConsulta), esperado);
    }
}

// Without the company's name there is no company: a page whose values are
// all empty (which used to give a label as the name) and one without the
// name's label.
TEST_F(Registry, APageWithoutTheCompanysNameIsNoAnswer) {
    std::string vazia = PaginaResposta();
    // The search resumes at the same position because the erasure moves the following text there.
    // The 4 is the length of the closing tag: for <b>X</b> at 10, the closing tag is at 14 and 14
    // + 4 - 10 removes all eight characters.
    for (std::size_t at = vazia.find("<b>"); at != std::string::npos; at = vazia.find("<b>", at)) {
        const std::size_t fim = vazia.find("</b>", at);
        vazia.erase(at, fim + 4 - at);
    }
    // Label and value both go; with the label alone removed, the name would still stand on the
    // page as a loose value.
    std::string semNome = Sem(PaginaResposta(), "NOME EMPRESARIAL");
    semNome = Sem(semNome, "<b>EMPRESA  DE   TESTE LTDA</b>");
    for (const std::string &pagina : {vazia, semNome}) {
        Servir({pagina});
        // The failure is recorded without leaving the test, so the second page is tried even when
        // the first one wrongly passes.
        try {
            FConsulta.Consulta("11222333000181", "x");
            ADD_FAILURE() << "a page without a name passed as " << FConsulta.RazaoSocial();
        } catch (const EDfxConsultaCNPJException &e) {
            EXPECT_STREQ(e.what(), "Não foi possível obter os dados.");
        }
    }
}

// Names hold what the page holds, "|" and a NUL among it.
TEST_F(Registry, NamesKeepTheirOddCharacters) {
    // The length is given because a NUL would end the literal early: 17 characters before it, the
    // NUL, and 5 after it make 23.
    const std::string nome = std::string("EMPRESA | FILHOS \0 LTDA", 23);
    std::string pagina = PaginaResposta();
    // 24 is the length of the name being replaced, inner blanks included. The trade name checked
    // below shows that the odd characters did not shift the next field.
    pagina.replace(pagina.find("EMPRESA  DE   TESTE LTDA"), 24, nome);
    Servir({pagina});
    FConsulta.Consulta("11222333000181", "x");
    EXPECT_EQ(FConsulta.RazaoSocial(), nome);
    EXPECT_EQ(FConsulta.Fantasia(), "LOJA  TESTE");
}

TEST_F(Registry, PostsAgainWhileTheRequestPageComesBack) {
    // Two request pages cause two more posts, and the third post gets the answer. Each repetition
    // must send the same form, captcha text included.
    Servir({PaginaSolicitacao, PaginaSolicitacao, PaginaResposta()});
    EXPECT_TRUE(FConsulta.Consulta("11222333000181", "x"));
    EXPECT_EQ(Pedidos().size(), 3u);
    EXPECT_EQ(Pedidos()[2].FormFields, Pedidos()[0].FormFields);
    EXPECT_EQ(FConsulta.RazaoSocial(), "EMPRESA  DE   TESTE LTDA");

    // The third answer is taken as it is.
    Servir({PaginaSolicitacao});
    try {
        FConsulta.Consulta("11222333000181", "x");
        FAIL() << "the request page passed as an answer";
    } catch (const EDfxConsultaCNPJException &e) {
        EXPECT_STREQ(e.what(), "Não foi possível obter os dados.");
    }
    // Servir started a new record, so this counts the second query alone: the single queued page
    // is served each time and the query gives up after three posts.
    EXPECT_EQ(Pedidos().size(), 3u);
}

TEST_F(Registry, RaisesTheRegistrysErrorPages) {
    const std::string naoExiste = "Não existe no Cadastro de Pessoas Jurídicas o número de CNPJ informado. "
                                  "Verifique se o mesmo foi digitado corretamente.";
    // Each pair is a page fragment and the exact message it must raise. The unknown-number text is
    // passed on as the page words it; the other three are replaced by the query's own wording. In
    // the first one a tag splits the sentence, so the match cannot depend on the raw HTML being
    // unbroken.
    const std::pair<std::string, std::string> casos[] = {
        {"<b>Imagem com os caracteres anti robô</b> inválida", "Catpcha errado."},
        {"<h1>Erro na Consulta</h1>", "Erro na Consulta. Atualize o Captcha"},
        {"<p>" + naoExiste + "</p>", naoExiste},
        {"<p>Erro a. No momento não podemos atender a sua solicitação. Por favor tente mais tarde.</p>",
         "Erro no site da receita federal. Tente mais tarde."},
    };
    for (const auto &[pagina, mensagem] : casos) {
        Servir({"<html><body>" + pagina + "</body></html>"});
        try {
            FConsulta.Consulta("11222333000181", "x");
            ADD_FAILURE() << pagina;
        } catch (const EDfxConsultaCNPJException &e) {
            EXPECT_EQ(e.what(), mensagem);
        }
    }
}

TEST_F(Registry, AnInvalidCnpjRaisesBeforeAnyRequest) {
    // A good page is queued so that a request, if one were made, would succeed; the exception can
    // then come only from the number check.
    Servir({PaginaResposta()});
    // The right digits for 11.222.333/0001 are 81: the weighted sums are 102 and 120, which leave
    // 3 and 10 modulo 11 and give 8 and 1.
    EXPECT_THROW(FConsulta.Consulta("11.222.333/0001-82", "x"), EDfxConsultaCNPJException);
    EXPECT_THROW(FConsulta.Consulta("", "x"), EDfxConsultaCNPJException);
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(Registry, CaptchaLandsInTheStreamAndFailuresSaySo) {
    Servir({PaginaResposta()});
    rtl::TMemoryStream imagem;
    FConsulta.Captcha(imagem);
    // The stream is left at its start, so a caller can load the image without seeking first.
    EXPECT_EQ(imagem.Position(), 0);
    EXPECT_EQ(imagem.Bytes(), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(Pedidos().at(0).Url, std::string(Host) + "/Servicos/cnpjreva/captcha/gerarCaptcha.asp");

    // This transport bypasses Servir, so Pedidos() would still show the earlier one's requests.
    FConsulta.SetTransport(std::make_shared<testsupport::ScriptedTransport>(
        [](const net::HttpRequest &) { return testsupport::Answer("ocupado", "text/plain", 503); }));
    try {
        FConsulta.Captcha(imagem);
        FAIL() << "a 503 passed";
    } catch (const EDfxConsultaCNPJException &e) {
        // Only the beginning of the message is fixed, up to the HTTP status; text may follow it.
        // On failure the whole message is printed.
        EXPECT_EQ(
            std::string(e.what()).rfind("Erro na hora de fazer o download da imagem do captcha.\r\nErro HTTP: 503", 0),
            0u)
            << e.what();
    }
}

TEST_F(Registry, FindsTheMunicipalityCodeOfAnUnaccentedName) {
    Servir({PaginaResposta()});
    testsupport::TempFolder pasta;
    auto servico = std::make_shared<testsupport::ScriptedTransport>(ibgetest::Servico);
    // The municipality lookup has its own transport and address, separate from those of the
    // registry query, so both need scripting.
    FConsulta.DfxIBGE().SetTransport(servico);
    FConsulta.DfxIBGE().SetServiceUrl(ibgetest::ServicoUrl);
    // A cache file in a folder of this test's own keeps a cache left by another run from answering
    // in place of the scripted service.
    FConsulta.DfxIBGE().SetCacheArquivo(pasta.File("DfxIBGE.txt"));
    FConsulta.SetPesquisarIBGE(true);

    // The page prints "*SAO PAULO": without accents, with a marker.
    FConsulta.Consulta("11222333000181", "x");
    EXPECT_EQ(FConsulta.Cidade(), "SAO PAULO");
    // The first two digits of a municipality code are the state's, so 3550308 goes with the 35
    // expected next.
    EXPECT_EQ(FConsulta.IBGE_Municipio(), "3550308");
    EXPECT_EQ(FConsulta.IBGE_UF(), "35");
    FConsulta.Clear();
    // Clear empties results but leaves the setting, so a caller does not have to switch the lookup
    // on again for each query.
    EXPECT_TRUE(FConsulta.PesquisarIBGE());
}

// Percent-decoding of a form body, as a server does it.
std::string ValorDoFormulario(const std::string &corpo, const std::string &nome) {
    // Walks the pairs between ampersands and returns the first whose name matches in full up to
    // its "=". When no ampersand is left, the pair ends at the body's end and the next start lies
    // past it, which stops the loop. A missing field gives "<absent>", which can be told from an
    // empty value.
    for (std::size_t at = 0; at <= corpo.size();) {
        std::size_t fim = corpo.find('&', at);
        if (fim == std::string::npos)
            fim = corpo.size();
        const std::string par = corpo.substr(at, fim - at);
        if (par.rfind(nome + "=", 0) == 0) {
            std::string valor;
            for (std::size_t i = nome.size() + 1; i < par.size(); ++i) {
                if (par[i] == '+')
                    valor += ' ';
                else if (par[i] == '%' && i + 2 < par.size()) {
                    // Two hexadecimal digits make one byte: %E7 gives 231, the single byte \xE7.
                    // The bytes are not converted further, so the caller sees the form's code
                    // page.
                    valor += static_cast<char>(std::stoi(par.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else
                    valor += par[i];
            }
            return valor;
        }
        at = fim + 1;
    }
    return "<absent>";
}

TEST_F(Registry, TheCaptchaCookieAndTextReachTheServerIntact) {
    // Converted once and declared before the server, whose handler refers to it for each post.
    const std::string pagina = rtl::Utf8ToCp1252(PaginaResposta());
    testsupport::LoopbackHttpServer servidor([&](const testsupport::LoopbackRequest &r) {
        testsupport::LoopbackReply resposta;
        if (r.Method == "GET") {
            resposta.Headers = {{"Set-Cookie", "ASPSESSIONID=S1; path=/"}, {"Content-Type", "image/png"}};
            resposta.Body = "png";
        } else {
            resposta.Headers = {{"Content-Type", Pagina8Bits}};
            resposta.Body = pagina;
        }
        return resposta;
    });
    TDfxConsultaCNPJ consulta; // its own libcurl transport
    consulta.SetServiceUrl(servidor.Url());
    rtl::TMemoryStream imagem;
    // The captcha has to be fetched first: its answer sets the session cookie that the following
    // post must send back.
    consulta.Captcha(imagem);
    // The text holds the characters with a meaning in form bodies, which would split or alter the
    // field if sent unescaped, and a ç, which must arrive as the one byte E7 and not as its two
    // UTF-8 bytes.
    ASSERT_TRUE(consulta.Consulta("11222333000181", "&=+% ç"));

    const auto pedidos = servidor.Requests();
    ASSERT_EQ(pedidos.size(), 2u);
    const testsupport::LoopbackRequest &post = pedidos[1];
    EXPECT_EQ(ValorDoFormulario(post.Body, "txtTexto_captcha_serpro_gov_br"), "&=+% \xE7");
    EXPECT_EQ(ValorDoFormulario(post.Body, "cnpj"), "11222333000181");
    EXPECT_EQ(post.Body.rfind("origem=comprovante&cnpj=", 0), 0u);
    EXPECT_EQ(post.Body.substr(post.Body.size() - 16), "search_type=cnpj");
    const std::string cookies = post.Header("Cookie");
    // The Cookie header must join the session cookie from the captcha answer with the query's own
    // flag; neither may displace the other.
    EXPECT_NE(cookies.find("ASPSESSIONID=S1"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("flag=1"), std::string::npos) << cookies;
    EXPECT_EQ(post.Header("Referer"), servidor.Url("/Servicos/cnpjreva/Cnpjreva_Solicitacao_CS.asp"));
    EXPECT_EQ(consulta.NaturezaJuridica(), "206-2 - Sociedade Empresária Limitada");
}

// With a proxy host, both requests go to the proxy, naming the registry's
// whole address; the port goes with the host.
TEST_F(Registry, AProxyHostAndPortCarryEveryRequest) {
    const std::string pagina = rtl::Utf8ToCp1252(PaginaResposta());
    testsupport::LoopbackHttpServer proxy([&](const testsupport::LoopbackRequest &r) {
        testsupport::LoopbackReply resposta;
        resposta.Headers = {{"Content-Type", r.Method == "GET" ? "image/png" : Pagina8Bits}};
        resposta.Body = r.Method == "GET" ? "png" : pagina;
        return resposta;
    });
    TDfxConsultaCNPJ consulta; // its own libcurl transport
    // Names under .invalid do not resolve, so the query can succeed only through the proxy.
    consulta.SetServiceUrl("http://registro.invalid");
    consulta.SetProxyHost("127.0.0.1");
    const std::string url = proxy.Url();
    consulta.SetProxyPort(url.substr(url.rfind(':') + 1));
    rtl::TMemoryStream imagem;
    consulta.Captcha(imagem);
    ASSERT_TRUE(consulta.Consulta("11222333000181", "abc"));
    const auto pedidos = proxy.Requests();
    ASSERT_EQ(pedidos.size(), 2u);
    for (const testsupport::LoopbackRequest &pedido : pedidos)
        EXPECT_EQ(pedido.Target.rfind("http://registro.invalid/", 0), 0u) << pedido.Target;
}

// The registry's HTTPS pages redirected to a plain address: neither the
// captcha request nor the form post with its cookie is followed there, for
// any redirect code.
TEST_F(Registry, ARedirectToAPlainAddressIsNeverFollowed) {
    const testsupport::TestCertificate cert = testsupport::MakeSelfSignedCertificate("localhost");
    testsupport::LoopbackTls tls;
    tls.Server = cert;
    // Answers 200 to whatever arrives, so a followed redirect would end as a success and not as a
    // connection error that might pass for a refusal.
    testsupport::LoopbackHttpServer plain([](const testsupport::LoopbackRequest &r) {
        return testsupport::LoopbackReply{200, "OK", {}, r.Method + " " + r.Body};
    });
    // The registry's handler reads this by reference, so one server can serve each redirect code
    // in turn.
    int codigo = 0;
    testsupport::LoopbackHttpServer registro(
        [&](const testsupport::LoopbackRequest &r) {
            return testsupport::LoopbackReply{codigo, "Moved", {{"Location", plain.Url(r.Target)}}, ""};
        },
        tls);
    // The libcurl transport, trusting the loopback server's own certificate.
    struct Confiando : net::HttpTransport {
        std::string ca;
        net::CurlHttpTransport curl;
        net::HttpResponse Send(const net::HttpRequest &r) override {
            // The request arrives as const, so the certificate is added to a copy.
            net::HttpRequest pedido = r;
            pedido.Tls.CaPem = ca;
            return curl.Send(pedido);
        }
    };
    // The codes differ in what a following client does: 301, 302 and 303 usually turn a post into
    // a GET, while 307 and 308 repeat it with its body.
    for (const int c : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(c);
        codigo = c;
        TDfxConsultaCNPJ consulta;
        auto transporte = std::make_shared<Confiando>();
        transporte->ca = cert.CertificatePem;
        consulta.SetTransport(transporte);
        consulta.SetServiceUrl(registro.Url());
        rtl::TMemoryStream imagem;
        // Captcha reports a refused redirect as its own exception type, while Consulta lets the
        // transport's error through, hence the two different catches.
        EXPECT_THROW(consulta.Captcha(imagem), EDfxConsultaCNPJException);
        try {
            consulta.Consulta("11222333000181", "abc123");
            ADD_FAILURE() << "followed";
        } catch (const net::EHttpError &e) {
            EXPECT_EQ(e.Failure(), net::HttpFailure::Redirect) << e.what();
        }
    }
    // Five codes with one captcha request and one post each make ten, so a refused redirect is not
    // tried again. The plain server must not even have been connected to.
    EXPECT_EQ(registro.Requests().size(), 10u);
    EXPECT_EQ(plain.Connections(), 0);
}

} // namespace
} // namespace lookups
