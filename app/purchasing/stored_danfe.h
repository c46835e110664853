// The DANFE of the current purchase's stored invoice XML: the main window's
// "A - Imprimir DANFE" and the posted-purchase list's "D - Imprimir DANFE".
#pragma once

namespace app {

class Tdm;
class Tdmdfx;
class TSuiteClient;
class UserInterface;

// The notices of the command (Windows-1252).
inline constexpr const char *SemCompraParaDanfe = "N\xE3o foi selecionado nenhum documento para imprimir a DANFE !";
inline constexpr const char *SemXmlParaDanfe = "Sem documento XML para imprimir a DANFE !";

// Prints the DANFE of tblcompra's current purchase from its stored XML
// through the NF-e data module's DANFE printer.
void imprimirdanfe(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui);

} // namespace app
