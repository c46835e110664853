/*
 * Builds the JSON answers of a small localities service from fixed tables and serves them by
 * request path. A look-up under test sends its requests to a scripted transport, which by default
 * calls the router here; the router strips the service address, matches the path and renders the
 * states or the chosen municipalities. Tests may pass their own script and hand the remaining
 * requests back to this router. The transport is shared between the fixture and the look-up, so
 * the recorded requests can be read afterwards.
 */
#include "ibge_fixture.h"

#include <gtest/gtest.h>

namespace lookups::ibgetest {

namespace {

// Codigo is also the first two digits of the municipality codes: 3550308 belongs to state 35.
// Sigla and Regiao are separate sets, so "SE" is Sergipe in one and Sudeste in the other.
struct Estado {
    int Codigo;
    const char *Sigla;
    const char *Nome;
    const char *Regiao;
    const char *NomeRegiao;
};

const Estado Estados[] = {
    {11, "RO", "Rondônia", "N", "Norte"},
    {12, "AC", "Acre", "N", "Norte"},
    {13, "AM", "Amazonas", "N", "Norte"},
    {14, "RR", "Roraima", "N", "Norte"},
    {15, "PA", "Pará", "N", "Norte"},
    {16, "AP", "Amapá", "N", "Norte"},
    {17, "TO", "Tocantins", "N", "Norte"},
    {21, "MA", "Maranhão", "NE", "Nordeste"},
    {22, "PI", "Piauí", "NE", "Nordeste"},
    {23, "CE", "Ceará", "NE", "Nordeste"},
    {24, "RN", "Rio Grande do Norte", "NE", "Nordeste"},
    {25, "PB", "Paraíba", "NE", "Nordeste"},
    {26, "PE", "Pernambuco", "NE", "Nordeste"},
    {27, "AL", "Alagoas", "NE", "Nordeste"},
    {28, "SE", "Sergipe", "NE", "Nordeste"},
    {29, "BA", "Bahia", "NE", "Nordeste"},
    {31, "MG", "Minas Gerais", "SE", "Sudeste"},
    {32, "ES", "Espírito Santo", "SE", "Sudeste"},
    {33, "RJ", "Rio de Janeiro", "SE", "Sudeste"},
    {35, "SP", "São Paulo", "SE", "Sudeste"},
    {41, "PR", "Paraná", "S", "Sul"},
    {42, "SC", "Santa Catarina", "S", "Sul"},
    {43, "RS", "Rio Grande do Sul", "S", "Sul"},
    {50, "MS", "Mato Grosso do Sul", "CO", "Centro-Oeste"},
    {51, "MT", "Mato Grosso", "CO", "Centro-Oeste"},
    {52, "GO", "Goiás", "CO", "Centro-Oeste"},
    {53, "DF", "Distrito Federal", "CO", "Centro-Oeste"},
};

} // namespace

// The list is built on the first call and lives until the program ends, so the reference and the
// name pointers in it stay valid.
const std::vector<Municipio> &Municipios() {
    static const std::vector<Municipio> lista = {
        {3550308, "São Paulo", 35, "SP"},        {3548500, "Santos", 35, "SP"},
        {3552205, "Sorocaba", 35, "SP"},         {3548708, "São Bernardo do Campo", 35, "SP"},
        {3547809, "Santo André", 35, "SP"},      {3549904, "São José dos Campos", 35, "SP"},
        {3304557, "Rio de Janeiro", 33, "RJ"},   {3303302, "Niterói", 33, "RJ"},
        {3304904, "São Gonçalo", 33, "RJ"},      {3106200, "Belo Horizonte", 31, "MG"},
        {3162500, "São João del-Rei", 31, "MG"}, {4318101, "São Paulo das Missões", 43, "RS"},
    };
    return lista;
}

std::string EstadosJson() {
    std::string json = "[";
    for (const Estado &e : Estados) {
        // The opening bracket alone has size 1, so the comma is left out before the first element
        // only.
        if (json.size() > 1)
            json += ",";
        json += R"({"id":)" + std::to_string(e.Codigo) + R"(,"sigla":")" + e.Sigla + R"(","nome":")" + e.Nome +
                R"(","regiao":{"id":1,"sigla":")" + e.Regiao + R"(","nome":")" + e.NomeRegiao + R"("}})";
    }
    return json + "]";
}

std::string MunicipiosJson(const std::vector<Municipio> &lista) {
    std::string json = "[";
    for (const Municipio &m : lista) {
        if (json.size() > 1)
            json += ",";
        // The state sits three levels down, under microrregiao, mesorregiao and UF. Names go in
        // unescaped, which lets a test pass JSON escapes such as \n for the reader to decode; a
        // bare quote in a name would break the answer.
        json += R"({"id":)" + std::to_string(m.Codigo) + R"(,"nome":")" + m.Nome +
                R"(","microrregiao":{"id":1,"nome":"x","mesorregiao":{"id":2,"nome":"y","UF":{"id":)" +
                std::to_string(m.CodUF) + R"(,"sigla":")" + m.UF + R"(","nome":"z"}}}})";
    }
    return json + "]";
}

std::string MunicipiosJson(int codUF) {
    std::vector<Municipio> escolhidos;
    for (const Municipio &m : Municipios())
        if (codUF == 0 || m.CodUF == codUF)
            escolhidos.push_back(m);
    return MunicipiosJson(escolhidos);
}

std::string Caminho(const net::HttpRequest &request) {
    const std::string base = ServicoUrl;
    // Searching backwards from position 0 can match only at the start. A URL with another base
    // comes back whole and so ends in the 404 answer.
    return request.Url.rfind(base, 0) == 0 ? request.Url.substr(base.size()) : request.Url;
}

net::HttpResponse Servico(const net::HttpRequest &request) {
    const std::string caminho = Caminho(request);
    const std::string json = "application/json;charset=UTF-8";
    if (caminho == "/api/v1/localidades/estados/")
        return testsupport::Answer(EstadosJson(), json);
    if (caminho == "/api/v1/localidades/municipios")
        return testsupport::Answer(MunicipiosJson(), json);
    const std::string estados = "/api/v1/localidades/estados/";
    // The 13 characters are two digits, a slash and the ten letters of "municipios". Only the
    // length is tested, so the two characters must be digits for the conversion below; "35"
    // selects the six municipalities of that state.
    if (caminho.rfind(estados, 0) == 0 && caminho.size() == estados.size() + 13)
        return testsupport::Answer(MunicipiosJson(std::stoi(caminho.substr(estados.size(), 2))), json);
    if (caminho.rfind("/api/v1/pesquisas/", 0) == 0)
        return testsupport::Answer("[]", json);
    return testsupport::Answer("not here", "text/plain", 404);
}

LookupUnderTest::LookupUnderTest(const std::string &cache, testsupport::ScriptedTransport::Script script)
    : Transport(std::make_shared<testsupport::ScriptedTransport>(std::move(script))) {
    // Transport, address and cache name are all set before a test can start a search.
    IBGE.SetTransport(Transport);
    IBGE.SetServiceUrl(ServicoUrl);
    IBGE.SetCacheArquivo(cache);
}

std::vector<std::string> LookupUnderTest::Caminhos() const {
    std::vector<std::string> out;
    for (const net::HttpRequest &r : Transport->Requests)
        out.push_back(Caminho(r));
    return out;
}

} // namespace lookups::ibgetest
