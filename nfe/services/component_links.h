// Objects that a DF-e component links to without owning them: a mail sender
// and a fiscal integrator. Each one tells the components that link it when it
// is destroyed, so that no component keeps a dangling link. (The DANFE links
// by its own protocol, nfe/document/danfe_link.h.)
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/streams.h"

namespace nfe {

class TDfxDFe;

class LinkedComponent {
public:
    LinkedComponent() = default;
    LinkedComponent(const LinkedComponent &) = delete;
    LinkedComponent &operator=(const LinkedComponent &) = delete;
    // Tells every component that links this object to forget it.
    virtual ~LinkedComponent();

private:
    friend class TDfxDFe;
    void AddWatcher(TDfxDFe *Component);
    void RemoveWatcher(TDfxDFe *Component);

    std::vector<TDfxDFe *> FWatchers;
};

// The mail component: one message at a time, built and then sent.
class MailSender : public LinkedComponent {
public:
    // Forgets recipients, copies, reply-to addresses, subject, bodies and attachments.
    virtual void Clear() = 0;
    virtual void AddAddress(const std::string &Address) = 0;
    virtual void SetSubject(const std::string &Subject) = 0;
    virtual void SetBody(const std::string &Body) = 0;
    // The plain-text alternative of an HTML body.
    virtual void SetAltBody(const std::string &Body) = 0;
    virtual void ClearAttachments() = 0;
    // Attaches the stream's whole content under `Name`.
    virtual void AddAttachment(rtl::TStream &Data, const std::string &Name) = 0;
    virtual void AddAttachmentFile(const std::string &FileName) = 0;
    virtual void AddCC(const std::string &Address) = 0;
    virtual void AddReplyTo(const std::string &Address) = 0;
    virtual void Send() = 0;
};

// The fiscal-integrator component; the component only links it. A web
// service hands it named parameters, runs one exchange and reads its answer
// lines; nothing of it is run here.
class FiscalIntegrator : public LinkedComponent {
public:
    virtual void Clear() {}
    virtual void SetParametro(const std::string & /*Nome*/, const std::string & /*Valor*/) {}
    // The component kind of the exchange ("NFE", "NFCE").
    virtual void SetNomeComponente(const std::string & /*Nome*/) {}
    // The integrator's method for the exchange, in homologation or not.
    virtual void SetMetodo(const std::string & /*Metodo*/, bool /*Homologacao*/) {}
    // Runs the exchange and returns the answer's value; the answer is also
    // Respostas, one line per "|" field.
    virtual std::string Enviar(bool /*AdicionarNumeroSessao*/) { return ""; }
    virtual std::vector<std::string> Respostas() const { return {}; }
};

} // namespace nfe
