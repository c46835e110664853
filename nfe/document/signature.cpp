/*
 * Produces the XML-DSig Signature element in two independent ways and offers two plain text
 * searches used around signing. GerarXML sends the four stored values through the tag writer and
 * yields a filled element, while ModeloElementoAssinatura concatenates an empty template whose
 * digest and signature are still to be filled in. Both draw their algorithm identifiers from the
 * same constants, but GerarXML is fixed to SHA-1 and the template follows its Digest argument. No
 * hash or signature is calculated here, so the values must be set before GerarXML is called.
 */
#include "nfe/document/signature.h"

#include <cctype>

#include "nfe/document/dfe_exception.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace {

// These are identifiers that XML-DSig compares character by character, not addresses to fetch. A
// changed letter or a dropped "#" names an algorithm that no verifier recognises.
constexpr std::string_view NamespaceDSig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr std::string_view Enveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view RsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr std::string_view Sha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
// For SHA-256 and SHA-512 the signature identifiers live under xmldsig-more and the digest ones
// under xmlenc, so a pair cannot be derived from one common prefix.
constexpr std::string_view RsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr std::string_view Sha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr std::string_view RsaSha512 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
constexpr std::string_view Sha512 = "http://www.w3.org/2001/04/xmlenc#sha512";

std::string Algoritmo(std::string_view uri) {
    return "Algorithm=\"" + std::string(uri) + "\"";
}

std::string Valor(std::string_view texto) {
    return rtl::ConverterEntidadesXML(texto, true);
}

} // namespace

// Empties the values only. The XML and alerts of the last GerarXML stay readable through Gerador()
// until the next call.
void TSignature::Clear() {
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
}

void TSignature::Assign(const TSignature &Source) {
    if (this == &Source)
        return;
    URI = Source.URI;
    DigestValue = Source.DigestValue;
    SignatureValue = Source.SignatureValue;
    X509Certificate = Source.X509Certificate;
}

bool TSignature::GerarXML() {
    TGerador &g = FGerador;
    g.ArquivoFormatoXML.clear();
    // A new element starts with a clean report; alerts of an earlier call
    // would make this one fail.
    g.ListaDeAlertas.clear();
    g.Opcoes.FNivelIdentacao = 0;
    g.Opcoes.TagVaziaNoFormatoResumido = false;
    // These affect indentation only.
    g.FIgnorarTagIdentacao = "Reference URI|SignatureMethod|Transform " + Algoritmo(C14N) + "|/Transforms|/Reference|";

    // A name with a leading slash writes an end tag and one with a trailing slash an empty
    // element, which needs no closing call. The end tags must mirror the opening order.
    g.wGrupo("Signature xmlns=\"" + std::string(NamespaceDSig) + "\"", "XS01");
    g.wGrupo("SignedInfo", "XS02");
    g.wGrupo("CanonicalizationMethod " + Algoritmo(C14N) + "/", "XS03");
    // The method is fixed, and DigestMethod below names the matching SHA-1, so DigestValue and
    // SignatureValue have to come from an RSA-SHA1 signing.
    g.wGrupo("SignatureMethod " + Algoritmo(RsaSha1) + "/", "XS05");
    // The URI is an attribute value: its quotes and ampersands must not end it.
    g.wGrupo("Reference URI=\"" + rtl::ConverterEntidadesXML(URI, true) + "\"", "XS07");
    g.wGrupo("Transforms", "XS10");
    // Transforms apply in the order written: the signature is first taken out of the document,
    // then the rest is canonicalised into the bytes to digest. Swapped, the removal would receive
    // bytes instead of nodes. The template keeps the same order.
    g.wGrupo("Transform " + Algoritmo(Enveloped) + "/", "SX12");
    g.wGrupo("Transform " + Algoritmo(C14N) + "/", "SX12");
    g.wGrupo("/Transforms");
    g.wGrupo("DigestMethod " + Algoritmo(Sha1) + "/", "XS15");
    // The values are written uncleaned, as Base64 must be; only markup
    // characters, which no Base64 text holds, are written as entities.
    g.wCampo(tcStr, "XS17", "DigestValue", 0, 999, 1, Valor(DigestValue), "Digest Value", false);
    g.wGrupo("/Reference");
    g.wGrupo("/SignedInfo");
    g.wCampo(tcStr, "XS18", "SignatureValue", 0, 999, 1, Valor(SignatureValue), "Signature Value", false);
    g.wGrupo("KeyInfo", "XS19");
    g.wGrupo("X509Data", "XS20");
    g.wCampo(tcStr, "XS21", "X509Certificate", 0, 999, 1, Valor(X509Certificate), "X509 Certificate", false);
    g.wGrupo("/X509Data");
    g.wGrupo("/KeyInfo");
    g.wGrupo("/Signature");
    return g.ListaDeAlertas.empty();
}

