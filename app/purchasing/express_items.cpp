/*
 * Adds items to express purchases, takes them back and keeps the purchase totals. An addition has
 * two halves: Build checks the texts, draws a number and collects SQL statements in a script, and
 * Run executes them only if the purchase still stands as Build saw it. lancaritem repeats the pair
 * with a fresh object when that check fails, then writes the notes of a new purchase and calls
 * totalizacompra. estornaritem follows the same pattern of script and check for the reverse
 * movement. Build reads through a query of its own, while counters, Run and totals use the shared
 * FDm.qru.
 */
#include "app/purchasing/express_items.h"

#include <cstdint>
#include <limits>

#include "app/purchasing/adjustment_form.h"
#include "app/purchasing/counters.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_notes.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/purchase_reversal.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/stock_moves.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_exit.h"

namespace app {

namespace {

std::string Trimmed(const std::string &texto) {
    return std::string(rtl::TrimControls(texto));
}

std::string Text(db::TDataSet &DataSet, const char *Field) {
    const db::TField *field = DataSet.FindField(Field);
    return field && !field->IsNull() ? field->AsString() : std::string();
}

// The cast drops the decimals that to_string would write for a double: 1234.0 becomes "1234", fit
// for a statement or a file name.
std::string Integer(double valor) {
    return std::to_string(static_cast<long long>(valor));
}

// A text of compra1's column, cut to its size.
std::string ItemText(db::TDataSet &Produto, const char *Field, const char *Column) {
    // Takes two names because source and target columns can differ: the product's marca, for
    // example, is stored as classe.
    return sqlString(Text(Produto, Field), TextSize("compra1", Column));
}

// Leaves the query open, so the caller has to close it before the query serves another statement.
void OpenSql(engine::TDUVUZOQuery &query, const std::string &sql) {
    query.Close();
    query.SetSQL(sql);
    query.Open();
}

// The result is worked out before the exit guard closes the query, so the caller gets a valid
// answer and a closed query.
bool Exists(engine::TDUVUZOQuery &query, const std::string &sql) {
    OpenSql(query, sql);
    rtl::TAtExit close([&] { query.Close(); });
    return !query.IsEmpty();
}

// Looks at purchases of every kind, not only express ones, because they share the number column.
bool NumeroEmUso(engine::TDUVUZOQuery &query, const std::string &numero) {
    return Exists(query, "select numero from compra where numero=" + numero + ";");
}

bool ParceiroExiste(engine::TDUVUZOQuery &query, const std::string &codigo) {
    return Exists(query, "select codigo from cliente where codigo=" + codigo + ";");
}

// Closing and opening makes the table read what was just written. The filter is taken off first,
// since it could hide the row sought. A value that is no code leaves the table open without a
// search.
void ReopenOn(TModuleTable &Table, const char *Field, const std::string &Value) {
    Table.SetFilteredValue(false);
    Table.Close();
    Table.Open();
    if (const std::optional<std::string> code = sqlCode(Value))
        Table.Locate(Field, db::Variant(static_cast<std::int64_t>(std::stoll(*code))));
}

} // namespace

std::string DocumentoCompra(const std::string &documento) {
    const std::size_t size = static_cast<std::size_t>(TextSize("compra", "documento"));
    return documento.substr(0, size);
}

std::optional<std::string> CodigoFornecedor(const std::string &codigo) {
    const std::optional<std::string> code = sqlCode(codigo);
    if (!code)
        return std::nullopt;
    const long long value = std::stoll(*code);
    // The bounds are those of a positive 32-bit integer: 1 and 2147483647 pass, 0 and 2147483648
    // don't.
    if (value <= 0 || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return code;
}

// Walks the matches by number and stops at the first unbilled one, keeping the first billed one as
// the fallback. With 10 billed, 12 and 15 open, the answer is Open 12; with 10 and 14 both billed,
// it is Billed 10.
ExpressPurchase CompraExpressa(engine::TDUVUZOQuery &query, const std::string &codigo, const std::string &documento) {
    OpenSql(query, "select numero,lctofinanceiro from compra where codigo=" + codigo +
                       " and documento=" + sqlString(DocumentoCompra(documento), TextSize("compra", "documento")) +
                       " and tipo=1 order by numero;");
    rtl::TAtExit close([&] { query.Close(); });
    ExpressPurchase found;
    for (query.First(); !query.Eof(); query.Next()) {
        const std::string numero = Integer(query.FieldByName("numero")->AsFloat());
        if (!query.FieldByName("lctofinanceiro")->AsBoolean())
            return {ExpressPurchase::Open, numero};
        if (found.Estado == ExpressPurchase::None)
            found = {ExpressPurchase::Billed, numero};
    }
    return found;
}

// The product and the compositions are read on a query of their own: the
// general query draws the numbers meanwhile.
struct ExpressItemAddition::Lookup {
    engine::TDUVUZOQuery Query;
};

// The item's texts once parsed. Emissao is the date typed in the window, not the day of entry.
struct ExpressItemAddition::Product {
    std::string Codigo;
    double Qtde = 0, Custo = 0, Venda = 0;
    rtl::TDateTime Emissao = 0;
    double Frete = 0;
};

ExpressItemAddition::ExpressItemAddition(Tdm &dm, ExpressItem item)
    : FDm(dm), FItem(std::move(item)), FLookup(std::make_unique<Lookup>()) {
    // Session and database are copied from the shared query, so that this second query reads the
    // same data.
    FLookup->Query.SetSessionName(dm.qru.SessionName());
    FLookup->Query.SetDatabaseName(dm.qru.DatabaseName());
}

// Defined here because the unique_ptr member needs the complete Lookup to delete it, and the
// header only declares that type.
ExpressItemAddition::~ExpressItemAddition() = default;

// The item's numbers and date, and its product as stored: false when any
// is missing.
bool ExpressItemAddition::ReadProduct(Product &p) {
    const std::optional<std::string> produto = sqlCode(FItem.codigo_produto);
    if (!produto || !lerdata(Trimmed(FItem.data), p.Emissao))
        return false;
    p.Codigo = *produto;
    p.Qtde = valornumerico(FItem.qtde);
    p.Custo = valornumerico(FItem.custo);
    p.Venda = valornumerico(FItem.venda);
    p.Frete = valornumerico(FItem.vlfrete);
    // Written as a negation so that a quantity that is not a number is refused along with zero and
    // negative ones. Cost, price and freight have no such test, so zero passes for them.
    if (!(p.Qtde > 0))
        return false;
    return Exists(FLookup->Query, "select codigo from produtos where codigo=" + p.Codigo + ";");
}

// The order matters: data and purchase are checked first, because drawing from the counter uses a
// number up. The script is created last, so Script and Run may be called only after Ready.
ExpressItemAddition::Outcome ExpressItemAddition::Build() {
    const std::optional<std::string> codigo = CodigoFornecedor(FItem.codigocli);
    FDocumento = DocumentoCompra(FItem.documento);
    Product p;
    if (!codigo || Trimmed(FDocumento).empty() || !ReadProduct(p))
        return Outcome::MissingData;
    FCodigo = *codigo;
    const ExpressPurchase compra = CompraExpressa(FLookup->Query, FCodigo, FDocumento);
    if (compra.Estado == ExpressPurchase::Billed)
        return Outcome::Billed;

    TCounters counters(FDm.dbdados, FDm.qru);
    // Drawn for every addition. An existing purchase keeps its own number, and the movement then
    // serves only to name the script.
    FMovimento = Integer(counters.sequenciamovimento());
    FCreates = compra.Estado == ExpressPurchase::None;
    if (FCreates) {
        // The movement counter is not the purchase counter: a number that
        // another purchase already holds is passed over.
        while (NumeroEmUso(FLookup->Query, FMovimento))
            FMovimento = Integer(counters.sequenciamovimento());
        // A new purchase takes its movement number as its own, which is why the loop above had to
        // find a free one.
        FNumero = FMovimento;
    } else {
        FNumero = compra.Numero;
    }
    FScript.emplace("compra_expressa_" + ScriptTimeStamp("yyyy-mm-dd-hh-nn-ss") + FMovimento + ".txt");
    if (FCreates) {
        FCreatesPartner = !ParceiroExiste(FLookup->Query, FCodigo);
        // The partner is written ahead of the purchase that carries its code. The counter is only
        // ever raised: with code 80, a counter at 50 becomes 80 and one at 100 stays.
        if (FCreatesPartner) {
            FScript->Add("insert into cliente (codigo,nome) values(" + FCodigo + "," +
                         sqlString(FornecedorIndefinido, TextSize("cliente", "nome")) + ");");
            // The partner counter must not hand this code out again.
            FScript->Add("update sistema set CLI_Numero_sequencial=" + FCodigo +
                         " where CLI_Numero_sequencial is null or CLI_Numero_sequencial<" + FCodigo + ";");
        }
        // The purchase holds two dates: emissao is the one typed in the window, data is today.
        const rtl::TDateTime agora = rtl::CurrentClock().NowLocal();
        FScript->Add("insert into compra (numero,emissao,documento,codigo,status,tipo,data,lctofiscal,MOVIMENTO,"
                     "ICMS_VlFrete) values(" +
                     FNumero + "," + sqlDate(p.Emissao) + "," + sqlString(FDocumento, TextSize("compra", "documento")) +
                     "," + FCodigo + ",'B',1," + sqlDate(agora) + ",false," + numerosql(std::stod(FMovimento)) + "," +
                     numerosql(p.Frete) + ");");
    }
    AddItemAndStock(p, FCodigo);
    return Outcome::Ready;
}

// Adds the item row and the stock statements to the script without executing them; the queries
// here only read. FNumero must be set already, and ReadProduct has confirmed that the product
// exists.
void ExpressItemAddition::AddItemAndStock(const Product &p, const std::string &codigo) {
    engine::TDUVUZOQuery &query = FLookup->Query;
    OpenSql(query, "select * from produtos where codigo=" + p.Codigo + ";");
    const db::TField *estoque = query.FieldByName("qtde");
    // The stock before this item, kept in the item's estoque column; a null stock counts as 0.
    const double stock = estoque->IsNull() ? 0 : estoque->AsFloat();
    const rtl::TDateTime agora = rtl::CurrentClock().NowLocal();
    const std::string hoje = sqlDate(agora);
    // Cost goes into both custo and custoreal, and the margin is worked out again from price and
    // cost rather than taken from the window. The item is marked baixado at once because its stock
    // rises in the same script.
    FScript->Add("insert into compra1 (numero,codigo,ref,barra,descricao,un,ncm,qtde,custo,custoreal,margem,venda,"
                 "estoque,classe,data_compra,data_entrada,hora_entrada,baixado,codigo_fornecedor,similar,linha) "
                 "values(" +
                 FNumero + "," + p.Codigo + "," + ItemText(query, "ref", "ref") + "," +
                 ItemText(query, "barra", "barra") + "," + ItemText(query, "descricao", "descricao") + "," +
                 ItemText(query, "un", "un") + "," + ItemText(query, "ncm", "ncm") + "," + numerosql(p.Qtde) + "," +
                 numerosql(p.Custo) + "," + numerosql(p.Custo) + "," + numerosql(MargemSobreCusto(p.Venda, p.Custo)) +
                 "," + numerosql(p.Venda) + "," + numerosql(stock) + "," + ItemText(query, "marca", "classe") + "," +
                 hoje + "," + hoje + "," + sqlTime(agora) + ",true," + codigo + "," +
                 ItemText(query, "similar", "similar") + "," + ItemText(query, "linha", "linha") + ");");
    // The same query is handed to StockShares next, so the product row has to be finished with
    // here.
    query.Close();

    const std::string precos = "custo=" + numerosql(p.Custo) + ",venda=" + numerosql(p.Venda);
    const std::vector<StockShare> shares = StockShares(query, p.Codigo, p.Qtde);
    // A simple product is its own single share. Several shares, or one with another code, mean a
    // composition, so a composition with just one component is recognised too.
    const bool composto = !(shares.size() == 1 && shares[0].Codigo == p.Codigo);
    if (!composto) {
        // The new cost and price travel with the stock update as extra assignments, hence the
        // leading comma.
        for (const std::string &statement : StockStatements(shares[0], '+', "," + precos))
            FScript->Add(statement);
        return;
    }
    // A composition: its components' stock rises, the composed product
    // takes the cost and price and keeps its own stock.
    for (const StockShare &share : shares)
        for (const std::string &statement : StockStatements(share, '+'))
            FScript->Add(statement);
    FScript->Add("update produtos set " + precos + " where codigo=" + p.Codigo + ";");
}

bool ExpressItemAddition::Run() {
    engine::TDUVUZOQuery &query = FDm.qru;
    // The check runs on the query the script uses, not on the look-up query, so it sees the state
    // in the script's own transaction.
    return FScript->Run(FDm.dbdados, query, [&] {
        const ExpressPurchase now = CompraExpressa(query, FCodigo, FDocumento);
        // The number is compared as well: if a lower-numbered purchase of the same document has
        // become open meanwhile, it would be found instead, and the script must not write to the
        // old one.
        if (!FCreates)
            return now.Estado == ExpressPurchase::Open && now.Numero == FNumero;
        // The partner must still be as Build found it. If the script creates it, FCreatesPartner
        // is true and the partner must be absent (false != true); otherwise it must be there.
        return now.Estado == ExpressPurchase::None && !NumeroEmUso(query, FNumero) &&
               ParceiroExiste(query, FCodigo) != FCreatesPartner;
    });
}

std::optional<ExpressAdded> lancaritem(Tdm &dm, UserInterface &ui, const TSuiteClient &suite, const ExpressItem &item) {
    // What another workstation did between the look-up and the transaction
    // (the purchase created or billed, the number taken) is looked at anew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new object for each attempt, so that purchase, partner and number are all determined
        // again. Missing data and a billed document end the loop at once, since repeating would
        // not change them.
        ExpressItemAddition addition(dm, item);
        switch (addition.Build()) {
        case ExpressItemAddition::Outcome::MissingData:
            ui.beep();
            ui.alerta(FaltaDadosLancamento, Notice);
            return std::nullopt;
        case ExpressItemAddition::Outcome::Billed:
            ui.beep();
            ui.alerta(DocumentoFechado, Notice);
            return std::nullopt;
        case ExpressItemAddition::Outcome::Ready:
            break;
        }
        if (!addition.Run())
            continue;
        // Only after the script has gone through, and only for a new purchase; later items leave
        // the existing notes as they are.
        if (addition.CreatesPurchase())
            WritePurchaseNotes(suite, addition.Numero(), item.obs);
        return ExpressAdded{addition.Numero(), totalizacompra(dm, addition.Numero())};
    }
    ui.beep();
    ui.alerta(OperacaoImpossivel, Notice);
    return std::nullopt;
}

// Works from the stored items, not from running figures, so it can be repeated at will. It uses
// dm.qru, which must be free when it is called.
ExpressTotals totalizacompra(Tdm &dm, const std::string &numero) {
    ExpressTotals totals;
    engine::TDUVUZOQuery &query = dm.qru;
    // Without items the sums come back null and are read as 0. Two pieces at 10 and one at 5 give
    // a cost of 25.
    OpenSql(query, "select sum(qtde*custo) custo,sum(qtde*venda) venda from compra1 where numero=" + numero);
    if (!query.IsEmpty()) {
        const db::TField *custo = query.FieldByName("custo");
        const db::TField *venda = query.FieldByName("venda");
        totals.custo = custo->IsNull() ? 0 : custo->AsFloat();
        totals.venda = venda->IsNull() ? 0 : venda->AsFloat();
    }
    query.Close();
    {
        // The block ends the transaction before tblcompra is reopened, so the table reads the
        // values just stored.
        engine::TTransactionGuard guard(dm.dbdados);
        query.SetSQL("update compra set ICMS_VlProd=" + numerosql(totals.custo) +
                     ",ICMS_VlNF=" + numerosql(totals.custo) + " where numero=" + numero + ";");
        query.ExecSQL();
        guard.Commit(true);
        query.SetSQL("");
    }
    ReopenOn(dm.tblcompra, "numero", numero);
    return totals;
}

// Number, item, code and quantity are copied from the current row before the script runs, as the
// table is reopened afterwards. The question comes only once the row is known to be identifiable.
bool estornaritem(Tdm &dm, UserInterface &ui) {
    db::TDataSet &itens = dm.tblcompra1;
    if (!itens.Active() || itens.IsEmpty())
        return false;
    const std::optional<std::string> numero = sqlCode(Text(itens, "numero"));
    const std::optional<std::string> item = sqlCode(Text(itens, "item"));
    if (!numero || !item)
        return false;
    if (!ui.alerta(PerguntaEstornarItem, Question))
        return false;
    ScriptRunner script("estorna_compra_" + ScriptTimeStamp("yyyy-mm-dd-hh-nn-ss") + "_" + *numero + ".txt");
    // An item without a usable product code has no stock to take back, but its row is still
    // deleted.
    if (const std::optional<std::string> codigo = sqlCode(Text(itens, "codigo"))) {
        // The quantity as the grid shows it.
        const double qtde = valornumerico(itens.FieldByName("qtde")->DisplayText());
        for (const std::string &statement : EstornoEstoqueItem(dm, *codigo, qtde))
            script.Add(statement);
    }
    script.Add("delete from compra1 where numero=" + *numero + " and item=" + *item + ";");
    // Checked again at execution, since the question may have stood open for a while: the purchase
    // must exist, be of kind 1 and unbilled, and the item must still be there. Otherwise neither
    // stock nor row changes.
    const bool done = script.Run(dm.dbdados, dm.qru, [&] {
        const std::optional<PurchaseState> state = EstadoCompra(dm.qru, *numero);
        return state && state->Tipo == "1" && !state->Lctofinanceiro &&
               Exists(dm.qru, "select item from compra1 where numero=" + *numero + " and item=" + *item + ";");
    });
    // Reopened after failure as well as success, so the grid shows what is stored now.
    itens.Close();
    itens.Open();
    if (!done) {
        // Billed, or the item taken back, by another workstation meanwhile.
        ui.beep();
        ui.alerta(OperacaoImpossivel, Notice);
    }
    return done;
}

} // namespace app
