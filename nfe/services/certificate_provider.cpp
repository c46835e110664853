#include "nfe/services/certificate_provider.h"

#include <sys/stat.h>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"

namespace nfe {

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL &ADFeSSL) : FpDFeSSL(ADFeSSL) {}

std::string TDFeSSLCryptClass::GetCertPFXData() {
    return FpDFeSSL.DadosPFX();
}

void TDFeSSLCryptClass::NaoSuportado(std::string_view Operacao) const {
    throw EDfxDFeException("\"" + std::string(Operacao) + "\" não suportado em: " + ClassName());
}

void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
    const std::string arquivo = FpDFeSSL.ArquivoPFX();
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw EDfxDFeException("Arquivo: " + arquivo + " não encontrado");
    rtl::TMemoryStream conteudo;
    conteudo.LoadFromFile(arquivo);
    // The bytes become the source, so that later loads need not read the
    // file again; this empties the facade's other sources.
    FpDFeSSL.SetDadosPFX(conteudo.Bytes());
    CarregarCertificadoDeDadosPFX();
}

// Downloading a certificate belongs to the HTTPS transport, which plugs it in.
void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
    NaoSuportado("CarregarCertificadoDeURLPFX");
}

void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() {
    throw EDfxDFeException("\"CarregarCertificadoDeDadosPFX\" não implementado em: " + ClassName());
}

void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() {
    NaoSuportado("CarregarCertificadoDeNumeroSerie");
}

void TDFeSSLCryptClass::Clear() {
    FpDadosCertificado.Clear();
    FpListaCertificados.Clear();
}

std::string TDFeSSLCryptClass::CalcHash(rtl::TStream &, TSSLDgst, bool) {
    NaoSuportado("CalcHash");
}

bool TDFeSSLCryptClass::ValidarHash(rtl::TStream &, TSSLDgst, std::string_view, bool) {
    NaoSuportado("ValidarHash");
}

void TDFeSSLCryptClass::DescarregarCertificado() {
    Clear();
    FpCertificadoLido = false;
}

std::string TDFeSSLCryptClass::SelecionarCertificado() {
    NaoSuportado("SelecionarCertificado");
}

void TDFeSSLCryptClass::LerCertificadosStore() {
    NaoSuportado("LerCertificadosStore");
}

bool TDFeSSLCryptClass::CarregarCertificadoPublico(std::string_view) {
    NaoSuportado("CarregarCertificadoPublico");
}

void TDFeSSLCryptClass::CarregarCertificado() {
    DescarregarCertificado();
    Clear();
    if (!FpDFeSSL.URLPFX().empty())
        CarregarCertificadoDeURLPFX();
    else if (!FpDFeSSL.DadosPFX().empty())
        CarregarCertificadoDeDadosPFX();
    else if (!FpDFeSSL.ArquivoPFX().empty())
        CarregarCertificadoDeArquivoPFX();
    else if (!FpDFeSSL.NumeroSerie().empty())
        CarregarCertificadoDeNumeroSerie();
    else
        throw EDfxDFeException("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    PreencherDadosCertificado();
    FpCertificadoLido = true;
}

void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
    if (!FpCertificadoLido)
        CarregarCertificado();
}

const TDadosCertificado &TDFeSSLCryptClass::DadosCarregados() {
    if (FpDadosCertificado.NumeroSerie.empty())
        CarregarCertificadoSeNecessario();
    return FpDadosCertificado;
}

std::string TDFeSSLCryptClass::CertNumeroSerie() {
    return DadosCarregados().NumeroSerie;
}
std::string TDFeSSLCryptClass::CertSubjectName() {
    return DadosCarregados().SubjectName();
}
std::string TDFeSSLCryptClass::CertRazaoSocial() {
    return DadosCarregados().RazaoSocial;
}
std::string TDFeSSLCryptClass::CertCNPJ() {
    return DadosCarregados().CNPJ;
}
std::string TDFeSSLCryptClass::CertIssuerName() {
    return DadosCarregados().IssuerName();
}
std::string TDFeSSLCryptClass::CertCertificadora() {
    return DadosCarregados().Certificadora;
}
rtl::TDateTime TDFeSSLCryptClass::CertDataVenc() {
    return DadosCarregados().DataVenc;
}
TSSLTipoCertificado TDFeSSLCryptClass::CertTipo() {
    return DadosCarregados().Tipo;
}

} // namespace nfe
