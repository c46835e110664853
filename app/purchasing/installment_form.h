// The installments of the main window's current purchase (table `compra2`
// through tbldup, a detail of tblcompra): the list, the edit page of one
// installment and the split of the purchase total by a payment plan. The
// edit page's fields are texts, as the window shows them; each event (open,
// type, leave a field, a key) is one call. Only a pending purchase (status
// "O") is written: without a current purchase, or for a posted one, every
// change is refused with OperacaoImpossivel and nothing is written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

class Dialogs;
class Tdm;
class UserInterface;

// The notices of the installments (Windows-1252).
inline constexpr const char *SemParcelaParaExcluir = "N\xE3o existe parcela para excluir !";
inline constexpr const char *ExcluirParcela = "A parcela selecionada ser\xE1 exclu\xED"
                                              "da ?!";

// The edit fields that take typed text.
enum class InstallmentField { dup, venc, valor, forma };

// The edit page as the window shows it.
struct InstallmentTexts {
    std::string edtdup, edtvenc, edtvalor, edtforma;
    bool cbpgto = false;
    // The account list: "nnn" (the account in 3 digits), a blank and the
    // description; cbtipo is the chosen entry, -1 for none.
    std::vector<std::string> contas;
    int cbtipo = -1;
};

class InstallmentForm {
public:
    InstallmentForm(Tdm &Dm, UserInterface &Ui, Dialogs &Dialogs_);

    // True while the edit page serves a new installment.
    bool novaparcela = false;

    // The list page is shown: tbldup is opened.
    void MostraLista();
    // The list grid gets the focus.
    void ListaComFoco() { novaparcela = false; }
    // "INS - Novo" and "ENTER - Alterar": the edit page, filled.
    const InstallmentTexts &Novo();
    const InstallmentTexts &Alterar();

    // What the user typed; Enter and the double quote are dropped from the
    // title, the due date and the form.
    void Type(InstallmentField Field, std::string Text);
    void SetPgto(bool Pgto) { F.cbpgto = Pgto; }
    void SetConta(int Index) { F.cbtipo = Index; }
    // The user leaves a field: the amount is rewritten with two decimals
    // (raising rtl::EConvertError when it reads as no number) and a due date
    // that is no date becomes today.
    const InstallmentTexts &Leave();
    // F5: the form chosen in the payment-form picker, if any.
    const InstallmentTexts &BuscaForma();
    const InstallmentTexts &Texts() const { return F; }

    // "&Salvar": the due date, the amount and the account are read before
    // anything is written (rtl::EConvertError for a bad one), then the row is
    // appended or changed in one transaction, rolled back on any failure.
    // True when it was written; the window then shows the list.
    bool Salvar();
    // "DEL - Apagar": after the question, the current installment goes.
    // True when it was deleted.
    bool Apagar();
    // "F3 - Parcelar": the payment-plan picker, then desdobrar with its choice.
    void Parcelar();
    // Replaces every installment of the current purchase by the split of its
    // total by the plan `codigo`. A plan that is not found or has fewer than
    // one installment changes nothing, without a message. True when written.
    bool desdobrar(long long codigo);

private:
    void FillContas();
    // The code of tblcompra's current purchase when it is pending; else the
    // refusal is shown and nothing is given.
    std::optional<std::string> CompraParaAlterar();
    // Runs Alteracao on tbldup in one transaction of the shared database,
    // once the purchase still reads as pending inside it (another
    // workstation may have posted it since). Any failure rolls it all back
    // and goes on; false, after the refusal, when the purchase is no longer
    // pending.
    bool AlteraPendente(const std::string &Numero, const std::function<void()> &Alteracao);
    void Recusa();

    Tdm &FDm;
    UserInterface &FUi;
    Dialogs &FDialogs;
    InstallmentTexts F;
};

// The id of an installment: "59", the branch, the next payable number and the
// check digit. Draws the payable counter.
std::string NovoIdParcela(Tdm &Dm);

} // namespace app
