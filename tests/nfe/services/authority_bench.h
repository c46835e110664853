// An NF-e component on the real security facade that talks to a fake tax
// authority on loopback over mutual TLS with the test PKI, at a fixed clock
// (2025-03-04 10:00 local, UTC-3), saving into a folder of its own. Tests
// register the authority's services with their addresses in the services
// table, then run the component's web services against it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_tax_authority.h"
#include "nfe/services/dfe_ssl.h"
#include "nfe/services/nfe_component.h"
#include "platform/rtl/clock.h"
#include "temp_folder.h"

namespace nfe {

inline const std::string NsNFe = "http://www.portalfiscal.inf.br/nfe";
inline const std::string NsWsdl = NsNFe + "/wsdl/";

struct AuthorityBench {
    testsupport::TempFolder pasta;
    rtl::FixedClock relogio{1741093200000, -180};
    testsupport::FakeTaxAuthority sefaz;
    TDFeSSL *ssl = nullptr;
    std::unique_ptr<TDfxNFe> nfe;
    std::vector<std::string> log;
    // The component's status at every change.
    std::vector<TStatusDfxNFe> estados;

    AuthorityBench();
    ~AuthorityBench();

    // Registers `servico` at path "/ws/<nome>" with the key `chave` of the
    // services table's section `secao` ("NFe_SP_H", "NfeStatusServico_4.00").
    void Servico(const std::string &secao, const std::string &chave, testsupport::AuthorityService servico);
    // The names of the files saved in the saving folder, sorted.
    std::vector<std::string> Salvos() const;
    TConfiguracoesNFe &Config() { return nfe->Configuracoes(); }

private:
    std::map<std::string, std::vector<std::string>> FSecoes;
};

// The text of what `acao` raised, or "<sem erro>".
std::string Falha(const std::function<void()> &acao);

// The n-th (from 1) element `tag`, start tag through end tag; empty when absent.
std::string ElementoXml(const std::string &xml, const std::string &tag, int n = 1);

} // namespace nfe
