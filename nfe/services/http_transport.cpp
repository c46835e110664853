/*
 * Runs one HTTP exchange through members shared with the derived transport. Enviar fills the
 * request side, HTTPMethod records method and address and calls the virtual Execute, and the
 * transport leaves body and codes for Enviar to judge. A failure on that path leaves Enviar as one
 * EDfxDFeException.
 */
#include "nfe/services/http_transport.h"

#include <cstdio>

#include "nfe/document/dfe_exception.h"

namespace nfe {

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL &ADFeSSL) : FpDFeSSL(ADFeSSL) {
    Clear();
}

// Resets the answer side only: Enviar has already filled the request by the time Execute gets
// here.
void TDFeSSLHttpClass::ConfigurarRequisicao() {
    FDataResp.Clear();
    FpHTTPResultCode = 0;
    FpInternalErrorCode = 0;
}

void TDFeSSLHttpClass::Execute() {
    ConfigurarRequisicao();
}

void TDFeSSLHttpClass::Clear() {
    FDataReq.Clear();
    FDataResp.Clear();
    FHeaderReq.Clear();
    FHeaderResp.Clear();
    FpHTTPResultCode = 0;
    FpInternalErrorCode = 0;
    FURL.clear();
    FMethod.clear();
    FSoapAction.clear();
    FMimeType.clear();
}

void TDFeSSLHttpClass::HTTPMethod(const std::string &AMethod, const std::string &AURL) {
    FMethod = AMethod;
    FURL = AURL;
    Execute();
}

std::string TDFeSSLHttpClass::Enviar(const std::string &ConteudoXML, const std::string &AURL,
                                     const std::string &ASoapAction, const std::string &AMimeType,
                                     const std::string &AAuthorizationHeader) {
    FDataReq.Clear();
    std::string metodo = "GET";
    if (!ConteudoXML.empty()) {
        metodo = "POST";
        FDataReq.WriteBuffer(ConteudoXML.data(), static_cast<std::int64_t>(ConteudoXML.size()));
    }
    FHeaderReq.Clear();
    if (!AAuthorizationHeader.empty())
        FHeaderReq.Add("Authorization: " + AAuthorizationHeader);
    FSoapAction = ASoapAction;
    FMimeType = AMimeType;
    std::string resposta;
    try {
        HTTPMethod(metodo, AURL);
        // Taken before the status test so that the error text can quote the body of, say, a 500
        // answer.
        resposta = FDataResp.Bytes();
        if (FpHTTPResultCode < 200 || FpHTTPResultCode > 202)
            throw EDfxDFeException("status");
    } catch (const std::exception &) {
        char cabecalho[64];
        // The fixed text takes 34 characters and each code at most 11, so 57 bytes with the
        // terminator fit in 64.
        std::snprintf(cabecalho, sizeof cabecalho, "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: ", FpInternalErrorCode,
                      FpHTTPResultCode);
        throw EDfxDFeException(cabecalho + FURL + "\r\n" + GetLastErrorDesc() + "\r\n" + resposta);
    }
    return resposta;
}

} // namespace nfe
