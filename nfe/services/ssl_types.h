// The choices of the security facade. Settings and the application store
// these as ordinals, so the order of the enumerators is fixed: a new one may
// only be added at the end. The digest enumeration (TSSLDgst) lives with the
// signature element, which names its algorithms.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "nfe/document/signature.h"

namespace nfe {

// A preset of the three provider choices, applied by the settings.
enum TSSLLib : std::uint8_t { libNone, libOpenSSL, libCapicom, libCapicomVendraSoap, libWinCrypt, libCustom };

// The certificate and crypto provider.
enum TSSLCryptLib : std::uint8_t { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };

// The HTTPS transport.
enum TSSLHttpLib : std::uint8_t { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };

// The XML-signature provider.
enum TSSLXmlSignLib : std::uint8_t { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };

// The protocol of the HTTPS transport; LT_all leaves the choice to it.
enum TSSLType : std::uint8_t { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };

// The output form of a digest.
enum TSSLHashOutput : std::uint8_t { outHexa, outBase64, outBinary };

// Where the certificate store lives. Only the current user's and the local
// machine's stores have a folder unless the facade is given one.
enum TSSLStoreLocation : std::uint8_t { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };

// Not known; a key held in software (A1); a key on a hardware device (A3).
enum TSSLTipoCertificado : std::uint8_t { tpcDesconhecido, tpcA1, tpcA3 };

// May sign in place of the signer: it gets a copy of the document and, when
// it changes it, that document is the signed one.
using TDFeSSLAntesDeAssinar = std::function<void(
    std::string &ConteudoXML, const std::string &docElement, const std::string &infElement,
    const std::string &SignatureNode, const std::string &SelectionNamespaces, const std::string &IdSignature)>;

} // namespace nfe
