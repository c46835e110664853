// The municipality look-up against a scripted stand-in of the institute's
// service: lazy fetching, the cache file with its age limit and hooks,
// searches and statistics.
#include "lookups/municipality_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ibge_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/inflate.h"
#include "platform/rtl/program_folder.h"
#include "platform/rtl/string_list.h"
#include "temp_folder.h"

namespace lookups {
namespace {

using ibgetest::LookupUnderTest;

// These are compared with whole request paths, so the final slash of the states path counts.
const std::string CaminhoEstados = "/api/v1/localidades/estados/";
const std::string CaminhoMunicipiosSP = "/api/v1/localidades/estados/35/municipios";
const std::string CaminhoTodos = "/api/v1/localidades/municipios";

// Binary mode keeps the CR LF pairs and the Windows-1252 bytes as they are in the file. A file
// that cannot be opened reads as an empty text.
std::string Ler(const std::string &arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Existe(const std::string &arquivo) {
    return std::ifstream(arquivo).good();
}

// The cache file a first search by a code of state 35 leaves behind.
const char CacheSP[] = "35|SP|S\xE3o Paulo|SE|Sudeste|0|0\r\n"
                       "3547809|Santo Andr\xE9|35|SP|0|0\r\n"
                       "3548500|Santos|35|SP|0|0\r\n"
                       "3548708|S\xE3o Bernardo do Campo|35|SP|0|0\r\n"
                       "3549904|S\xE3o Jos\xE9 dos Campos|35|SP|0|0\r\n"
                       "3550308|S\xE3o Paulo|35|SP|0|0\r\n"
                       "3552205|Sorocaba|35|SP|0|0\r\n";

// The first two digits of 3550308 name state 35. The states are fetched first, then the
// municipalities of that one state, and both end up in the cache file.
TEST(TDfxIBGE, FirstSearchFetchesTheStatesThenOneStateAndWritesTheCache) {
    testsupport::TempFolder pasta;
    LookupUnderTest t(pasta.File("DfxIBGE.txt"));
    int buscas = 0;
    // The event must come once for the whole search, not once per request, and must pass the
    // searching object itself.
    t.IBGE.OnBuscaEfetuada = [&](lookups::TDfxIBGE &sender) {
        EXPECT_EQ(&sender, &t.IBGE);
        ++buscas;
    };

    EXPECT_EQ(t.IBGE.BuscarPorCodigo(3550308), 1);
    EXPECT_EQ(t.IBGE.Cidades()[0].Municipio, "São Paulo");
    EXPECT_EQ(buscas, 1);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(t.Caminhos(), (std::vector<std::string>{CaminhoEstados, CaminhoMunicipiosSP}));
    EXPECT_EQ(Ler(pasta.File("DfxIBGE.txt")), CacheSP); // Windows-1252, code order

    // The results are copies: clearing them leaves the list whole.
    t.IBGE.Cidades().Clear();
    EXPECT_EQ(t.IBGE.ListaCidades().Count(), 6);
}

TEST(TDfxIBGE, ASecondObjectReadsTheCacheAndRefetchesOnlyTheStates) {
    testsupport::TempFolder pasta;
    std::ofstream(pasta.File("DfxIBGE.txt"), std::ios::binary) << CacheSP;
    LookupUnderTest t(pasta.File("DfxIBGE.txt"));

    EXPECT_EQ(t.IBGE.BuscarPorCodigo(3548500), 1);
    EXPECT_EQ(t.Caminhos(), std::vector<std::string>{CaminhoEstados}); // 1 state cached, fewer than 27
    ASSERT_EQ(t.IBGE.ListaUFs().Count(), 27);
    // The 27 fetched states join the one from the file without doubling it, and SP keeps its mark
    // as loaded. Losing that mark would cause a needless fetch of its municipalities.
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(t.IBGE.ListaUFs()[i].CidadesCarregadas, t.IBGE.ListaUFs()[i].UF == "SP");

    // The blanks and the lower case are accepted, and the six municipalities come from memory.
    // State 33 is not marked as loaded, so the next search fetches it alone.
    EXPECT_EQ(t.IBGE.BuscarPorUF(" sp "), 6);
    EXPECT_EQ(t.IBGE.BuscarPorcUF(33), 3);
    EXPECT_EQ(t.Caminhos().back(), "/api/v1/localidades/estados/33/municipios");
    // One request for the states and one for state 33; the searches in state 35 added none.
    EXPECT_EQ(t.Transport->Requests.size(), 2u);
}

TEST(TDfxIBGE, ACacheOlderThanItsLimitIsDeleted) {
    // The 64-bit type is needed because 30 days already make 2,592,000,000 milliseconds, more than
    // a 32-bit int holds.
    const std::int64_t dia = 86400000;
    for (const int dias : {30, 31}) {
        testsupport::TempFolder pasta;
        const std::string arquivo = pasta.File("DfxIBGE.txt");
        std::ofstream(arquivo, std::ios::binary) << CacheSP;
        // The extra minute makes sure that the full number of days has passed since the file was
        // written. At 30 days and one minute the file is still within a limit of 30; at 31 days it
        // is not.
        rtl::FixedClock relogio(rtl::SystemClock().NowUnixMs() + dias * dia + 60000);
        rtl::SetCurrentClock(&relogio);
        // The destructor runs at the end of each round, even after an exception. Being declared
        // after the clock, this object is destroyed before it, so the global pointer never
        // outlives the clock it points to.
        struct Restaurar {
            ~Restaurar() { rtl::SetCurrentClock(nullptr); }
        } restaurar;

        LookupUnderTest t(arquivo);
        t.IBGE.SetCacheDiasValidade(30);
        // Loading the cache by itself is enough to delete an expired file, before any search.
        t.IBGE.CarregarCache();
        EXPECT_EQ(Existe(arquivo), dias == 30) << dias;
        EXPECT_EQ(t.IBGE.ListaCidades().Count(), dias == 30 ? 6 : 0) << dias;

        EXPECT_EQ(t.IBGE.BuscarPorCodigo(3550308), 1);
        // With the file kept, only the incomplete list of states is fetched. With the file
        // deleted, the municipalities have to be fetched too, and theirs is the last request.
        EXPECT_EQ(t.Caminhos().back(), dias == 30 ? CaminhoEstados : CaminhoMunicipiosSP) << dias;
        EXPECT_TRUE(Existe(arquivo));
    }
}

TEST(TDfxIBGE, CacheHooksThatTreatTheCacheKeepTheFileOutOfIt) {
    testsupport::TempFolder pasta;
    const std::string arquivo = pasta.File("DfxIBGE.txt");
    {
        LookupUnderTest t(arquivo);
        std::vector<std::string> gravadas;
        // Setting the flag tells the look-up that the lines have been stored, so it writes no
        // file. The lines are copied one by one because the test reads them after the search.
        t.IBGE.OnGravarCache = [&](rtl::TStringList &linhas, bool &tratado) {
            EXPECT_FALSE(tratado);
            for (int i = 0; i < linhas.Count(); ++i)
                gravadas.push_back(linhas[i]);
            tratado = true;
        };
        EXPECT_EQ(t.IBGE.BuscarPorCodigo(3550308), 1);
        EXPECT_FALSE(Existe(arquivo));
        ASSERT_EQ(gravadas.size(), 7u);
        EXPECT_EQ(gravadas[0], "35|SP|São Paulo|SE|Sudeste|0|0"); // UTF-8 in memory
    }
    {
        // A file that says otherwise is never read.
        std::ofstream(arquivo, std::ios::binary) << "33|RJ|Rio de Janeiro|SE|Sudeste|0|0\r\n";
        LookupUnderTest t(arquivo);
        // The handler gets an empty list and fills it in place of the file. The line that does not
        // parse is skipped without spoiling the records before it.
        t.IBGE.OnLerCache = [](rtl::TStringList &linhas, bool &tratado) {
            EXPECT_EQ(linhas.Count(), 0);
            linhas.Add("35|SP|São Paulo|SE|Sudeste|0|0");
            linhas.Add("3550308|São Paulo|35|SP|1521.11|12396372");
            linhas.Add("not a line");
            tratado = true;
        };
        EXPECT_EQ(t.IBGE.BuscarPorCodigo(3550308), 1);
        EXPECT_EQ(t.IBGE.Cidades()[0].Populacao, 12396372);
        // Only the states were requested, which proves that the municipality came from the
        // handler's lines.
        EXPECT_EQ(t.Caminhos(), std::vector<std::string>{CaminhoEstados});
    }
}

// Municipality names as the service may give them, with "|", line breaks,
// NUL, "%" and letters Windows-1252 lacks: the cache file keeps one line per
// record, and a second look-up reads every name back as it was, with no
// municipality the service never listed.
TEST(TDfxIBGE, EveryNameReadsBackFromTheCache) {
    // The doubled backslashes put JSON escapes into the answer, so the reader produces the real
    // control characters. The last name holds a line break followed by a text shaped like a full
    // cache record.
    const std::vector<ibgetest::Municipio> estranhos = {
        {3550308, "São Paulo", 35, "SP"},        {3550309, "Pipe|Cidade", 35, "SP"},
        {3550310, "Linha\\nQuebrada", 35, "SP"}, {3550311, "Retorno\\rCarro", 35, "SP"},
        {3550312, "Nulo\\u0000Meio", 35, "SP"},  {3550313, "Cem %41 por %", 35, "SP"},
        {3550314, "\\u014Aoma", 35, "SP"},       {3550315, "Fantasma\\r\\n3550399|Cidade Fantasma|35|SP|0|0", 35, "SP"},
    };
    // Only the municipalities of state 35 are replaced; the states still come from the common
    // fixture.
    auto servico = [&](const net::HttpRequest &r) {
        if (ibgetest::Caminho(r) == CaminhoMunicipiosSP)
            return testsupport::Answer(ibgetest::MunicipiosJson(estranhos), "application/json;charset=UTF-8");
        return ibgetest::Servico(r);
    };
    testsupport::TempFolder pasta;
    const std::string arquivo = pasta.File("DfxIBGE.txt");
    LookupUnderTest escrita(arquivo, servico);
    ASSERT_EQ(escrita.IBGE.BuscarPorcUF(35), 8);
    EXPECT_EQ(escrita.IBGE.Cidades()[2].Municipio, "Linha\nQuebrada");
    // The length is given because a plain C string would end at the NUL: four letters, the NUL and
    // four letters make 9.
    EXPECT_EQ(escrita.IBGE.Cidades()[4].Municipio, std::string("Nulo\0Meio", 9));

    rtl::TStringList linhas;
    linhas.SetText(Ler(arquivo));
    // A line break written as it is would split a record and raise this count.
    EXPECT_EQ(linhas.Count(), 9); // the state and its eight municipalities
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pasta.Path()), {}), 1); // nothing beside it

