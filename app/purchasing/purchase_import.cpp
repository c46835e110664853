/*
 * Reads a supplier's NF-e file, checks it and turns it into SQL statements that create a purchase.
 * Build runs the checks, draws the numbers the rows need, then queues the partner, header, item
 * and installment rows in a local script that becomes FScript only when the last row is in.
 * LocateProduct and ItemStatements handle one invoice item at a time: the first finds the product,
 * the second prices the item and words its rows. Run sends the script to the database and must
 * follow a Build that was not refused; importarxml joins the two.
 */
#include "app/purchasing/purchase_import.h"

#include <filesystem>
#include <fstream>

#include "app/purchasing/counters.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/layer_messages.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/text_routines.h"
#include "app/purchasing/user_interface.h"
#include "nfe/services/nfe_component.h"
#include "nfe/writer/document_set.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// An invoice text (UTF-8) as the tables hold it; a character outside
// Windows-1252 becomes "?".
std::string Cp(std::string_view Texto) {
    return rtl::Utf8ToCp1252(Texto);
}

// A text of the invoice for a column: into Windows-1252, cut to the column.
std::string Quoted(std::string_view Texto, std::string_view Table, std::string_view Column) {
    return sqlString(Cp(Texto), static_cast<std::size_t>(TextSize(Table, Column)));
}
// Like Quoted, but with tiraacentos applied before the cut, so the column's limit counts the text
// as it is stored. Names, addresses and descriptions go through here, codes and numbers through
// Quoted.
std::string Folded(std::string_view Texto, std::string_view Table, std::string_view Column) {
    return sqlString(tiraacentos(Cp(Texto)), static_cast<std::size_t>(TextSize(Table, Column)));
}

std::string Number(double Valor) {
    return numerosql(Valor);
}
std::string Number(rtl::Currency Valor) {
    return numerosql(Valor.ToDouble());
}
const char *Bool(bool Valor) {
    return Valor ? "true" : "false";
}

// An access key is 44 digits; anything else names no authorised invoice
// (and would not do as a file name).
bool IsAccessKey(const std::string &Chave) {
    return Chave.size() == 44 && numerico(Chave);
}

// Whether the file holds an invoice: the document set, emptied first, reads
// one from it. What the NF-e layer refuses to read is no invoice; a file it
// cannot open raises, in the desk's text.
bool ReadsAsInvoice(nfe::TNotasFiscais &Notas, const std::string &Arquivo) {
    Notas.Clear();
    bool read = false;
    FromNfe([&] {
        try {
            Notas.LoadFromFile(Arquivo, false);
            read = true;
        } catch (const rtl::EStreamError &) {
            // This handler must stand before the std::exception one: a stream error travels on to
            // FromNfe, while the other standard exceptions end below as "no invoice".
            throw;
        } catch (const std::exception &) {
            Notas.Clear();
        }
    });
    // A file can load without an error and still bring no document, so the count is asked as well.
    return read && Notas.Count() > 0;
}

// An authorisation protocol: its key, and a status of "authorised" (100) or
// "authorised out of time" (150). Denials and rejections have no legal effect.
bool Authorised(const nfe::TNFe &NFe) {
    return IsAccessKey(NFe.procNFe.chNFe) && (NFe.procNFe.cStat == 100 || NFe.procNFe.cStat == 150);
}

// Closes the query before its text changes, so one query object can serve a whole chain of
// look-ups, each replacing the result of the last.
void OpenQuery(engine::TDUVUZOQuery &Query, const std::string &Sql) {
    Query.Close();
    Query.SetSQL(Sql);
    Query.Open();
}

bool Found(engine::TDUVUZOQuery &Query) {
    return !Query.IsEmpty();
}

// A null column counts as 0. A product without a cost therefore arrives in ItemStatements with
// Custo 0, which keeps it out of the margin division.
double FloatOf(engine::TDUVUZOQuery &Query, const char *Column) {
    db::TField *field = Query.FieldByName(Column);
    return field->IsNull() ? 0 : field->AsFloat();
}

} // namespace

