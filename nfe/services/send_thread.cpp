/*
 * Runs one HTTP exchange on its own thread and leaves the outcome where the caller can poll for
 * it. Object and thread share an Estado: the constructor fills in the request, the thread stores
 * answer or error text and then sets done. Abort reaches into the same state from the caller's
 * side.
 */
#include "nfe/services/send_thread.h"

#include "nfe/document/dfe_exception.h"

namespace nfe {

struct TDFeSendThread::Estado {
    std::unique_ptr<TDFeSSLHttpClass> http;
    // Only a reference, so the mutex must outlive the thread.
    std::mutex &lock;
    std::string conteudo, url, soapAction, mimeType;
    mutable std::mutex textos;
    std::string response, exceptMessage;
    std::atomic<bool> done{false};
    std::atomic<bool> abortado{false};

    Estado(std::unique_ptr<TDFeSSLHttpClass> h, std::mutex &l) : http(std::move(h)), lock(l) {}
};

TDFeSendThread::TDFeSendThread(std::unique_ptr<TDFeSSLHttpClass> SSLHttp, std::mutex &HttpSendCriticalSection,
                               const std::string &AConteudoXML, const std::string &AURL, const std::string &ASoapAction,
                               const std::string &AMimeType) {
    if (!SSLHttp || AConteudoXML.empty() || AURL.empty())
        throw EDfxDFeException("TDFeSendThread, parâmetros inválidos");
    FEstado = std::make_shared<Estado>(std::move(SSLHttp), HttpSendCriticalSection);
    FEstado->conteudo = AConteudoXML;
    FEstado->url = AURL;
    FEstado->soapAction = ASoapAction;
    FEstado->mimeType = AMimeType;
    // The thread captures the shared state and not this object, so it holds its own share until it
    // ends.
    FThread = std::thread([estado = FEstado] {
        std::string resposta, erro;
        try {
            std::lock_guard<std::mutex> guarda(estado->lock);
            // An exchange given up on before it began is not begun.
            if (!estado->abortado)
                resposta =
                    estado->http->Enviar(estado->conteudo, estado->url, estado->soapAction, estado->mimeType, "");
            else
                erro = "Envio interrompido";
        } catch (const std::exception &e) {
            erro = e.what();
            // An exception without text still gets a message, so an empty ExceptMessage does not
            // stand for a failure.
            if (erro.empty())
                erro = "Erro desconhecido";
        }
        {
            std::lock_guard<std::mutex> guarda(estado->textos);
            estado->response = std::move(resposta);
            estado->exceptMessage = std::move(erro);
        }
        // Set after both texts are stored, so a caller that sees Done() true reads the final ones.
        estado->done = true;
    });
}

TDFeSendThread::~TDFeSendThread() {
    if (FThread.joinable())
        FThread.join();
}

bool TDFeSendThread::Done() const {
    return FEstado->done;
}

std::string TDFeSendThread::Response() const {
    std::lock_guard<std::mutex> guarda(FEstado->textos);
    return FEstado->response;
}

std::string TDFeSendThread::ExceptMessage() const {
    std::lock_guard<std::mutex> guarda(FEstado->textos);
    return FEstado->exceptMessage;
}

void TDFeSendThread::Abort() {
    // The flag stops an exchange still waiting for the lock; Abortar is for one already running.
    FEstado->abortado = true;
    FEstado->http->Abortar();
}

} // namespace nfe
