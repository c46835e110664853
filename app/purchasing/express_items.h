// The writing side of an express purchase: adding an item, the purchase's
// totals and taking an item back. An express purchase (kind 1) is created
// posted on its first item; every item raises its product's stock (its
// components' for a composition) and sets its cost and price at once. Items
// go only to an express purchase of that supplier and document that is not
// yet billed into payables: an imported purchase with the same document is
// never touched, and a billed one is refused. Adding and taking back each run
// as one script in one transaction, checked again inside it, so that what
// another workstation did meanwhile is seen.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/purchasing/script_runner.h"

namespace engine {
class TDUVUZOQuery;
} // namespace engine

namespace app {

class Tdm;
class TSuiteClient;
class UserInterface;

// The notices of the express purchase (Windows-1252).
inline constexpr const char *FaltaDadosLancamento = "Lan\xE7"
                                                    "amento n\xE3o pode ser efetivado, falta dados !";
inline constexpr const char *DocumentoFechado = "Este documento j\xE1 foi lan\xE7"
                                                "ado e fechado !";
inline constexpr const char *PerguntaEstornarItem = "O \xEDtem da compra ser\xE1 desfeito ?!";
// The name of the partner written for a supplier code that has none.
inline constexpr const char *FornecedorIndefinido = "NAO DEFINIDO - ALTERAR";

// A document number as `compra.documento` keeps it: cut to the column's size,
// so that what is looked up is what was stored.
std::string DocumentoCompra(const std::string &documento);
// The supplier code as a statement takes it: a whole number above 0 that
// fits the partner's code, else nothing.
std::optional<std::string> CodigoFornecedor(const std::string &codigo);

// The express purchase of a supplier's document as stored now.
struct ExpressPurchase {
    enum Kind { None, Open, Billed } Estado = None;
    std::string Numero; // of the open one (or of the billed one)
};
// Looks it up through `query` (left closed): an unbilled express purchase
// is preferred to a billed one; purchases of other kinds are not seen.
ExpressPurchase CompraExpressa(engine::TDUVUZOQuery &query, const std::string &codigo, const std::string &documento);

// What the window hands over for one item: its texts as shown.
struct ExpressItem {
    std::string codigocli, documento, data, vlfrete, obs;
    std::string codigo_produto, qtde, custo, venda;
};

// One addition in its two halves, so that the script can be looked at
// before it runs.
class ExpressItemAddition {
public:
    enum class Outcome { Ready, MissingData, Billed };

    ExpressItemAddition(Tdm &dm, ExpressItem item);
    ~ExpressItemAddition();

    // Checks the item's data and the purchase, draws the movement number and
    // writes the script. Nothing is drawn unless the result is Ready.
    Outcome Build();
    ScriptRunner &Script() { return *FScript; }
    // The drawn movement number, and the purchase the item goes to (equal
    // when it creates the purchase).
    const std::string &Movimento() const { return FMovimento; }
    const std::string &Numero() const { return FNumero; }
    bool CreatesPurchase() const { return FCreates; }
    bool CreatesPartner() const { return FCreatesPartner; }
    // Runs the script while the purchase and the partner stand as Build saw
    // them; false, with nothing changed, when they do not.
    bool Run();

private:
    struct Product;
    bool ReadProduct(Product &p);
    void AddPurchase(const std::string &codigo);
    void AddItemAndStock(const Product &p, const std::string &codigo);

    Tdm &FDm;
    ExpressItem FItem;
    std::string FMovimento, FNumero, FCodigo, FDocumento;
    bool FCreates = false, FCreatesPartner = false;
    std::optional<ScriptRunner> FScript;
    struct Lookup;
    std::unique_ptr<Lookup> FLookup;
};

// The totals of purchase `numero`'s items at cost and at price.
struct ExpressTotals {
    double custo = 0, venda = 0;
};
// Sums the items, writes the cost sum as the purchase's products and
// invoice value in a transaction of its own, and reopens tblcompra on the
// purchase.
ExpressTotals totalizacompra(Tdm &dm, const std::string &numero);

// What an item that went in leaves: its purchase and the new totals.
struct ExpressAdded {
    std::string numero;
    ExpressTotals totais;
};
// "&Lançar ítem" without the window: missing data or a billed document is
// refused with its notice after a beep; a purchase created is given the
// notes as its notes file; the totals are written. Nothing when the item
// was refused.
std::optional<ExpressAdded> lancaritem(Tdm &dm, UserInterface &ui, const TSuiteClient &suite, const ExpressItem &item);

// "DELETE - Estornar ítem" on tblcompra1's current item: after the
// question its stock is taken back and the row deleted in one transaction,
// only while its purchase is still an unbilled express one. True when the
// item went.
bool estornaritem(Tdm &dm, UserInterface &ui);

} // namespace app
