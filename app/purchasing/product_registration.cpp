/*
 * Turns purchase items that have no product into rows of `produtos`. For one item it draws a
 * number, reads the invoice fields, runs the insert and the item's link as one script, and reopens
 * both tables to show the result. The walk over a purchase repeats this for the items whose codigo
 * is null, and relies on tblcompra1 coming back to the same record number.
 */
#include "app/purchasing/product_registration.h"

#include "app/purchasing/counters.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/product_saving.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/script_runner.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/text_routines.h"
#include "platform/rtl/case_map.h"

namespace app {

namespace {

// The product's unit: the invoice unit's first two characters in capitals
// (the column holds two); an empty unit stays empty.
std::string Unidade(const std::string &Unnfe) {
    return rtl::UpperCaseCp1252(Unnfe.substr(0, 2));
}

// What the product's text search reads: the barcode, the supplier's code
// and the description, without the characters that break its words.
std::string TextoDeBusca(const std::string &Barra, const std::string &Ref, const std::string &Descricao) {
    std::string texto = Barra + " " + Ref + " " + Descricao + " ";
    // Separators become spaces instead of vanishing, so "A/B" is still read as two words.
    for (char &c : texto)
        if (c == '/' || c == '\\' || c == ',' || c == '"' || c == '\n' || c == '\r')
            c = ' ';
    return tiraacentos(texto);
}

// A text for a column of `produtos`, cut to its size.
std::string Quoted(const std::string &Texto, std::string_view Column) {
    return sqlString(Texto, static_cast<std::size_t>(TextSize("produtos", Column)));
}

} // namespace

int cadastrarproduto(Tdm &Dm, Tdmdfx &Dfx) {
    TCounters counters(Dm.dbdados, Dm.qru);
    const int codigo = counters.sequenciaprod();
    ScriptRunner script("prod_" + zeros(codigo, 9) + "_" + ScriptTimeStamp("yyyymmddhhnnsszzz") + ".txt");

    db::TDataSet &item = Dm.tblcompra1;
    const auto text = [&item](const char *Column) { return item.FieldByName(Column)->AsString(); };
    // A null amount goes into the insert as 0.
    const auto number = [&item](const char *Column) {
        db::TField *field = item.FieldByName(Column);
        return field->IsNull() ? 0.0 : field->AsFloat();
    };
    const std::string barranfe = text("barranfe");
    const std::string refnfe = text("refnfe");
    const std::string descricaonfe = text("descricaonfe");
    // An invoice barcode that fails the check gives way to one built on the product's code:
    // product 123 gets "500", "000000123" and the check digit 1, so 5000000001231.
    const std::string barra = validagtin(Dfx, barranfe) ? barranfe : BarraAutomatica(codigo);
    const std::string numero = std::to_string(static_cast<long long>(number("numero")));
    // The search text takes the barcode as the invoice gave it, even when the product is
    // registered under a generated one.
    const std::string produto = TextoDeBusca(barranfe, refnfe, descricaonfe);

    // The cost and price as the item grid shows them, at two decimals.
    script.Add("insert into produtos (codigo,barra,similar,ref,descricao,un,custo,venda,minimo,medio,origem,ncm,CEST,"
               "balanca,validade,comissao,desconto,vBCSTRet,vICMSSTRet,pST,produto) values(" +
               std::to_string(codigo) + "," + Quoted(barra, "barra") + "," + Quoted(zeros(codigo, 9), "similar") + "," +
               Quoted(tiraacentos(refnfe), "ref") + "," + Quoted(tiraacentos(descricaonfe), "descricao") + "," +
               Quoted(Unidade(text("unnfe")), "un") + "," + numerosql(shown2(number("custoreal"))) + "," +
               numerosql(shown2(number("venda"))) + ",0,0,0," + Quoted(text("ncmnfe"), "ncm") + "," +
               Quoted(text("CEST"), "CEST") + ",false,0,0,0," + numerosql(number("vBCSTRet")) + "," +
               numerosql(number("vICMSSTRet")) + "," + numerosql(number("pST")) + "," +
               sqlString(produto, produto.size()) + ");");
    // Linking in the same script keeps a failed insert from leaving the item on a product that
    // does not exist.
    script.Add("update compra1 set codigo=" + std::to_string(codigo) + " where numero=" + numero +
               " and item=" + std::to_string(static_cast<long long>(number("item"))) + ";");
    script.Run(Dm.dbdados, Dm.qru);

    // A filter left on tblprod could hide the new product from the Locate below.
    Dm.tblprod.Close();
    Dm.tblprod.SetFilteredValue(false);
    Dm.tblprod.SetFilter("");
    Dm.tblprod.Open();
    Dm.tblprod.Locate("codigo", db::Variant(codigo));
    // Reopening brings in the new codigo but loses the row. The record number puts the cursor
    // back, so that the Next of CadastrarItensSemProduto goes on to the following item.
    const int registro = item.RecNo();
    item.Close();
    item.Open();
    item.SetRecNo(registro);
    return codigo;
}

void CadastrarItensSemProduto(Tdm &Dm, Tdmdfx &Dfx, int Numero) {
    if (!Dm.tblcompra.Active())
        Dm.tblcompra.Open();
    if (!Dm.tblcompra.Locate("numero", db::Variant(Numero)))
        return;
    Dm.tblcompra1.Close();
    Dm.tblcompra1.Open();
    // Each item runs its own script: an error on the third ends the walk with the first two
    // registered, and a later call skips those because their codigo is no longer null.
    for (Dm.tblcompra1.First(); !Dm.tblcompra1.Eof(); Dm.tblcompra1.Next())
        if (Dm.tblcompra1.FieldByName("codigo")->IsNull())
            cadastrarproduto(Dm, Dfx);
}

} // namespace app