std::string ModeloElementoAssinatura(std::string_view URI, bool AddX509Data, std::string_view IdSignature,
                                     TSSLDgst Digest) {
    // The two identifiers change together, so that SignatureMethod and DigestMethod name the same
    // hash. A value such as dgstMD5 enters neither branch and keeps the SHA-1 pair.
    std::string_view assinatura = RsaSha1, resumo = Sha1;
    if (Digest == dgstSHA256) {
        assinatura = RsaSha256;
        resumo = Sha256;
    } else if (Digest == dgstSHA512) {
        assinatura = RsaSha512;
        resumo = Sha512;
    }

    std::string s = "<Signature xmlns=\"" + std::string(NamespaceDSig) + "\"" + std::string(IdSignature) + ">";
    s += "<SignedInfo>";
    s += "<CanonicalizationMethod " + Algoritmo(C14N) + " />";
    s += "<SignatureMethod " + Algoritmo(assinatura) + " />";
    // The "#" is added here, unlike in TSignature::URI, which already carries it: "NFe35" becomes
    // "#NFe35". An empty URI stays empty, which in XML-DSig refers to the whole document holding
    // the signature.
    s += "<Reference URI=\"" + (URI.empty() ? std::string() : "#" + std::string(URI)) + "\">";
    s += "<Transforms>";
    s += "<Transform " + Algoritmo(Enveloped) + " />";
    s += "<Transform " + Algoritmo(C14N) + " />";
    s += "</Transforms>";
    s += "<DigestMethod " + Algoritmo(resumo) + " />";
    s += "<DigestValue></DigestValue>";
    s += "</Reference>";
    s += "</SignedInfo>";
    s += "<SignatureValue></SignatureValue>";
    s += "<KeyInfo>";
    if (AddX509Data)
        s += "<X509Data><X509Certificate></X509Certificate></X509Data>";
    s += "</KeyInfo>";
    s += "</Signature>";
    return s;
}

bool XmlTemAssinatura(std::string_view XML) {
    constexpr std::string_view marca = "<signature";
    if (XML.size() < marca.size())
        return false;
    // The bound keeps XML[i + k] inside the text for each k below the mark's length.
    for (std::size_t i = 0; i + marca.size() <= XML.size(); ++i) {
        std::size_t k = 0;
        // Only the text is folded, so the mark must stay in lower case. The cast matters because
        // std::tolower is undefined for negative values, which bytes of accented UTF-8 letters can
        // be where char is signed.
        while (k < marca.size() &&
               std::tolower(static_cast<unsigned char>(XML[i + k])) == static_cast<unsigned char>(marca[k]))
            ++k;
        if (k == marca.size())
            return true;
    }
    return false;
}

std::string IdDoElementoAssinado(std::string_view XML, std::string_view NomeElemento, std::string_view NomeAtributo) {
    const std::string atributo = NomeAtributo.empty() ? std::string("Id") : std::string(NomeAtributo);

    std::size_t inicio = 0;
    if (!NomeElemento.empty()) {
        inicio = XML.find("<" + std::string(NomeElemento));
        if (inicio == std::string_view::npos)
            return {};
    }
    const std::size_t pos = XML.find(atributo + "=", inicio);
    if (pos == std::string_view::npos)
        return {};

    // For "Id" the offset 2 lands on the equals sign; for a longer name it lands inside the name,
    // which holds no quote, so the opening quote is found either way. In <infNFe versao="4.00"
    // Id="NFe35"> the match is at 22 and the quote at 25, giving NFe35.
    const std::size_t aspas1 = XML.find('"', pos + 2);
    if (aspas1 == std::string_view::npos)
        throw EDfxDFeException("Não encontrei inicio do URI: aspas inicial");
    const std::size_t aspas2 = XML.find('"', aspas1 + 1);
    if (aspas2 == std::string_view::npos)
        throw EDfxDFeException("Não encontrei inicio do URI: aspas final");
    return std::string(XML.substr(aspas1 + 1, aspas2 - aspas1 - 1));
}

} // namespace nfe
