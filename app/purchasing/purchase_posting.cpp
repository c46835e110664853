/*
 * Turns the current purchase of tblcompra into one SQL script and runs it if the stored status
 * still allows it. baixardocumento makes the checks that a user sees and then calls baixarcompra,
 * which builds the script and runs it. Build walks the items and installments and only appends
 * text to FScript, apart from drawing counter numbers, so stock, prices and payables stay
 * untouched until Run. The values written are those read during Build, and Run judges the
 * purchase's status again just before they take effect.
 */
#include "app/purchasing/purchase_posting.h"

#include "app/purchasing/access_control.h"
#include "app/purchasing/adjustment_form.h"
#include "app/purchasing/counters.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/stock_moves.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_exit.h"

namespace app {

namespace {

// A column's value as its text, blanks around it removed.
std::string Text(db::TDataSet &DataSet, const char *Field) {
    return std::string(rtl::TrimControls(DataSet.FieldByName(Field)->AsString()));
}

// Null reads as zero, so a numeric column left blank goes into the script as 0.
double Number(db::TDataSet &DataSet, const char *Field) {
    const db::TField *field = DataSet.FieldByName(Field);
    return field->IsNull() ? 0.0 : field->AsFloat();
}

// Table and Column serve to find the size handed to sqlString, so they must name the column that
// the value is written to or compared with.
std::string Literal(const std::string &Value, const char *Table, const char *Column) {
    return sqlString(Value, static_cast<std::size_t>(TextSize(Table, Column)));
}

// The first row's column of a select, "" when there is none or it is null.
std::string FirstValue(engine::TDUVUZOQuery &Query, const std::string &Sql, const char *Column) {
    Query.Close();
    Query.SetSQL(Sql);
    Query.Open();
    // Closes on both returns and on an exception; the returned string is built before the close
    // runs.
    rtl::TAtExit close([&] { Query.Close(); });
    if (Query.IsEmpty() || Query.FieldByName(Column)->IsNull())
        return "";
    return std::string(rtl::TrimControls(Query.FieldByName(Column)->AsString()));
}

} // namespace

std::optional<PurchaseState> EstadoCompra(engine::TDUVUZOQuery &query, const std::string &numero) {
    query.Close();
    // numero is pasted in unquoted, so callers pass text that has already been through sqlCode.
    query.SetSQL("select status,tipo,lctofinanceiro,movimento from compra where numero=" + numero + ";");
    query.Open();
    rtl::TAtExit close([&] { query.Close(); });
    if (query.IsEmpty())
        return std::nullopt;
    // The movement passes through long long so that 1234.0 reads "1234", the same form that Build
    // writes and that the reversal compares.
    const db::TField *movimento = query.FieldByName("movimento");
    return PurchaseState{std::string(rtl::TrimControls(query.FieldByName("status")->AsString())),
                         std::string(rtl::TrimControls(query.FieldByName("tipo")->AsString())),
                         query.FieldByName("lctofinanceiro")->AsBoolean(),
                         movimento->IsNull() ? "" : std::to_string(static_cast<long long>(movimento->AsFloat()))};
}

// The look-ups of the composition and the CEST tables, on a query of their
// own: the general query draws the numbers meanwhile.
struct PurchasePosting::Lookup {
    engine::TDUVUZOQuery Query;
};

// The look-up query takes the session and database names of the general query, so both work on the
// same database.
PurchasePosting::PurchasePosting(Tdm &dm) : FDm(dm), FLookup(std::make_unique<Lookup>()) {
    FLookup->Query.SetSessionName(dm.qru.SessionName());
    FLookup->Query.SetDatabaseName(dm.qru.DatabaseName());
}

// Defined here because Lookup is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
PurchasePosting::~PurchasePosting() = default;

void PurchasePosting::Build() {
    db::TDataSet &compra = FDm.tblcompra;
    // The optionals of the number and the supplier are dereferenced without a test:
    // baixardocumento must have accepted both values first.
    FNumero = *sqlCode(Text(compra, "numero"));
    const std::string fornecedor = *sqlCode("0" + Text(compra, "codigo"));
    // An empty emissao means that no date of last purchase is written to the products.
    const std::string emissao =
        compra.FieldByName("emissao")->IsNull() ? std::string() : sqlDate(compra.FieldByName("emissao")->AsDateTime());

    TCounters counters(FDm.dbdados, FDm.qru);
    // Drawn before any statement is written, because every payable and the closing update of
    // compra carry it.
    FMovimento = std::to_string(static_cast<long long>(counters.sequenciamovimento()));
    FScript.emplace(ScriptFileName("baixa_compra_", FNumero));

    FDm.tblsistema.Close();
    FDm.tblsistema.Open();
    const std::string cccompra = Text(FDm.tblsistema, "cccompra");
    // cc falls back to "2" when cccompra is blank; filial has no fallback and goes unquoted into
    // the insert, which is why a blank branch is refused beforehand.
    const std::string cc = cccompra.empty() ? "2" : cccompra;
    const std::string filial = Text(FDm.tblsistema, "filial");

    // One clock reading gives both date and time, so the pair cannot straddle midnight.
    const rtl::TDateTime now = rtl::CurrentClock().NowLocal();
    FScript->Add("update compra1 set data_entrada=" + sqlDate(now) + ",hora_entrada=" + sqlTime(now) +
                 ", baixado=true where numero=" + FNumero + ";");

    db::TDataSet &item = FDm.tblcompra1;
    // The walk moves the data module's own cursor and leaves it at the end; the installments below
    // do the same.
    for (item.First(); !item.Eof(); item.Next())
        AddItem(emissao);

    const std::string nome = nomecliente(FDm, fornecedor);
    db::TDataSet &dup = FDm.tbldup;
    for (dup.First(); !dup.Eof(); dup.Next())
        AddInstallment(fornecedor, nome, cc, filial);

    // The new status makes a second posting fail the check in Run, and the stored movement is how
    // a reversal finds the payables to delete.
    FScript->Add("update compra set status='B', movimento=" + FMovimento + " where numero=" + FNumero + ";");
}

void PurchasePosting::AddItem(const std::string &emissao) {
    db::TDataSet &item = FDm.tblcompra1;
    const std::optional<std::string> code = sqlCode(Text(item, "codigo"));
    // An item without a usable product code adds nothing; the reversal skips such items too, so
    // stock stays even.
    if (!code)
        return;
    const std::string where = " where codigo=" + *code;

    // Tax codes the product lacks; an empty one is no code.
    const std::string ncm = Text(item, "ncmnfe");
    // The "is null" condition lets a code already in the register win over the one on the item.
    if (!ncm.empty())
        FScript->Add("update produtos set ncm=" + Literal(ncm, "produtos", "ncm") + where + " and ncm is null;");
    // The item's own CEST comes first, then the cest table by NCM, then the cf table by the same
    // code. Without an NCM there is nothing to search by, and the product is left as it is.
    std::string cest = Text(item, "CEST");
    if (cest.empty() && !ncm.empty()) {
        cest =
            FirstValue(FLookup->Query, "select CEST from cest where NCM=" + Literal(ncm, "cest", "NCM") + ";", "CEST");
        if (cest.empty())
            cest = FirstValue(FLookup->Query, "select cest from cf where cf=" + Literal(ncm, "cf", "cf") + ";", "cest");
    }
    if (!cest.empty())
        FScript->Add("update produtos set cest=" + Literal(cest, "produtos", "CEST") + where + " and cest is null;");

    // The item's numbers as the grid shows them.
    const double qtde = shown3(Number(item, "qtde"));
    if (item.FieldByName("atualizarpreco")->AsBoolean())
        FScript->Add("update produtos set venda=" + numerosql(shown2(Number(item, "venda"))) + where + ";");
    if (item.FieldByName("atualizarcusto")->AsBoolean()) {
        // Starts as the item's custoreal and stays so when no average is wanted or the product has
        // no row.
        double custo = shown2(Number(item, "custoreal"));
        if (item.FieldByName("calcular_custo_medio")->AsBoolean()) {
            // The average the adjustment showed, over the product's stock and
            // cost in register as they stand before this purchase.
            engine::TDUVUZOQuery &query = FLookup->Query;
            query.Close();
            query.SetSQL("select custo,qtde from produtos" + where + ";");
            query.Open();
            // Closes at the end of this block, before StockShares below takes the same query.
            rtl::TAtExit close([&] { query.Close(); });
            if (!query.IsEmpty())
                custo = CustoMedio(shown2(Number(query, "custo")), shown3(Number(query, "qtde")), custo, qtde);
        }
        FScript->Add("update produtos set custo=" + numerosql(custo) + where + ";");
    }
    // The three ST values are written together or not at all: a null or zero base keeps those the
    // product already has.
    if (Number(item, "vBCSTRet") > 0)
        FScript->Add("update produtos set vBCSTRet=" + numerosql(Number(item, "vBCSTRet")) + ",vICMSSTRet=" +
                     numerosql(Number(item, "vICMSSTRet")) + ",pST=" + numerosql(Number(item, "pST")) + where + ";");

    // Begins with a comma because it continues a list of assignments; empty when the purchase has
    // no issue date.
    const std::string lastPurchase = emissao.empty() ? std::string() : ",data_ultima_compra=" + emissao;
    // A product may give several shares and a share several statements; the reversal goes through
    // the same two calls with '-'.
    for (const StockShare &share : StockShares(FLookup->Query, *code, qtde))
        for (const std::string &statement : StockStatements(share, '+', lastPurchase))
            FScript->Add(statement);
}

void PurchasePosting::AddInstallment(const std::string &fornecedor, const std::string &nome, const std::string &cc,
                                     const std::string &filial) {
    db::TDataSet &dup = FDm.tbldup;
    db::TDataSet &compra = FDm.tblcompra;
    TCounters counters(FDm.dbdados, FDm.qru);
    // Each installment draws its own payable number, while all of them share FMovimento.
    const std::string nro = std::to_string(static_cast<long long>(counters.sequenciacr()));
    // A missing date becomes the word null, so the values list keeps its sixteen entries.
    const auto date = [](db::TDataSet &DataSet, const char *Field) {
        const db::TField *field = DataSet.FieldByName(Field);
        return field->IsNull() ? std::string("null") : sqlDate(field->AsDateTime());
    };
    // Columns and values pair by position. Mind the similar names: the purchase number goes to
    // cp.compra, the installment's id goes to cp.numero, and cp.id gets 0.
    FScript->Add("insert into cp(nro,codigo,nome,data,descricao,documento,vencimento,valor,movimento,baixado,tipo,cc,"
                 "id,compra,numero,filial) values(" +
                 nro + "," + fornecedor + "," + Literal(nome, "cp", "nome") + "," + date(compra, "data") + "," +
                 Literal("COMPRA " + nome, "cp", "descricao") + "," + Literal(Text(dup, "dup"), "cp", "documento") +
                 "," + date(dup, "venc") + "," + numerosql(Number(dup, "valor")) + "," + FMovimento + ",false,0," + cc +
                 ",0," + FNumero + "," + Literal(Text(dup, "id"), "cp", "numero") + "," + filial + ");");
}

bool PurchasePosting::Run() {
    const std::string numero = FNumero;
    engine::TDUVUZOQuery &query = FDm.qru;
    // The condition reads the status through the same query that the runner is given. A purchase
    // deleted meanwhile has no state and counts as not pending.
    return FScript->Run(FDm.dbdados, query, [&] {
        const std::optional<PurchaseState> state = EstadoCompra(query, numero);
        return state && state->Status == StatusPendente;
    });
}

std::optional<std::string> baixarcompra(Tdm &dm) {
    PurchasePosting posting(dm);
    posting.Build();
    if (!posting.Run())
        return std::nullopt;
    return posting.Movimento();
}

bool baixardocumento(Tdm &dm, UserInterface &ui, TAccessControl &acesso) {
    // Returns false so that each check can end the command in a single statement.
    const auto refuse = [&ui](const char *Message) {
        ui.beep();
        ui.alerta(Message, Notice);
        return false;
    };
    if (!acesso.temacesso(AcessoLancarCompra))
        return refuse(NaoAutorizadoEfetuar);
    db::TDataSet &compra = dm.tblcompra;
    const std::optional<std::string> numero =
        compra.Active() && !compra.IsEmpty() ? sqlCode(Text(compra, "numero")) : std::nullopt;
    if (!numero)
        return refuse(NaoHaDocumento);
    // Asks the database and not the open list, which may be older than another workstation's
    // posting. Run repeats the test, since time passes while the user answers the question.
    const std::optional<PurchaseState> state = EstadoCompra(dm.qru, *numero);
    if (!state || state->Status != StatusPendente)
        return refuse(OperacaoImpossivel);
    // The where clause fixes numero, so any text that comes back means at least one item has no
    // product.
    if (!FirstValue(dm.qru, "select numero from compra1 where numero=" + *numero + " and codigo is null;", "numero")
             .empty())
        return refuse(FaltaAssociar);
    // Declining is no refusal, so it ends without a beep or a notice.
    if (!ui.alerta(PerguntaBaixar, Question))
        return false;
    // The leading zero turns a blank supplier code into "0", which is refused like a code of zero.
    const std::optional<std::string> fornecedor = sqlCode("0" + Text(compra, "codigo"));
    if (!fornecedor || *fornecedor == "0")
        return refuse(FaltaFornecedor);
    dm.tblsistema.Close();
    dm.tblsistema.Open();
    if (Text(dm.tblsistema, "filial").empty())
        return refuse(FaltaFilial);
    const bool posted = baixarcompra(dm).has_value();
    // Reopened even when the posting was refused, so the list shows the stored status by the time
    // the notice appears.
    compra.Close();
    compra.Open();
    if (!posted)
        return refuse(OperacaoImpossivel);
    return true;
}

} // namespace app
