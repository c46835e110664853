// TDFeHttpOpenSSL: the HTTPS transport of the security facade, over the
// platform's libcurl client. Every transport choice of the settings makes
// this one. It sends the exchange's headers (content type, SOAP action in
// double quotes, the header lines), goes through the facade's proxy, bounds
// the exchange by the facade's time-out, pins the protocol the facade asks
// for, verifies the server against the system's authorities plus the PEM
// files of the facade's trusted-authorities folder, and presents the client
// certificate the certificate provider holds, without opening its PFX again.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "nfe/services/http_transport.h"

namespace net {
class CurlHttpTransport;
}

namespace nfe {

class TDFeHttpOpenSSL : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpOpenSSL(TDFeSSL &ADFeSSL);
    ~TDFeHttpOpenSSL() override;

    std::string ClassName() const override { return "TDFeHttpOpenSSL"; }

    // Refuses a protocol older than TLS 1.2 before anything is sent, with
    // "<OpenSSL's version>, não suporta <member>".
    void ConfigurarRequisicao() override;
    // The failure's own text (it names the address and the reason), or empty.
    std::string GetLastErrorDesc() override { return FLastErrorMsg; }
    void Execute() override;
    // Breaks a running exchange off; safe from another thread.
    void Abortar() override { FAbortar = true; }

private:
    std::unique_ptr<net::CurlHttpTransport> FHTTP;
    std::string FLastErrorMsg;
    std::atomic<bool> FAbortar{false};
};

} // namespace nfe
