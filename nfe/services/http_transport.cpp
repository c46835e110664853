#include "nfe/services/http_transport.h"

namespace nfe {

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL &ADFeSSL) : FpDFeSSL(ADFeSSL) {
    Clear();
}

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

} // namespace nfe
