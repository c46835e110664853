/*
 * Uses the status service to test behaviour of web service calls: how the document model is read
 * from an access key, and which settings hold during and after a call. Componente builds the
 * component around a RecordingSecurity, whose recorded calls the tests look up. The transmission
 * itself is replaced by an OnTransmit handler that supplies the answer and the error code.
 */
#include "nfe/services/nfe_web_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/status_query.h"
#include "test_data.h"

namespace nfe {
namespace {

struct Componente {
    // Not owned: it points into the facade that nfe owns, so it is valid only while nfe lives.
    RecordingSecurity *ssl;
    std::unique_ptr<TDfxNFe> nfe;
    Componente() {
        auto fachada = std::make_unique<RecordingSecurity>();
        // Taken before the move, which leaves fachada empty.
        ssl = fachada.get();
        nfe = std::make_unique<TDfxNFe>(std::move(fachada));
    }
};

TEST(NFeWebService, TheModelOfAnAccessKey) {
    Componente c;
    // NFC-e is configured so that a fallback can be told from a model 55 read out of a key.
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    TNFeStatusServico servico(c.nfe.get());
    const struct {
        const char *chave;
        // The model is the 21st and 22nd characters, after the state, year and month, and CNPJ
        // (2+4+14). Hence 22 characters are enough to give 55, while 21 fall back to the
        // configured model.
        TnfxModeloDF modelo;
    } casos[] = {
        {"35240312845367000195550010000045121482139761", moNFe},
        {" 35240312845367000195650010000045121482139761 ", moNFCe},
        // Another model, a short key, nothing: the configured model.
        {"35240312845367000195570010000045121482139761", moNFCe},
        {"3524031284536700019555", moNFe},
        {"352403128453670001955", moNFCe},
        {"", moNFCe},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.chave);
        EXPECT_EQ(servico.ModeloPelaChave(c.chave), c.modelo);
    }
}

// The TLS version and the header element are put back after every call,
// a failed one too, and the call asks the facade for the client certificate.
TEST(NFeWebService, TheCallsSettingsArePutBack) {
    for (bool falha : {false, true}) {
        SCOPED_TRACE(falha);
        Componente c;
        rtl::TStringList params;
        params.Add("[NFe_SP_H]");
        params.Add("NfeStatusServico_4.00=https://127.0.0.1:1/ws");
        c.nfe->Configuracoes().WebServices().SetParams(params);
        c.nfe->Configuracoes().Arquivos().SetPathSchemas(
            std::filesystem::path(testsupport::SchemaPath("consStatServ_v4.00.xsd")).parent_path().string() + "/");
        c.nfe->OnTransmit = [&](const std::string &, const std::string &, const std::string &, const std::string &,
                                std::string &Resposta, int &, int &Interno) {
            EXPECT_EQ(c.nfe->Status(), stNFeStatusServico);
            Resposta = "<nfeResultMsg><retConsStatServ versao=\"4.00\"><cStat>107</cStat></retConsStatServ>"
                       "</nfeResultMsg>";
            // The answer is good in both rounds; the nonzero internal code alone makes Executar
            // throw.
            Interno = falha ? 1 : 0;
        };
        TNFeStatusServico servico(c.nfe.get());
        // Forgets what was recorded during setup, so Last can only find calls made by Executar.
        c.ssl->Calls.clear();
        if (falha)
            EXPECT_THROW(servico.Executar(), EDfxDFeException);
        else
            EXPECT_TRUE(servico.Executar());
        EXPECT_EQ(c.ssl->Last("UseCertificateHTTP"), "1");
        EXPECT_EQ(c.ssl->Last("SSLType"), std::to_string(LT_all));
        EXPECT_EQ(servico.HeaderElement(), "nfeCabecMsg");
        EXPECT_EQ(c.nfe->Status(), stIdle);
    }
}

} // namespace
} // namespace nfe
