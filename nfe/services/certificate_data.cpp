/*
 * Derives a certificate's holder name, CNPJ or CPF and issuing authority from its printed names.
 * The two setters store a name and refresh the fields that depend on it, while
 * SetHolderFromCommonName fills the holder from a bare common name. Both ways to the holder end in
 * the same helpers, which split the common name at its first colon.
 */
#include "nfe/services/certificate_data.h"

#include "lookups/validator.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// The text after the first "CN=", or nothing when there is none.
bool AposCN(std::string_view name, std::string_view &rest) {
    const auto cn = name.find("CN=");
    if (cn == std::string_view::npos)
        return false;
    rest = name.substr(cn + 3);
    return true;
}

// The common name's value in a printed subject: after the first "CN=" that
// opens an attribute, up to the next attribute.
bool NomeComumImpresso(std::string_view subject, std::string_view &value) {
    for (std::size_t at = subject.find("CN="); at != std::string_view::npos; at = subject.find("CN=", at + 1)) {
        const std::string_view before = subject.substr(0, at);
        // Skips a "CN=" inside another value: in "OU=XCN=1, CN=ACME:123" the first follows "X" and
        // is passed over, and the second follows ", " and gives "ACME:123".
        if (at == 0 || before.ends_with(", ") || before.ends_with(" + ")) {
            value = subject.substr(at + 3);
            // The value ends at a comma with a space, so a bare comma, as in "A,B LTDA", stays
            // part of it.
            value = value.substr(0, value.find(", "));
            return true;
        }
    }
    return false;
}

std::string RazaoSocialDoNomeComum(std::string_view cn) {
    // Without a colon the whole common name is the holder's name.
    return std::string(cn.substr(0, cn.find(':')));
}

// The CNPJ (or CPF) in the 14 characters after the common name's first ":".
std::string CNPJDoNomeComum(std::string_view cn) {
    const auto colon = cn.find(':');
    if (colon == std::string_view::npos)
        return "";
    // A CNPJ fills all 14 characters: "ACME:12345678000195" gives 12345678000195. A CPF has 11
    // digits, and whatever else the slice holds is filtered out.
    const std::string digits = rtl::SomenteDigitos(cn.substr(colon + 1, 14));
    // The checks answer with an empty text when the number passes, so one empty result is enough.
    if (lookups::ChecarCNPJ(digits).empty() || lookups::ChecarCPF(digits).empty())
        return digits;
    return "";
}

// `text` up to the first of `ends` found in it (tried in order), else whole.
std::string_view AteOPrimeiro(std::string_view text, std::initializer_list<std::string_view> ends) {
    // The order of `ends` decides, not the position in the text. "AC X RFB G5, C=BR" is cut before
    // "RFB", leaving "AC X ", which the caller trims.
    for (std::string_view end : ends) {
        const auto at = text.find(end);
        if (at != std::string_view::npos)
            return text.substr(0, at);
    }
    return text;
}

} // namespace

void TDadosCertificado::SetSubjectName(std::string_view Value) {
    // Setting the same name again derives nothing, so a holder given since then by
    // SetHolderFromCommonName stays.
    if (Value == FSubjectName)
        return;
    FSubjectName = Value;
    RazaoSocial = GetRazaoSocialFromSubjectName(FSubjectName);
    CNPJ = GetCNPJFromSubjectName(FSubjectName);
}

void TDadosCertificado::SetIssuerName(std::string_view Value) {
    if (Value == FIssuerName)
        return;
    FIssuerName = Value;
    Certificadora = GetCertificadoraFromIssuerName(FIssuerName);
}

void TDadosCertificado::Clear() {
    ThumbPrint.clear();
    Certificadora.clear();
    CNPJ.clear();
    DataVenc = 0;
    NumeroSerie.clear();
    RazaoSocial.clear();
    Tipo = tpcDesconhecido;
    DERBase64.clear();
    // Emptying the stored names matters for the setters too: otherwise the same name set after
    // Clear would count as unchanged and leave the derived fields empty.
    FSubjectName.clear();
    FIssuerName.clear();
}

void TDadosCertificado::SetHolderFromCommonName(std::string_view CommonName) {
    // FSubjectName is left alone, so it may not match the holder afterwards.
    RazaoSocial = RazaoSocialDoNomeComum(CommonName);
    CNPJ = CNPJDoNomeComum(CommonName);
}

std::string TDadosCertificado::GetRazaoSocialFromSubjectName(std::string_view SubjectName) {
    std::string_view cn;
    return NomeComumImpresso(SubjectName, cn) ? RazaoSocialDoNomeComum(cn) : std::string();
}

std::string TDadosCertificado::GetCNPJFromSubjectName(std::string_view SubjectName) {
    std::string_view cn;
    return NomeComumImpresso(SubjectName, cn) ? CNPJDoNomeComum(cn) : std::string();
}

std::string TDadosCertificado::GetCertificadoraFromIssuerName(std::string_view IssuerName) {
    std::string_view rest;
    if (!AposCN(IssuerName, rest))
        return "";
    return std::string(rtl::TrimControls(AteOPrimeiro(rest, {"RFB", ","})));
}

std::string LimparNumeroSerie(std::string_view serial) {
    std::string limpo;
    for (char c : serial) {
        // Brings serials to one form for comparing: "1a 2b" becomes "1A2B". Other separators, such
        // as colons, are kept.
        if (!rtl::IsControlOrSpace(c))
            limpo += rtl::UpperAscii(c);
    }
    return limpo;
}

} // namespace nfe
