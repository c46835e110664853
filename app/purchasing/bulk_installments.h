// The bulk billing of the express purchases a workstation marked in the
// posted-purchase list: the marked total is split into installments (by a
// payment plan or by hand) in the NF-e data module's in-memory table tbldup,
// and finishing writes one payable per installment and sets the marked
// purchases as billed. The window's fields are texts, as it shows them; each
// event (type, leave a field, a key, a button) is one call.
#pragma once

#include <string>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/lookups.h"
#include "platform/rtl/date_time.h"

namespace app {

class TAccessControl;
class Tdm;
class Tdmdfx;
class UserInterface;

// The notices of the bulk installments (Windows-1252).
inline constexpr const char *FaltaDadosParcelamento = "N\xE3o \xE9 poss\xEDvel realizar o parcelamento. Falta dados !";
inline constexpr const char *DadosMinimosParcelamento =
    "Dados m\xEDnimos para o parcelamento n\xE3o definido. N\xE3o \xE9 poss\xEDvel continuar !";
inline constexpr const char *FaltaDadosTitulo = "Falta informar dados para salvar o t\xEDtulo !";
inline constexpr const char *SemParcelaParaAlterar = "N\xE3o existe parcela para alterar !";
inline constexpr const char *ParceladoMenorQueTotal =
    "O valor parcelado \xE9 menor do que o total a parcelar. Deseja continuar ?!";
// The description of every payable a bulk billing writes.
inline constexpr const char *DescricaoParcelaEmMassa = "PARCELA DE COMPRA EXPRESSA EM MASSA";

// The fields that take typed text: the header's and the edit page's.
enum class BulkField { valor, data, documento, codigocli, dup, venc, vlparcela };

// The window as it shows it.
struct BulkTexts {
    // Header: "Valor para parcelar R$", "Data do Documento", "Documento",
    // "Parcelado R$", "Saldo R$", the note, the supplier's code and name.
    std::string edtvalor, edtdata, edtdocumento, edtpgto_feito, edtsaldo, edtobs, edtcodigocli, edtnome;
    // Edit page: "Título", "Vencimento", "Valor R$".
    std::string edtdup, edtvenc, edtvlparcela;
};

// What "F3 - Parcelar" came to.
enum class SplitOutcome {
    FaltaDados, // the notice was shown; the focus goes to the value to split
    SemPlano,   // no plan chosen, or one that splits nothing: nothing changed
    Parcelado,  // the list holds the plan's installments
};

// What "F2 - Finalizar" came to.
enum class FinishOutcome {
    FaltaDados, // the notice was shown; the focus goes to the value to split
    Desistiu,   // the question was declined or the login refused
    Recusado,   // a purchase was billed or changed meanwhile: nothing written
    Finalizado, // payables written, purchases billed: the window closes
};

class BulkInstallments {
public:
    // The window's creation: tbldup is made anew, empty, and the header
    // takes what the posted-purchase list filled in.
    BulkInstallments(Tdm &Dm, Tdmdfx &Dmdfx, UserInterface &Ui, Dialogs &Dialogs_, TAccessControl &Acesso,
                     const TParcelamentoInicial &Inicial);

    const BulkTexts &Texts() const { return F; }
    // True while the edit page serves a new installment.
    bool novaparcela = false;

    // Activation: an invalid document date becomes today, the sums are made.
    const BulkTexts &Ativar();
    // What the user typed. ENTER, ESC, the double quote and the apostrophe are
    // dropped from the date, the document, the title and the due date, which
    // with the supplier code are kept in capitals; the title keeps 13
    // characters.
    void Type(BulkField Field, std::string Text);
    // Leaving a header field: the value to split is rewritten with two
    // decimals (rtl::EConvertError when it reads as no number) and an invalid
    // document date becomes today.
    const BulkTexts &SaiCabecalho();
    // Leaving an edit-page field: the same for "Valor R$" and "Vencimento".
    const BulkTexts &SaiEdicao();
    // "Parcelado R$" and "Saldo R$" from the installments as the list shows them.
    const BulkTexts &Recalcula();

    // ENTER in "Fornecedor": a typed code is looked up, an empty field opens
    // the partner picker. True when a partner was found (the window moves to
    // "Documento"); otherwise the notice, and the code is emptied.
    bool Fornecedor();
    // "...": the partner picker on the typed code; a chosen partner fills
    // the code and name.
    const BulkTexts &BuscaFornecedor();

    // "F3 - Parcelar": the checks, the payment-plan picker, gerarparcelas.
    SplitOutcome Parcelar();
    // Replaces the installments by the split of `total` by the plan
    // `codigo`: labels prefix + "-" + the position in two digits, due from
    // `data`. A plan that is not found or has fewer than one installment
    // changes nothing. True when the installments were replaced.
    bool gerarparcelas(long long codigo, const std::string &prefix, rtl::TDateTime data, double total);

    // "INS - Novo" and "ENTER - Alterar": the edit page, filled. Alterar
    // without a current installment beeps, says so and gives false.
    const BulkTexts &Novo();
    bool Alterar();
    // "&Salvar": after the leave rules, an amount above 0 and a title are
    // needed (else the notice and false); the installment is appended or
    // changed and the sums made again.
    bool Salvar();
    // "DEL - Apagar": after the question, the current installment goes.
    bool Apagar();

    // "F2 - Finalizar".
    FinishOutcome Finalizar();
    // "ESC - Cancelar": the other in-memory installments are closed; nothing
    // is written.
    void Cancelar();

private:
    void Aviso(const char *Mensagem);
    void PreencheFornecedor();
    bool AtualDup() const;

    Tdm &FDm;
    Tdmdfx &FDmdfx;
    UserInterface &FUi;
    Dialogs &FDialogs;
    TAccessControl &FAcesso;
    BulkTexts F;
};

// The note as a payable keeps it: without accents, and with every "/", "\",
// ",", double quote, line feed and carriage return turned into a blank.
std::string NotaLimpa(const std::string &Nota);

} // namespace app
