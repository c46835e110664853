// The desk's shared look-ups: products by similar code, barcode, reference
// or text; partners by code, id or document; cities, employees, groups,
// payment forms and the preview setting. Each leaves the dataset it names
// on the row it found (with the filter and index it set), which is how
// callers read the answer; the next look-up on that dataset resets them.
// Every typed text reaches a filter through the literal module.
#pragma once

#include <string>

namespace app {

class Dialogs;
class Tdm;
class Tdmdfx;

// What a window says when the code typed for a partner finds none and the
// picker chose none (Windows-1252).
inline constexpr const char *CadastroNaoEncontrado = "O cadastro solicitado n\xE3o foi encontrado !";

// tblprod: a text starting with "." is a similar code (".12" is "000012"),
// whose group the similar-products window shows; otherwise a barcode, then a
// reference, then the words of the product's search text, with the product
// picker when several match. True when a product was found or chosen.
bool localizaproduto(Tdm &dm, Dialogs &janelas, const std::string &texto);
// tblprod: a barcode, then a reference; with `busca`, then localizaref; with
// `similar`, then a similar code as localizaproduto reads it.
bool localizabarra(Tdm &dm, Dialogs &janelas, const std::string &texto, bool similar, bool busca);
// tblprod: the text anywhere in the references, description, brand, line or
// application; the product picker when several match.
bool localizaref(Tdm &dm, Dialogs &janelas, const std::string &texto);

// tblcli: a code (up to 8 characters), an id (a valid 13-digit GTIN), a
// CNPJ or CPF as typed, as digits or formatted, else a state registration.
bool localizacliente(Tdm &dm, Tdmdfx &dmdfx, const std::string &texto);
// The partner's name, "" when there is none with that code.
std::string nomecliente(Tdm &dm, const std::string &codigo);
// tblcidades: true when more than one city has that name.
bool cidaderepetida(Tdm &dm, const std::string &cidade);

// tblfunc by its code ("" reads as 0).
bool existefuncionario(Tdm &dm, const std::string &codigo);
std::string nomefuncionario(Tdm &dm, const std::string &codigo);

// tblgrupos by description: with `prefixo`, true when exactly one group's
// description starts with the text; without, the exact description.
bool localizagrupo(Tdm &dm, const std::string &texto, bool prefixo);
bool existegrupo(Tdm &dm, const std::string &codigo);

// The payment-form picker: a chosen form's description goes to `forma`,
// which keeps its value when the user goes back. tblforma's filter is
// cleared afterwards.
void escolheforma(Tdm &dm, Dialogs &janelas, std::string &forma);

// The workstation's print-preview setting (path.preview).
bool usapreview(Tdm &dm);

} // namespace app
