// The look-up of web-service addresses in the services table: sections
// "<model>_<place>_<P|H>", keys "<service>_<0.00>" with a fall-back to the
// highest lower version, and "Usar" redirects to shared environments.
#include <vector>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_component.h"
#include "nfe/services/versions.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {
namespace {

std::string Quoted(const std::string &s) {
    return "\"" + s + "\"";
}

} // namespace

void TDfxDFe::CarregarTabelaServicos(bool ApenasSeNaoLido) {
    if (ApenasSeNaoLido && FPIniParamsCarregado)
        return;
    auto &webServices = Configuracoes().WebServices();
    // The parameters are read only while the list is empty. A call with ApenasSeNaoLido false
    // therefore copies the list in memory again, without reading its source anew when it already
    // has entries.
    if (webServices.Params().Count() == 0)
        webServices.LerParams();
    FPIniParams.SetStrings(webServices.Params());
    FPIniParamsCarregado = true;
}

// Finds the address for the asked version or the nearest lower one, and reports through Versao
// which version matched. When the section does not exist, URL comes back empty and Versao keeps
// the asked value.
void TDfxDFe::LerServicoChaveDeParams(const std::string &NomeSessao, const std::string &NomeServico, double &Versao,
                                      std::string &URL) {
    URL.clear();
    const double procurada = Versao;
    CarregarTabelaServicos(true);
    if (!FPIniParams.SectionExists(NomeSessao))
        return;

    const std::string raiz = rtl::UpperCaseCp1252(NomeServico + "_");
    std::string chave = raiz + rtl::NumeroParaTexto(procurada, '.', "0.00");
    double encontrada = 0;
    if (!FPIniParams.ReadString(NomeSessao, chave, "").empty()) {
        encontrada = procurada;
    } else {
        rtl::TStringList chaves;
        FPIniParams.ReadSection(NomeSessao, chaves);
        for (int i = 0; i < chaves.Count(); ++i) {
            std::string nome = rtl::UpperCaseCp1252(chaves[i]);
            if (nome.compare(0, raiz.size(), raiz) != 0)
                continue;
            // A suffix that is not a number counts as 0 and so can never beat the starting value
            // of encontrada.
            double versao = static_cast<double>(rtl::TextoParaNumeroDef(nome.substr(raiz.size()), 0));
            // Versions are compared as hundredths, which keeps floating-point noise out of the
            // choice. Asked for 4.00 with keys for 2.00, 3.10 and 5.00, the loop takes 2.00, then
            // 3.10, and passes over 5.00, whatever their order in the section.
            if (VersionHundredths(versao) > VersionHundredths(encontrada) &&
                VersionHundredths(versao) <= VersionHundredths(procurada)) {
                encontrada = versao;
                chave = chaves[i];
            }
        }
    }
    Versao = encontrada;
    // With no versioned key found, Versao has become 0 and the key is the bare service name; URL
    // stays empty if that is missing too.
    URL = FPIniParams.ReadString(NomeSessao, encontrada > 0 ? chave : NomeServico, "");
}

void TDfxDFe::LerDeParams(const std::string &NomeSessao, const std::string &NomeServico, double &Versao,
                          std::string &Servico) {
    LerServicoChaveDeParams(NomeSessao, NomeServico, Versao, Servico);
}

// Reads the address from the section itself, and the service name and SOAP action from the
// sections that its WSDL and SoapAction entries point to. Versao is handed from one look-up to the
// next, so an address found at 3.10 makes the other two search from 3.10 downwards, and each may
// lower it further.
void TDfxDFe::LerSecaoDeParams(const std::string &Secao, const std::string &NomeServico, double &Versao,
                               std::string &URL, std::string &Servico, std::string &SoapAction) {
    LerServicoChaveDeParams(Secao, NomeServico, Versao, URL);
    Servico.clear();
    SoapAction.clear();
    std::string secaoWSDL = FPIniParams.ReadString(Secao, "WSDL", "");
    if (!secaoWSDL.empty())
        LerDeParams(secaoWSDL, NomeServico, Versao, Servico);
    std::string secaoSoap = FPIniParams.ReadString(Secao, "SoapAction", "");
    if (!secaoSoap.empty())
        LerDeParams(secaoSoap, NomeServico, Versao, SoapAction);
}

