// The INI interchange format of an NF-e: one section per group of the
// document, one numbered section per member of a repeated group, one key per
// field. The reader also takes older Portuguese key names and alternative
// section names; the writer writes one name of each. What the reader reads
// of a text the writer wrote is the model that was written, but for the
// authorisation protocol (written, never read) and line breaks inside
// values (written as ";").
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_model.h"
#include "platform/rtl/ini_file.h"

namespace nfe {

// What the reader takes from the component's settings where the text is
// silent.
struct NFeIniPadroes {
    double Versao = 4;                      // infNFe's layout version
    TnfxTipoAmbiente tpAmb = taHomologacao; // the configured environment
    TnfxTipoEmissao tpEmis = teNormal;      // the configured form of issue
};

// Reads the INI into the model: groups that the text sets are overwritten,
// lists only grow. A date that does not parse and the few integers read
// strictly raise rtl::EConvertError; what was read before stays.
void LerNFeIni(const rtl::TMemIniFile &Ini, TNFe &NFe, const NFeIniPadroes &Padroes);

// The model as INI text: CR LF line ends, no blank line, ending with CR LF.
// The access key is not checked here.
std::string EscreverNFeIni(const TNFe &NFe);

} // namespace nfe
