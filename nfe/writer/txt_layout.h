// The record templates of the TXT layout of an NF-e, one set per layout
// version. A record is brought in by the opening of the group whose ID is
// its key (or that lists it among its further records) and is filled by the
// fields of that group, in template order.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/txt_templates.h"

namespace nfe {

// The templates of version "4.00", "3.10", "2.00" or "1.10": one upper-cased
// line per record, each followed by a line feed and a carriage return. Any
// other version has none: an empty text.
std::string LayoutTXTDaVersao(std::string_view Versao);

// The same templates parsed, with the further records each opening brings;
// built once per version and shared. Empty for any other version.
const TxtTemplates &SharedTxtLayout(std::string_view Versao);

} // namespace nfe