    LookupUnderTest leitura(arquivo, servico);
    ASSERT_EQ(leitura.IBGE.BuscarPorcUF(35), 8);
    EXPECT_EQ(leitura.Caminhos(), std::vector<std::string>{CaminhoEstados}); // the municipalities came from the file
    // The names are compared with those of the first look-up, not with the table, whose texts
    // still hold the escapes. "%41" must not come back as the letter A.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(leitura.IBGE.Cidades()[i].Municipio, escrita.IBGE.Cidades()[i].Municipio);
    // This code stands only inside the last name. It would be found if the break in that name had
    // started a new line in the file.
    EXPECT_EQ(leitura.IBGE.BuscarPorCodigo(3550399), 0);
}

// The cache file holds the municipalities in code order, each state's line
// right before its first municipality, and no state without municipalities.
TEST(TDfxIBGE, CacheLinesGroupMunicipalitiesUnderTheirStates) {
    LookupUnderTest t("");
    // The lists are filled directly from JSON, so the test needs no request. The municipalities go
    // in out of code order, which leaves the sorting to the code under test.
    t.IBGE.ListaUFs().AddFromJSonStr(ibgetest::EstadosJson());
    t.IBGE.ListaCidades().AddFromJSonStr(ibgetest::MunicipiosJson());
    rtl::TStringList linhas;
    linhas.Add("left over");
    // The line already in the list must be gone afterwards: saving replaces the contents and does
    // not append.
    t.IBGE.SalvarCidades(linhas);

    std::vector<std::string> esperadas = {"31|MG|Minas Gerais|SE|Sudeste|0|0",
                                          "3106200|Belo Horizonte|31|MG|0|0",
                                          "3162500|São João del-Rei|31|MG|0|0",
                                          "33|RJ|Rio de Janeiro|SE|Sudeste|0|0",
                                          "3303302|Niterói|33|RJ|0|0",
                                          "3304557|Rio de Janeiro|33|RJ|0|0",
                                          "3304904|São Gonçalo|33|RJ|0|0",
                                          "35|SP|São Paulo|SE|Sudeste|0|0",
                                          "3547809|Santo André|35|SP|0|0",
                                          "3548500|Santos|35|SP|0|0",
                                          "3548708|São Bernardo do Campo|35|SP|0|0",
                                          "3549904|São José dos Campos|35|SP|0|0",
                                          "3550308|São Paulo|35|SP|0|0",
                                          "3552205|Sorocaba|35|SP|0|0",
                                          "43|RS|Rio Grande do Sul|S|Sul|0|0",
                                          "4318101|São Paulo das Missões|43|RS|0|0"};
    // Four states and twelve municipalities make 16 lines. A wrong count stops the test here,
    // before the loop could index past the end.
    ASSERT_EQ(linhas.Count(), static_cast<int>(esperadas.size()));
    for (int i = 0; i < linhas.Count(); ++i)
        EXPECT_EQ(linhas[i], esperadas[static_cast<std::size_t>(i)]) << i;

    testsupport::TempFolder pasta;
    const std::string arquivo = pasta.File("cidades.txt");
    t.IBGE.SalvarCidades(arquivo);
    // The first record takes 33 bytes and the line end two, so byte 36 is the first digit of the
    // next record.
    EXPECT_EQ(Ler(arquivo).substr(0, 36), "31|MG|Minas Gerais|SE|Sudeste|0|0\r\n3");
    try {
        // Without the second argument an existing file is refused. With true, as in the last line
        // of this test, the same call must pass without an exception.
        t.IBGE.SalvarCidades(arquivo);
        FAIL() << "an existing file was overwritten";
    } catch (const EDfxIBGEException &e) {
        EXPECT_EQ(std::string(e.what()), "Arquivo " + arquivo + " já existente");
    }
    t.IBGE.SalvarCidades(arquivo, true);
}

