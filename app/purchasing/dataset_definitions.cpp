// The datasets of the data module: their tables or queries, indexes, master
// links, data columns, lookup and calculated fields, and data sources.
#include "app/purchasing/data_module.h"

#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

using db::ftFloat;
using db::ftInteger;
using db::ftString;

// Uses the names that the module's constructor gives to sessao and dbdados.
void OnCompanyDatabase(engine::TDUVUZODBDataSet &DataSet) {
    DataSet.SetSessionName("sessao");
    DataSet.SetDatabaseName("banco");
}

// Several components may lie over one table: `produtos`, `prod1`, `compra1` and `histprod` each
// have more than one here, so that each component keeps its own current row, index, links and
// fields.
void Over(TModuleTable &Table, const char *TableName, bool Local = false) {
    Table.SetSessionName(Local ? "local" : "sessao");
    Table.SetDatabaseName(Local ? "dblocal" : "banco");
    Table.SetTableName(TableName);
}

void Query(TModuleQuery &Query, const char *Text) {
    OnCompanyDatabase(Query);
    Query.SetSQL(Text);
}

// IndexName belongs to the detail and MasterField to the master, and the two may differ: tblprod1
// uses its index "produto" against the master's `codigo`. Master is kept by address and may still
// be without a dataset at this point.
void DetailOf(TModuleTable &Detail, const char *IndexName, db::TDataSource &Master, const char *MasterField) {
    Detail.SetIndexName(IndexName);
    Detail.SetMasterSource(&Master);
    Detail.SetMasterFields(MasterField);
}

// True when the master's current row has no Field to link by: its details
// would otherwise show every row whose own Field is empty.
bool NoLinkKey(const db::TDataSource &Master, const char *Field) {
    const db::TDataSet *master = Master.DataSet();
    // Without an open master there is no current row to judge, so the answer is false and the
    // ordinary link stands.
    if (!master || !master->Active())
        return false;
    const db::TField *field = master->FindField(Field);
    // A column the master does not have also gives false; only a field that is present and empty
    // after trimming counts as no key.
    return field && rtl::TrimControls(field->AsString()).empty();
}

// Lookups into Source by its `codigo` from this row's KeyField.
void LookupsByCode(TModuleTable &Table, db::TDataSet &Source, const std::string &KeyField,
                   std::initializer_list<std::pair<TFieldSpec, const char *>> Fields) {
    // The first part of a pair is the field made in Table, the second the column of Source that
    // fills it; {"classe", "marca"} shows the product's `marca` under the name `classe`.
    for (const auto &[field, result] : Fields)
        Table.AddLookup(field, &Source, KeyField, "codigo", result);
}

} // namespace

