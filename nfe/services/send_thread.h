// TDFeSendThread: one HTTP exchange of the security facade on a thread of
// its own, so that the caller can give up on it at a deadline of its own
// clock. The thread has its own transport and takes the facade's lock around
// the exchange. A thread the caller gives up on is aborted and kept by the
// facade until it ends; its state is freed exactly once, whoever lets go
// last.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "nfe/services/http_transport.h"

namespace nfe {

class TDFeSendThread {
public:
    // Starts at once. An empty document or address raises
    // "TDFeSendThread, parâmetros inválidos" before anything starts.
    TDFeSendThread(std::unique_ptr<TDFeSSLHttpClass> SSLHttp, std::mutex &HttpSendCriticalSection,
                   const std::string &AConteudoXML, const std::string &AURL, const std::string &ASoapAction,
                   const std::string &AMimeType);
    // Waits for the thread's end.
    ~TDFeSendThread();
    TDFeSendThread(const TDFeSendThread &) = delete;
    TDFeSendThread &operator=(const TDFeSendThread &) = delete;

    // The exchange ended, with an answer or a failure.
    bool Done() const;
    std::string Response() const;
    std::string ExceptMessage() const;
    // Breaks a running exchange off; the thread then ends soon.
    void Abort();

private:
    struct Estado;
    std::shared_ptr<Estado> FEstado;
    std::thread FThread;
};

} // namespace nfe