// With folding on, "SAO PAULO" finds both 3550308 and 4318101 by prefix, while the exact search
// keeps only the first. With folding off, "sao" does not match "São". The state is accepted in
// lower case, and an empty one searches the whole country.
TEST(TDfxIBGE, NameSearchesByPrefixOrExactWithinAStateOrAnywhere) {
    const struct {
        bool dobrar;
        const char *nome;
        const char *uf;
        bool exata;
        std::vector<int> codigos;
    } casos[] = {
        {true, "sao", "SP", false, {3548708, 3549904, 3550308}},
        {true, "São Paulo", "SP", false, {3550308}},
        {true, "SAO PAULO", "", false, {3550308, 4318101}},
        {true, "sao paulo", "", true, {3550308}},
        {true, "sao", "sp", true, {}},
        {true, "zzz", "SP", false, {}},
        {false, "São", "SP", false, {3548708, 3549904, 3550308}},
        {false, "sao", "SP", false, {}},
        {false, "Santos ", "SP", true, {}}, // the name is not trimmed
    };
    for (const auto &c : casos) {
        LookupUnderTest t("");
        // Folding is chosen before the first search, since it decides the keys by which names are
        // compared.
        t.IBGE.SetIgnorarCaixaEAcentos(c.dobrar);
        const int achados = t.IBGE.BuscarPorNome(c.nome, c.uf, c.exata);
        std::vector<int> codigos;
        for (int i = 0; i < t.IBGE.Cidades().Count(); ++i)
            codigos.push_back(t.IBGE.Cidades()[i].CodMunicipio);
        EXPECT_EQ(achados, static_cast<int>(codigos.size()));
        EXPECT_EQ(codigos, c.codigos) << c.nome << " / " << c.uf;
        // A state narrows the fetch to that state.
        EXPECT_EQ(t.Caminhos().back(), *c.uf ? CaminhoMunicipiosSP : CaminhoTodos) << c.nome;
    }
}

