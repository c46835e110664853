// The list of posted purchases (status "B") without its window: the filter
// by emission date, supplier, kind and financial state over tblcompra (index
// "data"), the totals of the filtered set, this workstation's billing marks
// in `compra3` (tblcompra3, filtered to the workstation's name, gives the
// purchases their `nome_computador`), the handover of the marked purchases
// to the bulk installments, and the commands on the current purchase: the
// view, the DANFE, the XML copy, the printed lists and the reversal. Every
// field is a text, as the window shows it; each event is one call. Texts are
// Windows-1252.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/purchasing/purchase_reports.h"
#include "app/purchasing/purchase_reversal.h"

namespace db {
class TDataSet;
}

namespace app {

class Dialogs;
class TAccessControl;
class TSuiteClient;
class Tdm;
class Tdmdfx;
class UserInterface;

// The notices of the list (Windows-1252).
inline constexpr const char *CompraNaoMarcavel = "Esta compra n\xE3o pode ser marcada para faturamento !";
inline constexpr const char *NenhumaMarcacao = "N\xE3o foi marcado nenhum  documento para realizar o acerto !";
inline constexpr const char *ClienteNaoEncontrado = "O cliente solicitado n\xE3o foi encontrado !";

// "Financeiro" and "Tipo de compra", in the order of their radio items.
enum class FiltroFinanceiro { Lancada, Pendentes, Tudo };
enum class FiltroTipo { Normal, Expressa, Tudo };

struct TFiltroCompras {
    std::string dti, dtf; // "dd/mm/yyyy"
    std::string codigo;   // the supplier as typed; "" for every supplier
    FiltroFinanceiro financeiro = FiltroFinanceiro::Tudo;
    FiltroTipo tipo = FiltroTipo::Tudo;
};

// The filter of the posted purchases issued from dti to dtf. Only a whole
// number enters as the supplier; any other text stands for a supplier that
// does not exist, so no purchase passes. Raises rtl::EConvertError for a
// date that reads as none.
std::string FiltroComprasBaixadas(const TFiltroCompras &Filtro);
// The query of the eight totals of the purchases that pass Filtro.
std::string SomaComprasSql(const std::string &Filtro);

// The colours of a row of the purchase grid, as 0xRRGGBB; none keeps the
// grid's own.
inline constexpr std::uint32_t CorFaturada = 0x008000;      // green, bold
inline constexpr std::uint32_t CorFundoAFaturar = 0xFFFF00; // yellow
inline constexpr std::uint32_t CorFonteAFaturar = 0xFF0000; // red
inline constexpr std::uint32_t CorMarcada = 0xA6CAF0;       // light blue
inline constexpr std::uint32_t CorSelecao = 0x0054E3;       // the active caption's
inline constexpr std::uint32_t CorFonteSelecao = 0xFFFFFF;  // white

struct TLinhaCompra {
    std::optional<int> tipo;
    bool lctofinanceiro = false;
    bool marcada = false; // by this workstation
    bool selecionada = false;
};
struct TCorLinha {
    std::optional<std::uint32_t> Fundo, Fonte;
    bool Negrito = false;
    bool operator==(const TCorLinha &) const = default;
};
// An express purchase billed is green and bold, one not yet billed red on
// yellow; a mark of this workstation gives the light-blue background; a
// selected cell is white on the active caption's colour.
TCorLinha CorDaLinha(const TLinhaCompra &Linha);
// What the colours of tblcompra's current row depend on (not selected).
TLinhaCompra LinhaDaCompra(const db::TDataSet &Compra);

// The filter area and the totals as the window shows them.
struct PostedPurchaseTexts {
    std::string edtdti, edtdtf, edtcodigo, edtnome;
    FiltroFinanceiro rgfinanceiro = FiltroFinanceiro::Tudo;
    FiltroTipo rgtipo = FiltroTipo::Tudo;
    // The filtered set's period and totals, as last applied.
    TListagemTotais totais;
    // "Selecionados R$": the purchases this workstation marked.
    std::string selecionados;
};

enum class PostedField { dti, dtf, codigo };

// Where the focus goes after an event.
enum class PostedFocus { Stay, Grid, Codigo };

class PostedPurchaseList {
public:
    PostedPurchaseList(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, Dialogs &Janelas,
                       TAccessControl &Acesso);

    const PostedPurchaseTexts &Texts() const { return F; }
    void Type(PostedField Field, std::string Text);

    // The window's activation: the first one sets the month's first and
    // last day and runs Limpar; later ones do nothing.
    void FormActivate();
    bool entrou = false;

    // "F11 - Limpar": this month, every supplier, applied.
    void Limpar();
    // "&Aplicar": the dates mended, the purchases filtered, the marks
    // reopened, the totals and the marked total computed.
    void Aplicar();
    // A click on "Financeiro" or "Tipo de compra" applies the filter.
    void SetFinanceiro(FiltroFinanceiro Item);
    void SetTipo(FiltroTipo Item);
    // Leaving a date field or the supplier code: a start that is no date
    // becomes the month's first day, an end the month's last.
    void SaiData();
    // Enter in the supplier code: empty applies without a supplier; "0"
    // opens the partner picker; any other text is looked up
    // (localizacliente). A partner found fills the code and the name and
    // applies; otherwise ClienteNaoEncontrado empties both.
    PostedFocus CodigoEnter();
    // "...": the partner picker; a choice fills the code and the name.
    void BuscaCli();

    // Space: unmarks the current purchase when this workstation marked it,
    // else marks it when it is an express purchase not yet billed (else
    // CompraNaoMarcavel). Each change runs in a transaction of its own.
    void Marca();
    // CTRL+A: every express purchase of the list not yet billed nor marked,
    // in one transaction; nothing runs when none qualifies.
    void MarcaTudo();
    // CTRL+U: every mark of this workstation, in and out of the list.
    void DesmarcaTudo();
    // F3: the marked purchases to the bulk installments, with the billing
    // note; NenhumaMarcacao when none is marked.
    void Lancar();

    // "ENTER  - Abrir": the current purchase's view.
    void Abrir();
    // "D - Imprimir DANFE" and "CTRL+S - Salvar XML".
    void Danfe();
    void SalvarXml();
    // "F5 - Listagem" (and CTRL+P on the grid) and "CTRL+P - Imprimir".
    void Listagem();
    void Imprimir();
    // "F6 - Estornar": the reversal of the current purchase; the totals are
    // computed again when it changed anything.
    Estorno Estornar();

private:
    void CorrigeDatas();
    void ReabreMarcas();
    void Totais();
    void TotalMarcado();
    void DepoisDasMarcas();
    bool ClienteEscolhido();

    Tdm &FDm;
    Tdmdfx &FDmdfx;
    const TSuiteClient &FSuite;
    UserInterface &FUi;
    Dialogs &FJanelas;
    TAccessControl &FAcesso;
    PostedPurchaseTexts F;
    // The filter last applied.
    std::string FFiltro;
};

} // namespace app
