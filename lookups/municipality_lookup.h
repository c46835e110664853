// TDfxIBGE: looks up states and municipalities at the statistics institute's
// JSON service, keeps what it fetched in a local cache file so that later runs
// need no network, and answers searches by code, state and name. The lists
// fill lazily: the cache on the first search, the states when fewer than 27
// are known, a state's municipalities on the first search that needs them.
//
// The cache file is Windows-1252 text, one record line per line, as the
// program's other settings files are; the lines are UTF-8 in memory and in
// the cache events.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lookups/http_component.h"
#include "lookups/municipality_records.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace lookups {

// Called with the cache lines before they are written (or with an empty
// list before the file is read); setting Tratado skips the file.
using TDfxIBGELerGravarCache = std::function<void(rtl::TStringList &ConteudoCache, bool &Tratado)>;

class TDfxIBGE : public TDfxHTTP {
public:
    TDfxIBGE();

    // The cache file; a bare file name is taken in the program's folder (and
    // the property keeps the longer name). Empty: no file.
    std::string CacheArquivo();
    void SetCacheArquivo(std::string_view value) { FCacheArquivo = value; }
    // Maximum age of the cache file in whole days; 0 means no limit.
    int CacheDiasValidade() const { return FCacheDiasValidade; }
    void SetCacheDiasValidade(int value) { FCacheDiasValidade = value; }
    // Name keys folded to lower-case ASCII. A change makes the next access
    // read the cache again (and so rebuild the keys).
    bool IgnorarCaixaEAcentos() const { return FIgnorarCaixaEAcentos; }
    void SetIgnorarCaixaEAcentos(bool value);
    // Scheme and host of the institute's data service.
    const std::string &ServiceUrl() const { return FServiceUrl; }
    void SetServiceUrl(std::string_view value) { FServiceUrl = value; }

    std::function<void(TDfxIBGE &Sender)> OnBuscaEfetuada;
    TDfxIBGELerGravarCache OnGravarCache;
    TDfxIBGELerGravarCache OnLerCache;

    TDfxIBGEUFs &ListaUFs() { return FListaUFs; }
    TDfxIBGECidades &ListaCidades() { return FListaCidades; }
    // The result of the last search: copies of records of ListaCidades.
    TDfxIBGECidades &Cidades() { return FCidadesEncontradas; }

    // Each returns the number of municipalities found (in Cidades) and fires
    // OnBuscaEfetuada.
    int BuscarPorCodigo(int ACodMun);
    int BuscarPorcUF(int AcUF);
    int BuscarPorUF(std::string_view AUF);
    // A prefix search unless Exata; within the state when a sigla is given.
    int BuscarPorNome(std::string_view ACidade, std::string_view AUF = "", bool Exata = false);

    void ObterUFs();
    void ObterCidades();
    void ObterCidades(int ACodUF);
    void ObterCidades(std::string_view AUF);
    // The state's code, or -1 when the sigla is not listed.
    int UFToCodUF(std::string_view AUF);

    void ObterEstatisticasUF();
    void ObterEstatisticasCidadesUF(int ACodUF);
    void ObterEstatisticasCidadesUF(std::string_view AUF);
    void ObterEstatisticasCidade(int ACodMunicipio);
    // `ListaMunicipios`: codes each followed by "|", as the service's path
    // takes them.
    void ObterEstatisticasCidades(std::string_view ListaMunicipios);

    void CarregarCache();
    void SalvarCache();
    // The cache lines: UTF-8 into a list, Windows-1252 into a stream or file.
    void SalvarCidades(rtl::TStringList &AStringList);
    void SalvarCidades(rtl::TStream &AStream);
    void SalvarCidades(const std::string &AFile, bool Overwrite = false);

private:
    // The body of the last answer as UTF-8, decompressed first when needed.
    std::string LerRespostaHTTP();
    std::string Get(const std::string &path, const net::HttpFields &headers = {});
    void IniciarBusca();
    int TerminarBusca();
    void EscreverCache(const rtl::TStringList &linhas, const std::string &arquivo);

    std::string FCacheArquivo = "DfxIBGE.txt";
    int FCacheDiasValidade = 0;
    bool FIgnorarCaixaEAcentos = false;
    bool FCacheLido = false;
    std::string FServiceUrl = "https://servicodados.ibge.gov.br";
    TDfxIBGEUFs FListaUFs;
    TDfxIBGECidades FListaCidades;
    TDfxIBGECidades FCidadesEncontradas;
};

} // namespace lookups