void TDfxDFe::LerServicoDeParams(const std::string &ModeloDFe, const std::string &UF, TnfxTipoAmbiente TipoAmbiente,
                                 const std::string &NomeServico, double &Versao, std::string &URL, std::string &Servico,
                                 std::string &SoapAction) {
    if (ModeloDFe.empty())
        throw EDfxDFeException("ModeloDFe não pode ser vazio");
    if (UF.empty())
        throw EDfxDFeException("UF não pode ser vazia");

    const std::string &recurso = Configuracoes().WebServices().ResourceName;
    // Model 55, SP and any environment other than taProducao give "55_SP_H".
    std::string secao = ModeloDFe + "_" + UF + "_" + (TipoAmbiente == taProducao ? "P" : "H");
    // The search works on a copy, so the caller's Versao is untouched if an exception is raised,
    // and the asked version remains available for each redirect.
    double versao = Versao;
    LerSecaoDeParams(secao, NomeServico, versao, URL, Servico, SoapAction);

    // Sections are compared whole (and without regard to case, as the table
    // names them): a section whose name lies inside a visited one is no loop.
    std::vector<std::string> visitadas;
    while (URL.empty()) {
        // The check comes before the section is read again, so a chain from A to B and back to A
        // raises on the second visit to A instead of running forever.
        std::string nome = rtl::UpperCaseCp1252(secao);
        for (const auto &visitada : visitadas) {
            if (visitada == nome)
                throw EDfxDFeException("Redirecionamento circular detectado: Sessão " + Quoted(secao) + " no arquivo " +
                                       Quoted(recurso));
        }
        visitadas.push_back(nome);
        // A missing section only left URL empty in the look-up, so here it is told apart from a
        // section that exists without an address.
        if (!FPIniParams.SectionExists(secao))
            throw EDfxDFeException("Sessão " + Quoted(secao) + ", não encontrada no arquivo " + Quoted(recurso));
        std::string usar = FPIniParams.ReadString(secao, "Usar", "");
        if (usar.empty())
            throw EDfxDFeException("URL para o serviço " + Quoted(NomeServico) + " não encontrada na sessão " +
                                   Quoted(secao) + " no arquivo " + Quoted(recurso));
        secao = usar;
        // Each redirect starts again from the asked version, because the failed look-up may have
        // set versao to 0.
        versao = Versao;
        LerSecaoDeParams(secao, NomeServico, versao, URL, Servico, SoapAction);
    }

    // The schema file that the request will be checked against settles the
    // version, when there is one.
    std::string schema = NomeSchemaDoServico(NomeServico);
    if (!schema.empty()) {
        // The schema search also starts from the asked version, not from the one the address was
        // found under.
        double versaoSchema = Versao;
        std::string arquivo;
        LocalizarArquivoSchema(schema, versaoSchema, arquivo);
        if (versaoSchema > 0)
            versao = versaoSchema;
    }
    // The version is still 0 when the address stood under the bare service name and no schema
    // settled it; the caller's value then stays.
    if (versao > 0)
        Versao = versao;
}

void TDfxDFe::LerServicoDeParams(const std::string &ModeloDFe, const std::string &UF, TnfxTipoAmbiente TipoAmbiente,
                                 const std::string &NomeServico, double &Versao, std::string &URL) {
    std::string servico, soapAction;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, soapAction);
}

// Goes through the whole address look-up, so it raises when the service has no address, even
// though only the version is returned.
double TDfxDFe::LerVersaoDeParams(const std::string &ModeloDFe, const std::string &UF, TnfxTipoAmbiente TipoAmbiente,
                                  const std::string &NomeServico, double VersaoBase) {
    double versao = VersaoBase;
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, versao, url);
    return versao;
}

// The address may belong to a version other than VersaoBase, which this method does not report;
// LerVersaoDeParams with the same arguments gives the version settled on.
std::string TDfxDFe::LerURLDeParams(const std::string &ModeloDFe, const std::string &UF, TnfxTipoAmbiente TipoAmbiente,
                                    const std::string &NomeServico, double VersaoBase) {
    double versao = VersaoBase;
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, versao, url);
    return url;
}

} // namespace nfe
