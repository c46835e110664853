/*
 * Rebuilds `histprod`, the movement history of one product or of the products tied to it, and
 * derives consumption figures from it. montarhistorico finds the product, turns the scope into
 * filters and reads sales, purchases, returns, losses and stock counts into rows in memory; only
 * after that does it empty the table and write them, so a read that throws leaves the previous
 * history in place. ShowOperation then narrows the filled table, MovementsSince reads it back
 * through that, and HistoryStatistics computes on plain rows. The work goes through the data
 * module's shared datasets, so their position, filter and open state change along the way.
 */
#include "app/purchasing/product_history.h"

#include <functional>
#include <map>
#include <utility>

#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/sql_literals.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"

namespace app {

namespace {

using db::Variant;

// A histprod row: the columns it fills, in no order; the others stay empty.
using Row = std::vector<std::pair<const char *, Variant>>;

// The time of day is dropped, so a start of 10 March at 15:00 still takes in the whole of 10
// March. SalesSql and OperationFilter both build their lower bound from this text and so cut at
// the same day.
std::string DateLiteral(rtl::TDateTime value) {
    return rtl::FormatDateTime("yyyy-mm-dd", value);
}

// The result is dereferenced unchecked, so the name must be a column of the source. The value read
// through it is that of the current row.
const db::TField &FieldOf(const db::TDataSet &Source, const char *Name) {
    return *Source.FieldByName(Name);
}

// A code that may be empty (empty reads 0).
int Code(const db::TDataSet &Source, const char *Name) {
    // Zero therefore stands for "none" in the history's number columns, and a missing employee or
    // partner is looked up under code 0 like any other.
    const db::TField &field = FieldOf(Source, Name);
    return field.IsNull() ? 0 : field.AsInteger();
}

// A value the movement cannot do without: empty does not convert.
int RequiredCode(const db::TDataSet &Source, const char *Name) {
    // The exception leaves through the reader and montarhistorico before ClearHistory runs, so one
    // bad movement stops the build without touching the stored history.
    const db::TField &field = FieldOf(Source, Name);
    if (field.IsNull())
        throw rtl::EConvertError(std::string("'' is not a valid integer value (") + Name + ")");
    return field.AsInteger();
}

// The date counterpart of RequiredCode, with the same effect on the build.
rtl::TDateTime RequiredDate(const db::TDataSet &Source, const char *Name) {
    const db::TField &field = FieldOf(Source, Name);
    if (field.IsNull())
        throw rtl::EConvertError(std::string("'' is not a valid date or time (") + Name + ")");
    return field.AsDateTime();
}

// Keeps a missing date apart from a real one, which a plain number could not do; When turns the
// missing one back into an empty value.
std::optional<rtl::TDateTime> DateOf(const db::TDataSet &Source, const char *Name) {
    const db::TField &field = FieldOf(Source, Name);
    if (field.IsNull())
        return std::nullopt;
    return field.AsDateTime();
}

// Empty counts as zero, so a total built on a missing quantity or price comes out as 0 instead of
// failing.
double Number(const db::TDataSet &Source, const char *Name) {
    const db::TField &field = FieldOf(Source, Name);
    return field.IsNull() ? 0 : field.AsFloat();
}

std::string Text(const db::TDataSet &Source, const char *Name) {
    return FieldOf(Source, Name).AsString();
}

// A clear Variant is what Write skips, so a missing date leaves its column empty.
Variant When(const std::optional<rtl::TDateTime> &Value) {
    return Value ? Variant::FromDateTime(*Value) : Variant();
}

// The names of partners and employees, each read once per build.
class Names {
public:
    // One instance serves all five readers of a build, so a customer met in both sales and returns
    // costs one read. It keeps a reference to the data module, which must outlive it.
    explicit Names(Tdm &dm) : FDm(dm) {}
    const std::string &Partner(int code) { return Find(FPartners, code, nomecliente); }
    const std::string &Employee(int code) { return Find(FEmployees, code, nomefuncionario); }

private:
    using Reader = std::string (*)(Tdm &, const std::string &);
    // The reader runs only on a miss, and whatever it returns is kept, an empty name included. The
    // reference handed out stays valid while later codes are added, because a std::map does not
    // move its entries.
    const std::string &Find(std::map<int, std::string> &Known, int code, Reader read) {
        auto found = Known.find(code);
        if (found == Known.end())
            found = Known.emplace(code, read(FDm, std::to_string(code))).first;
        return found->second;
    }
    Tdm &FDm;
    std::map<int, std::string> FPartners, FEmployees;
};

// "(codigo=a) or (codigo=b)".
std::string AnyOf(const std::vector<int> &codes) {
    // An empty list gives an empty text, so the filter builders test for that first. Where the
    // result is joined to another condition they put it in parentheses, since "or" binds more
    // loosely than "and".
    std::string filter;
    for (int code : codes)
        filter += (filter.empty() ? "" : " or ") + ("(codigo=" + std::to_string(code) + ")");
    return filter;
}

// The codes the first column of a statement's rows holds.
std::vector<int> Codes(Tdm &dm, const std::string &Sql) {
    std::vector<int> codes;
    // The shared query is closed before its statement is replaced. The codes are copied out, so
    // the next caller is free to reuse the query.
    dm.qru.Close();
    dm.qru.SetSQL(Sql);
    dm.qru.Open();
    // Closes the query on every way out from here, also when reading a row throws.
    rtl::TAtExit close([&dm] { dm.qru.Close(); });
    for (dm.qru.First(); !dm.qru.Eof(); dm.qru.Next())
        if (!dm.qru.Fields(0)->IsNull())
            codes.push_back(dm.qru.Fields(0)->AsInteger());
    return codes;
}

// The products sharing the product's similar code; none when it has none.
std::vector<int> SimilarGroup(Tdm &dm, const TCadastro_prod &produto) {
    // Without this return the statement would compare with an empty code and gather unrelated
    // products that merely have none either.
    if (produto.similar.empty())
        return {};
    // The product itself belongs to the result, since it carries the same code. SalesSql builds
    // its condition from the same literal, so sales and the other sources cover the same products.
    return Codes(dm, "select codigo from produtos where similar=" + sqlString(produto.similar, 10));
}

// The products the product is made of, from tblcomposicao.
std::vector<int> Components(Tdm &dm, int codigo) {
    // Here the product is the `produto` side and the rows' `codigo` are its parts. ReadSales asks
    // the opposite question of prod1: which products contain this one. The table stays open under
    // this filter afterwards.
    TModuleTable &composicao = dm.tblcomposicao;
    composicao.Close();
    composicao.SetFilter("(produto=" + std::to_string(codigo) + ")");
    composicao.SetFilteredValue(true);
    composicao.Open();
    std::vector<int> codes;
    for (composicao.First(); !composicao.Eof(); composicao.Next())
        codes.push_back(Code(composicao, "codigo"));
    return codes;
}

// Runs Read over every row of Source, telling the progress.
void ReadRows(db::TDataSet &Source, const char *Status, HistoryProgress *progress, const std::function<void()> &Read) {
    // The progress is optional and may be null. The record count is announced before the first row
    // so that the receiver knows the total.
    if (progress)
        progress->Reading(Status, Source.RecordCount());
    for (Source.First(); !Source.Eof(); Source.Next()) {
        Read();
        // Advances for rows that Read passes over too, such as purchases not marked `baixado`, so
        // the steps add up to the rows visited and not to the rows kept.
        if (progress)
            progress->Advanced();
    }
}

// Opens a table source under a filter set while it is closed.
void OpenFiltered(TModuleTable &Table, const std::string &Filter) {
    // Closing first also drops the filter and position of an earlier build. The table is left open
    // and filtered for the caller to read.
    Table.Close();
    Table.SetFilter(Filter);
    Table.SetFilteredValue(true);
    Table.Open();
}

std::vector<Row> ReadSales(Tdm &dm, Names &names, const TCadastro_prod &produto, int escopo, rtl::TDateTime inicio,
                           HistoryProgress *progress) {
    // For the composition scope, sales are sought for the products that have this one among their
    // prod1 rows. The list stays empty in the other scopes, and SalesSql then ignores it.
    std::vector<int> composites;
    if (escopo == Composicao)
        composites = Codes(dm, "select produto,codigo from prod1 where codigo=" + std::to_string(produto.codigo));
    TModuleQuery &vendas = dm.qrprodvendas;
    // The query belongs to the data module and has a statement of its own, so that text is copied
    // here and put back on exit, exceptions included. The copy must be declared before the guard,
    // which holds a reference to it and runs first on the way out.
    const std::string kept = vendas.SQL();
    vendas.Close();
    vendas.SetSQL(SalesSql(produto, escopo, composites, inicio));
    rtl::TAtExit restore([&vendas, &kept] {
        vendas.Close();
        vendas.SetSQL(kept);
    });
    vendas.Open();
    std::vector<Row> rows;
    ReadRows(vendas, "Analisando vendas..", progress, [&] {
        // Tested before the required codes, so an undated sale is passed over quietly, while a
        // dated one without number or customer stops the build.
        const std::optional<rtl::TDateTime> data = DateOf(vendas, "data");
        if (!data)
            return;
        const int numero = RequiredCode(vendas, "numero");
        const int cliente = RequiredCode(vendas, "cliente");
        const int atendente = Code(vendas, "atendente");
        const int vendedor = Code(vendas, "vendedor");
        const double qtde = Number(vendas, "qtde"), valor = Number(vendas, "valor");
        const double desconto = Number(vendas, "desconto");
        // The discount is a percentage of the unit price. With valor 50, desconto 10 and qtde 3,
        // liquido is 45, vl_desconto 5, total_bruto 150 and total_liquido 135.
        const double liquido = valor - valor * desconto / 100;
        // A sale has one date, which fills both date columns, and its `atendente` is entered as
        // the operator as well. The cost is written as 0.
        rows.push_back({{"tipo_operacao", Venda},
                        {"data_lcto", When(data)},
                        {"data", When(data)},
                        {"hora", When(DateOf(vendas, "hora"))},
                        {"cliente", cliente},
                        {"nome_cliente", names.Partner(cliente)},
                        {"qtde_venda", qtde},
                        {"custo", 0.0},
                        {"venda", valor},
                        {"desconto", desconto},
                        {"liquido", liquido},
                        {"vl_desconto", desconto / 100 * valor},
                        {"total_bruto", qtde * valor},
                        {"total_liquido", liquido * qtde},
                        {"numero_venda", numero},
                        {"codigo_atendente", atendente},
                        {"nome_atendente", names.Employee(atendente)},
                        {"codigo_vendedor", vendedor},
                        {"nome_vendedor", names.Employee(vendedor)},
                        {"codigo_operador", atendente},
                        {"nome_operador", names.Employee(atendente)},
                        {"ref", Text(vendas, "ref")},
                        {"descricao", Text(vendas, "descricao")}});
    });
    return rows;
}

std::vector<Row> ReadPurchases(Tdm &dm, Names &names, const std::string &Filter, HistoryProgress *progress) {
    if (!dm.qrcompras.Active())
        dm.qrcompras.Open();
    // No start date is applied here, nor in the three readers below: they load the products'
    // movements of any age, and OperationFilter cuts by date when the history is shown.
    TModuleTable &itens = dm.tblprodcompra;
    OpenFiltered(itens, Filter);
    std::vector<Row> rows;
    ReadRows(itens, "Analisando Compras...", progress, [&] {
        // Only purchases marked as `baixado` count; an empty mark is taken as not marked.
        if (FieldOf(itens, "baixado").IsNull() || !FieldOf(itens, "baixado").AsBoolean())
            return;
        const std::optional<rtl::TDateTime> entrega = DateOf(itens, "data_entrada");
        std::optional<rtl::TDateTime> hora = DateOf(itens, "hora_entrada");
        // A purchase without an entry time is placed at the last second of its day.
        if (!hora)
            hora = rtl::EncodeTime(23, 59, 59, 0);
        const int fornecedor = Code(itens, "codigo_fornecedor");
        const double qtde = Number(itens, "qtde"), custo = Number(itens, "custoreal");
        const double valor = Number(itens, "venda");
        // Here the two dates differ: data_lcto takes the entry date and data the purchase date,
        // and it is data that OperationFilter compares. Totals are at cost while liquido holds the
        // sale price: 10 units with custo 4 and venda 7 give totals of 40 and a liquido of 7.
        rows.push_back({{"tipo_operacao", Compra},
                        {"data_lcto", When(entrega)},
                        {"data", When(DateOf(itens, "data_compra"))},
                        {"data_entrega", When(entrega)},
                        {"hora", When(hora)},
                        {"cliente", fornecedor},
                        {"nome_cliente", names.Partner(fornecedor)},
                        {"qtde_compra", qtde},
                        {"custo", custo},
                        {"venda", valor},
                        {"liquido", valor},
                        {"total_bruto", qtde * custo},
                        {"total_liquido", qtde * custo},
                        {"numero_compra", RequiredCode(itens, "numero")},
                        {"documento", Text(itens, "documento")},
                        {"ref", Text(itens, "ref")},
                        {"descricao", Text(itens, "descricao")}});
    });
    return rows;
}

std::vector<Row> ReadReturns(Tdm &dm, Names &names, const std::string &Filter, HistoryProgress *progress) {
    TModuleTable &devolve = dm.tbldevolucao;
    OpenFiltered(devolve, Filter);
    std::vector<Row> rows;
    ReadRows(devolve,
             "Analisando Devolu\xe7\xf5"
             "es...",
             progress, [&] {
                 // A return must have its date and time, whereas its posting date, dt_lcto, may be
                 // missing and then leaves data_lcto empty.
                 const rtl::TDateTime data = RequiredDate(devolve, "data");
                 const rtl::TDateTime hora = RequiredDate(devolve, "hora");
                 const int atendente = Code(devolve, "codigo_atendente");
                 const int vendedor = Code(devolve, "codigo_vendedor");
                 const int operador = Code(devolve, "funcion");
                 const int cliente = Code(devolve, "cliente");
                 const double qtde = Number(devolve, "qtde"), valor = Number(devolve, "venda");
                 // Totals use the sale price, and with no discount read, gross and net are equal.
                 // The three document numbers read 0 when the return does not refer to one.
                 rows.push_back({{"tipo_operacao", Devolucao},
                                 {"data_lcto", When(DateOf(devolve, "dt_lcto"))},
                                 {"data", Variant::FromDateTime(data)},
                                 {"hora", Variant::FromDateTime(hora)},
                                 {"cliente", cliente},
                                 {"nome_cliente", names.Partner(cliente)},
                                 {"qtde_devolucao", qtde},
                                 {"custo", Number(devolve, "custo")},
                                 {"venda", valor},
                                 {"liquido", valor},
                                 {"total_bruto", qtde * valor},
                                 {"total_liquido", qtde * valor},
                                 {"numero_devolucao", Code(devolve, "numero")},
                                 {"numero_venda", Code(devolve, "nrvenda")},
                                 {"numero_inventario", Code(devolve, "inventario")},
                                 {"codigo_atendente", atendente},
                                 {"nome_atendente", names.Employee(atendente)},
                                 {"codigo_vendedor", vendedor},
                                 {"nome_vendedor", names.Employee(vendedor)},
                                 {"codigo_operador", operador},
                                 {"nome_operador", names.Employee(operador)},
                                 {"ref", Text(devolve, "ref")},
                                 {"descricao", Text(devolve, "descricao")}});
             });
    return rows;
}

std::vector<Row> ReadLosses(Tdm &dm, Names &names, const std::string &Filter, HistoryProgress *progress) {
    TModuleTable &perdas = dm.tblperdas;
    // Expects the filter from LossFilter, not the one the other sources share, because losses that
    // carry a return number must stay out.
    OpenFiltered(perdas, Filter);
    std::vector<Row> rows;
    ReadRows(perdas, "Analisando perdas...", progress, [&] {
        const rtl::TDateTime data = RequiredDate(perdas, "data");
        const rtl::TDateTime hora = RequiredDate(perdas, "hora");
        const int operador = Code(perdas, "funcion");
        const double qtde = Number(perdas, "qtde"), valor = Number(perdas, "venda");
        // A loss has no partner, so the customer columns are not filled. Its single date serves as
        // both posting and movement date.
        rows.push_back({{"tipo_operacao", Perda},
                        {"data_lcto", Variant::FromDateTime(data)},
                        {"data", Variant::FromDateTime(data)},
                        {"hora", Variant::FromDateTime(hora)},
                        {"qtde_perdas", qtde},
                        {"custo", Number(perdas, "custo")},
                        {"venda", valor},
                        {"liquido", valor},
                        {"total_bruto", qtde * valor},
                        {"total_liquido", qtde * valor},
                        {"numero_perda", Code(perdas, "numero")},
                        {"numero_devolucao", Code(perdas, "devolucao")},
                        {"numero_inventario", Code(perdas, "inventario")},
                        {"codigo_operador", operador},
                        {"nome_operador", names.Employee(operador)},
                        {"ref", Text(perdas, "ref")},
                        {"descricao", Text(perdas, "descricao")}});
    });
    return rows;
}

std::vector<Row> ReadStockCounts(Tdm &dm, Names &names, const std::string &Filter, HistoryProgress *progress) {
    TModuleTable &estoque = dm.tblinventario;
    OpenFiltered(estoque, Filter);
    std::vector<Row> rows;
    ReadRows(estoque, "Analisando Invent\xe1rios...", progress, [&] {
        const rtl::TDateTime data = RequiredDate(estoque, "data");
        const rtl::TDateTime hora = RequiredDate(estoque, "hora");
        const int operador = Code(estoque, "atendente");
        const double contada = Number(estoque, "contagem"), valor = Number(estoque, "venda");
        // Both the counted quantity and the stock recorded with the count are kept, so the
        // difference can be seen later. The totals value the counted quantity: 8 counted at 5 give
        // 40, whatever the recorded stock was.
        rows.push_back({{"tipo_operacao", Inventario},
                        {"data_lcto", Variant::FromDateTime(data)},
                        {"data", Variant::FromDateTime(data)},
                        {"hora", Variant::FromDateTime(hora)},
                        {"qtde_inventario", contada},
                        {"qtde_estoque", Number(estoque, "estoque")},
                        {"custo", Number(estoque, "custo")},
                        {"venda", valor},
                        {"liquido", valor},
                        {"total_bruto", contada * valor},
                        {"total_liquido", contada * valor},
                        {"numero_inventario", Code(estoque, "numero")},
                        {"codigo_operador", operador},
                        {"nome_operador", names.Employee(operador)},
                        {"ref", Text(estoque, "ref")},
                        {"descricao", Text(estoque, "descricao")}});
    });
    return rows;
}

// Each row is appended and posted on its own. Only clear values are skipped, so a zero is written
// as a zero and stays distinct from a column that was never filled.
void Write(TModuleTable &Table, const std::vector<Row> &Rows) {
    for (const Row &row : Rows) {
        Table.Append();
        for (const auto &[column, value] : row)
            if (!value.IsClear())
                Table.FieldByName(column)->SetValue(value);
        Table.Post();
    }
}

} // namespace

std::string SalesSql(const TCadastro_prod &produto, int escopo, const std::vector<int> &composites,
                     rtl::TDateTime inicio) {
    const std::string own = std::to_string(produto.codigo);
    // The product's own code is the starting scope and remains so when the similar code is empty
    // or no composite was found, so those scopes still list the product's own sales.
    std::string scope = " and cupom1.codigo=" + own;
    if (escopo == Similares && !produto.similar.empty())
        scope = " and produtos.similar=" + sqlString(produto.similar, 10);
    if (escopo == Composicao && !composites.empty()) {
        // The outer parentheses keep the alternatives inside the surrounding "and" chain; without
        // them the joins and the date would bind to only part of the list. Product 7 with
        // composite 12 gives " and ((cupom1.codigo=7) or (cupom1.codigo=12))".
        scope = " and ((cupom1.codigo=" + own + ")";
        for (int composite : composites)
            scope += " or (cupom1.codigo=" + std::to_string(composite) + ")";
        scope += ")";
    }
    // The receipt's `codigo` is renamed `cliente`, the name ReadSales asks for, which also keeps
    // it apart from the item's `codigo` that comes with cupom1.*.
    return "select cupom1.*,cupom.data,cupom.hora,cupom.vendedor,cupom.produtos,cupom.arredondamento,cupom.codigo "
           "cliente,cupom.atendente,produtos.ref,produtos.descricao,produtos.un,produtos.marca from "
           "cupom1,cupom,produtos where cupom.numero=cupom1.numero and produtos.codigo=cupom1.codigo\n" +
           scope + "\n and data>='" + DateLiteral(inicio) + "';";
}

// Builds the table filter for purchases, returns and stock counts. In the composition scope it
// selects the components and leaves the product itself out: product 7 made of 3 and 8 gives
// "(codigo<>7) and ((codigo=3) or (codigo=8))". A similar scope without a group falls back to the
// product alone.
std::string SourceFilter(int codigo, int escopo, const std::vector<int> &group, const std::vector<int> &components) {
    const std::string own = std::to_string(codigo);
    if (escopo == Similares && !group.empty())
        return AnyOf(group);
    // With no components the filter names a fixed negative code and does not fall back to the
    // product itself, unlike SalesSql.
    if (escopo == Composicao)
        return components.empty() ? "(codigo=-999999)" : "(codigo<>" + own + ") and (" + AnyOf(components) + ")";
    return "codigo=" + own;
}

// Follows SourceFilter case by case, adding that the loss has no return number. The parentheses
// around the group matter: in "devolucao is null and (codigo=3) or (codigo=8)" the first condition
// would not apply to product 8.
std::string LossFilter(int codigo, int escopo, const std::vector<int> &group, const std::vector<int> &components) {
    const std::string own = std::to_string(codigo);
    if (escopo == Similares && !group.empty())
        return "devolucao is null and (" + AnyOf(group) + ")";
    if (escopo == Composicao)
        return components.empty() ? "(codigo=-999999)"
                                  : "(devolucao is null and codigo<>" + own + ") and (" + AnyOf(components) + ")";
    return "devolucao is null and codigo=" + own;
}

TCadastro_prod HistoryProduct(Tdm &dm, int codigo) {
    TModuleTable &prod = dm.tblprod;
    // When the shared product table already stands on this product, its row is used as it is and
    // the table is not disturbed.
    bool found = prod.Active() && !prod.IsEmpty() && !prod.FieldByName("codigo")->IsNull() &&
                 prod.FieldByName("codigo")->AsInteger() == codigo;
    if (!found) {
        prod.Close();
        // FindKey searches along the active index and within the active filter, so both are reset
        // while the table is closed. The table stays that way, positioned on the product if it was
        // found.
        prod.SetIndexName("");
        prod.SetFilter("");
        prod.SetFilteredValue(false);
        prod.Open();
        found = prod.FindKey({Variant(codigo)});
    }
    TCadastro_prod produto;
    if (!found)
        return produto;
    // Set only once the row is found, so it tells a product that was read from the blank one
    // returned above.
    produto.definido = true;
    produto.codigo = codigo;
    produto.barra = Text(prod, "barra");
    produto.ref = Text(prod, "ref");
    produto.descricao = Text(prod, "descricao");
    produto.un = Text(prod, "un");
    produto.marca = Text(prod, "marca");
    // The product's group comes from the column `linha`.
    produto.grupo = Text(prod, "linha");
    produto.similar = Text(prod, "similar");
    produto.estoque = Number(prod, "qtde");
    produto.custo = Number(prod, "custo");
    produto.venda = Number(prod, "venda");
    return produto;
}

void ClearHistory(Tdm &dm) {
    // The delete has no condition: the table holds one build at a time, whichever product it was
    // for.
    dm.qrul.Close();
    dm.qrul.SetSQL("delete from histprod");
    dm.qrul.ExecSQL();
    dm.qrul.Close();
    // The rows were deleted by a separate query, so the table is reopened to stop showing the ones
    // it had loaded.
    dm.tblhistprod.Close();
    dm.tblhistprod.Open();
}

bool montarhistorico(Tdm &dm, int codigo, int escopo, rtl::TDateTime inicio, HistoryProgress *progress) {
    const TCadastro_prod produto = HistoryProduct(dm, codigo);
    // The group and the components are each read only for their own scope; the filter builders get
    // an empty list otherwise.
    const std::vector<int> group = escopo == Similares ? SimilarGroup(dm, produto) : std::vector<int>{};
    const std::vector<int> components = escopo == Composicao ? Components(dm, codigo) : std::vector<int>{};
    const std::string filter = SourceFilter(codigo, escopo, group, components);

    Names names(dm);
    const std::vector<Row> vendas = ReadSales(dm, names, produto, escopo, inicio, progress);
    const std::vector<Row> compras = ReadPurchases(dm, names, filter, progress);
    const std::vector<Row> devolucoes = ReadReturns(dm, names, filter, progress);
    const std::vector<Row> perdas = ReadLosses(dm, names, LossFilter(codigo, escopo, group, components), progress);
    const std::vector<Row> inventarios = ReadStockCounts(dm, names, filter, progress);

    // The old history goes only here, once all five sources have been read without an exception.
    // Clearing any earlier would lose it on a failed read.
    ClearHistory(dm);
    // The writing order differs from the reading order: stock counts go in before returns and
    // losses.
    for (const std::vector<Row> *rows : {&vendas, &compras, &inventarios, &devolucoes, &perdas})
        Write(dm.tblhistprod, *rows);
    return true;
}

// Works on the history already built and does not rebuild it. An open table is refiltered in
// place; a closed one is opened under the new filter and index.
void ShowOperation(Tdm &dm, int item, rtl::TDateTime inicio) {
    TModuleTable &hist = dm.tblhistprod;
    hist.SetFilter(OperationFilter(item, inicio));
    hist.SetFilteredValue(true);
    hist.SetIndexName("data");
    if (!hist.Active())
        hist.Open();
}

std::vector<HistoryMovement> MovementsSince(Tdm &dm, rtl::TDateTime inicio) {
    // Item 5 lies past the five operations, so OperationFilter limits by date only. This replaces
    // the operation the table was showing, and the filter remains after the call.
    ShowOperation(dm, 5, inicio);
    TModuleTable &hist = dm.tblhistprod;
    std::vector<HistoryMovement> rows;
    for (hist.First(); !hist.Eof(); hist.Next())
        rows.push_back({DateOf(hist, "data"), Number(hist, "qtde_venda"), Number(hist, "qtde_compra")});
    // Puts the table back on its first row, since the loop leaves it at the end.
    hist.First();
    return rows;
}

// Worked example: 40 sold between 1 and 21 March, shown stock 0, estoque 30. The period is 20
// days, the daily average 2, the stock lasts 15 days and the monthly average is 60, taking values
// that shown2 leaves unchanged.
HistoryFigures HistoryStatistics(const std::vector<HistoryMovement> &rows, double estoque_mostrado, double estoque,
                                 rtl::TDateTime hoje) {
    HistoryFigures figures;
    // With no rows both ends stay at today, so the period is 0 and the averages come out as 0.
    // Starting from the first row's date keeps today from counting as the last movement when the
    // stock has run out.
    rtl::TDateTime first = hoje, last = hoje;
    if (!rows.empty() && rows.front().data)
        first = last = *rows.front().data;
    for (const HistoryMovement &row : rows) {
        figures.vendido += row.qtde_venda;
        figures.comprado += row.qtde_compra;
        // An undated movement still counts in the quantities above but cannot stretch the period.
        if (!row.data)
            continue;
        if (*row.data < first)
            first = *row.data;
        // While stock is shown the period runs up to today, so idle days lower the average. With
        // none left it ends at the last movement, so days without goods to sell do not.
        if (estoque_mostrado > 0)
            last = hoje;
        else if (*row.data > last)
            last = *row.data;
    }
    // The difference of two dates is in days. Movements all on one date with no stock shown give
    // 0, which the test below keeps from becoming a divisor.
    figures.dias = last - first;
    // Each figure below is read back from the field the one before it fills.
    figures.media_diaria = figures.dias > 0 ? figures.vendido / figures.dias : 0;
    // The average goes through shown2 before it is used again, so the later figures agree with the
    // displayed one. It is tested again because this value, not the raw average, is the divisor.
    const double media = shown2(figures.media_diaria);
    figures.estoque_dias = media > 0 ? shown2(estoque) / media : 0;
    figures.media_mes = media * 30;
    return figures;
}

std::string OperationFilter(int item, rtl::TDateTime inicio) {
    const std::string since = "data>='" + DateLiteral(inicio) + "'";
    // Any item outside 0 to 4, negative ones included, means all operations, limited by date only.
    if (item < 0 || item >= 5)
        return since;
    // Items count from 0 and operation codes from 1, so the order of the choices must follow the
    // codes. Item 1 from 1 January 2024 gives "(data>='2024-01-01') and (tipo_operacao=2)".
    return "(" + since + ") and (tipo_operacao=" + std::to_string(item + 1) + ")";
}

} // namespace app
