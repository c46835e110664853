/*
 * Loads a digital certificate from whichever source the facade holds and answers questions about
 * its data. CarregarCertificado unloads, picks the source and runs its loader; the file loader and
 * the download both hand their bytes to the facade and go on through
 * CarregarCertificadoDeDadosPFX. PreencherDadosCertificado then fills the shared record, and
 * FpCertificadoLido is set last. The Cert getters load on demand through DadosCarregados. A
 * concrete provider has to override the opening of PFX data and the filling of the record: here
 * the first throws and the second does nothing.
 */
#include "nfe/services/certificate_provider.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "platform/rtl/clock.h"

namespace nfe {

// Only a reference is kept, so the facade must outlive the provider.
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
    // stat follows symbolic links, so a link to a regular file passes. A folder or a FIFO is
    // refused before anything tries to read it, with the same text as a missing file.
    if (::stat(arquivo.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw EDfxDFeException("Arquivo: " + arquivo + " não encontrado");
    rtl::TMemoryStream conteudo;
    conteudo.LoadFromFile(arquivo);
    // The bytes become the source, so that later loads need not read the
    // file again; this empties the facade's other sources.
    FpDFeSSL.SetDadosPFX(conteudo.Bytes());
    CarregarCertificadoDeDadosPFX();
}

namespace {

// The local day (days since 1899-12-30) of a file's last change, or -1
// when it cannot be read.
double DiaDoArquivo(const std::string &arquivo) {
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0)
        return -1;
    const std::int64_t ms = static_cast<std::int64_t>(info.st_mtime) * 1000;
    // The offset is the one in force when the file changed, not today's, so a switch to or from
    // daylight saving time since then does not move the day.
    const std::int64_t local = ms + std::int64_t{rtl::CurrentClock().LocalOffsetMinutes(ms)} * 60000;
    return std::floor(rtl::UnixMsToDateTime(local));
}

std::string Formatar(const char *modelo, const std::string &url, int codigo = 0) {
    std::string texto = modelo;
    // The code goes in before the address, so a "%d" inside the address itself is left alone.
    if (const std::size_t d = texto.find("%d"); d != std::string::npos)
        texto.replace(d, 2, std::to_string(codigo));
    if (const std::size_t u = texto.find("%s"); u != std::string::npos)
        texto.replace(u, 2, url);
    return texto;
}

} // namespace

// A downloaded certificate is kept in ArquivoPFX and downloaded again only
// when it has 15 days of validity or less and was not written today.
void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
    // Loading the file or the bytes empties the facade's sources: keep them.
    const std::string url = FpDFeSSL.URLPFX();
    const std::string arquivo = FpDFeSSL.ArquivoPFX();
    std::string cnpjAtual;
    struct stat info {};
    if (!arquivo.empty() && ::stat(arquivo.c_str(), &info) == 0) {
        CarregarCertificadoDeArquivoPFX();
        PreencherDadosCertificado();
        const double hoje = std::floor(rtl::CurrentClock().NowLocal());
        const double vence = std::floor(FpDadosCertificado.DataVenc);
        // Whole days are compared: with the end of validity on the 20th, the file is kept on the
        // 4th (16 days) and renewed from the 5th (15 days), unless it was written today. A file
        // whose date cannot be read gives -1, which counts as old.
        if (vence - hoje >= 16 || DiaDoArquivo(arquivo) >= hoje)
            return;
        cnpjAtual = FpDadosCertificado.CNPJ;
    }

    // The certificate is what this request fetches, so the request goes out without one. The
    // facade's own setting is put back on both ways out, after an exception too.
    const bool comCertificado = FpDFeSSL.UseCertificateHTTP();
    FpDFeSSL.SetUseCertificateHTTP(false);
    std::string corpo;
    int codigo = 0;
    try {
        corpo = FpDFeSSL.HTTPGet(url);
        codigo = FpDFeSSL.HTTPResultCode();
    } catch (...) {
        FpDFeSSL.SetUseCertificateHTTP(comCertificado);
        throw;
    }
    FpDFeSSL.SetUseCertificateHTTP(comCertificado);
    if (codigo < 200 || codigo > 202)
        throw EDfxDFeException(Formatar("Http erro %d, baixando Certificado de %s", url, codigo));
    if (corpo.empty())
        throw EDfxDFeException(Formatar("Certificado obtido de %s é inválido", url));
    try {
        FpDFeSSL.SetDadosPFX(corpo);
        // The record may still hold the old file's data; it is emptied so that what is compared
        // below comes from the download alone.
        DescarregarCertificado();
        CarregarCertificadoDeDadosPFX();
        PreencherDadosCertificado();
    } catch (const std::exception &) {
        throw EDfxDFeException(Formatar("Certificado obtido de %s é inválido", url));
    }
    // Without an earlier file, or with one that gave no CNPJ, there is nothing to compare and the
    // download is accepted. The check stands before the write, so a certificate of another holder
    // never replaces the file.
    if (!cnpjAtual.empty() && FpDadosCertificado.CNPJ != cnpjAtual)
        throw EDfxDFeException(Formatar("CNPJ do Certificado obtido de %s é diferente do CNPJ atual", url));
    if (!arquivo.empty()) {
        ::unlink(arquivo.c_str());
        rtl::TMemoryStream bytes;
        bytes.WriteBuffer(corpo.data(), static_cast<std::int64_t>(corpo.size()));
        bytes.SaveToFile(arquivo);
    }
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

// Clear alone leaves FpCertificadoLido as it was; resetting it here is what makes
// CarregarCertificadoSeNecessario load again.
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
    // Set only after loading and filling have succeeded: an exception in either leaves it false,
    // and the next request tries again.
    FpCertificadoLido = true;
}

void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
    if (!FpCertificadoLido)
        CarregarCertificado();
}

const TDadosCertificado &TDFeSSLCryptClass::DadosCarregados() {
    // The serial is tested first, so a record that is already filled is returned without a load.
    // When a provider fills in no serial, the flag still keeps each getter from loading the
    // certificate again.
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
