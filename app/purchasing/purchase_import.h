// The NF-e purchase import: a supplier's authorised invoice becomes a pending
// purchase (status 'O') with its items, its installments and, when the
// supplier is new, its partner row. The invoice is read by the NF-e
// component's document set; every change is appended to one script while
// the look-ups and counters run, and the script runs once, in one
// transaction, at the end: a failure leaves no part of the purchase behind.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/purchasing/script_runner.h"
#include "platform/rtl/date_time.h"

namespace engine {
class TDUVUZOQuery;
} // namespace engine

namespace nfe {
class TDfxNFe;
class TDetCollectionItem;
} // namespace nfe

namespace app {

class Tdm;
class UserInterface;

// What the import reaches outside the data module.
struct PurchaseImportPorts {
    UserInterface &Ui;
    // The component whose document set reads the invoice.
    nfe::TDfxNFe &Nfe;
    // Sends the invoice file to the suite's web server; its outcome is not
    // looked at. Empty: nothing is sent.
    std::function<bool(const std::string &Path)> Upload;
    // Writes a text into a file of a folder of the data folder (Folder such
    // as "xml/compras", relative to it). Empty: written on the disk under the
    // data module's data folder.
    std::function<bool(const std::string &Folder, const std::string &FileName, const std::string &Text)> StoreText;
};

// How an import ended: the number of the new purchase, or the message it was
// refused with (shown to the user as well).
struct ImportOutcome {
    std::optional<int> Compra;
    std::string Recusa;
    bool Imported() const { return Compra.has_value(); }
};

// The messages of a refused file (Windows-1252, as every message).
inline constexpr const char *MsgArquivoNaoEncontrado = "Arquivo XML solicitado n\xE3o encontrado !";
inline constexpr const char *MsgSemNFe = "O arquivo XML n\xE3o cont\xE9m uma NFe v\xE1lida !";
inline constexpr const char *MsgNaoAutorizada =
    "O arquivo XML selecionado n\xE3o \xE9 v\xE1lido para registrar a compra !";
inline constexpr const char *MsgJaLancada = "A nota selecionada j\xE1 foi lan\xE7"
                                            "ada no sistema !";

// The company settings the item rules read (one row of `confignf`).
struct ItemPricingSettings {
    bool AtualizarPrecoPelaVenda = false;
    bool AlteraVenda = false, AlteraCusto = false, MargemPadrao = false;
    double Margem = 0;
};

// The product an item was matched with; Codigo 0 when none.
struct MatchedProduct {
    int Codigo = 0;
    double Custo = 0, Venda = 0;
    bool NcmNulo = false, CestNulo = false;
};

// The first product whose `barra` is the GTIN (unless it is empty or
// "SEM GTIN"), else whose `ref`, `ref1` ... `ref4` is the supplier's code;
// texts in Windows-1252. Codigo 0 when none.
MatchedProduct LocateProduct(engine::TDUVUZOQuery &Lookup, std::string_view Gtin, std::string_view Ref);

// What the item's row needs besides the item itself.
struct ItemContext {
    int Numero = 0;     // the purchase
    int Item = 0;       // from 1, in the invoice's order
    int Fornecedor = 0; // the supplier's partner code
    rtl::TDateTime Emissao = 0;
};

// The statements one invoice item adds to the import's script: the
// product's missing NCM and CEST (only non-empty ones), then its `compra1`
// row with the per-unit charges, real cost, margin and sale price. Texts of
// the item are UTF-8 and become Windows-1252 here. A quantity of 0 divides
// nothing: the per-unit charges are 0 and the unit price is vUnCom.
std::vector<std::string> ItemStatements(const nfe::TDetCollectionItem &Det, const MatchedProduct &Produto,
                                        const ItemPricingSettings &Config, const ItemContext &Context);

// The import split in its two halves, so that the script can be looked at
// before it runs; importarxml below runs both.
class PurchaseImport {
public:
    PurchaseImport(Tdm &Dm, const PurchaseImportPorts &Ports);

    // Checks the file and builds the script (drawing the counters it
    // needs). A refused file is shown to the user and given back; nothing
    // is written to the database.
    ImportOutcome Build(const std::string &Arquivo, double Despesas, double MargemPadrao, double ValorAdicional);
    // The script built (valid after a Build that was not refused).
    ScriptRunner &Script() { return *FScript; }
    // Runs the script in one transaction and reopens the installments.
    void Run();

private:
    Tdm &FDm;
    const PurchaseImportPorts &FPorts;
    std::optional<ScriptRunner> FScript;
};

// Imports the invoice file Arquivo with the three header amounts (expenses,
// default margin, additional value; the new-purchase command passes 0).
ImportOutcome importarxml(Tdm &Dm, const PurchaseImportPorts &Ports, const std::string &Arquivo, double Despesas = 0,
                          double MargemPadrao = 0, double ValorAdicional = 0);

} // namespace app
