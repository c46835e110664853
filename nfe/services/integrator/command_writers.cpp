/*
 * Writes the XML of an integrator command in pieces onto one shared tag writer. GerarMetodo opens
 * the outer elements, the parameter blocks go in next, and FinalizarMetodo closes what was opened.
 * Nothing here checks that order, so the caller must keep it.
 */
#include "nfe/services/integrator/command_writers.h"

namespace nfe {

namespace {

void Campo(TGerador &g, std::string_view Tag, const FieldValue &Valor, TnfxTipoCampo Tipo = tcStr,
           bool ParseTextoXML = true) {
    g.wCampo(Tipo, "", Tag, 1, 99, 1, Valor, "", ParseTextoXML);
}

} // namespace

void TMetodo::GerarMetodo(int Valor, std::string_view Componente, std::string_view Metodo) {
    FGerador.wGrupo("Integrador");
    FGerador.wGrupo("Identificador");
    Campo(FGerador, "Valor", FieldValue(Valor), tcInt);
    FGerador.wGrupo("/Identificador");
    FGerador.wGrupo("Componente Nome=\"" + std::string(Componente) + "\"");
    FGerador.wGrupo("Metodo Nome=\"" + std::string(Metodo) + "\"");
    // The flag must have the same value when FinalizarMetodo runs, or the tags do not match.
    if (AdicionarParametros)
        FGerador.wGrupo("Parametros");
}

void TMetodo::FinalizarMetodo() {
    if (AdicionarParametros)
        FGerador.wGrupo("/Parametros");
    FGerador.wGrupo("/Metodo");
    FGerador.wGrupo("/Componente");
    FGerador.wGrupo("/Integrador");
}

// Tipo and ParseTextoXML apply to the value only; the name is written as escaped text.
void TParametro::GerarParametro(std::string_view Nome, const FieldValue &Valor, TnfxTipoCampo Tipo,
                                bool ParseTextoXML) {
    FGerador.wGrupo("Parametro");
    Campo(FGerador, "Nome", FieldValue(Nome));
    Campo(FGerador, "Valor", Valor, Tipo, ParseTextoXML);
    FGerador.wGrupo("/Parametro");
}

// Opens its own Parametros element, whereas GerarParametro writes a bare block.
void TConstrutor::GerarConstructor(std::string_view Nome, std::string_view Valor) {
    FGerador.wGrupo("Construtor");
    FGerador.wGrupo("Parametros");
    FGerador.wGrupo("Parametro");
    Campo(FGerador, "Nome", FieldValue(Nome));
    Campo(FGerador, "Valor", FieldValue(Valor));
    FGerador.wGrupo("/Parametro");
    FGerador.wGrupo("/Parametros");
    FGerador.wGrupo("/Construtor");
}

} // namespace nfe
