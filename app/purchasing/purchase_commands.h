// The main window's commands that need no window of their own: opening its
// tables, reading whether the workstation asks for passwords, deleting a
// pending purchase, and opening the
// product history, the express purchase and the posted purchases through the
// dialogs, with the purchase list given back as it was.
#pragma once

#include <string>

namespace app {

class Dialogs;
class Tdm;
class UserInterface;

// The notices of these commands and of the program's start (Windows-1252).
inline constexpr const char *OperacaoImpossivel = "N\xE3o \xE9 poss\xEDvel realizar a opera\xE7\xE3o !";
inline constexpr const char *ApagarItem = "Apagar o \xEDtem selecionado ?";
inline constexpr const char *HistoricoSemProduto =
    "N\xE3o \xE9 poss\xEDvel compor o hist\xF3rico, produto n\xE3o selecionado !";
inline constexpr const char *ServidorInativo = "O servidor de arquivos n\xE3o est\xE1 ativo !";
inline constexpr const char *PastaInexistente = "A pasta de dados n\xE3o existe no servidor !";
inline constexpr const char *UsuarioNaoAutorizado = "Usu\xE1rio n\xE3o autorizado a realizar a opera\xE7\xE3o !";

// The status of a purchase that may still be changed, and of a posted one.
inline constexpr const char *StatusPendente = "O";
inline constexpr const char *StatusBaixada = "B";

// Opens the datasets the main window shows: `sistema` afresh, then `path`,
// the purchases with their items and installments, and `configs`, with the
// partners and products their names come from.
void OpenPurchaseTables(Tdm &dm);

// False when `configs` holds the row "COMPRAS" and its `senha` reads false:
// the workstation then runs without asking for passwords.
bool AsksForPasswords(Tdm &dm);

// The delete command on the current purchase of tblcompra. Only a pending
// purchase goes: on an empty list or another status it beeps and says
// OperacaoImpossivel. After a confirmed question its items, installments and
// `compra4` rows go with it, in one transaction: a failing statement leaves
// every row in place and raises. True when the purchase was deleted.
bool apagacompra(Tdm &dm, UserInterface &ui);

// The product history of the current item; an item without a product beeps
// and says HistoricoSemProduto.
void historicoprod(Tdm &dm, UserInterface &ui, Dialogs &dialogs);

// The express purchase window; afterwards the filters of tblcli and
// tblcompra1 are cleared and tblcompra gets back its filter text (filtering
// on) and its record number.
void compraexpressa(Tdm &dm, Dialogs &dialogs);

// The posted-purchase list; afterwards tblcompra gets back its filter text
// (filtering on), its index and its record number.
void comprasbaixadas(Tdm &dm, Dialogs &dialogs);

} // namespace app