// The third column separates two groups. Missing arguments and an empty table are refused without
// a request, whereas an unknown state can be told only after the list of states has been fetched,
// which costs one.
TEST(TDfxIBGE, RaisesItsOwnErrorsBeforeAskingTheService) {
    const struct {
        const char *mensagem;
        std::function<void(lookups::TDfxIBGE &)> chamar;
        std::size_t pedidos;
    } casos[] = {
        {"Nome do Município deve ser informado", [](auto &i) { i.BuscarPorNome(" \t", "SP"); }, 0},
        {"Código do Município deve ser informado", [](auto &i) { i.BuscarPorCodigo(0); }, 0},
        {"Nome do Arquivo não informado", [](auto &i) { i.SalvarCidades(std::string("  ")); }, 0},
        {"Tabelas de UF não está na memória", [](auto &i) { i.SalvarCache(); }, 0},
        {"UF xx não encontrada", [](auto &i) { i.BuscarPorNome("Santos", "xx"); }, 1},
        {"Código da UF: 99 inválido", [](auto &i) { i.BuscarPorCodigo(9912345); }, 1},
        {"Código da UF: -1 inválido", [](auto &i) { i.BuscarPorUF("XX"); }, 1},
        {"UF: XX inválida", [](auto &i) { i.ObterCidades(std::string_view("XX")); }, 1},
    };
    for (const auto &c : casos) {
        testsupport::TempFolder pasta;
        // A new look-up for each case keeps the states fetched in one case from sparing the next
        // one its request.
        LookupUnderTest t(pasta.File("DfxIBGE.txt"));
        try {
            c.chamar(t.IBGE);
            // Reached only when nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.mensagem;
        } catch (const EDfxIBGEException &e) {
            EXPECT_EQ(std::string(e.what()), c.mensagem);
        }
        EXPECT_EQ(t.Transport->Requests.size(), c.pedidos) << c.mensagem;
    }
}