MatchedProduct LocateProduct(engine::TDUVUZOQuery &Lookup, std::string_view Gtin, std::string_view Ref) {
    // The size of `ref` limits the barcode as well as the supplier's code.
    const auto size = static_cast<std::size_t>(TextSize("produtos", "ref"));
    bool found = false;
    if (!Gtin.empty() && Gtin != "SEM GTIN") {
        OpenQuery(Lookup, "select * from produtos where barra=" + sqlString(Gtin, size));
        found = Found(Lookup);
    }
    // The columns are tried in this order and the first hit wins; a barcode hit leaves the loop
    // before its first query. A code found in both `ref` and `ref2` gives the product that has it
    // in `ref`.
    for (const char *column : {"ref", "ref1", "ref2", "ref3", "ref4"}) {
        if (found)
            break;
        OpenQuery(Lookup, std::string("select * from produtos where ") + column + "=" + sqlString(Ref, size));
        found = Found(Lookup);
    }
    MatchedProduct produto;
    if (found) {
        produto.Codigo = static_cast<int>(FloatOf(Lookup, "codigo"));
        produto.Custo = FloatOf(Lookup, "custo");
        produto.Venda = FloatOf(Lookup, "venda");
        produto.NcmNulo = Lookup.FieldByName("ncm")->IsNull();
        produto.CestNulo = Lookup.FieldByName("cest")->IsNull();
    }
    // The values were copied into produto above because the row is gone once the query closes; the
    // caller's query is left closed and ready for the next item.
    Lookup.Close();
    return produto;
}

std::vector<std::string> ItemStatements(const nfe::TDetCollectionItem &Det, const MatchedProduct &Produto,
                                        const ItemPricingSettings &Config, const ItemContext &Context) {
    const nfe::TProd &prod = Det.Prod;
    const nfe::TICMS &icms = Det.Imposto.ICMS;
    std::vector<std::string> statements;
    const std::string codigo = std::to_string(Produto.Codigo);
    if (Produto.Codigo > 0) {
        // An empty code of the invoice would block the fallbacks that look
        // for a null one later: only a code the invoice has is written.
        if (Produto.NcmNulo && !prod.NCM.empty())
            statements.push_back("update produtos set ncm=" + Quoted(prod.NCM, "produtos", "ncm") +
                                 " where codigo=" + codigo + ";");
        if (Produto.CestNulo && !prod.CEST.empty())
            statements.push_back("update produtos set cest=" + Quoted(prod.CEST, "produtos", "CEST") +
                                 " where codigo=" + codigo + ";");
    }

    // The margin in percent stays at 50 unless a rule below replaces it. With pricing by sale, a
    // product of cost 80 and sale price 100 gives (100 - 80) / 80 * 100 = 25; a product without a
    // cost, or an unmatched one, keeps 50.
    double margem = 50;
    if (Config.AtualizarPrecoPelaVenda) {
        if (Produto.Custo > 0)
            margem = (Produto.Venda - Produto.Custo) / Produto.Custo * 100;
    } else if (Config.AlteraVenda && Config.AlteraCusto && Config.MargemPadrao) {
        // The company's margin counts only when all three flags are set and pricing by sale is
        // off; with pricing by sale on, this branch is not reached even if the product has no
        // cost.
        margem = Config.Margem;
    }

    const double qtde = prod.qCom.ToDouble();
    // Per unit of the quantity; a quantity of 0 spreads nothing.
    const auto perUnit = [qtde](rtl::Currency Valor) { return qtde == 0 ? 0.0 : Valor.ToDouble() / qtde; };
    // Derived from the line total, so it can differ from vUnCom, which goes into `custo` as it
    // stands. A total of 100 for 8 units gives 12.5; at a margin of 25 the sale price is 12.5 * 25
    // / 100 + 12.5 = 15.625.
    const double unitario = qtde == 0 ? prod.vUnCom : prod.vProd.ToDouble() / qtde;
    const double venda = unitario * margem / 100 + unitario;
    // The charges of the whole line are spread over its units. With vUnCom 12.5, 8 units, freight
    // 16 and discount 8, the real cost is 12.5 + 2 - 1 = 13.5. It is stored for the item but does
    // not enter the sale price above.
    const double custoreal = prod.vUnCom + perUnit(prod.vFrete) + perUnit(prod.vSeg) + perUnit(prod.vOutro) +
                             perUnit(icms.vICMSST) + perUnit(Det.Imposto.IPI.vIPI) - perUnit(prod.vDesc);

    std::string row =
        "insert into compra1(numero,item,codigo,qtde,custo,VL_Frete,VL_Seguro,VL_Desconto,ICMS_VL_ICMSST,IPI_valor,"
        "VL_Despesas,custoreal,margem,venda,refnfe,descricaonfe,ncmnfe,unnfe,barranfe,atualizarpreco,atualizarcusto,"
        "codigo_fornecedor,data_compra,baixado,vBCSTRet,vICMSSTRet,pST,CEST) values(";
    // The values are matched to the columns by position only, so a column added to the list above
    // needs its value at the same place below.
    row += std::to_string(Context.Numero) + "," + std::to_string(Context.Item) + ",";
    // An unmatched item is still written, with a null product; its supplier code, description,
    // unit and barcode are kept in the *nfe columns.
    row += (Produto.Codigo > 0 ? codigo : std::string("null")) + ",";
    row += Number(qtde) + "," + Number(prod.vUnCom) + ",";
    row += Number(perUnit(prod.vFrete)) + "," + Number(perUnit(prod.vSeg)) + "," + Number(perUnit(prod.vDesc)) + ",";
    row += Number(perUnit(icms.vICMSST)) + "," + Number(perUnit(Det.Imposto.IPI.vIPI)) + ",";
    row += Number(perUnit(prod.vOutro)) + "," + Number(custoreal) + "," + Number(margem) + "," + Number(venda) + ",";
    row += Folded(prod.cProd, "compra1", "refnfe") + "," + Folded(prod.xProd, "compra1", "descricaonfe") + ",";
    row += Quoted(prod.NCM, "compra1", "ncmnfe") + "," + Quoted(prod.uCom, "compra1", "unnfe") + ",";
    row += Quoted(prod.cEAN, "compra1", "barranfe") + ",true,true,";
    row += std::to_string(Context.Fornecedor) + "," + sqlDate(Context.Emissao) + ",false,";
    // These three go in as the invoice gives them, not divided by the quantity.
    row += Number(icms.vBCSTRet) + "," + Number(icms.vICMSSTRet) + "," + Number(icms.pST) + ",";
    row += Quoted(prod.CEST, "compra1", "CEST") + ");";
    statements.push_back(std::move(row));
    return statements;
}

