// A hand-made stand-in for the statistics institute's localities and
// indicators services: 27 states and a few municipalities of four states, in
// the answers' own JSON shapes, served through a scripted transport that
// records every request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lookups/municipality_lookup.h"
#include "scripted_transport.h"

namespace lookups::ibgetest {

struct Municipio {
    int Codigo;
    const char *Nome;
    int CodUF;
    const char *UF;
};

// The fixture's municipalities (São Paulo, Rio de Janeiro, Minas Gerais and
// one of Rio Grande do Sul), deliberately not in code order.
const std::vector<Municipio> &Municipios();

std::string EstadosJson();
// The municipalities of one state, or of all when `codUF` is 0.
std::string MunicipiosJson(int codUF = 0);
std::string MunicipiosJson(const std::vector<Municipio> &lista);

// Answers the localities paths; statistics paths answer "[]".
net::HttpResponse Servico(const net::HttpRequest &request);

// The path of a request to the fixture's service, e.g. "/api/v1/localidades/estados/".
std::string Caminho(const net::HttpRequest &request);

constexpr char ServicoUrl[] = "https://ibge.test";

// A look-up wired to a scripted transport, with its cache in `cache` (empty:
// no file).
struct LookupUnderTest {
    explicit LookupUnderTest(const std::string &cache, testsupport::ScriptedTransport::Script script = Servico);
    std::shared_ptr<testsupport::ScriptedTransport> Transport;
    TDfxIBGE IBGE;
    std::vector<std::string> Caminhos() const;
};

} // namespace lookups::ibgetest