// The answers declare no compression, so the look-up has to recognise it from the body. The third
// body is Windows-1252 with no charset declared: its ã is the single byte E3, yet the name must
// arrive as UTF-8.
TEST(TDfxIBGE, ReadsCompressedAndEightBitAnswers) {
    const std::string json = ibgetest::MunicipiosJson(35);
    const struct {
        const char *como;
        std::string corpo;
        std::string tipo;
    } casos[] = {
        {"gzip, undeclared", rtl::DeflateData(json, true), "application/json;charset=utf-8"},
        {"zlib, undeclared", rtl::DeflateData(json), "application/json;charset=utf-8"},
        {"Windows-1252", rtl::Utf8ToCp1252(json), "application/json"},
    };
    for (const auto &c : casos) {
        LookupUnderTest t("", [&](const net::HttpRequest &r) {
            if (ibgetest::Caminho(r) == CaminhoMunicipiosSP)
                return testsupport::Answer(c.corpo, c.tipo);
            return ibgetest::Servico(r);
        });
        ASSERT_EQ(t.IBGE.BuscarPorCodigo(3550308), 1) << c.como;
        EXPECT_EQ(t.IBGE.Cidades()[0].Municipio, "São Paulo") << c.como;
    }
}

TEST(TDfxIBGE, AFailedFetchKeepsWhatWasKnown) {
    bool falhar = false;
    // The flag is captured by reference, so setting it later makes the same transport fail.
    LookupUnderTest t("", [&](const net::HttpRequest &r) {
        if (falhar)
            return testsupport::Answer("fora do ar", "text/plain", 503);
        return ibgetest::Servico(r);
    });
    ASSERT_EQ(t.IBGE.BuscarPorCodigo(3550308), 1);
    falhar = true;
    try {
        // Without a state the search needs the whole country, so the municipalities of state 35 in
        // memory do not suffice and a request is made.
        t.IBGE.BuscarPorNome("Santos");
        FAIL() << "a 503 passed";
    } catch (const net::EHttpError &e) {
        EXPECT_EQ(e.StatusCode(), 503);
    }
    EXPECT_EQ(t.IBGE.ListaCidades().Count(), 6);
    // The service is still failing, so this result can come only from the data loaded before the
    // error.
    EXPECT_EQ(t.IBGE.BuscarPorCodigo(3548500), 1);
}

