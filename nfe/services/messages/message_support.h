// What the request and answer messages of the NF-e web services share: the
// schema namespace, the opening of a root element, the time stamp of file
// names, loading a saved message, and typed reads through the tag reader.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/identification_codes.h"
#include "nfe/document/proc_nfe.h"
#include "nfe/document/tag_reader.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {

// The namespace attribute of the NF-e schema family, as requests carry it.
inline const std::string AtributoNamespaceNFe = "xmlns=\"" + std::string(NamespaceNFe) + "\"";

// The inner text of a root start tag: name, namespace attribute, versao.
std::string RootTag(std::string_view name, std::string_view namespaceAttribute, std::string_view versao);

// The local date and time of the platform's clock as "yyyymmddhhnnss", the
// front of the file names of requests without a number of their own.
std::string FileNameTimeStamp();

// A saved message as the tag reader loads a file: decoded to UTF-8 by its
// byte-order mark (without one, UTF-8 when valid, else Windows-1252), its
// lines joined by CR LF. Raises rtl::EFOpenError when the file cannot be read.
std::string ReadMessageFile(const std::string &path);

// Fields of the current group; an absent tag gives "", 0 or day 0.
std::string ReadText(TLeitor &leitor, std::string_view tag);
int ReadInteger(TLeitor &leitor, std::string_view tag);
rtl::TDateTime ReadDateTime(TLeitor &leitor, std::string_view tag);
// An amount with two decimals, read exactly.
rtl::Currency ReadAmount(TLeitor &leitor, std::string_view tag);
TnfxTipoAmbiente ReadEnvironment(TLeitor &leitor);
// The `versao` attribute that follows `root` in the current group.
std::string ReadVersion(TLeitor &leitor, std::string_view root);

} // namespace nfe
