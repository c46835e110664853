/*
 * Gives each operation of the signature provider a default body that throws, so a derived provider
 * that does not override one fails loudly when it is called.
 */
#include "nfe/services/xml_signer.h"

#include "nfe/document/dfe_exception.h"

namespace nfe {

std::string TDFeSSLXmlSignClass::Assinar(const std::string &, const std::string &, const std::string &,
                                         const std::string &, const std::string &, const std::string &,
                                         const std::string &) {
    throw EDfxDFeException(ClassName() + ".Assinar, não implementado");
}

bool TDFeSSLXmlSignClass::Validar(const std::string &, const std::string &, std::string &MsgErro) {
    // The message is emptied first, so a caller that catches the exception does not read the text
    // of an earlier validation.
    MsgErro.clear();
    throw EDfxDFeException("\"Validar\" não suportado em: " + ClassName());
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(const std::string &, std::string &, const std::string &,
                                              const std::string &, const std::string &, const std::string &,
                                              const std::string &) {
    throw EDfxDFeException("\"ValidarAssinatura\" não suportado em: " + ClassName());
}

} // namespace nfe