// Describes the datasets without opening them. Lookups and links hold the addresses of other
// members of the module, so a definition may refer to a dataset that is set up further down, as
// tblcompra does with tblcli. The data sources receive their datasets at the very end.
void Tdm::DeclareDatasets() {
    // Purchases, their items, installments and billing marks.
    Over(tblcompra, "compra");
    tblcompra.DeclareAllColumnsBut({"Valor_Soma_Produtos"});
    // The `codigo` of a purchase is its supplier's code, the one qrhistcompra selects as
    // `fornecedor`, so these four fields describe the supplier.
    LookupsByCode(tblcompra, tblcli, "codigo",
                  {{{"nome", ftString, 80}, "nome"},
                   {{"fantasia", ftString, 80}, "fantasia"},
                   {{"cnpj", ftString, 20}, "cnpj"},
                   {{"ie", ftString, 20}, "ie"}});
    tblcompra.AddLookup({"nome_computador", ftString, 20}, &tblcompra3, "numero", "numero", "nome_terminal");
    // The mask is set from a callback because `emissao` comes from the table's own columns and has
    // no field object to work on yet.
    tblcompra.SetFieldsMade([](db::TDataSet &DataSet) { DataSet.FieldByName("emissao")->SetEditMask("99/99/9999"); });
    tblcompra.AddCalculated({"desc_tipo", ftString, 20});
    tblcompra.AddCalculated({"desc_financeiro", ftString, 20});

    Over(tblcompra1, "compra1");
    // This table is a detail of tblcompra and at the same time, through dtscompra1, the master of
    // tblsimilares.
    DetailOf(tblcompra1, "numero", dtscompra, "numero");
    // Eight of these ten names return below as lookups in `produtos`, so the items show the
    // product's present data in place of the copy stored with the purchase; `extipi` and `cfop` do
    // not return. A name taken off this list while its lookup remains would be declared twice.
    tblcompra1.DeclareAllColumnsBut(
        {"ref", "barra", "descricao", "ncm", "extipi", "cfop", "un", "classe", "linha", "similar"});
    // The purchase item has its own `custo`, `venda` and `estoque`, so the product's values come
    // in as `custo_cad`, `preco_cadastro` and `estoque_cad`. The field `similar` must stay:
    // tblsimilares is linked by it.
    LookupsByCode(tblcompra1, tblprod, "codigo",
                  {{{"preco_cadastro", ftFloat}, "venda"},
                   {{"custo_cad", ftFloat}, "custo"},
                   {{"estoque_cad", ftFloat}, "qtde"},
                   {{"codigo_grupo", ftInteger}, "codigo_grupo"},
                   {{"ref", ftString, 20}, "ref"},
                   {{"barra", ftString, 20}, "barra"},
                   {{"descricao", ftString, 60}, "descricao"},
                   {{"un", ftString, 2}, "un"},
                   {{"ncm", ftString, 8}, "ncm"},
                   {{"linha", ftString, 30}, "linha"},
                   {{"similar", ftString, 20}, "similar"},
                   {{"classe", ftString, 30}, "marca"}});
    for (TFieldSpec spec : {TFieldSpec{"total", ftFloat}, TFieldSpec{"percentual_na_compra", ftFloat},
                            TFieldSpec{"custo_despesas_adicionais", ftFloat}, TFieldSpec{"item_na_nf", ftInteger},
                            TFieldSpec{"calculo_custo", ftString, 20}})
        tblcompra1.AddCalculated(spec);

    Over(tbldup, "compra2");
    // Items and installments follow the same source, so a move in tblcompra changes both lists
    // together.
    DetailOf(tbldup, "numero", dtscompra, "numero");
    // Has no master link; tblcompra finds its row here by `numero` to show the terminal's name.
    Over(tblcompra3, "compra3");

    // A second component over `compra1`, here without a master, so its rows are not limited to the
    // purchase that is current in tblcompra.
    Over(tblprodcompra, "compra1");
    tblprodcompra.DeclareColumns({"numero",        "codigo",          "qtde",
                                  "custo",         "VL_Frete",        "VL_Seguro",
                                  "VL_Desconto",   "custoreal",       "margem",
                                  "venda",         "estoque",         "refnfe",
                                  "descricaonfe",  "ncmnfe",          "unnfe",
                                  "barranfe",      "atualizarpreco",  "atualizarcusto",
                                  "qtde_nfe",      "vl_custo_nfe",    "vl_frete_nfe",
                                  "vl_seguro_nfe", "vl_icms_st_nfe",  "aliquota_ipi_nfe",
                                  "vl_ipi_nfe",    "vl_desconto_nfe", "vl_icms_st_total",
                                  "item",          "data_entrada",    "baixado",
                                  "hora_entrada",  "data_compra"});
    // Two codes meet in this table: the row's own `codigo` is the product, while the `codigo`
    // found in qrcompras through `numero` is the supplier. Hence the different name for the
    // lookup.
    tblprodcompra.AddLookup({"codigo_fornecedor", ftInteger}, &qrcompras, "numero", "numero", "codigo");
    tblprodcompra.AddLookup({"documento", ftString, 20}, &qrcompras, "numero", "numero", "documento");
    // None of these names is in the column list above; adding one there would give the table two
    // fields of the same name.
    LookupsByCode(tblprodcompra, tblprod, "codigo",
                  {{{"ref", ftString, 20}, "ref"},
                   {{"barra", ftString, 20}, "barra"},
                   {{"descricao", ftString, 60}, "descricao"},
                   {{"ncm", ftString, 10}, "ncm"},
                   {{"un", ftString, 2}, "un"},
                   {{"classe", ftString, 30}, "marca"},
                   {{"linha", ftString, 40}, "linha"},
                   {{"similar", ftString, 20}, "similar"}});

    Over(tblprodcompra1, "compra1");
    // Follows the row of the query qrcompras, not that of tblcompra, so the two purchase lists can
    // stand on different purchases.
    DetailOf(tblprodcompra1, "numero", dtsqrcompras, "numero");
    // Here `ref`, `descricao`, `un` and the like are read from `compra1` itself, as stored with
    // the item, whereas tblcompra1 looks them up in the product.
    tblprodcompra1.DeclareColumns({"numero", "item", "codigo", "ref", "barra", "descricao", "ncm", "extipi", "cfop",
                                   "un", "qtde", "custo", "margem", "venda", "estoque", "classe", "linha"});

    // Products, their compositions and similar products.
    Over(tblprod, "produtos");
    tblprod.DeclareAllColumnsBut({"codigo_familia", "foto"});
    // The product's `ncm` is matched with the column `cf` of the table `cf`.
    tblprod.AddLookup({"desccf", ftString, 0}, &tblcf, "ncm", "cf", "descricao");
    tblprod.AddCalculated({"falta", ftFloat});
    tblprod.AddCalculated({"vlminimo", ftFloat});

    // A component of its own beside tblprod: tblprod1 is a detail of tblprod and takes its product
    // data from here, so that its lookup source is not also its master.
    Over(tblprodutos, "produtos");
    tblprodutos.DeclareColumns({"codigo",
                                "ref",
                                "descricao",
                                "un",
                                "barra",
                                "ref1",
                                "ref2",
                                "ref3",
                                "ref4",
                                "marca",
                                "linha",
                                "ncm",
                                "custo",
                                "venda",
                                "desconto",
                                "minimo",
                                "medio",
                                "balanca",
                                "validade",
                                "prateleira",
                                "box",
                                "comissao",
                                "similar",
                                "pis",
                                "cofins",
                                "ipi",
                                "cstipi",
                                "produto",
                                "codigo_grupo",
                                "codigo_anp",
                                "data_ultima_compra",
                                "data_ultima_venda",
                                "origem",
                                "data_ultima_atualizacao",
                                "hora_ultima_atualizacao",
                                "peso_unitario",
                                "cstpis_cofins",
                                "qtde"});

    Over(tblsimilar, "produtos");
    // Lists the products whose `similar` equals that of the current product. Both sides read
    // `produtos`, so the current product is in its own list.
    DetailOf(tblsimilar, "similar", dtsprod, "similar");
    // Given as a function because the answer changes with the master's current row and has to be
    // worked out again for each one.
    tblsimilar.ShowsNothing = [this] { return NoLinkKey(dtsprod, "similar"); };
    // The last five columns and vlminimo are what the similar-products window
    // shows of the current product besides the list.
    tblsimilar.DeclareColumns({"codigo",
                               "ref",
                               "descricao",
                               "un",
                               "barra",
                               "ref1",
                               "ref2",
                               "ref3",
                               "ref4",
                               "marca",
                               "ncm",
                               "custo",
                               "venda",
                               "minimo",
                               "medio",
                               "balanca",
                               "validade",
                               "comissao",
                               "similar",
                               "prateleira",
                               "box",
                               "desconto",
                               "qtde",
                               "linha",
                               "data_ultima_compra",
                               "data_ultima_venda",
                               "aplicacao",
                               "foto"});
    tblsimilar.AddCalculated({"vlminimo", ftFloat});

    Over(tblsimilares, "produtos");
    // The link field is itself a lookup: the item's `codigo` finds the product in tblprod, whose
    // `similar` selects the rows here. If tblcompra1 lost that field, the link would have nothing
    // to read and NoLinkKey would answer false.
    DetailOf(tblsimilares, "similar", dtscompra1, "similar");
    tblsimilares.ShowsNothing = [this] { return NoLinkKey(dtscompra1, "similar"); };
    tblsimilares.DeclareAllColumnsBut({"aplicacao", "foto"});

    Over(tblprod1, "prod1");
    // In `prod1`, `produto` is the composed product and `codigo` one of its components, so this
    // shows the components of the current product.
    DetailOf(tblprod1, "produto", dtsprod, "codigo");
    // The row has columns of its own called `ref`, `descricao`, `un`, `marca`, `custo` and
    // `venda`; the suffix keeps the component's present product data apart from them.
    LookupsByCode(tblprod1, tblprodutos, "codigo",
                  {{{"ref_cadastro", ftString, 20}, "ref"},
                   {{"descricao_cadastro", ftString, 80}, "descricao"},
                   {{"un_cadastro", ftString, 2}, "un"},
                   {{"marca_cadastro", ftString, 30}, "marca"},
                   {{"custo_cadastro", ftFloat}, "custo"},
                   {{"venda_cadastro", ftFloat}, "venda"}});

    Over(tblprod_composicao, "prod1");
    DetailOf(tblprod_composicao, "produto", dtsprod, "codigo");
    // The same components as in tblprod1, but with the values stored in the composition and no
    // lookups.
    tblprod_composicao.DeclareColumns(
        {"produto", "codigo", "ref", "descricao", "un", "marca", "qtde", "custo", "venda"});
    tblprod_composicao.AddCalculated({"totalvenda", ftFloat});
    tblprod_composicao.AddCalculated({"totalcusto", ftFloat});

    Over(tblprod1compra, "prod1");
    DetailOf(tblprod1compra, "produto", dtsprod, "codigo");
    // The link column and the component's code are the only fields, so code that needs a quantity
    // or a price must use another component over `prod1`.
    tblprod1compra.DeclareColumns({"produto", "codigo"});

    Over(tblprod1_compra, "prod1");
    // The name differs from tblprod1compra by one underscore, but the behaviour does not match:
    // this table has no master link, and it looks its components up in tblprod itself, including
    // the barcode, group and line that tblprod1 lacks.
    LookupsByCode(tblprod1_compra, tblprod, "codigo",
                  {{{"custo_cadastro", ftFloat}, "custo"},
                   {{"preco_cadastro", ftFloat}, "venda"},
                   {{"ref_cadastro", ftString, 20}, "ref"},
                   {{"descricao_cadastro", ftString, 80}, "descricao"},
                   {{"un_cadastro", ftString, 2}, "un"},
                   {{"barra_cadastro", ftString, 20}, "barra"},
                   {{"marca_cadastro", ftString, 30}, "marca"},
                   {{"codigo_grupo_cadastro", ftInteger}, "codigo_grupo"},
                   {{"linha_cadastro", ftString, 40}, "linha"}});
    tblprod1_compra.AddCalculated({"margem", ftFloat});
    tblprod1_compra.AddCalculated({"lucro", ftFloat});

    Over(tblcomposicao, "prod1");
    Over(tblgrupos, "grupos");
    Over(tblanp, "anp");
    Over(tblcf, "cf");
    Over(tblcest, "cest");

    // Partners, cities, payables and the registers around them.
    Over(tblcli, "cliente");
    // `cliente` serves both sides of the trade: purchases look their supplier up here and
    // qrprodvendas its customer.
    tblcli.DeclareAllColumnsBut({"im"});
    Over(tblcli1, "cliente1");
    DetailOf(tblcli1, "codigo", dtscli, "codigo");
    // Changes how wide the name is shown, not how long it may be; like the mask in tblcompra, it
    // waits until the fields exist.
    tblcli1.SetFieldsMade([](db::TDataSet &DataSet) { DataSet.FieldByName("nome")->SetDisplayWidth(80); });
    Over(tblcidades, "cidades");
    Over(tblcp, "cp");
    tblcp.DeclareColumns({"codigo", "data", "descricao", "documento", "vencimento", "valor", "juro", "multa",
                          "movimento", "movimentocaixa", "baixado", "dtbaixa", "vlpgto", "tipo", "cc", "nome", "id",
                          "cupom", "compra"});
    Over(tblpgto, "desdobra");
    Over(tblforma, "formas");
    Over(tblcc, "cc");
    Over(tblcontas, "contas");
    tblcontas.AddCalculated({"saldo", ftFloat});
    Over(tblfunc, "funcion");
    Over(tblsistema, "sistema");
    // TCounters advances these four numbering columns with SQL updates of its own, and they get no
    // field here. The fifth counter, `movimento`, is not on the list.
    tblsistema.DeclareAllColumnsBut(
        {"CLI_Numero_sequencial", "COMPRA_Numero_sequencial", "PROD_Numero_sequencial", "CR_Numero_sequencial"});
    tblsistema.AddLookup({"desccc", ftString, 40}, &tblcc, "cccompra", "codigo", "descricao");
    tblsistema.AddLookup({"descccompra", ftString, 20}, &tblcc, "cccompra", "codigo", "descricao");
    Over(tblconfignf, "confignf");
    Over(tblperdas, "perdas");
    Over(tbldevolucao, "devolve");
    Over(tblinventario, "estoque");
    Over(tblcupom14, "cupom14");

    // The machine-local tables.
    Over(tblpath, "path", true);
    // This is the column that RunCreationSequence tries to add to older tables. Without a field
    // for it, nothing in tblpath rests on whether that change went through.
    tblpath.DeclareAllColumnsBut({"pasta_nfe_compra"});
    Over(tblconfigsenhas, "configs", true);
    Over(tblhist, "histprod", true);
    // The same local table as tblhist, in a second component that adds a calculated description.
    Over(tblhistprod, "histprod", true);
    tblhistprod.AddCalculated({"descricao_operacao", ftString, 20});

    // Queries of fixed text.
    Query(qrhistoricov,
          "select cupom.data,cupom.codigo cliente,cupom1.qtde,cupom1.custo,cupom1.valor,cliente.nome from "
          "cupom,cupom1,cliente where cupom.numero=cupom1.numero and cliente.codigo=cupom.codigo");
    // Both tables have a `codigo`, so the aliases are needed: `fornecedor` is the supplier, and
    // `produto` is the key of the lookups below. Within one `refnfe` the rows run from the oldest
    // purchase to the newest.
    Query(qrhistcompra, "select compra.emissao,compra.codigo fornecedor,compra1.refnfe refnfe,compra1.codigo produto "
                        "from compra1,compra where compra.numero=compra1.numero order by refnfe,emissao");
    for (const auto &[field, column] :
         std::initializer_list<std::pair<TFieldSpec, const char *>>{{{"ref", ftString, 20}, "ref"},
                                                                    {{"barra", ftString, 20}, "barra"},
                                                                    {{"descricao", ftString, 80}, "descricao"},
                                                                    {{"un", ftString, 2}, "un"},
                                                                    {{"ncm", ftString, 20}, "ncm"},
                                                                    {{"marca", ftString, 30}, "marca"},
                                                                    {{"linha", ftString, 40}, "linha"},
                                                                    {{"ref1", ftString, 20}, "ref1"},
                                                                    {{"ref2", ftString, 20}, "ref2"},
                                                                    {{"ref3", ftString, 20}, "ref3"},
                                                                    {{"ref4", ftString, 20}, "ref4"},
                                                                    {{"similar", ftString, 10}, "similar"}})
        qrhistcompra.AddLookup(field, &tblprod, "produto", "codigo", column);
    // Other datasets depend on these columns: tblprodcompra looks up `codigo` and `documento` by
    // `numero`, and tblprodcompra1 is linked by `numero`. One dropped from the select would break
    // them.
    Query(qrcompras, "select numero,emissao,icms_vlnf,codigo,documento from compra;");
    qrcompras.AddLookup({"nome", ftString, 60}, &tblcli, "codigo", "codigo", "nome");
    Query(qrsimilares, "select ref,barra,descricao,un,marca,qtde,custo,venda,data_ultima_compra,data_ultima_venda "
                       "from produtos");
    // `qtde` is taken from `produtos`, so it is the component's stock and not the quantity used in
    // the composition, which `prod1` keeps under the same name.
    Query(qrprod1, "select prod1.codigo,produtos.qtde,produtos.barra from prod1,produtos where "
                   "produtos.codigo=prod1.codigo;");
    // `cp` already has an `id`, so the partner's comes out as `id_cliente`. The join leaves out
    // payables whose `codigo` matches no partner.
    Query(qrcp, "select cp.*,cliente.cnpj,cliente.id id_cliente from cp,cliente where cliente.codigo=cp.codigo");
    // `cupom1.*` already brings a `codigo`, the product's, so the sale's `codigo` is renamed
    // `cliente`, the key that the name lookup below uses. An item whose sale or product row is
    // missing does not appear.
    Query(qrprodvendas,
          "select cupom1.*,cupom.data,cupom.hora,cupom.vendedor,cupom.produtos,cupom.arredondamento,cupom.codigo "
          "cliente,cupom.atendente,produtos.ref,produtos.descricao,produtos.un,produtos.marca from "
          "cupom1,cupom,produtos where cupom.numero=cupom1.numero and produtos.codigo=cupom1.codigo");
    // The returned quantity is found by `item` alone, without the sale's number.
    qrprodvendas.AddLookup({"qtde_devolvida", ftFloat}, &tblcupom14, "item", "item", "qtde_devolvida");
    qrprodvendas.AddLookup({"nome", ftString, 60}, &tblcli, "cliente", "codigo", "nome");
    qrprodvendas.AddCalculated({"saldo_venda", ftFloat});
    qrprodvendas.AddCalculated({"liquido_unitario", ftFloat});

    // Data sources; a grid never starts an edit by itself.
    const std::pair<db::TDataSource *, db::TDataSet *> sources[] = {
        {&dtscompra, &tblcompra},
        {&dtscompra1, &tblcompra1},
        {&dtsdup, &tbldup},
        {&dtscompra3, &tblcompra3},
        {&dtsprodcompra1, &tblprodcompra1},
        {&dtsprod, &tblprod},
        {&dtsprodutos, &tblprodutos},
        {&dtssimilar, &tblsimilar},
        {&dtssimilares, &tblsimilares},
        {&dtsprod1, &tblprod1},
        {&dtsprod_composicao, &tblprod_composicao},
        {&dtsprod1_compra, &tblprod1_compra},
        {&dtscomposicao, &tblcomposicao},
        {&dtsgrupos, &tblgrupos},
        {&dtsanp, &tblanp},
        {&dtscf, &tblcf},
        {&dtscest, &tblcest},
        {&dtscli, &tblcli},
        {&dtscli1, &tblcli1},
        {&dtscidades, &tblcidades},
        {&dtscp, &tblcp},
        {&dtspgto, &tblpgto},
        {&dtsforma, &tblforma},
        {&dtscc, &tblcc},
        {&dtscontas, &tblcontas},
        {&dtsfunc, &tblfunc},
        {&dtssistema, &tblsistema},
        {&dtshist, &tblhist},
        {&dtshistprod, &tblhistprod},
        {&dtshistoricov, &qrhistoricov},
        {&dtshistcompra, &qrhistcompra},
        {&dtsqrcompras, &qrcompras},
        {&dtsqrsimilares, &qrsimilares},
        {&dtsprodvendas, &qrprodvendas},
    };
    // Until this loop the sources named as masters above were empty; from here on the details have
    // a dataset to follow. A dataset absent from the list, such as tblprodcompra or qrcp, gets no
    // source here.
    for (const auto &[source, dataset] : sources) {
        source->AutoEdit = false;
        source->SetDataSet(dataset);
    }
}

} // namespace app