TEST(TDfxIBGE, ChangingTheKeyFoldingRereadsTheCache) {
    testsupport::TempFolder pasta;
    std::ofstream(pasta.File("DfxIBGE.txt"), std::ios::binary) << CacheSP;
    LookupUnderTest t(pasta.File("DfxIBGE.txt"));
    EXPECT_EQ(t.IBGE.BuscarPorNome("sao paulo", "SP", true), 0);
    // The names already loaded were keyed without folding, so the lists are read again from the
    // file under the new rule.
    t.IBGE.SetIgnorarCaixaEAcentos(true);
    EXPECT_EQ(t.IBGE.BuscarPorNome("sao paulo", "SP", true), 1);
    // The file holds one state, so each reading of it leaves fewer than 27 and the states are
    // fetched again. The municipalities came from the file both times.
    EXPECT_EQ(t.Caminhos(), (std::vector<std::string>{CaminhoEstados, CaminhoEstados}));
}

TEST(TDfxIBGE, ABareCacheNameLivesInTheProgramFolder) {
    LookupUnderTest t("DfxIBGE.txt");
    EXPECT_EQ(t.IBGE.CacheArquivo(), rtl::ProgramFolder() + "DfxIBGE.txt");
    // Reading the name twice shows that the folder is not put in front a second time.
    EXPECT_EQ(t.IBGE.CacheArquivo(), rtl::ProgramFolder() + "DfxIBGE.txt");
    t.IBGE.SetCacheArquivo("cache/DfxIBGE.txt");
    // A name that already has a folder part is returned as it was set.
    EXPECT_EQ(t.IBGE.CacheArquivo(), "cache/DfxIBGE.txt");
    EXPECT_EQ(lookups::TDfxIBGE().CacheArquivo(), rtl::ProgramFolder() + "DfxIBGE.txt");
}

// 60 municipalities of one state: statistics asked in batches of 25 codes,
// the cache file written once, after the last batch.
TEST(TDfxIBGE, MunicipalityStatisticsGoInBatchesAndWriteTheCacheOnce) {
    std::vector<ibgetest::Municipio> sessenta;
    std::vector<std::string> nomes;
    for (int i = 0; i < 60; ++i)
        nomes.push_back("Cidade " + std::to_string(i));
    // The municipalities keep pointers into the strings of nomes, so that vector is filled
    // completely first. Growing it in this loop could move the strings and leave earlier pointers
    // dangling.
    for (int i = 0; i < 60; ++i)
        sessenta.push_back({3500100 + i * 10, nomes[static_cast<std::size_t>(i)].c_str(), 35, "SP"});

    testsupport::TempFolder pasta;
    const std::string arquivo = pasta.File("DfxIBGE.txt");
    std::vector<std::size_t> lotes;
    LookupUnderTest t(arquivo, [&](const net::HttpRequest &r) {
        const std::string caminho = ibgetest::Caminho(r);
        if (caminho == CaminhoMunicipiosSP)
            return testsupport::Answer(ibgetest::MunicipiosJson(sessenta), "application/json;charset=UTF-8");
        const std::string prefixo = "/api/v1/pesquisas/indicadores/29167|29171/resultados/";
        if (caminho.rfind(prefixo, 0) == 0) {
            // Each batch checks that the file is still absent, which works because the test
            // removes it just before asking for the statistics.
            EXPECT_FALSE(Existe(arquivo)) << "written before the last batch";
            EXPECT_EQ(r.Headers, (net::HttpFields{{"Accept-Encoding", "deflate, gzip"}}));
            std::string area, populacao;
            std::size_t codigos = 0;
            // Each code in the path ends with a bar, the last one included, so the loop stops when
            // no further bar is found. The position then moves to just after the bar.
            for (std::size_t at = prefixo.size(), fim; (fim = caminho.find('|', at)) != std::string::npos;
                 at = fim + 1, ++codigos) {
                // The answer names places by six digits: 3500690 becomes 350069, and the look-up
                // has to match that to the full code.
                const std::string lugar = caminho.substr(at, fim - at - 1); // without the check digit
                area +=
                    std::string(area.empty() ? "" : ",") + R"({"localidade":")" + lugar + R"(","res":{"2021":"12.5"}})";
                // Two years are given, and the 2021 figure must win over the 1 of 2010. Using the
                // place as the population makes a mix-up between municipalities visible.
                populacao += std::string(populacao.empty() ? "" : ",") + R"({"localidade":")" + lugar +
                             R"(","res":{"2010":"1","2021":")" + lugar + R"("}})";
            }
            lotes.push_back(codigos);
            return testsupport::Answer(
                rtl::DeflateData(R"([{"id":29167,"res":[)" + area + R"(]},{"id":29171,"res":[)" + populacao + "]}]",
                                 true),
                "application/json;charset=UTF-8");
        }
        return ibgetest::Servico(r);
    });
    ASSERT_EQ(t.IBGE.BuscarPorcUF(35), 60);
    // The search above has written the file. Removing it and emptying the request record leaves
    // just the effects of the statistics call to be measured.
    std::remove(arquivo.c_str());
    t.Transport->Requests.clear();

    t.IBGE.ObterEstatisticasCidadesUF("SP");
    // Sixty codes in batches of at most 25 make 25, 25 and 10.
    EXPECT_EQ(lotes, (std::vector<std::size_t>{25, 25, 10}));
    EXPECT_EQ(t.Transport->Requests.size(), 3u);
    EXPECT_EQ(t.IBGE.CacheArquivo(), arquivo);
    const std::string cache = Ler(arquivo);
    // The line ends on both sides make this match a whole record. It is the last municipality of
    // the last batch: 12.5 is stored as 12, and the population is its six-digit place.
    EXPECT_NE(cache.find("\r\n3500690|Cidade 59|35|SP|12|350069\r\n"), std::string::npos) << cache;
}

