// The data of one digital certificate as the NF-e layer shows them, and the
// list of a store's certificates. The holder's name and CNPJ are derived from
// the subject name and the authority's name from the issuer name whenever
// those are set.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/object_list.h"
#include "nfe/services/ssl_types.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TDadosCertificado {
public:
    TDadosCertificado() { Clear(); }

    std::string ThumbPrint;      // SHA-1 of the DER bytes, upper-case hexadecimal
    std::string Certificadora;   // the issuing authority, derived from IssuerName
    std::string CNPJ;            // 14 digits, or the 11 of a CPF
    rtl::TDateTime DataVenc = 0; // end of validity, local time
    std::string NumeroSerie;     // upper-case hexadecimal
    std::string RazaoSocial;     // the holder, derived from SubjectName
    TSSLTipoCertificado Tipo = tpcDesconhecido;
    std::string DERBase64; // the certificate's DER bytes in Base64

    const std::string &SubjectName() const { return FSubjectName; }
    // A different name sets RazaoSocial and CNPJ from it.
    void SetSubjectName(std::string_view Value);
    // Sets RazaoSocial and CNPJ from the value of the subject's common name
    // attribute itself. The printed subject does not show where a value ends:
    // an organisational unit "Setor, CN=OUTRA:99887766000105" prints like two
    // attributes. A provider that holds the certificate reads the attribute
    // and calls this after SetSubjectName.
    void SetHolderFromCommonName(std::string_view CommonName);
    const std::string &IssuerName() const { return FIssuerName; }
    // A different name sets Certificadora from it.
    void SetIssuerName(std::string_view Value);

    // Empties every field; Tipo becomes tpcDesconhecido, DataVenc 0.
    void Clear();

    // The common name in a printed subject is the text after the first "CN="
    // that opens an attribute (at the start, or after ", " or " + "), up to
    // the next ", " or the end.
    // The holder: the common name up to its first ":", or all of it.
    static std::string GetRazaoSocialFromSubjectName(std::string_view SubjectName);
    // The digits of the 14 characters after the common name's first ":",
    // when they make a valid CNPJ or CPF; otherwise empty.
    static std::string GetCNPJFromSubjectName(std::string_view SubjectName);
    // The text after the first "CN=" up to the next "RFB" (else ",", else the
    // end), trimmed: "CN=AC EXEMPLO RFB v5" gives "AC EXEMPLO".
    static std::string GetCertificadoraFromIssuerName(std::string_view IssuerName);

private:
    std::string FSubjectName;
    std::string FIssuerName;
};

// A serial as typed, without any blank (spaces, tabs, line breaks) and in
// upper case.
std::string LimparNumeroSerie(std::string_view serial);

// The certificates of a store, in the store's order. The list owns them.
using TListaCertificados = TDfxObjectList<TDadosCertificado>;

} // namespace nfe
