// The sections of the INI interchange format, in the order of the document:
// the header, the items with their product and tax sections, and the
// sections after the items. Each part has a reader and a writer built on
// the rows of ini_sections.h.
#pragma once

#include "nfe/writer/ini_sections.h"
#include "nfe/writer/nfe_ini.h"

namespace nfe::ini {

void LerCabecalho(const rtl::TMemIniFile &Ini, TNFe &NFe, const NFeIniPadroes &Padroes);
void EscreverCabecalho(Escritor &E, const TNFe &NFe);

void LerItens(const rtl::TMemIniFile &Ini, TNFe &NFe);
void EscreverItens(Escritor &E, const TNFe &NFe);

// The tax sections of item i.
void LerImpostos(const rtl::TMemIniFile &Ini, TImposto &Imposto, int i);
void EscreverImpostos(Escritor &E, const TDetCollectionItem &Det, int i);

void LerFechamento(const rtl::TMemIniFile &Ini, TNFe &NFe);
void EscreverFechamento(Escritor &E, const TNFe &NFe);

} // namespace nfe::ini