// Both arguments are kept by reference, so the data module and the ports must outlive this object;
// a temporary PurchaseImportPorts would not.
PurchaseImport::PurchaseImport(Tdm &Dm, const PurchaseImportPorts &Ports) : FDm(Dm), FPorts(Ports) {}

ImportOutcome PurchaseImport::Build(const std::string &Arquivo, double Despesas, double MargemPadrao,
                                    double ValorAdicional) {
    // Each refusal ends here: the user is told, and the outcome carries the message and no
    // purchase number, so Imported() is false and importarxml does not go on to Run.
    const auto refuse = [this](const char *Mensagem) {
        FPorts.Ui.beep();
        FPorts.Ui.alerta(Mensagem, Notice);
        return ImportOutcome{std::nullopt, Mensagem};
    };
    // Drops the script of an earlier Build, so that a refusal or an exception below cannot leave
    // an old one waiting for Run.
    FScript.reset();
    std::error_code error;
    // With the error code passed in, a path that cannot be examined gives false and the refusal,
    // not an exception.
    if (!fs::is_regular_file(Arquivo, error))
        return refuse(MsgArquivoNaoEncontrado);

    // Both tables are reopened because the branch, the company's CNPJ and the pricing flags are
    // read from them further down.
    FDm.tblsistema.Close();
    FDm.tblconfignf.Close();
    FDm.tblconfignf.Open();
    FDm.tblsistema.Open();

    // The file is read before the purchase number is taken: a file that is
    // no invoice spends no number.
    nfe::TNotasFiscais &notas = *FPorts.Dfx.nfe.NotasFiscais();
    if (!ReadsAsInvoice(notas, Arquivo))
        return refuse(MsgSemNFe);
    TCounters counters(FDm.dbdados, FDm.qru);
    const int numero = counters.sequenciacompra();
    // The purchase number is part of the script's name, padded to 9 digits: purchase 123 gives
    // "compra_000000123_" and the time stamp.
    ScriptRunner script("compra_" + zeros(numero, 9) + "_" + ScriptTimeStamp("yyyymmddhhnnsszzz") + ".txt");

    // Only the first document of the set is imported, even if the file brought more.
    const nfe::NotaFiscal &nota = notas.GetItem(0);
    const nfe::TNFe &NFe = nota.NFe();
    if (!Authorised(NFe))
        return refuse(MsgNaoAutorizada);
    const std::string &chave = NFe.procNFe.chNFe;

    // Comes before the duplicate check, so a file refused below as already entered has been sent
    // too.
    if (FPorts.Upload)
        FPorts.Upload(Arquivo);

    // The counters work through FDm.qru, so the look-ups get a query of their own on the same
    // session and database.
    engine::TDUVUZOQuery lookup;
    lookup.SetSessionName(FDm.qru.SessionName());
    lookup.SetDatabaseName(FDm.qru.DatabaseName());
    OpenQuery(lookup, "select numero from compra where chave=" + Quoted(chave, "compra", "chave") + ";");
    if (Found(lookup))
        return refuse(MsgJaLancada);

    // The supplier: as stored (raw, then formatted), else a new partner.
    const std::string cnpjFormatado = formatacnpj(FPorts.Dfx, NFe.Emit.CNPJCPF);
    int fornecedor = 0;
    OpenQuery(lookup, "select * from cliente where cnpj=" + Quoted(NFe.Emit.CNPJCPF, "cliente", "cnpj"));
    if (!Found(lookup))
        OpenQuery(lookup, "select * from cliente where cnpj=" + Quoted(cnpjFormatado, "cliente", "cnpj"));
    if (Found(lookup)) {
        fornecedor = static_cast<int>(FloatOf(lookup, "codigo"));
    } else {
        db::TField *filial = FDm.tblsistema.FieldByName("filial");
        // Only a new partner's id needs the branch here; the test comes before the counter, so a
        // missing branch draws no partner code.
        if (filial->IsNull())
            throw rtl::EConvertError("'' is not a valid integer value");
        // Drawn now although the partner's row waits in the script: the purchase and its items
        // must already name this code.
        fornecedor = counters.sequenciacli();
        const nfe::TEmit &emitente = NFe.Emit;
        const nfe::TenderEmit &ender = emitente.EnderEmit;
        const rtl::TDateTime hoje = rtl::CurrentClock().NowLocal();
        // The closing constants give the new partner a credit limit of 0 and mark it as a supplier
        // and not as a customer, without block or alert.
        script.Add(
            "insert into cliente (codigo,id,nome,fantasia,endereco,numero,complemento,bairro,cep,cidade,uf,cnpj,ie,im,"
            "fone,datacadastro,limite,cliente,fornecedor,bloqueio,alerta) values(" +
            std::to_string(fornecedor) + "," +
            Quoted(CodeWithCheckDigit("54", filial->AsInteger(), fornecedor), "cliente", "id") + "," +
            Folded(emitente.xNome, "cliente", "nome") + "," + Folded(emitente.xFant, "cliente", "fantasia") + "," +
            Folded(ender.xLgr, "cliente", "endereco") + "," + Quoted(ender.nro, "cliente", "numero") + "," +
            Folded(ender.xCpl, "cliente", "complemento") + "," + Folded(ender.xBairro, "cliente", "bairro") + "," +
            // The postcode in its 8 digits: those of São Paulo begin with 0.
            Quoted(zeros(ender.CEP, 8), "cliente", "cep") + "," + Folded(ender.xMun, "cliente", "cidade") + "," +
            Quoted(ender.UF, "cliente", "uf") + "," + Quoted(cnpjFormatado, "cliente", "cnpj") + "," +
            Quoted(formataie(FPorts.Dfx, emitente.IE, ender.UF), "cliente", "ie") + "," +
            Quoted(emitente.IM, "cliente", "im") + "," + Quoted(ender.fone, "cliente", "fone") + "," + sqlDate(hoje) +
            ",0,false,true,false,false);");
    }

    // The stored copy: the document's bytes as received, never through the
    // code page of the tables.
    if (FPorts.StoreText) {
        // The copy is stored while the script is still being built, so it lies outside the
        // script's transaction.
        FPorts.StoreText("xml/compras", chave + ".xml", nota.XMLOriginal());
    } else if (!FDm.DataFolder().empty()) {
        const fs::path folder = fs::path(FDm.DataFolder()) / "xml" / "compras";
        fs::create_directories(folder, error);
        // Binary mode keeps the line ends from being translated, and an earlier copy under the
        // same key is replaced.
        std::ofstream(folder / (chave + ".xml"), std::ios::binary | std::ios::trunc) << nota.XMLOriginal();
    }

    // Reduced to its digits so that it can be compared with the recipient's CNPJ, which the
    // invoice gives without punctuation.
    const std::string cnpjEmpresa = sonumeros(FDm.tblsistema.FieldByName("cnpj")->AsString());
    const nfe::TICMSTot &tot = NFe.Total.ICMSTot;
    const rtl::TDateTime hoje = rtl::CurrentClock().NowLocal();
    // `lctofiscal` is true only when the invoice is addressed to the company's own CNPJ. The
    // margin given to Build is only recorded in this row; the items take theirs from `confignf` or
    // from the product.
    script.Add("insert into compra (numero,emissao,documento,chave,codigo,ICMS_VlProd,ICMS_VlFrete,ICMS_VlSeguro,"
               "ICMS_VlDesconto,ICMS_VlIPI,ICMS_VlOutros,ICMS_VlNF,tipo,status,movimento,data,lctofinanceiro,"
               "lctofiscal,despesas_acessorias_compra,margem_padrao_produtos,valor_adicional,Valor_Soma_Produtos,"
               "Arquivo_XML) values(" +
               std::to_string(numero) + "," + sqlDate(NFe.Ide.dEmi) + "," +
               Quoted(std::to_string(NFe.Ide.nNF), "compra", "documento") + "," + Quoted(chave, "compra", "chave") +
               "," + std::to_string(fornecedor) + "," + Number(tot.vProd) + "," + Number(tot.vFrete) + "," +
               Number(tot.vSeg) + "," + Number(tot.vDesc) + "," + Number(tot.vIPI) + "," + Number(tot.vOutro) + "," +
               Number(tot.vNF) + ",0,'O'," + std::to_string(numero) + "," + sqlDate(hoje) + ",true," +
               Bool(NFe.Dest.CNPJCPF == cnpjEmpresa) + "," + Number(Despesas) + "," + Number(MargemPadrao) + "," +
               Number(ValorAdicional) + ",0," + Quoted(chave + ".xml", "compra", "Arquivo_XML") + ");");

    ItemPricingSettings config;
    // A setting that was never filled in counts as switched off.
    const auto flag = [this](const char *Column) {
        db::TField *field = FDm.tblconfignf.FieldByName(Column);
        return !field->IsNull() && field->AsBoolean();
    };
    config.AtualizarPrecoPelaVenda = flag("Compra_Atualizar_Preco_Pela_Venda");
    config.AlteraVenda = flag("altera_venda");
    config.AlteraCusto = flag("altera_custo");
    config.MargemPadrao = flag("margempadrao");
    db::TField *margem = FDm.tblconfignf.FieldByName("margem");
    config.Margem = margem->IsNull() ? 0 : margem->AsFloat();
    for (int i = 0; i < NFe.Det.Count(); ++i) {
        const nfe::TDetCollectionItem &det = NFe.Det[i];
        // The look-ups see the database as it was before the script, so two items of one product
        // without an NCM each queue an update for it.
        const MatchedProduct produto = LocateProduct(lookup, Cp(det.Prod.cEAN), Cp(det.Prod.cProd));
        for (const std::string &statement :
             ItemStatements(det, produto, config, {numero, i + 1, fornecedor, NFe.Ide.dEmi}))
            script.Add(statement);
    }

    db::TField *filial = FDm.tblsistema.FieldByName("filial");
    // Without a branch the installment ids are made with 0, whereas a new partner's id raises.
    const long long ramo = filial->IsNull() ? 0 : filial->AsInteger();
    for (int i = 0; i < NFe.Cobr.Dup.Count(); ++i) {
        const nfe::TDupCollectionItem &dup = NFe.Cobr.Dup[i];
        // Each installment draws its own number, which goes into its id together with the branch.
        const auto nro = static_cast<long long>(counters.sequenciacr());
        script.Add("insert into compra2 (numero,dup,id,venc,valor) values(" + std::to_string(numero) + "," +
                   Quoted(dup.nDup, "compra2", "dup") + "," +
                   Quoted(CodeWithCheckDigit("59", ramo, nro), "compra2", "id") + "," + sqlDate(dup.dVenc) + "," +
                   Number(dup.vDup) + ");");
    }
    // Handed over only when complete: whatever stops Build earlier leaves FScript empty.
    FScript.emplace(std::move(script));
    return {numero, {}};
}

// Needs a script from Build. If the script raises, the lines after it are skipped: FScript keeps
// its script and the installments are not reopened.
void PurchaseImport::Run() {
    FScript->Run(FDm.dbdados, FDm.qru);
    // Emptied after a success, so the same purchase cannot be inserted twice from one Build.
    FScript.reset();
    // The new installments were inserted by SQL, past this dataset, so it is reopened to show
    // them.
    FDm.tbldup.Close();
    FDm.tbldup.Open();
}

ImportOutcome importarxml(Tdm &Dm, const PurchaseImportPorts &Ports, const std::string &Arquivo, double Despesas,
                          double MargemPadrao, double ValorAdicional) {
    PurchaseImport import(Dm, Ports);
    ImportOutcome outcome = import.Build(Arquivo, Despesas, MargemPadrao, ValorAdicional);
    if (outcome.Imported())
        import.Run();
    return outcome;
}

} // namespace app
