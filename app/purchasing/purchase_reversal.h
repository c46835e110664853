// Undoing a posted purchase. An imported purchase loses the payables and
// cash entries of its movement (paid or not) and its items' stock, and is
// pending again; its prices, costs, tax codes, installments and entry stamps
// stay as posting left them. An express purchase not yet billed is deleted
// with its items' stock taken back. Each runs as one script in one
// transaction, and only while the purchase, read again inside that
// transaction, is still posted (and, for an express one, still unbilled).
#pragma once

#include <string>
#include <vector>

namespace app {

class TAccessControl;
class Tdm;
class UserInterface;

// The notices of the reversal (Windows-1252).
inline constexpr const char *PerguntaEstorno = "A compra selecionada ser\xE1 estornada ?!";
inline constexpr const char *PerguntaExclusao = "A compra selecionada ser\xE1 exclu\xED"
                                                "da ?!";
inline constexpr const char *ExpressaFaturada = "A compra expressa j\xE1 foi faturada. Estorno n\xE3o permitido !";

// What a reversal did.
enum class Estorno { Nenhum, Estornada, Excluida };

// "F6 - Estornar" on the current purchase of tblcompra: code 1320, then an
// imported purchase (tipo 0) is reversed after its question and an unbilled
// express purchase deleted after its; a billed one is refused. Afterwards
// the purchase list is reopened on its last row.
Estorno estornacompra(Tdm &dm, UserInterface &ui, TAccessControl &acesso);

// The statements that take back `qtde` units of product `codigo` (its
// components for a composition), the composition looked up at once.
std::vector<std::string> EstornoEstoqueItem(Tdm &dm, const std::string &codigo, double qtde);

// One express-purchase item's stock taken back at once, in a script and a
// transaction of its own (when an item is removed from an express purchase).
void estornaitem(Tdm &dm, const std::string &numero, const std::string &codigo, double qtde);

} // namespace app
