/*
 * Keeps states and municipalities in memory, filling them from a cache and, for what is still
 * absent, from the web service. A search clears the previous results, makes sure that the state or
 * the whole country is loaded, copies the matches to FCidadesEncontradas and ends by calling
 * OnBuscaEfetuada. CidadesCarregadas on each state records whether its municipalities are present
 * and so decides whether a request is sent. Newly loaded municipalities and their statistics are
 * written back through SalvarCache, which needs both lists to be filled.
 */
#include "lookups/municipality_lookup.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "platform/net/response_body.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/program_folder.h"
#include "platform/rtl/replace_file.h"
#include "platform/rtl/text_helpers.h"

namespace lookups {

namespace {

// With fewer states than this in memory, ObterUFs asks the service for the list.
constexpr int TotalUFs = 27;
constexpr int CidadesPorLote = 25;
constexpr char CaminhoEstados[] = "/api/v1/localidades/estados/";
constexpr char CaminhoEstatisticasCidades[] = "/api/v1/pesquisas/indicadores/29167|29171/resultados/";
constexpr char CaminhoEstatisticasUFs[] = "/api/v1/pesquisas/indicadores/48980|48985/resultados/";

std::string CodigoUF(int codUF) {
    return rtl::ZerosEsquerda(static_cast<std::int64_t>(codUF), 2);
}

bool ArquivoExiste(const std::string &nome) {
    struct stat st {};
    return stat(nome.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whole days from the file's last write to now (by the process's clock).
std::int64_t IdadeEmDias(const std::string &nome) {
    struct stat st {};
    // A file that cannot be examined counts as new, so it does not expire.
    if (stat(nome.c_str(), &st) != 0)
        return 0;
    const std::int64_t escrito = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // The division drops the part of a day: 36 hours count as 1.
    return (rtl::CurrentClock().NowUnixMs() - escrito) / 86400000;
}

} // namespace

TDfxIBGE::TDfxIBGE() : FListaUFs(this), FListaCidades(this), FCidadesEncontradas(this) {}

// A bare file name is placed in the program's folder, and the full name is stored, so later calls
// find a separator and return it as it is. An empty name stays empty and means that there is no
// cache file.
std::string TDfxIBGE::CacheArquivo() {
    if (!FCacheArquivo.empty() && FCacheArquivo.find_first_of("/\\") == std::string::npos)
        FCacheArquivo = rtl::ProgramFolder() + FCacheArquivo;
    return FCacheArquivo;
}

void TDfxIBGE::SetIgnorarCaixaEAcentos(bool value) {
    if (value == FIgnorarCaixaEAcentos)
        return;
    FIgnorarCaixaEAcentos = value;
    // The search keys depend on this setting, so the cache has to be read again for CarregarCache
    // to rebuild them.
    FCacheLido = false;
}

std::string TDfxIBGE::LerRespostaHTTP() {
    // Unpacked first, because the character set named in the header applies to the text and not to
    // the compressed bytes.
    const std::string corpo = net::DecompressBody(HTTPResponse().Body);
    return net::BodyTextUtf8(corpo, HTTPResponse().Header("Content-Type"));
}

std::string TDfxIBGE::Get(const std::string &path, const net::HttpFields &headers) {
    // Raises when the status is not accepted, so callers do not reach the lines that change their
    // lists or marks.
    HTTPGet(FServiceUrl + path, headers);
    return LerRespostaHTTP();
}

void TDfxIBGE::ObterUFs() {
    if (!FCacheLido)
        CarregarCache();
    if (FListaUFs.Count() >= TotalUFs)
        return;
    // States whose municipalities are already listed stay marked so after
    // the state list is replaced.
    std::set<std::string> carregadas;
    for (int i = 0; i < FListaUFs.Count(); ++i)
        if (FListaUFs[i].CidadesCarregadas)
            carregadas.insert(FListaUFs[i].UF);
    FListaUFs.AddFromJSonStr(Get(CaminhoEstados));
    for (int i = 0; i < FListaUFs.Count(); ++i)
        FListaUFs[i].CidadesCarregadas = carregadas.count(FListaUFs[i].UF) > 0;
}

void TDfxIBGE::ObterCidades() {
    ObterUFs();
    // One state not yet loaded is enough to fetch the whole country in a single request.
    bool todas = true;
    for (int i = 0; i < FListaUFs.Count(); ++i)
        todas = todas && FListaUFs[i].CidadesCarregadas;
    if (todas)
        return;
    // The whole answer is read before the list is replaced, so that a failed
    // request leaves the municipalities already known.
    TDfxIBGECidades todasCidades(this);
    todasCidades.AddFromJSonStr(Get("/api/v1/localidades/municipios"));
    FListaCidades = std::move(todasCidades);
    for (int i = 0; i < FListaUFs.Count(); ++i)
        FListaUFs[i].CidadesCarregadas = true;
    SalvarCache();
}

void TDfxIBGE::ObterCidades(int ACodUF) {
    ObterUFs();
    const int i = FListaUFs.Find(ACodUF);
    if (i < 0)
        throw EDfxIBGEException("Código da UF: " + std::to_string(ACodUF) + " inválido");
    if (FListaUFs[i].CidadesCarregadas)
        return;
    FListaCidades.AddFromJSonStr(Get(CaminhoEstados + CodigoUF(ACodUF) + "/municipios"));
    // Marked after the answer has been taken in: a failed request leaves the state unmarked and
    // the next call tries again. Setting it before the save keeps the mark even if writing the
    // cache raises.
    FListaUFs[i].CidadesCarregadas = true;
    SalvarCache();
}

void TDfxIBGE::ObterCidades(std::string_view AUF) {
    const int codigo = UFToCodUF(AUF);
    if (codigo <= 0)
        throw EDfxIBGEException("UF: " + std::string(AUF) + " inválida");
    ObterCidades(codigo);
}

int TDfxIBGE::UFToCodUF(std::string_view AUF) {
    if (FListaUFs.Count() == 0)
        ObterUFs();
    return FListaUFs.UFToCodUF(AUF);
}

// Runs before the arguments are checked, so a search that raises does not leave the results of the
// one before.
void TDfxIBGE::IniciarBusca() {
    LimparResposta();
    FCidadesEncontradas.Clear();
}

int TDfxIBGE::TerminarBusca() {
    if (OnBuscaEfetuada)
        OnBuscaEfetuada(*this);
    // Counted after the handler has returned.
    return FCidadesEncontradas.Count();
}

int TDfxIBGE::BuscarPorCodigo(int ACodMun) {
    IniciarBusca();
    if (ACodMun == 0)
        throw EDfxIBGEException("Código do Município deve ser informado");
    // The first two digits of a municipality's code are its state: 3550308 loads state 35.
    ObterCidades(rtl::StrToInt(std::to_string(ACodMun).substr(0, 2)));
    const int i = FListaCidades.Find(ACodMun, true);
    if (i >= 0)
        FCidadesEncontradas.Copy(FListaCidades[i]);
    return TerminarBusca();
}

int TDfxIBGE::BuscarPorcUF(int AcUF) {
    IniciarBusca();
    ObterCidades(AcUF);
    // State 35 starts the search at 3500000, below its municipalities' codes. The loop ends at the
    // first municipality of another state, which is right as long as the list is in code order.
    int i = FListaCidades.Find(AcUF * 100000, false);
    for (; i >= 0 && i < FListaCidades.Count() && FListaCidades[i].CodUF == AcUF; ++i)
        FCidadesEncontradas.Copy(FListaCidades[i]);
    return TerminarBusca();
}

int TDfxIBGE::BuscarPorUF(std::string_view AUF) {
    return BuscarPorcUF(UFToCodUF(rtl::TrimControls(AUF)));
}

int TDfxIBGE::BuscarPorNome(std::string_view ACidade, std::string_view AUF, bool Exata) {
    IniciarBusca();
    if (rtl::TrimControls(ACidade).empty())
        throw EDfxIBGEException("Nome do Município deve ser informado");
    // Zero stands for no state given and switches off the state filter in the loop.
    int codigo = 0;
    if (!rtl::TrimControls(AUF).empty()) {
        codigo = UFToCodUF(rtl::TrimControls(AUF));
        if (codigo < 0)
            throw EDfxIBGEException("UF " + std::string(AUF) + " não encontrada");
        ObterCidades(codigo);
    } else {
        ObterCidades();
    }
    // Made with the same setting as the stored keys; otherwise the two could not be compared.
    const std::string chave = MunicipioIdxDe(ACidade, FIgnorarCaixaEAcentos);
    int i = FListaCidades.Find(chave, Exata);
    for (; i >= 0 && i < FListaCidades.Count(); ++i) {
        const TDfxIBGECidade &cidade = FListaCidades[i];
        const bool candidata = Exata ? cidade.MunicipioIdx == chave : cidade.MunicipioIdx.starts_with(chave);
        // Matches stand together in key order, so the first key that does not fit ends the walk.
        if (!candidata)
            break;
        // Towns in different states can share a name, so one from another state is passed over
        // without ending the walk. An exact search stops at its first hit, even when no state was
        // given.
        if (codigo == 0 || cidade.CodUF == codigo) {
            FCidadesEncontradas.Copy(cidade);
            if (Exata)
                break;
        }
    }
    return TerminarBusca();
}

// Asks for the states already in memory and does not load them, so ObterUFs has to run first. The
// codes are joined with a bar after each, as in "11|12|".
void TDfxIBGE::ObterEstatisticasUF() {
    std::string codigos;
    for (int i = 0; i < FListaUFs.Count(); ++i)
        codigos += CodigoUF(FListaUFs[i].CodUF) + "|";
    FListaUFs.ParseJSonStat(Get(CaminhoEstatisticasUFs + codigos));
}

void TDfxIBGE::ObterEstatisticasCidades(std::string_view ListaMunicipios) {
    // The answer may come compressed; LerRespostaHTTP unpacks it before it is parsed.
    FListaCidades.ParseJSonStat(
        Get(CaminhoEstatisticasCidades + std::string(ListaMunicipios), {{"Accept-Encoding", "deflate, gzip"}}));
    SalvarCache();
}

void TDfxIBGE::ObterEstatisticasCidade(int ACodMunicipio) {
    ObterEstatisticasCidades(std::to_string(ACodMunicipio));
}

void TDfxIBGE::ObterEstatisticasCidadesUF(int ACodUF) {
    // Done while the file name is still set, so newly loaded municipalities reach the file even if
    // a later batch fails.
    ObterCidades(ACodUF);
    {
        // The batches' own cache writes touch no file; the file is written
        // once at the end. The name comes back whatever happens.
        struct Restaurar {
            TDfxIBGE &ibge;
            std::string arquivo;
            ~Restaurar() { ibge.FCacheArquivo = arquivo; }
        } restaurar{*this, CacheArquivo()};
        // CacheArquivo() has already run for the saved copy, so the full name is what comes back.
        // An OnGravarCache handler, if set, is still called for each batch.
        FCacheArquivo.clear();

        std::string lote;
        int noLote = 0;
        int i = FListaCidades.Find(ACodUF * 100000, false);
        // The index is kept across batches, so nothing called in the loop may change the list's
        // order; SalvarCidades sorts by the same code.
        for (; i >= 0 && i < FListaCidades.Count() && FListaCidades[i].CodUF == ACodUF; ++i) {
            lote += std::to_string(FListaCidades[i].CodMunicipio) + "|";
            if (++noLote == CidadesPorLote) {
                ObterEstatisticasCidades(lote);
                lote.clear();
                noLote = 0;
            }
        }
        // Sends the remainder: 60 municipalities go as 25, 25 and 10.
        if (noLote > 0)
            ObterEstatisticasCidades(lote);
    }
    // Placed after the inner block because the file name is restored when that block ends.
    SalvarCache();
}

void TDfxIBGE::ObterEstatisticasCidadesUF(std::string_view AUF) {
    const int codigo = UFToCodUF(AUF);
    // An unknown state is ignored here, whereas ObterCidades raises for it.
    if (codigo > 0)
        ObterEstatisticasCidadesUF(codigo);
}

void TDfxIBGE::CarregarCache() {
    // Set before anything can fail or return, so an absent or unreadable cache is not tried again
    // on each ObterUFs.
    FCacheLido = true;
    const std::string arquivo = CacheArquivo();
    if (arquivo.empty() && !OnLerCache)
        return;
    rtl::TStringList linhas;
    bool tratado = false;
    // The handler may supply the lines itself and set `tratado` to keep the file from being read.
    if (OnLerCache)
        OnLerCache(linhas, tratado);
    if (!tratado && !arquivo.empty() && ArquivoExiste(arquivo)) {
        // A validity of 0 means no expiry. The limit itself is still accepted: with 30 days, a
        // file is removed from day 31.
        if (FCacheDiasValidade > 0 && IdadeEmDias(arquivo) > FCacheDiasValidade) {
            std::remove(arquivo.c_str());
            return;
        }
        rtl::TMemoryStream conteudo;
        conteudo.LoadFromFile(arquivo);
        linhas.SetText(rtl::Cp1252ToUtf8(conteudo.Bytes()));
    }
    // Without lines the lists in memory stay as they are.
    if (linhas.Count() == 0)
        return;

    FListaUFs.Clear();
    FListaCidades.Clear();
    for (int i = 0; i < linhas.Count(); ++i) {
        const std::string &linha = linhas[i];
        try {
            // A first bar at index 2, after a two-character field, marks a state; other lines are
            // read as municipalities.
            if (linha.find('|') == 2) {
                auto uf = std::make_unique<TDfxIBGEUF>();
                uf->SetAsString(linha);
                // SalvarCidades writes a state's line just ahead of its first municipality, so a
                // state found in the cache has its municipalities there too.
                uf->CidadesCarregadas = true;
                FListaUFs.Add(std::move(uf));
            } else {
                auto cidade = std::make_unique<TDfxIBGECidade>();
                cidade->SetAsString(linha);
                // Computed under the current setting, which may differ from the one in force when
                // the cache was written.
                cidade->MunicipioIdx = MunicipioIdxDe(cidade->Municipio, FIgnorarCaixaEAcentos);
                FListaCidades.Add(std::move(cidade));
            }
        } catch (const rtl::Exception &) {
            // A damaged line costs its record only; the data come again on demand.
        }
    }
}

void TDfxIBGE::SalvarCache() {
    const std::string arquivo = CacheArquivo();
    if (arquivo.empty() && !OnGravarCache)
        return;
    // Both lists are checked before the handler or the file is touched, so an empty table cannot
    // replace a good cache.
    if (FListaUFs.Count() == 0)
        throw EDfxIBGEException("Tabelas de UF não está na memória");
    if (FListaCidades.Count() == 0)
        throw EDfxIBGEException("Tabelas de Cidades não está na memória");
    rtl::TStringList linhas;
    SalvarCidades(linhas);
    bool tratado = false;
    if (OnGravarCache)
        OnGravarCache(linhas, tratado);
    if (!tratado && !arquivo.empty())
        EscreverCache(linhas, arquivo);
}

void TDfxIBGE::SalvarCidades(rtl::TStringList &AStringList) {
    AStringList.Clear();
    // Brings the municipalities of each state together, so that its line stands directly above
    // them.
    FListaCidades.SortByCodMunicipio();
    std::set<int> escritas;
    for (int i = 0; i < FListaCidades.Count(); ++i) {
        const TDfxIBGECidade &cidade = FListaCidades[i];
        // `second` is true just for the first municipality of a state, so the state's line is
        // written once.
        if (escritas.insert(cidade.CodUF).second) {
            const int uf = FListaUFs.Find(cidade.CodUF);
            if (uf >= 0)
                AStringList.Add(FListaUFs[uf].AsString());
        }
        AStringList.Add(cidade.AsString());
    }
}

void TDfxIBGE::SalvarCidades(rtl::TStream &AStream) {
    rtl::TStringList linhas;
    SalvarCidades(linhas);
    // The same encoding that CarregarCache expects when it reads a file.
    const std::string texto = rtl::Utf8ToCp1252(linhas.Text());
    AStream.WriteBuffer(texto.data(), static_cast<std::int64_t>(texto.size()));
}

void TDfxIBGE::SalvarCidades(const std::string &AFile, bool Overwrite) {
    if (rtl::TrimControls(AFile).empty())
        throw EDfxIBGEException("Nome do Arquivo não informado");
    // Tested before the list is built, so a refusal changes nothing, not even the order of the
    // municipalities.
    if (!Overwrite && ArquivoExiste(AFile))
        throw EDfxIBGEException("Arquivo " + AFile + " já existente");
    rtl::TStringList linhas;
    SalvarCidades(linhas);
    EscreverCache(linhas, AFile);
}

// Written whole under a name of its own beside the file and renamed over it,
// so that a failure half-way, or another program writing the cache at the
// same time, never leaves a cut cache behind.
void TDfxIBGE::EscreverCache(const rtl::TStringList &linhas, const std::string &arquivo) {
    rtl::ReplaceFile(arquivo, rtl::Utf8ToCp1252(linhas.Text()));
}

} // namespace lookups
