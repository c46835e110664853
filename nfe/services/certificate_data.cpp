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

// `text` up to the first of `ends` found in it (tried in order), else whole.
std::string_view AteOPrimeiro(std::string_view text, std::initializer_list<std::string_view> ends) {
    for (std::string_view end : ends) {
        const auto at = text.find(end);
        if (at != std::string_view::npos)
            return text.substr(0, at);
    }
    return text;
}

} // namespace

void TDadosCertificado::SetSubjectName(std::string_view Value) {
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
    FSubjectName.clear();
    FIssuerName.clear();
}

std::string TDadosCertificado::GetRazaoSocialFromSubjectName(std::string_view SubjectName) {
    std::string_view rest;
    if (!AposCN(SubjectName, rest))
        return "";
    return std::string(AteOPrimeiro(rest, {":", ","}));
}

std::string TDadosCertificado::GetCNPJFromSubjectName(std::string_view SubjectName) {
    std::string_view rest;
    if (!AposCN(SubjectName, rest))
        return "";
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return "";
    const std::string digits = rtl::SomenteDigitos(rest.substr(colon + 1, 14));
    if (lookups::ChecarCNPJ(digits).empty() || lookups::ChecarCPF(digits).empty())
        return digits;
    return "";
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
        if (!rtl::IsControlOrSpace(c))
            limpo += rtl::UpperAscii(c);
    }
    return limpo;
}

} // namespace nfe
