// Posting a pending purchase: its items are stamped as entered, each
// product takes its missing tax codes, its price and cost when the item asks
// for them, its ST values and its stock, one payable per installment is
// written to `cp`, and the purchase takes a movement number and status "B".
// Every change is one script run in one transaction, and it runs only while
// the purchase, read again inside that transaction, is still pending: two
// workstations never both post one purchase.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/purchasing/script_runner.h"

namespace engine {
class TDUVUZOQuery;
} // namespace engine

namespace app {

class TAccessControl;
class Tdm;
class UserInterface;

// The notices of "F6 - Baixar compra" (Windows-1252).
inline constexpr const char *NaoHaDocumento = "N\xE3o h\xE1 documento para baixar !";
inline constexpr const char *FaltaAssociar =
    "Falta associar produtos da compra com cadastro. N\xE3o \xE9 poss\xEDvel finalizar este documento !";
inline constexpr const char *PerguntaBaixar = "Baixar o documento selecionado ?!";
inline constexpr const char *FaltaFornecedor = "Falta definir fornecedor !";
inline constexpr const char *FaltaFilial = "Falta definir a filial da empresa !";

// The status, type and billing mark of a purchase as stored now; nothing
// when there is no such purchase.
struct PurchaseState {
    std::string Status;
    std::string Tipo;
    bool Lctofinanceiro = false;
    std::string Movimento; // its decimal integer text, "" when null
};
std::optional<PurchaseState> EstadoCompra(engine::TDUVUZOQuery &query, const std::string &numero);

// The posting of the current purchase of tblcompra in its two halves, so
// that the script can be looked at before it runs; baixarcompra runs both.
class PurchasePosting {
public:
    explicit PurchasePosting(Tdm &dm);
    ~PurchasePosting();

    // Draws the movement number and one payable number per installment and
    // writes the script. The purchase must have a number, a supplier and
    // products for every item, and `sistema` a branch (the command checks).
    void Build();
    ScriptRunner &Script() { return *FScript; }
    const std::string &Movimento() const { return FMovimento; }
    // Runs the script when the purchase is still pending; false, with
    // nothing changed, when it is not.
    bool Run();

private:
    void AddItem(const std::string &emissao);
    void AddInstallment(const std::string &fornecedor, const std::string &nome, const std::string &cc,
                        const std::string &filial);

    Tdm &FDm;
    std::string FNumero, FMovimento;
    std::optional<ScriptRunner> FScript;
    struct Lookup;
    std::unique_ptr<Lookup> FLookup;
};

// Posts the current purchase; the movement number it used, or nothing when
// the purchase was no longer pending.
std::optional<std::string> baixarcompra(Tdm &dm);

// "F6 - Baixar compra": code 1310, a purchase, pending, every item with a
// product, the question, a supplier and the company's branch, each refusal
// a notice after a beep before any number is drawn; then the posting and
// the purchase list reopened. True when the purchase was posted.
bool baixardocumento(Tdm &dm, UserInterface &ui, TAccessControl &acesso);

} // namespace app
