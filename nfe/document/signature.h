// The enveloped XML signature of a DF-e document: the element's values and
// its writer, the empty template that the signing providers fill, and two
// small helpers of signing. Digests and signatures themselves are computed
// by the signing providers of the services layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nfe/document/tag_writer.h"

namespace nfe {

// Digest (and so signature) algorithm of a signature.
enum TSSLDgst : std::uint8_t { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };

class TSignature {
public:
    std::string URI; // written as given: callers pass "#" + the signed element's Id
    std::string DigestValue;
    std::string SignatureValue;
    std::string X509Certificate;

    TSignature() = default;
    // Copies carry the four values, never the writer's state.
    TSignature(const TSignature &Source) { Assign(Source); }
    TSignature &operator=(const TSignature &Source) {
        Assign(Source);
        return *this;
    }

    TGerador &Gerador() { return FGerador; }
    const TGerador &Gerador() const { return FGerador; }

    void Clear();
    void Assign(const TSignature &Source);

    // Writes the Signature element into Gerador().ArquivoFormatoXML (cleared
    // first). False when the writer raised an alert, e.g. a value longer than
    // 999 characters; the element is written whole all the same.
    bool GerarXML();

private:
    TGerador FGerador;
};

// The empty signature template, on one line: the Signature element with
// `IdSignature` right after its namespace (a caller passing one includes its
// leading blank), a Reference to "#" + `URI` (an empty URI for none), the
// algorithms of `Digest` (SHA-256, SHA-512, else SHA-1), and the certificate
// elements when `AddX509Data`.
std::string ModeloElementoAssinatura(std::string_view URI, bool AddX509Data, std::string_view IdSignature,
                                     TSSLDgst Digest);

// True when the text holds a Signature start tag, in any letter case.
bool XmlTemAssinatura(std::string_view XML);

// The value of attribute `NomeAtributo` ("Id" when empty) of the element to
// sign: searched from the first `NomeElemento` start tag, or from the start
// of the text when no element is named. Empty when the element or the
// attribute is absent; raises EDfxDFeException when a quote is missing.
std::string IdDoElementoAssinado(std::string_view XML, std::string_view NomeElemento = "",
                                 std::string_view NomeAtributo = "");

} // namespace nfe
