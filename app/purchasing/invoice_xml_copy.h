// "K - Salvar XML da NFe": a copy of the invoice XML stored with the main
// window's current purchase, written to a file the user chooses.
#pragma once

namespace app {

class Tdm;
class Tdmdfx;
class TSuiteClient;
class UserInterface;

// The notices of the copy (Windows-1252).
inline constexpr const char *SemCompraParaXml =
    "N\xE3o foi selecionado nenhuma compra para salvar o arquivo XML da NFe !";
inline constexpr const char *XmlNaoEncontrado = "Arquivo XML solicitado n\xE3o encontrado !";

// Without a current purchase in tblcompra: SemCompraParaXml. Otherwise the
// save dialog (salvararquivo, no suggestion); with a file chosen, the
// purchase's `Arquivo_XML` of the data folder's "xml\compras" is read
// through the suite client (from disk, or from the file server for a remote
// database) and replaces the chosen file. A stored XML that is missing or
// empty writes nothing and says XmlNaoEncontrado. True when it was written.
bool salvaxmlnfe(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui);

} // namespace app
