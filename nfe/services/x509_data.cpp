#include "nfe/services/x509_data.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <optional>

#include "lookups/latin_text.h"
#include "nfe/services/hex_text.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/clock.h"

namespace nfe {

namespace {

// The serial's magnitude, most significant byte first. DER adds a zero sign
// byte in front of a serial whose first bit is set; OpenSSL keeps it out,
// and so do we.
std::string NumeroSerie(X509 *cert) {
    const ASN1_INTEGER *serial = X509_get0_serialNumber(cert);
    const int tamanho = ASN1_STRING_length(serial);
    if (tamanho <= 0)
        return "00";
    return HexaMaiusculo(std::string_view(reinterpret_cast<const char *>(ASN1_STRING_get0_data(serial)),
                                          static_cast<std::size_t>(tamanho)));
}

std::string ImpressaoDigital(X509 *cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (X509_digest(cert, EVP_sha1(), digest, &tamanho) != 1)
        return "";
    return HexaMaiusculo(std::string_view(reinterpret_cast<const char *>(digest), tamanho));
}

// "C=BR, O=..., CN=..." in the certificate's order, short field names, values
// as they stand but in UTF-8 whatever string type holds them.
std::string Nome(const X509_NAME *nome) {
    BIOPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), nome, 0, XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT) < 0)
        return "";
    return ConteudoBIO(bio.get());
}

// The value of the subject's first common name attribute in UTF-8, whatever
// string type holds it; nothing when there is none.
std::optional<std::string> NomeComum(const X509_NAME *nome) {
    const int at = X509_NAME_get_index_by_NID(nome, NID_commonName, -1);
    if (at < 0)
        return std::nullopt;
    const ASN1_STRING *valor = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, at));
    unsigned char *utf8 = nullptr;
    const int tamanho = ASN1_STRING_to_UTF8(&utf8, valor);
    if (tamanho < 0)
        return std::string();
    std::string texto(reinterpret_cast<const char *>(utf8), static_cast<std::size_t>(tamanho));
    OPENSSL_free(utf8);
    return texto;
}

// The value of an otherName entry that holds a text: an octet string or any
// of the character string types. Other values are none.
std::optional<std::string> TextoOtherName(const OTHERNAME *outro) {
    const ASN1_TYPE *valor = outro->value;
    if (valor == nullptr)
        return std::nullopt;
    switch (valor->type) {
    case V_ASN1_OCTET_STRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING:
        break;
    default:
        return std::nullopt;
    }
    const ASN1_STRING *texto = valor->value.asn1_string;
    const int tamanho = ASN1_STRING_length(texto);
    if (tamanho <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(texto)), static_cast<std::size_t>(tamanho));
}

// `count` digits from `offset` of the trimmed text of the first otherName
// entry of type `oid` that has them.
std::string DigitosOtherName(const GENERAL_NAMES *nomes, const char *oid, std::size_t offset, std::size_t count) {
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME *nome = sk_GENERAL_NAME_value(nomes, i);
        if (nome->type != GEN_OTHERNAME)
            continue;
        char tipo[80];
        if (OBJ_obj2txt(tipo, sizeof tipo, nome->d.otherName->type_id, 1) <= 0 || std::string_view(tipo) != oid)
            continue;
        const auto texto = TextoOtherName(nome->d.otherName);
        if (!texto)
            continue;
        const std::string_view limpo = rtl::TrimControls(*texto);
        if (limpo.size() < offset + count)
            continue;
        const std::string_view digitos = limpo.substr(offset, count);
        if (lookups::OnlyDigits(digitos))
            return std::string(digitos);
    }
    return "";
}

// The CNPJ of a legal person's certificate, else the CPF of a natural
// person's, from the ICP-Brasil entries of the subject's alternative names.
std::string CNPJAlternativo(X509 *cert) {
    auto *nomes = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (nomes == nullptr)
        return "";
    const std::unique_ptr<GENERAL_NAMES, OpenSSLFree<GENERAL_NAMES, GENERAL_NAMES_free>> dono(nomes);
    std::string cnpj = DigitosOtherName(nomes, "2.16.76.1.3.3", 0, 14);
    // The natural person's data start with the birth date (8 digits).
    if (cnpj.empty())
        cnpj = DigitosOtherName(nomes, "2.16.76.1.3.1", 8, 11);
    return cnpj;
}

// The end of validity in local time. OpenSSL reads both time forms (a
// two-digit year is 19xx from 50 on, 20xx below); the offset is the one in
// force at that instant, not today's.
rtl::TDateTime FimDaValidade(X509 *cert) {
    std::tm utc{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &utc) != 1)
        return 0;
    const std::int64_t ms = static_cast<std::int64_t>(timegm(&utc)) * 1000;
    const int offset = rtl::CurrentClock().LocalOffsetMinutes(ms);
    return rtl::UnixMsToDateTime(ms + static_cast<std::int64_t>(offset) * 60000);
}

std::string DER(X509 *cert) {
    const int tamanho = i2d_X509(cert, nullptr);
    if (tamanho <= 0)
        return "";
    std::string der(static_cast<std::size_t>(tamanho), '\0');
    auto *fim = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(cert, &fim);
    return der;
}

} // namespace

void LerDadosCertificado(X509 *cert, TDadosCertificado &dados) {
    dados.Clear();
    dados.NumeroSerie = NumeroSerie(cert);
    dados.ThumbPrint = ImpressaoDigital(cert);
    const X509_NAME *sujeito = X509_get_subject_name(cert);
    dados.SetSubjectName(Nome(sujeito));
    dados.SetHolderFromCommonName(NomeComum(sujeito).value_or(""));
    if (dados.CNPJ.empty())
        dados.CNPJ = CNPJAlternativo(cert);
    dados.DataVenc = FimDaValidade(cert);
    dados.SetIssuerName(Nome(X509_get_issuer_name(cert)));
    dados.DERBase64 = rtl::EncodeBase64(DER(cert));
    dados.Tipo = tpcA1;
}

std::string CertificadoPEM(X509 *cert) {
    BIOPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return "";
    return ConteudoBIO(bio.get());
}

X509Ptr LerCertificadoPEM(const std::string &pem) {
    BIOPtr bio = BIOLeitura(pem);
    if (!bio)
        return nullptr;
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ErroOpenSSL();
    return cert;
}

X509Ptr LerCertificadoDER(const std::string &der) {
    BIOPtr bio = BIOLeitura(der);
    if (!bio)
        return nullptr;
    X509Ptr cert(d2i_X509_bio(bio.get(), nullptr));
    ErroOpenSSL();
    return cert;
}

} // namespace nfe
