/*
 * Reads and writes the INI in the same three steps, header, items and closing, all working on one
 * model or one text.
 */
#include "nfe/writer/nfe_ini.h"

#include "nfe/writer/ini_parts.h"

namespace nfe {

void LerNFeIni(const rtl::TMemIniFile &Ini, TNFe &NFe, const NFeIniPadroes &Padroes) {
    ini::LerCabecalho(Ini, NFe, Padroes);
    ini::LerItens(Ini, NFe);
    ini::LerFechamento(Ini, NFe);
}

std::string EscreverNFeIni(const TNFe &NFe) {
    ini::Escritor e;
    ini::EscreverCabecalho(e, NFe);
    ini::EscreverItens(e, NFe);
    ini::EscreverFechamento(e, NFe);
    return e.Texto();
}

} // namespace nfe