TEST(TDfxIBGE, AFailedBatchRestoresTheCacheFile) {
    testsupport::TempFolder pasta;
    const std::string arquivo = pasta.File("DfxIBGE.txt");
    LookupUnderTest t(arquivo, [](const net::HttpRequest &r) {
        if (ibgetest::Caminho(r).rfind("/api/v1/pesquisas/", 0) == 0)
            return testsupport::Answer("", "", 500);
        return ibgetest::Servico(r);
    });
    // The states and municipalities load normally; the error comes from the statistics request and
    // must reach the caller.
    EXPECT_THROW(t.IBGE.ObterEstatisticasCidadesUF(35), net::EHttpError);
    // The cache name must read the same after the exception, so that later saves still go to that
    // file.
    EXPECT_EQ(t.IBGE.CacheArquivo(), arquivo);
    t.IBGE.ObterEstatisticasCidadesUF("XX"); // not listed: nothing happens
}

TEST(TDfxIBGE, StateStatisticsAskForEveryListedState) {
    LookupUnderTest t("", [](const net::HttpRequest &r) {
        // The answer covers one state and one of the two indicators asked for. Such a partial
        // answer must be accepted.
        if (ibgetest::Caminho(r).rfind("/api/v1/pesquisas/", 0) == 0)
            return testsupport::Answer(R"([{"id":48985,"res":[{"localidade":"53","res":{"2021":"3094325"}}]}])",
                                       "application/json;charset=UTF-8");
        return ibgetest::Servico(r);
    });
    // The states are fetched first because the statistics request is built from the codes in that
    // list.
    t.IBGE.ObterUFs();
    t.IBGE.ObterEstatisticasUF();
    const std::string caminho = t.Caminhos().back();
    // The beginning and the end of the path are checked apart: the codes run upwards from 11 to
    // 53, each followed by a bar.
    EXPECT_EQ(caminho.rfind("/api/v1/pesquisas/indicadores/48980|48985/resultados/11|12|13|", 0), 0u) << caminho;
    EXPECT_EQ(caminho.substr(caminho.size() - 6), "52|53|");
    // Find gives the position of code 53 in the list, which then serves as the index.
    EXPECT_EQ(t.IBGE.ListaUFs()[t.IBGE.ListaUFs().Find(53)].Populacao, 3094325);
}

} // namespace
} // namespace lookups
