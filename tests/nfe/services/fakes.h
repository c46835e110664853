// Stand-ins for what the NF-e component links to or is given: a facade that
// records every value handed to it, and a DANFE and a mail sender that
// record their calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nfe/document/danfe_link.h"
#include "nfe/services/component_links.h"
#include "nfe/services/dfe_security.h"
#include "recording_danfe.h"

namespace nfe {

// Records "Name=value" for every setter call and every document operation
// (which pass the document on unchanged). Choosing xsXmlSec raises, as the
// real facade does.
class RecordingSecurity : public DFeSecurity {
public:
    // Setters and document operations share this one list in call order, so a test can also check
    // that a setter came before the operation depending on it.
    std::vector<std::string> Calls;
    // What CertCNPJ reports; a test may change it. It carries dots, slash and dash, so code
    // comparing it with bare digits has to strip them first.
    std::string CNPJ = "12.345.678/0001-95";

    // The value of the last call of a setter; "<none>" when never called.
    std::string Last(const std::string &Setter) const;

    void SetURLPFX(std::string_view Value) override { Record("URLPFX", Value); }
    void SetArquivoPFX(std::string_view Value) override { Record("ArquivoPFX", Value); }
    void SetDadosPFX(std::string_view Value) override { Record("DadosPFX", Value); }
    void SetNumeroSerie(std::string_view Value) override { Record("NumeroSerie", Value); }
    void SetSenha(std::string_view Value) override { Record("Senha", Value); }
    void SetNameSpaceURI(std::string_view Value) override { Record("NameSpaceURI", Value); }
    void SetProxyHost(std::string_view Value) override { Record("ProxyHost", Value); }
    void SetProxyPort(std::string_view Value) override { Record("ProxyPort", Value); }
    void SetProxyUser(std::string_view Value) override { Record("ProxyUser", Value); }
    void SetProxyPass(std::string_view Value) override { Record("ProxyPass", Value); }
    // Numbers, flags and enum values are recorded as text: true becomes 1, and an enum becomes its
    // numeric value. Reordering an enum would therefore change what tests read here.
    void SetTimeOut(std::int32_t Value) override { Record("TimeOut", std::to_string(Value)); }
    void SetTimeOutPorThread(bool Value) override { Record("TimeOutPorThread", Value ? "1" : "0"); }
    void SetSSLType(TSSLType Value) override { Record("SSLType", std::to_string(Value)); }
    void SetSSLCryptLib(TSSLCryptLib Value) override { Record("SSLCryptLib", std::to_string(Value)); }
    void SetSSLHttpLib(TSSLHttpLib Value) override { Record("SSLHttpLib", std::to_string(Value)); }
    void SetSSLXmlSignLib(TSSLXmlSignLib Value) override;
    std::string CertCNPJ() override { return CNPJ; }
    // The getters return fixed answers and leave no record. They don't follow the setters either:
    // after SetSSLType, this is still LT_all.
    TSSLType SSLType() const override { return LT_all; }
    bool UseCertificateHTTP() const override { return true; }
    void SetUseCertificateHTTP(bool Value) override { Record("UseCertificateHTTP", Value ? "1" : "0"); }
    rtl::TDateTime CertDataVenc() override { return 0; }
    // Only the address is recorded, not the document. The reply is empty and HTTPResultCode stays
    // 0, so this class suits tests of what is handed over, not of how an answer is read.
    std::string Enviar(const std::string &, const std::string &AURL, const std::string &, const std::string &,
                       const std::string &) override {
        Record("Enviar", AURL);
        return "";
    }
    std::int32_t HTTPResultCode() const override { return 0; }
    std::int32_t InternalErrorCode() const override { return 0; }

    // The XML comes back without a signature. The record joins the two element names, so signing
    // infNFe inside NFe gives "Assinar=NFe/infNFe".
    std::string Assinar(const std::string &ConteudoXML, const std::string &docElement, const std::string &infElement,
                        const std::string &, const std::string &, const std::string &, const std::string &) override {
        Record("Assinar", docElement + "/" + infElement);
        return ConteudoXML;
    }
    // Accepts any document. MsgErro is cleared as well, so text left by an earlier call can't be
    // taken for a result of this one.
    bool Validar(const std::string &, const std::string &ArqSchema, std::string &MsgErro) override {
        Record("Validar", ArqSchema);
        MsgErro.clear();
        return true;
    }
    bool VerificarAssinatura(const std::string &, std::string &MsgErro, const std::string &infElement,
                             const std::string &, const std::string &, const std::string &,
                             const std::string &) override {
        Record("VerificarAssinatura", infElement);
        MsgErro.clear();
        return true;
    }
    // Never raises, even when the document's CNPJ differs from the one above. A test of that rule
    // has to look at the record.
    void ValidarCNPJCertificado(std::string_view CNPJDocumento) override {
        Record("ValidarCNPJCertificado", CNPJDocumento);
    }

private:
    void Record(std::string_view Name, std::string_view Value) {
        Calls.push_back(std::string(Name) + "=" + std::string(Value));
    }
};

// A DANFE that keeps the link as the DANFE base does and records the print
// calls, "EVENTO(all)" for a call without a document.
using testsupport::RecordingDanfe;

// Writes one entry for each call, a word followed by its argument, so that a test can compare the
// whole conversation in order. Clear adds an entry like the others and does not empty Calls.
class RecordingMail : public MailSender {
public:
    std::vector<std::string> Calls;
    // When set, Send throws before recording anything, so a "Send" entry in Calls means that the
    // send succeeded.
    bool FailOnSend = false;
    void Clear() override { Calls.push_back("Clear"); }
    void AddAddress(const std::string &Address) override { Calls.push_back("To " + Address); }
    void SetSubject(const std::string &Subject) override { Calls.push_back("Subject " + Subject); }
    void SetBody(const std::string &Body) override { Calls.push_back("Body " + Body); }
    void SetAltBody(const std::string &Body) override { Calls.push_back("AltBody " + Body); }
    void ClearAttachments() override { Calls.push_back("ClearAttachments"); }
    // The entry holds the attachment's name and all of its bytes, while AddAttachmentFile records
    // only the file name and doesn't open the file.
    void AddAttachment(rtl::TStream &Data, const std::string &Name) override;
    void AddAttachmentFile(const std::string &FileName) override { Calls.push_back("File " + FileName); }
    void AddCC(const std::string &Address) override { Calls.push_back("CC " + Address); }
    void AddReplyTo(const std::string &Address) override { Calls.push_back("ReplyTo " + Address); }
    void Send() override;
};

// Overrides nothing, so it behaves just as its base class does and serves as an object to link.
class FakeIntegrator : public FiscalIntegrator {};

} // namespace nfe
