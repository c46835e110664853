/*
 * Runs the edit page of an installment and the writes to the purchase's installment list. Novo and
 * Alterar fill the page texts in F, Type and the setters change them, Leave tidies them, and
 * Salvar parses them back into values. Salvar, Apagar and desdobrar start with CompraParaAlterar;
 * the first two then write through AlteraPendente, which repeats the status check inside its
 * transaction, while desdobrar runs an SQL script. The status checks reuse the shared query qru,
 * so nothing may rely on its contents across them.
 */
#include "app/purchasing/installment_form.h"

#include <algorithm>

#include "app/purchasing/counters.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/installment_split.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/script_runner.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/text_routines.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"

namespace app {

namespace {

std::string Texto(db::TDataSet &DataSet, const char *Campo) {
    return DataSet.FieldByName(Campo)->AsString();
}

std::string Literal(std::string_view Texto, const char *Coluna) {
    return sqlString(Texto, static_cast<std::size_t>(TextSize("compra2", Coluna)));
}

// The account number at the head of an entry of the account list.
std::optional<int> NumeroDaConta(const std::string &Entrada) {
    // Relies on the layout FillContas builds: "012 Caixa" gives 12. A head that sqlCode does not
    // accept gives no account.
    const std::optional<std::string> codigo = sqlCode(Entrada.substr(0, 3));
    if (!codigo)
        return std::nullopt;
    return std::stoi(*codigo);
}

// The status of the purchase `numero` as the database holds it now.
bool Pendente(Tdm &Dm, const std::string &Numero) {
    // Numero goes into the SQL as it is, so callers must pass a code that came through sqlCode, as
    // CompraParaAlterar does. A purchase that is not found counts as not pending.
    Dm.qru.Close();
    Dm.qru.SetSQL("select status from compra where numero=" + Numero + ";");
    Dm.qru.Open();
    // The answer is worked out before the query is closed, because the field can only be read
    // while the row is there.
    const bool pendente =
        !Dm.qru.IsEmpty() && rtl::TrimControls(Dm.qru.FieldByName("status")->AsString()) == StatusPendente;
    Dm.qru.Close();
    return pendente;
}

} // namespace

// A null branch counts as 0. Each call takes another number, so ask for an id only when a row
// needs one.
std::string NovoIdParcela(Tdm &Dm) {
    const db::TField *filial = Dm.tblsistema.FieldByName("filial");
    const long long ramo = filial->IsNull() ? 0 : filial->AsInteger();
    const auto numero = static_cast<long long>(TCounters(Dm.dbdados, Dm.qru).sequenciacr());
    return CodeWithCheckDigit("59", ramo, numero);
}

InstallmentForm::InstallmentForm(Tdm &Dm, UserInterface &Ui, Dialogs &Dialogs_)
    : FDm(Dm), FUi(Ui), FDialogs(Dialogs_) {}

void InstallmentForm::MostraLista() {
    if (!FDm.tbldup.Active())
        FDm.tbldup.Open();
}

void InstallmentForm::FillContas() {
    F.contas.clear();
    F.cbtipo = -1;
    db::TDataSet &contas = FDm.tblcontas;
    // Closing and reopening loads the accounts afresh each time the edit page is opened.
    contas.Close();
    contas.Open();
    for (contas.First(); !contas.Eof(); contas.Next())
        F.contas.push_back(zeros(contas.FieldByName("codigo")->AsLargeInt(), 3) + " " + Texto(contas, "descricao"));
    if (!FDm.tblsistema.Active())
        FDm.tblsistema.Open();
    const db::TField *caixa = FDm.tblsistema.FieldByName("contacaixa");
    for (std::size_t i = 0; i < F.contas.size(); ++i)
        if (!caixa->IsNull() && NumeroDaConta(F.contas[i]) == caixa->AsInteger())
            F.cbtipo = static_cast<int>(i);
    // Without a matching cash account the first entry is chosen, so cbtipo stays -1 only when the
    // list is empty.
    if (F.cbtipo < 0 && !F.contas.empty())
        F.cbtipo = 0;
}

const InstallmentTexts &InstallmentForm::Novo() {
    novaparcela = true;
    FillContas();
    F.edtdup.clear();
    F.edtvenc = datahoje();
    F.edtvalor = formata2(0);
    F.cbpgto = false;
    F.edtforma.clear();
    return F;
}

// FillContas runs first because it resets the chosen account to the default; the row's own account
// then replaces it. With a closed or empty list the fields are left blank, and Salvar will add a
// row if the list is still empty.
const InstallmentTexts &InstallmentForm::Alterar() {
    novaparcela = false;
    FillContas();
    db::TDataSet &dup = FDm.tbldup;
    const bool vazio = !dup.Active() || dup.IsEmpty();
    // Gives null when there is no row, so each use below has to test vazio before it follows the
    // pointer.
    const auto campo = [&](const char *Nome) { return vazio ? nullptr : dup.FieldByName(Nome); };
    F.edtdup = vazio ? "" : campo("dup")->AsString();
    F.edtvenc = vazio || campo("venc")->IsNull() ? "" : textodata(campo("venc")->AsDateTime());
    F.edtvalor = vazio ? "" : campo("valor")->DisplayText();
    F.cbpgto = !vazio && !campo("pgto")->IsNull() && campo("pgto")->AsBoolean();
    F.edtforma = vazio ? "" : campo("forma")->AsString();
    // A null account, or one not in the list, leaves the choice FillContas made.
    if (!vazio && !campo("conta")->IsNull())
        for (std::size_t i = 0; i < F.contas.size(); ++i)
            if (NumeroDaConta(F.contas[i]) == campo("conta")->AsInteger())
                F.cbtipo = static_cast<int>(i);
    return F;
}

void InstallmentForm::Type(InstallmentField Field, std::string Text) {
    // The amount is kept just as typed, since valornumerico drops stray characters when it reads
    // the text.
    if (Field == InstallmentField::valor) {
        F.edtvalor = std::move(Text);
        return;
    }
    Text.erase(std::remove_if(Text.begin(), Text.end(), [](char c) { return c == '\r' || c == '\n' || c == '"'; }),
               Text.end());
    switch (Field) {
    case InstallmentField::dup:
        F.edtdup = std::move(Text);
        break;
    case InstallmentField::venc:
        F.edtvenc = std::move(Text);
        break;
    default:
        F.edtforma = std::move(Text);
        break;
    }
}

const InstallmentTexts &InstallmentForm::Leave() {
    // The date is settled before the amount: if reformata2 raises, the date is already valid and
    // the typed amount stays unchanged.
    if (!datavalida(F.edtvenc))
        F.edtvenc = datahoje();
    F.edtvalor = reformata2(F.edtvalor);
    return F;
}

const InstallmentTexts &InstallmentForm::BuscaForma() {
    escolheforma(FDm, FDialogs, F.edtforma);
    return F;
}

void InstallmentForm::Recusa() {
    FUi.beep();
    FUi.alerta(OperacaoImpossivel, Notice);
}

std::optional<std::string> InstallmentForm::CompraParaAlterar() {
    db::TDataSet &compra = FDm.tblcompra;
    std::optional<std::string> numero;
    if (compra.Active() && !compra.IsEmpty())
        numero = sqlCode(Texto(compra, "numero"));
    if (!numero || !Pendente(FDm, *numero)) {
        Recusa();
        return std::nullopt;
    }
    return numero;
}

bool InstallmentForm::AlteraPendente(const std::string &Numero, const std::function<void()> &Alteracao) {
    // The transaction opens before the status is read again, so the check and the write belong
    // together.
    engine::TTransactionGuard guard(FDm.dbdados);
    // Another workstation may have posted the purchase meanwhile.
    if (!Pendente(FDm, Numero)) {
        // Rolled back before the refusal, so no transaction stays open while the message is shown.
        guard.Rollback();
        Recusa();
        return false;
    }
    db::TDataSet &dup = FDm.tbldup;
    try {
        Alteracao();
        // Commit stands inside the try so that its failure gets the same clean-up as a failed
        // change.
        guard.Commit();
    } catch (...) {
        // A failed Post can leave the row in edit or insert state. It is cancelled first, then the
        // transaction is undone, and only then does Refresh reload the list, so it shows the rows
        // without the change.
        if (dup.State() == db::dsEdit || dup.State() == db::dsInsert)
            dup.Cancel();
        guard.Rollback();
        dup.Refresh();
        throw;
    }
    return true;
}

bool InstallmentForm::Salvar() {
    const std::optional<std::string> numero = CompraParaAlterar();
    if (!numero)
        return false;
    const rtl::TDateTime venc = lerdata(F.edtvenc);
    const double valor = valornumerico(F.edtvalor);
    std::optional<int> conta;
    // SetConta stores any index unchecked, so the range is tested here; without a valid choice the
    // account is written as null.
    if (F.cbtipo >= 0 && F.cbtipo < static_cast<int>(F.contas.size()))
        conta = NumeroDaConta(F.contas[static_cast<std::size_t>(F.cbtipo)]);

    db::TDataSet &dup = FDm.tbldup;
    MostraLista();
    // Changing an installment of an empty list can only add one.
    const bool nova = novaparcela || dup.IsEmpty();
    // A changed installment keeps its id; a new one, or an old row whose id is blank, gets one
    // drawn.
    std::string id = nova ? std::string() : std::string(rtl::TrimControls(Texto(dup, "id")));
    if (id.empty())
        id = NovoIdParcela(FDm);

    // Capturing by reference works because AlteraPendente runs the change before it returns.
    return AlteraPendente(*numero, [&] {
        if (nova)
            dup.Append();
        else
            dup.Edit();
        dup.FieldByName("numero")->SetAsLargeInt(std::stoll(*numero));
        dup.FieldByName("dup")->SetAsString(F.edtdup);
        dup.FieldByName("venc")->SetAsDateTime(venc);
        dup.FieldByName("valor")->SetAsFloat(valor);
        dup.FieldByName("forma")->SetAsString(F.edtforma);
        dup.FieldByName("pgto")->SetAsBoolean(F.cbpgto);
        if (conta)
            dup.FieldByName("conta")->SetAsInteger(*conta);
        else
            dup.FieldByName("conta")->Clear();
        dup.FieldByName("id")->SetAsString(id);
        dup.Post();
    });
}

bool InstallmentForm::Apagar() {
    db::TDataSet &dup = FDm.tbldup;
    if (!dup.Active() || dup.IsEmpty() || rtl::TrimControls(Texto(dup, "numero")).empty()) {
        FUi.beep();
        FUi.alerta(SemParcelaParaExcluir, Notice);
        return false;
    }
    // The status is checked before the question, so a posted purchase is refused at once, and
    // again in AlteraPendente, since it may change while the user decides.
    const std::optional<std::string> numero = CompraParaAlterar();
    if (!numero)
        return false;
    FUi.beep();
    if (!FUi.alerta(ExcluirParcela, Question))
        return false;
    return AlteraPendente(*numero, [&] { dup.Delete(); });
}

void InstallmentForm::Parcelar() {
    // Only a first test, to avoid opening the picker in vain; desdobrar checks again after the
    // choice.
    if (!CompraParaAlterar())
        return;
    FDialogs.buscapgto(FDm);
    db::TDataSet &plano = FDm.tblpgto;
    // The choice is the row the plan table stands on, so its code is copied before the filter is
    // removed, which could move that row.
    std::optional<std::string> codigo;
    if (plano.Active() && !plano.IsEmpty())
        codigo = sqlCode(Texto(plano, "codigo"));
    // The picker's filter, a going back's among them, is no part of the plans.
    plano.SetFilter("");
    plano.SetFilteredValue(false);
    if (codigo)
        desdobrar(std::stoll(*codigo));
}

bool InstallmentForm::desdobrar(long long codigo) {
    const std::optional<std::string> numero = CompraParaAlterar();
    if (!numero)
        return false;
    db::TDataSet &planos = FDm.tblpgto;
    if (!planos.Active())
        planos.Open();
    // Locate also makes the plan the current row, which is the one PlanoDoRegistro reads.
    if (!planos.Locate("codigo", db::Variant(static_cast<std::int64_t>(codigo))))
        return false;
    const std::optional<PaymentPlan> plano = PlanoDoRegistro(planos);
    if (!plano)
        return false;

    db::TDataSet &compra = FDm.tblcompra;
    const db::TField *emissao = compra.FieldByName("emissao");
    const std::vector<SplitInstallment> parcelas =
        DivideTotal(shown2(compra.FieldByName("ICMS_VlNF")->AsFloat()), *plano,
                    emissao->IsNull() ? rtl::TDateTime(0) : emissao->AsDateTime());
    const std::string documento = Texto(compra, "documento");

    ScriptRunner script(ScriptFileName("baixa_compra_", *numero));
    // The delete leads the script so that the inserts after it replace the old installments
    // instead of adding to them.
    script.Add("delete from compra2 where numero=" + *numero + ";");
    // Each installment draws its own id and is written as unpaid. Its title is the document and
    // its number: document 4501 in two parts gives "4501/1" and "4501/2".
    for (const SplitInstallment &parcela : parcelas)
        script.Add("insert into compra2 (numero,dup,id,venc,valor,pgto) values(" + *numero + "," +
                   Literal(documento + "/" + std::to_string(parcela.numero), "dup") + "," +
                   Literal(NovoIdParcela(FDm), "id") + "," + sqlDate(parcela.venc) + "," + numerosql(parcela.Valor()) +
                   ",false);");
    script.Run(FDm.dbdados, FDm.qru);
    // The script writes past tbldup, so the list is reopened to show the new rows.
    FDm.tbldup.Close();
    FDm.tbldup.Open();
    return true;
}

} // namespace app
