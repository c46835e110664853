// TDFeSSLHttpClass: the base of the HTTPS transports behind the security
// facade. It holds one exchange's request and answer (bodies, header lines,
// address, method, content type, SOAP action) and its result codes; a
// transport performs the exchange in Execute. The base performs none: its
// Execute only resets the answer, so a facade without a transport sends
// nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace nfe {

class TDFeSSL;

class TDFeSSLHttpClass {
public:
    explicit TDFeSSLHttpClass(TDFeSSL &ADFeSSL);
    virtual ~TDFeSSLHttpClass() = default;
    TDFeSSLHttpClass(const TDFeSSLHttpClass &) = delete;
    TDFeSSLHttpClass &operator=(const TDFeSSLHttpClass &) = delete;

    virtual std::string ClassName() const { return "TDFeSSLHttpClass"; }

    // Empties the answer and zeroes both codes; a transport does this first,
    // then sets itself up for the exchange.
    virtual void ConfigurarRequisicao();
    virtual std::string GetLastErrorDesc() { return ""; }
    // A transport calls this first, then exchanges Method, URL and DataReq
    // for DataResp, HeaderResp and the codes.
    virtual void Execute();
    // Breaks off a running exchange, from another thread.
    virtual void Abortar() {}

    // Empties both bodies and both header lists, zeroes both codes and
    // empties the address, method, SOAP action and content type.
    void Clear();
    // Sets Method and URL, then Execute.
    void HTTPMethod(const std::string &AMethod, const std::string &AURL);
    // One exchange: a POST of ConteudoXML, or a GET when it is empty, with
    // the content type, SOAP action and (when given) an "Authorization"
    // header; the answer's body. Any failure, and a status outside 200 to
    // 202, raises EDfxDFeException with both codes, the address, the
    // transport's error text and the answer.
    std::string Enviar(const std::string &ConteudoXML, const std::string &AURL, const std::string &ASoapAction,
                       const std::string &AMimeType, const std::string &AAuthorizationHeader);

    rtl::TMemoryStream &DataReq() { return FDataReq; }
    rtl::TMemoryStream &DataResp() { return FDataResp; }
    rtl::TStringList &HeaderReq() { return FHeaderReq; }
    rtl::TStringList &HeaderResp() { return FHeaderResp; }

    const std::string &URL() const { return FURL; }
    void SetURL(const std::string &Value) { FURL = Value; }
    const std::string &Method() const { return FMethod; }
    void SetMethod(const std::string &Value) { FMethod = Value; }
    const std::string &MimeType() const { return FMimeType; }
    void SetMimeType(const std::string &Value) { FMimeType = Value; }
    const std::string &SoapAction() const { return FSoapAction; }
    void SetSoapAction(const std::string &Value) { FSoapAction = Value; }

    // The caller bounds the exchange with its own clock and Abortar (a send
    // thread's transport): the transport then sets no time-out of its own.
    bool TempoPeloChamador() const { return FTempoPeloChamador; }
    void SetTempoPeloChamador(bool Value) { FTempoPeloChamador = Value; }

    std::int32_t HTTPResultCode() const { return FpHTTPResultCode; }
    std::int32_t InternalErrorCode() const { return FpInternalErrorCode; }
    std::string LastErrorDesc() { return GetLastErrorDesc(); }

protected:
    rtl::TMemoryStream FDataResp;
    rtl::TMemoryStream FDataReq;
    rtl::TStringList FHeaderReq;
    rtl::TStringList FHeaderResp;
    std::string FURL;
    std::string FMethod;
    std::string FMimeType;
    std::string FSoapAction;
    TDFeSSL &FpDFeSSL;
    std::int32_t FpHTTPResultCode = 0;
    std::int32_t FpInternalErrorCode = 0;
    bool FTempoPeloChamador = false;
};

} // namespace nfe
