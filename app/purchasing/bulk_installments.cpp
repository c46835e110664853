/*
 * Splits the value of marked purchases into installments held in tbldup, and turns them into
 * payables when the user finishes. Parcelar fills the table from a payment plan, while Novo or
 * Alterar followed by Salvar, and Apagar, work on single rows; Recalcula then refreshes the sum
 * and the balance. Finalizar gathers all inserts, updates and deletes in one script whose check
 * reads the purchases' state again. The current row of tbldup is shared state: Alterar, Salvar and
 * Apagar act on it, so the code that walks the table for sums puts the cursor back.
 */
#include "app/purchasing/bulk_installments.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "app/purchasing/access_control.h"
#include "app/purchasing/counters.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/installment_form.h"
#include "app/purchasing/installment_split.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/script_runner.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/system_info.h"
#include "app/purchasing/text_routines.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/scope_exit.h"

namespace app {

namespace {

std::string Texto(db::TDataSet &DataSet, const char *Campo) {
    return std::string(rtl::TrimControls(DataSet.FieldByName(Campo)->AsString()));
}

// Widths come from the `cp` table, so the column must be one of its own.
std::string Literal(std::string_view Texto, const char *Coluna) {
    return sqlString(Texto, static_cast<std::size_t>(TextSize("cp", Coluna)));
}

// A column of `sistema` read as a whole number, 0 when null.
std::string NumeroDoSistema(Tdm &Dm, const char *Campo) {
    // The leading "0" makes an empty text read as zero; the fallback covers a text that sqlCode
    // refuses.
    return sqlCode("0" + Texto(Dm.tblsistema, Campo)).value_or("0");
}

// Closing first makes Open fetch the rows again instead of keeping those read earlier.
void Reabre(db::TDataSet &DataSet) {
    DataSet.Close();
    DataSet.Open();
}

// Drops what the text fields never take; the titles and codes are capitals.
std::string SemControles(std::string Text) {
    Text.erase(std::remove_if(Text.begin(), Text.end(),
                              [](char c) { return c == '\r' || c == '\n' || c == '\x1B' || c == '"' || c == '\''; }),
               Text.end());
    return Text;
}

// The purchases of tblcompra, as the posted-purchase list filters it, that
// this workstation has marked, in list order.
std::vector<std::string> ComprasMarcadas(Tdm &Dm) {
    // Two passes: the marks of this workstation are collected as a set, then tblcompra is walked,
    // since only that table carries the list's filter and order.
    std::set<std::string> marcadas;
    Dm.qru.Close();
    Dm.qru.SetSQL("select numero from compra3 where nome_terminal=" +
                  sqlString(nomecomputador(), static_cast<std::size_t>(TextSize("compra3", "nome_terminal"))) + ";");
    Dm.qru.Open();
    for (Dm.qru.First(); !Dm.qru.Eof(); Dm.qru.Next())
        if (const std::optional<std::string> numero = sqlCode(Texto(Dm.qru, "numero")))
            marcadas.insert(*numero);
    Dm.qru.Close();

    std::vector<std::string> compras;
    db::TDataSet &compra = Dm.tblcompra;
    if (!compra.Active() || compra.IsEmpty())
        return compras;
    // The walk moves the cursor of a table the user is looking at, so its place is kept and the
    // controls are frozen meanwhile. The guard restores both on every way out, an exception
    // included.
    const db::TBookmark atual = compra.GetBookmark();
    compra.DisableControls();
    rtl::TAtExit volta([&] {
        if (compra.BookmarkValid(atual))
            compra.GotoBookmark(atual);
        compra.EnableControls();
    });
    for (compra.First(); !compra.Eof(); compra.Next()) {
        const std::optional<std::string> numero = sqlCode(Texto(compra, "numero"));
        // The search through the result keeps a purchase that appears in several rows from being
        // billed twice in the script.
        if (numero && marcadas.count(*numero) && std::find(compras.begin(), compras.end(), *numero) == compras.end())
            compras.push_back(*numero);
    }
    return compras;
}

} // namespace

// Each listed character is replaced by one blank, never removed, so "1/2,3" becomes "1 2 3".
std::string NotaLimpa(const std::string &Nota) {
    std::string limpa = tiraacentos(Nota);
    for (char &c : limpa)
        if (c == '/' || c == '\\' || c == ',' || c == '"' || c == '\n' || c == '\r')
            c = ' ';
    return limpa;
}

BulkInstallments::BulkInstallments(Tdm &Dm, Tdmdfx &Dmdfx, UserInterface &Ui, Dialogs &Dialogs_, TAccessControl &Acesso,
                                   const TParcelamentoInicial &Inicial)
    : FDm(Dm), FDmdfx(Dmdfx), FUi(Ui), FDialogs(Dialogs_), FAcesso(Acesso) {
    // Any installments of an earlier use go here. The sum and balance texts stay empty until
    // Ativar or another call runs Recalcula.
    FDmdfx.CreateDataSet(FDmdfx.tbldup);
    F.edtobs = Inicial.obs;
    F.edtvalor = Inicial.valor;
    F.edtdocumento = Inicial.documento;
    F.edtdata = Inicial.data;
    F.edtcodigocli = Inicial.codigocli;
    F.edtnome = Inicial.nome;
}

void BulkInstallments::Aviso(const char *Mensagem) {
    FUi.beep();
    FUi.alerta(Mensagem, Notice);
}

const BulkTexts &BulkInstallments::Ativar() {
    if (!datavalida(F.edtdata))
        F.edtdata = datahoje();
    return Recalcula();
}

// Amounts are stored as typed and only put into shape when the field is left.
void BulkInstallments::Type(BulkField Field, std::string Text) {
    switch (Field) {
    case BulkField::valor:
        F.edtvalor = std::move(Text);
        break;
    case BulkField::vlparcela:
        F.edtvlparcela = std::move(Text);
        break;
    case BulkField::codigocli:
        F.edtcodigocli = rtl::UpperAscii(Text);
        break;
    case BulkField::data:
        F.edtdata = SemControles(std::move(Text));
        break;
    case BulkField::documento:
        F.edtdocumento = SemControles(std::move(Text));
        break;
    case BulkField::dup:
        // Cutting comes last, so dropped characters do not count towards the 13.
        F.edtdup = rtl::UpperAscii(SemControles(std::move(Text))).substr(0, 13);
        break;
    case BulkField::venc:
        F.edtvenc = SemControles(std::move(Text));
        break;
    }
}

// The date is settled first, so it is already corrected if the amount cannot be read and an
// exception leaves this method.
const BulkTexts &BulkInstallments::SaiCabecalho() {
    if (!datavalida(F.edtdata))
        F.edtdata = datahoje();
    F.edtvalor = reformata2(F.edtvalor);
    return F;
}

const BulkTexts &BulkInstallments::SaiEdicao() {
    if (!datavalida(F.edtvenc))
        F.edtvenc = datahoje();
    F.edtvlparcela = reformata2(F.edtvlparcela);
    return F;
}

// With 100.00 to split and two installments of 33.33, this shows 66.66 as split and 33.34 as
// balance. An absent or empty list counts as 0, so the balance is then the whole value. Splitting
// more than the value gives a negative balance.
const BulkTexts &BulkInstallments::Recalcula() {
    db::TDataSet &dup = FDmdfx.tbldup;
    double soma = 0;
    if (dup.Active() && !dup.IsEmpty()) {
        const db::TBookmark atual = dup.GetBookmark();
        dup.DisableControls();
        // Without this guard the sum would leave the cursor at the end of the list, and the next
        // Alterar or Apagar would take the wrong row.
        rtl::TAtExit volta([&] {
            if (dup.BookmarkValid(atual))
                dup.GotoBookmark(atual);
            dup.EnableControls();
        });
        // The displayed text is added up, not the stored number, so the sum agrees with the rows
        // on screen.
        for (dup.First(); !dup.Eof(); dup.Next())
            soma += valornumerico(dup.FieldByName("valor")->DisplayText());
    }
    F.edtpgto_feito = formata2(soma);
    F.edtsaldo = formata2(valornumerico(F.edtvalor) - soma);
    return F;
}

// Takes the current row of tblcli, so a search or the picker must have placed it there first.
void BulkInstallments::PreencheFornecedor() {
    F.edtcodigocli = Texto(FDm.tblcli, "codigo");
    F.edtnome = FDm.tblcli.FieldByName("nome")->AsString();
}

// A blank field goes to the picker, a whole number to the lookup, and other text straight to the
// notice. Both searches leave their answer as the current row of tblcli.
bool BulkInstallments::Fornecedor() {
    bool achou = false;
    if (rtl::TrimControls(F.edtcodigocli).empty()) {
        FDialogs.buscacli(FDm, "", 0);
        achou = FDm.tblcli.Active() && !FDm.tblcli.IsEmpty() && !Texto(FDm.tblcli, "codigo").empty();
    } else if (const std::optional<std::string> codigo = sqlCode(F.edtcodigocli)) {
        // Only a whole number is looked up: the field takes an apostrophe too.
        achou = localizacliente(FDm, FDmdfx, *codigo);
    }
    if (!achou) {
        Aviso(CadastroNaoEncontrado);
        F.edtcodigocli.clear();
        return false;
    }
    PreencheFornecedor();
    return true;
}

const BulkTexts &BulkInstallments::BuscaFornecedor() {
    const std::optional<std::string> codigo = sqlCode("0" + std::string(rtl::TrimControls(F.edtcodigocli)));
    long long selecionado = codigo ? std::stoll(*codigo) : 0;
    // The picker takes an int, so the code is held within 0 to 2147483647; a blank or refused text
    // arrives as 0.
    FDialogs.buscacli(FDm, "", static_cast<int>(std::clamp<long long>(selecionado, 0, 0x7FFFFFFF)));
    if (FDm.tblcli.Active() && !FDm.tblcli.IsEmpty() && !Texto(FDm.tblcli, "codigo").empty())
        PreencheFornecedor();
    return F;
}

SplitOutcome BulkInstallments::Parcelar() {
    rtl::TDateTime data = 0;
    // lerdata also fills `data`, which the plan's due dates start from.
    if (valornumerico(F.edtvalor) <= 0 || rtl::TrimControls(F.edtdocumento).empty() || !lerdata(F.edtdata, data)) {
        Aviso(FaltaDadosParcelamento);
        return SplitOutcome::FaltaDados;
    }
    FDialogs.buscapgto(FDm);
    db::TDataSet &plano = FDm.tblpgto;
    // The chosen code is read before the filter is cleared below, because a filter change can move
    // the table to another row.
    std::optional<std::string> codigo;
    if (plano.Active() && !plano.IsEmpty())
        codigo = sqlCode(Texto(plano, "codigo"));
    // The picker's filter, a going back's among them, is no part of the plans.
    plano.SetFilter("");
    plano.SetFilteredValue(false);
    if (!codigo || !gerarparcelas(std::stoll(*codigo), F.edtdocumento, data, valornumerico(F.edtvalor)))
        return SplitOutcome::SemPlano;
    // The new rows change the sum; gerarparcelas itself leaves the texts alone.
    Recalcula();
    return SplitOutcome::Parcelado;
}

// The plan is read and checked before tbldup is touched, which is why a refused plan leaves the
// present installments in place. FDm.qru is closed again as soon as the plan has been taken from
// its row.
bool BulkInstallments::gerarparcelas(long long codigo, const std::string &prefix, rtl::TDateTime data, double total) {
    FDm.qru.Close();
    FDm.qru.SetSQL("select * from desdobra where codigo=" + std::to_string(codigo));
    FDm.qru.Open();
    const std::optional<PaymentPlan> plano = PlanoDoRegistro(FDm.qru);
    FDm.qru.Close();
    if (!plano)
        return false;
    Reabre(FDm.tblsistema);
    // Read once before the loop. A null account is remembered as such, so the installments' `cc`
    // is left unset and not written as 0.
    const db::TField *cccompra = FDm.tblsistema.FieldByName("cccompra");
    const bool temcc = !cccompra->IsNull();
    const int cc = temcc ? cccompra->AsInteger() : 0;

    FDmdfx.CreateDataSet(FDmdfx.tbldup);
    db::TDataSet &dup = FDmdfx.tbldup;
    for (const SplitInstallment &parcela : DivideTotal(total, *plano, data)) {
        dup.Append();
        // For a prefix "4567", the first label is "4567-01".
        dup.FieldByName("dup")->SetAsString(prefix + "-" + zeros(parcela.numero, 2));
        dup.FieldByName("venc")->SetAsDateTime(parcela.venc);
        dup.FieldByName("valor")->SetAsFloat(parcela.Valor());
        if (temcc)
            dup.FieldByName("cc")->SetAsInteger(cc);
        dup.Post();
    }
    // Puts the user on the first installment; after the loop the last one added would be current.
    dup.First();
    return true;
}

// A row whose label is blank does not count as an installment that can be changed or deleted.
bool BulkInstallments::AtualDup() const {
    db::TDataSet &dup = FDmdfx.tbldup;
    return dup.Active() && !dup.IsEmpty() && !Texto(dup, "dup").empty();
}

// Only the edit fields are filled; the row itself is added by Salvar. With two installments and
// document "4567", the proposed title is "4567-03".
const BulkTexts &BulkInstallments::Novo() {
    novaparcela = true;
    db::TDataSet &dup = FDmdfx.tbldup;
    const int quantas = dup.Active() ? dup.RecordCount() : 0;
    F.edtdup = (F.edtdocumento + "-" + zeros(quantas + 1, 2)).substr(0, 13);
    F.edtvenc = datahoje();
    // Proposes what is still to be split, or zero when the balance is zero or negative.
    F.edtvlparcela = valornumerico(F.edtsaldo) > 0 ? F.edtsaldo : formata2(0);
    return F;
}

bool BulkInstallments::Alterar() {
    if (!AtualDup()) {
        Aviso(SemParcelaParaAlterar);
        return false;
    }
    // Tells Salvar to edit the current row, so the cursor must stay where it is until then.
    novaparcela = false;
    db::TDataSet &dup = FDmdfx.tbldup;
    F.edtdup = dup.FieldByName("dup")->AsString();
    const db::TField *venc = dup.FieldByName("venc");
    F.edtvenc = venc->IsNull() ? "" : textodata(venc->AsDateTime());
    F.edtvlparcela = dup.FieldByName("valor")->DisplayText();
    return true;
}

bool BulkInstallments::Salvar() {
    // Runs first so that the due date and amount read below are already in shape, even if the user
    // never left the field.
    SaiEdicao();
    const double valor = valornumerico(F.edtvlparcela);
    if (valor <= 0 || rtl::TrimControls(F.edtdup).empty()) {
        Aviso(FaltaDadosTitulo);
        return false;
    }
    const rtl::TDateTime venc = lerdata(F.edtvenc);
    db::TDataSet &dup = FDmdfx.tbldup;
    // Changing an installment of an empty list can only add one.
    if (novaparcela || dup.IsEmpty())
        dup.Append();
    else
        dup.Edit();
    // A failure in setting or posting cancels the pending row, so tbldup is not left in edit or
    // insert state, and the exception goes on to the caller.
    try {
        dup.FieldByName("dup")->SetAsString(F.edtdup);
        dup.FieldByName("venc")->SetAsDateTime(venc);
        dup.FieldByName("valor")->SetAsFloat(valor);
        dup.Post();
    } catch (...) {
        dup.Cancel();
        throw;
    }
    // From here a further Salvar changes the current row and adds none, unless the list is empty
    // or Novo is called again.
    novaparcela = false;
    Recalcula();
    return true;
}

bool BulkInstallments::Apagar() {
    if (!AtualDup()) {
        Aviso(SemParcelaParaExcluir);
        return false;
    }
    // A refused question returns false with the list and the sums untouched.
    FUi.beep();
    if (!FUi.alerta(ExcluirParcela, Question))
        return false;
    FDmdfx.tbldup.Delete();
    Recalcula();
    return true;
}

// The order matters: fields are put into shape, sums remade, data checked and consent obtained
// before any number is reserved. Only then is the script built and run, and the tables on screen
// are read again whatever the outcome.
FinishOutcome BulkInstallments::Finalizar() {
    SaiCabecalho();
    Recalcula();
    // A blank supplier becomes "0", which the next test refuses together with texts that are no
    // whole number.
    const std::optional<std::string> fornecedor = sqlCode("0" + std::string(rtl::TrimControls(F.edtcodigocli)));
    if (valornumerico(F.edtpgto_feito) <= 0 || !fornecedor || *fornecedor == "0") {
        Aviso(DadosMinimosParcelamento);
        return FinishOutcome::FaltaDados;
    }
    // Only a remainder still to be split needs consent; a zero or negative balance goes on without
    // a question.
    if (valornumerico(F.edtsaldo) > 0) {
        FUi.beep();
        // The login is asked even of a user who holds the code.
        if (!FUi.alerta(ParceladoMenorQueTotal, Question) || !FAcesso.pedesenha(AcessoParcelasAbaixoDoTotal, true))
            return FinishOutcome::Desistiu;
    }
    // Account and branch are taken from a fresh read of `sistema`, not from what was loaded
    // earlier.
    Reabre(FDm.tblsistema);
    const std::string cc = NumeroDoSistema(FDm, "cccompra");
    const std::string filial = NumeroDoSistema(FDm, "filial");
    const std::string data = sqlDate(lerdata(F.edtdata));
    const std::string nota = NotaLimpa(F.edtobs);

    db::TDataSet &dup = FDmdfx.tbldup;
    // The loop below uses one number per row, so this count must match the rows it visits.
    const int quantas = dup.RecordCount();
    ScriptRunner script("baixar_compra_" + ScriptTimeStamp() + ".txt");
    // The movement number and the payable numbers after it in one draw.
    const auto movimento = static_cast<long long>(TCounters(FDm.dbdados, FDm.qru).reservamovimento(quantas));
    // With movement 500 and three installments, the payables are numbered 501, 502 and 503, and
    // all carry 500 as their movement.
    int posicao = 0;
    for (dup.First(); !dup.Eof(); dup.Next()) {
        ++posicao;
        const db::TField *venc = dup.FieldByName("venc");
        // Every payable starts unpaid, with no cash movement, interest or penalty. Each row asks
        // for its own new `numero`, and a missing due date is written as null.
        script.Add(
            "insert into cp (nro,codigo,nome,data,descricao,documento,numero,vencimento,valor,juro,multa,obs,"
            "movimento,movimentocaixa,baixado,tipo,cc,id,filial) values (" +
            std::to_string(movimento + posicao) + "," + *fornecedor + "," + Literal(F.edtnome, "nome") + "," + data +
            "," + Literal(DescricaoParcelaEmMassa, "descricao") + "," +
            Literal(dup.FieldByName("dup")->AsString(), "documento") + "," + Literal(NovoIdParcela(FDm), "numero") +
            "," + (venc->IsNull() ? std::string("null") : sqlDate(venc->AsDateTime())) + "," +
            numerosql(shown2(dup.FieldByName("valor")->AsFloat())) + ",0,0," + sqlString(nota, std::string::npos) +
            "," + std::to_string(movimento) + ",null,false,0," + cc + ",0," + filial + ");");
    }
    const std::vector<std::string> compras = ComprasMarcadas(FDm);
    const std::string terminal =
        sqlString(nomecomputador(), static_cast<std::size_t>(TextSize("compra3", "nome_terminal")));
    for (const std::string &numero : compras) {
        // Billing a purchase and removing its mark go together. The delete names the terminal, so
        // marks set by other workstations stay.
        script.Add("update compra set lctofinanceiro=true where numero=" + numero + ";");
        script.Add("delete from compra3 where numero=" + numero + " and nome_terminal=" + terminal + ";");
    }
    // Another workstation may have marked and billed the same purchase
    // meanwhile: it is billed once, so then nothing is written here.
    const bool feito = script.Run(FDm.dbdados, FDm.qru, [&] {
        for (const std::string &numero : compras) {
            // Every purchase must still exist, be posted, be of type "1" and not be billed; one
            // that fails stops the whole script. With no marked purchase the check passes and only
            // the payables are written.
            const std::optional<PurchaseState> estado = EstadoCompra(FDm.qru, numero);
            if (!estado || estado->Status != StatusBaixada || estado->Tipo != "1" || estado->Lctofinanceiro)
                return false;
        }
        return true;
    });
    // Done before the result is looked at, because a refusal means the lists on screen may no
    // longer match the database.
    if (FDm.tblcompra3.Active())
        Reabre(FDm.tblcompra3);
    if (FDm.tblcompra.Active())
        FDm.tblcompra.Refresh();
    if (!feito) {
        Aviso(OperacaoImpossivel);
        return FinishOutcome::Recusado;
    }
    return FinishOutcome::Finalizado;
}

// tbldup is not closed here; its rows last until the next creation of this object or the next
// split makes the table anew.
void BulkInstallments::Cancelar() {
    FDmdfx.tblparcelas.Close();
}

} // namespace app
