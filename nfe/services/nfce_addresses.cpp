// The NFC-e's QR-code address and its consultation page: the address comes
// from the services table by state, environment and QR-code version; the
// parameters carry the key, the environment and (version 1, or an off-line
// document of version 2) the values and digest, and end in the SHA-1 of
// themselves with the taxpayer's security code.
#include <openssl/evp.h>

#include <memory>

#include "nfe/document/access_key.h"
#include "nfe/document/code_rules.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/state_codes.h"
#include "nfe/document/time_zones.h"
#include "nfe/services/hex_text.h"
#include "nfe/services/nfe_component.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// The states whose consultation pages read the hexadecimal texts in lower case.
bool HexaMinusculo(int CUF) {
    return CUF == 35 || CUF == 41 || CUF == 50;
}

std::string Sha1Hexa(const std::string &Dados) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> contexto(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (!contexto || EVP_DigestInit_ex(contexto.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(contexto.get(), Dados.data(), Dados.size()) != 1 ||
        EVP_DigestFinal_ex(contexto.get(), resumo, &tamanho) != 1)
        throw EDfxDFeException("Erro ao calcular o SHA-1 do QR Code");
    return HexaMaiusculo(std::string_view(reinterpret_cast<const char *>(resumo), tamanho));
}

// An amount with two decimals and "." whatever the locale.
std::string Valor(rtl::Currency V) {
    return rtl::FormatCurr("0.00", V, rtl::TFormatSettings::Invariant());
}

} // namespace

int TDfxNFe::VersaoQRCodeDoDocumento(double Versao) const {
    bool ok;
    return VersaoQrCodeParaNumero(
        AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode, NumeroParaVersaoDF(ok, Versao)));
}

std::string TDfxNFe::GetURLConsultaNFCe(int CUF, TnfxTipoAmbiente TipoAmbiente, double Versao) {
    return LerURLDeParams("NFCe", CodigoUFParaSigla(CUF), TipoAmbiente, "URL-ConsultaNFCe",
                          VersaoQRCodeDoDocumento(Versao));
}

std::string TDfxNFe::GetURLQRCode(int CUF, TnfxTipoAmbiente TipoAmbiente, const std::string &AChaveNFe,
                                  const std::string &Destinatario, rtl::TDateTime DataHoraEmissao,
                                  rtl::Currency ValorTotalNF, rtl::Currency ValorTotalICMS,
                                  const std::string &DigestValue, double Versao) {
    // Without the taxpayer's code the authority refuses the QR code once the
    // invoice is issued: stop before the document is saved or sent.
    const std::string &csc = Configuracoes().Geral().CSC();
    if (csc.empty()) {
        GerarException("CSC não informado");
        return "";
    }

    const int versaoQR = VersaoQRCodeDoDocumento(Versao);
    const std::string uf = CodigoUFParaSigla(CUF);
    const std::string base = LerURLDeParams("NFCe", uf, TipoAmbiente, "URL-QRCode", versaoQR);
    const std::string chave = rtl::SomenteDigitos(AChaveNFe);
    const std::string destinatario(rtl::TrimControls(Destinatario));

    std::string dhEmissao = HexaMaiusculo(DataHoraISO(DataHoraEmissao) + DeslocamentoUTCDaUF(uf, DataHoraEmissao));
    std::string digest = HexaMaiusculo(DigestValue);
    if (HexaMinusculo(CUF)) {
        for (std::string *texto : {&dhEmissao, &digest})
            for (char &c : *texto)
                c = rtl::LowerAscii(c);
    }

    const std::int64_t idToken = static_cast<std::int64_t>(rtl::TextoParaNumeroDef(Configuracoes().Geral().IdCSC(), 0));
    const std::string token = versaoQR < 2 ? rtl::ZerosEsquerda(idToken, 6) : std::to_string(idToken);
    const std::string tpAmb = TipoAmbienteToStr(TipoAmbiente);

    std::string parametros;
    if (versaoQR < 2) {
        parametros = "chNFe=" + chave + "&nVersao=100&tpAmb=" + tpAmb;
        if (!destinatario.empty())
            parametros += "&cDest=" + destinatario;
        parametros += "&dhEmi=" + dhEmissao + "&vNF=" + Valor(ValorTotalNF) + "&vICMS=" + Valor(ValorTotalICMS) +
                      "&digVal=" + digest + "&cIdToken=";
    } else {
        parametros = chave + "|2|" + tpAmb + "|";
        if (TipoEmissaoDaChaveAcesso(chave) == 9) {
            rtl::Word ano = 0, mes = 0, dia = 0;
            rtl::DecodeDate(DataHoraEmissao, ano, mes, dia);
            parametros +=
                rtl::ZerosEsquerda(static_cast<std::int64_t>(dia), 2) + "|" + Valor(ValorTotalNF) + "|" + digest + "|";
        }
    }

    const std::string hash = Sha1Hexa(parametros + token + csc);
    if (versaoQR < 2)
        return base + (base.find('?') != std::string::npos ? "&" : "?") + parametros + token + "&cHashQRCode=" + hash;
    return base + (base.find("?p=") != std::string::npos ? "" : "?p=") + parametros + token + "|" + hash;
}

} // namespace nfe
