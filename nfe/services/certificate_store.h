// The certificate store: a folder per store name holding, for each
// certificate, its PFX (key and certificate, as imported) and a PEM copy of
// the certificate alone, so the store can be listed without any password.
// Both files are named by the certificate's serial. Folders are made 0700
// and files 0600: the PFX is only as safe as its password.
//
// The current user's stores live under the user's XDG data folder
// ("quorvel/certificados/<name>"), the local machine's under Quorvel's system
// state folder ("/var/lib/quorvel/certificados/<name>"); a caller may put
// either root elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nfe/services/certificate_data.h"
#include "nfe/services/ssl_types.h"

namespace nfe {

// The folder that holds the stores of `location` by default, or empty when
// the location has none (only the current user and the local machine have).
std::string PastaPadraoStores(TSSLStoreLocation location);

// Whether `nome` can name a store folder: not empty, not "." or "..", and
// without "/".
bool NomeDeStoreValido(std::string_view nome);

// A serial as the store compares it: blanks removed, upper case, leading
// zeros dropped. Tools differ on the zero byte in front of a serial whose
// first bit is set, and users type serials in any case with blanks.
std::string ChaveNumeroSerie(std::string_view serial);

class CertificateStore {
public:
    // `pasta` is the store's own folder; it need not exist yet.
    explicit CertificateStore(std::string pasta) : FPasta(std::move(pasta)) {}

    const std::string &Pasta() const { return FPasta; }

    // Appends the data of every certificate, in the order of their serials
    // (upper-case hexadecimal, compared byte by byte). A store that does not
    // exist yet is empty. Entries that are no regular file (a FIFO, say) are
    // passed over; an entry that does not read as a certificate raises
    // EDfxDFeException naming its file.
    void Listar(TListaCertificados &lista) const;

    // The PFX bytes of the certificate whose serial matches (see
    // ChaveNumeroSerie), or nothing when the store has none.
    std::optional<std::string> LerPFX(std::string_view serial) const;

    // Adds the PFX under its certificate's serial, replacing an entry of the
    // same serial, and returns the certificate's data. A PFX that does not
    // open with `senha`, or holds no private key, is refused with AbrirPFX's
    // text and nothing is written; the password itself is never stored.
    TDadosCertificado Importar(const std::string &pfx, const std::string &senha);

private:
    std::string FPasta;
};

} // namespace nfe
