/*
 * Saves a product form as one row of `produtos` and passes the result on. SalvaProduto leads: it
 * reads the settings, settles the product's code, takes the search text, lets GeraCodigos fill the
 * empty codes in the form, and has ProductStatement turn the form into SQL through the Columns
 * table. Only after the commit do the notes, the reopened tblprod and the record of CprodLines
 * follow, so a failure there leaves the product saved. The query dm.qru serves both the barcode
 * check and the save, one after the other.
 */
#include "app/purchasing/product_saving.h"

#include "app/purchasing/counters.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/product_form.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/text_routines.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/scope_exit.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/xml_text.h"

namespace app {

namespace {

// How a field's text goes into the statement.
enum class Form {
    Text,    // accents folded, quoted
    Raw,     // as typed, quoted
    Number,  // read as an amount, written with "."
    Boolean, // the check box
    Integer, // "0" + the text read as an integer
    Origem,  // the origin list's index
    Similar, // text; in an insert, 6 digits when it holds only digits
    Grupo,   // integer, or null when empty
    Busca,   // the search text
};

// Ties a column of `produtos` to the form field it is read from and to the way its text is
// written. An empty Field means that the value does not come from a single field, as with the
// search text.
struct Column {
    const char *Name;
    const char *Field;
    Form How;
};

// The 42 columns in statement order.
const Column Columns[] = {
    {"similar", "edtsimilar", Form::Similar},
    {"ref", "edtref", Form::Text},
    {"descricao", "edtdescricao", Form::Text},
    {"un", "edtun", Form::Raw},
    {"barra", "edtbarra", Form::Text},
    {"marca", "edtmarca", Form::Text},
    {"linha", "edtlinha", Form::Text},
    {"qtde", "edtqtde", Form::Number},
    {"custo", "edtcusto", Form::Number},
    {"venda", "edtvenda", Form::Number},
    {"minimo", "edtminimo", Form::Number},
    {"medio", "edtmedio", Form::Number},
    {"origem", "cborigem", Form::Origem},
    {"ncm", "edtncm", Form::Raw},
    {"CEST", "edtcest", Form::Raw},
    {"codigo_anp", "edtanp", Form::Raw},
    {"balanca", "cbbalanca", Form::Boolean},
    {"validade", "edtvalidade", Form::Integer},
    {"complemento1", "edtcomplemento1", Form::Text},
    {"complemento2", "edtcomplemento2", Form::Text},
    {"prateleira", "edtprateleira", Form::Text},
    {"box", "edtbox", Form::Text},
    {"comissao", "edtcomissao", Form::Number},
    {"desconto", "edtdesconto", Form::Number},
    {"ref1", "edtref1", Form::Text},
    {"ref2", "edtref2", Form::Text},
    {"ref3", "edtref3", Form::Text},
    {"ref4", "edtref4", Form::Text},
    {"cfop", "edtcfop", Form::Raw},
    {"CST_CSOSN_ICMS", "edtcst_csosn", Form::Raw},
    {"cstpis_cofins", "edtcstpis", Form::Raw},
    {"cstipi", "edtcstipi", Form::Raw},
    {"pis", "edtpis", Form::Number},
    {"cofins", "edtcofins", Form::Number},
    {"ipi", "edtipi", Form::Number},
    {"Qtde_Trib", "edtqtde_trib", Form::Number},
    {"UN_Trib", "edtun_trib", Form::Raw},
    {"produto", "", Form::Busca},
    {"vBCSTRet", "edtvbstretido", Form::Number},
    {"vICMSSTRet", "edtvlicmsstretido", Form::Number},
    {"pST", "edtaliqicmsstretido", Form::Number},
    {"codigo_grupo", "edtcodigo_grupo", Form::Grupo},
};

// The size comes from the column's own definition, so a longer text is cut to fit it.
std::string Quoted(const std::string &Texto, const char *Column) {
    return sqlString(Texto, static_cast<std::size_t>(TextSize("produtos", Column)));
}

// The leading "0" lets an empty field read as 0, while "12" is read as "012" and written as 12.
std::string Inteiro(const std::string &Texto) {
    return std::to_string(rtl::StrToInt64("0" + Texto));
}

// Gives the SQL literal of one column. Inserir matters to the similar code alone; the other forms
// are written alike in an insert and an update.
std::string Value(const ProductForm &F, const std::string &Busca, const Column &C, bool Inserir) {
    const std::string texto = *C.Field ? F.Text(C.Field) : std::string();
    switch (C.How) {
    case Form::Text:
        return Quoted(tiraacentos(texto), C.Name);
    case Form::Raw:
        return Quoted(texto, C.Name);
    case Form::Number:
        return numerosql(valornumerico(texto));
    case Form::Boolean:
        // Only the exact text "TRUE" counts as checked.
        return texto == "TRUE" ? "true" : "false";
    case Form::Integer:
        return Inteiro(texto);
    case Form::Origem: {
        const long long indice = rtl::StrToInt64("0" + texto);
        return std::to_string(indice > 0 ? indice : 0);
    }
    case Form::Similar:
        // In an insert "123" becomes "000123" and "1234567" keeps its last six digits, "234567".
        // This also holds for the nine digits GeraCodigos fills in: "000000123" is stored as
        // "000123". An update writes the text without padding or shortening it to six digits.
        if (Inserir && numerico(texto))
            return Quoted(ZerosOfDigits(texto, 6), C.Name);
        return Quoted(tiraacentos(texto), C.Name);
    case Form::Grupo:
        // An empty group has to be null, because Inteiro would turn it into group 0.
        return texto.empty() ? "null" : Inteiro(texto);
    case Form::Busca: {
        const std::string busca = tiraacentos(Busca);
        // The limit is the text's own length, so the search text is not cut here.
        return sqlString(busca, busca.size());
    }
    }
    return {};
}

} // namespace

// With a width of 6, "42" gives "000042" and "1234567" gives "234567". It works on the characters,
// so the length of the text does not matter.
std::string ZerosOfDigits(std::string_view digits, std::size_t largura) {
    if (digits.size() >= largura)
        return std::string(digits.substr(digits.size() - largura));
    return std::string(largura - digits.size(), '0') + std::string(digits);
}

// Company 12 and product 345 give "50", "00012" and "00345", then the check digit 2:
// 5000012003452. Product 100345 keeps the same last five digits and so gets the same barcode,
// which is why GeraCodigos asks whether it is taken.
std::string BarraGerada(long long sistemaCodigo, long long codigo) {
    const std::string doze = "50" + zeros(sistemaCodigo, 5) + zeros(codigo, 5);
    return doze + dvean13(doze);
}

std::string BarraAutomatica(long long codigo) {
    const std::string doze = "500" + zeros(codigo, 9);
    return doze + dvean13(doze);
}

// Joins the fields with a space between them so that words of neighbouring fields do not run
// together. Line breaks, common in notes, become spaces for the same reason.
std::string TextoDeBuscaProduto(const ProductForm &F) {
    std::string texto;
    for (const char *name : {"edtbarra", "edtref", "edtref1", "edtref2", "edtref3", "edtref4", "edtdescricao",
                             "edtmarca", "edtcomplemento1", "edtcomplemento2"})
        texto += tiraacentos(F.Text(name)) + " ";
    texto += tiraacentos(rtl::UpperCaseCp1252(F.Text("edtobs")));
    for (char &c : texto)
        if (c == '/' || c == '\\' || c == ',' || c == '"' || c == '\n' || c == '\r')
            c = ' ';
    return texto;
}

// Writes into the form itself, so the statement and the uploaded record both see the filled
// values. A field that already holds text is left alone, and the barcode is looked up only when it
// was empty.
void GeraCodigos(ProductForm &F, long long sistemaCodigo, long long codigo,
                 const std::function<bool(const std::string &)> &BarraTomada) {
    if (F.Text("edtun").empty())
        F.Text("edtun") = "UN";
    if (F.Text("edtbarra").empty()) {
        std::string barra = BarraGerada(sistemaCodigo, codigo);
        // Five digits of the code repeat from product 100000 on.
        if (BarraTomada(barra))
            barra = BarraAutomatica(codigo);
        F.Text("edtbarra") = barra;
    }
    const std::string codigo9 = zeros(codigo, 9);
    // Product 123 gets the reference "M_000000123" and the similar code "000000123".
    if (F.Text("edtref").empty())
        F.Text("edtref") = "M_" + codigo9;
    if (F.Text("edtsimilar").empty())
        F.Text("edtsimilar") = codigo9;
}

// Both statements walk Columns, so a new column needs one entry in that table. In the insert the
// names and the values come from two loops over the same table, which keeps them paired by
// position.
std::string ProductStatement(const ProductForm &F, const std::string &Busca, long long codigo, bool Inserir,
                             bool AlterarQtde) {
    std::string sql;
    if (Inserir) {
        sql = "insert into produtos (codigo";
        for (const Column &c : Columns)
            sql += std::string(",") + c.Name;
        sql += ") values(" + std::to_string(codigo);
        // The column list already names qtde, so a value must stand in its place: 0 when the
        // quantity may not be changed here.
        for (const Column &c : Columns)
            sql += "," + (c.How == Form::Number && std::string_view(c.Name) == "qtde" && !AlterarQtde
                              ? std::string("0")
                              : Value(F, Busca, c, true));
        return sql + ")";
    }
    sql = "update produtos set ";
    bool first = true;
    for (const Column &c : Columns) {
        // Leaving the column out keeps the stock the row already has.
        if (std::string_view(c.Name) == "qtde" && !AlterarQtde)
            continue;
        // The comma depends on `first` and not on the position, so a skipped column leaves no
        // stray comma.
        sql += (first ? "" : ",") + std::string(c.Name) + "=" + Value(F, Busca, c, false);
        first = false;
    }
    return sql + " where codigo=" + std::to_string(codigo);
}

std::vector<std::string> CprodLines(const ProductForm &F, bool ValidGtin, const std::string &Cnpj,
                                    const std::string &dh) {
    const std::string &barra = F.Text("edtbarra");
    // A first digit of 5 is what BarraGerada and BarraAutomatica produce, so barcodes made here
    // are not sent. The test for an empty text must come before the first character is read.
    if (!ValidGtin || barra.empty() || barra[0] == '2' || barra[0] == '5')
        return {};
    const auto escaped = [](const std::string &texto) {
        std::string saida;
        for (char c : texto) {
            const char *entidade = rtl::EntidadeXML(c);
            saida += entidade ? std::string(entidade) : std::string(1, c);
        }
        return saida;
    };
    std::vector<std::string> linhas = {"<cprod>", "<CNPJ>" + sonumeros(Cnpj) + "</CNPJ>", "<dh>" + dh + "</dh>"};
    for (const auto &[tag, field] : {std::pair{"ref", "edtref"},
                                     {"descricao", "edtdescricao"},
                                     {"un", "edtun"},
                                     {"barra", "edtbarra"},
                                     {"marca", "edtmarca"},
                                     {"ncm", "edtncm"},
                                     {"CEST", "edtcest"}}) {
        const std::string &valor = F.Text(field);
        // An empty field gets no tag at all instead of an empty one.
        if (!valor.empty())
            linhas.push_back(std::string("<") + tag + ">" + escaped(valor) + "</" + tag + ">");
    }
    linhas.push_back("</cprod>");
    return linhas;
}

long long SalvaProduto(ProductForm &F, Tdmdfx &Dfx, const TSuiteClient &Suite) {
    Tdm &dm = Dfx.Dm();
    // Closing and opening again reads the company row and the settings as they are now, not as
    // they were when the tables were first opened.
    dm.tblsistema.Close();
    dm.tblsistema.Open();
    const long long sistemaCodigo = rtl::StrToInt64("0" + dm.tblsistema.FieldByName("codigo")->AsString());
    const std::string cnpj = dm.tblsistema.FieldByName("cnpj")->AsString();
    dm.tblpath.Close();
    dm.tblpath.Open();
    const bool alterarQtde = textobool(dm.tblpath.FieldByName("Alterar_qtde_produto")->AsString());

    // An empty code field is what marks a new product. Its number is drawn before the transaction
    // below starts, so rolling back the statement does not undo the draw.
    const bool inserir = F.Text("edtcodigo").empty();
    const long long codigo =
        inserir ? TCounters(dm.dbdados, dm.qru).sequenciaprod() : rtl::StrToInt64(F.Text("edtcodigo"));
    // Leaves out the product itself, so its own barcode does not count as taken. The query is
    // closed on leaving, even after an error, because the save uses it next.
    const auto tomada = [&dm, codigo](const std::string &barra) {
        dm.qru.Close();
        dm.qru.SetSQL("select codigo from produtos where barra=" + sqlString(barra, barra.size()) + " and codigo<>" +
                      std::to_string(codigo));
        dm.qru.Open();
        rtl::TAtExit close([&dm] { dm.qru.Close(); });
        return !dm.qru.IsEmpty();
    };
    // Must come before GeraCodigos: the search text then holds what was typed and not the codes
    // generated for empty fields.
    const std::string busca = TextoDeBuscaProduto(F);
    GeraCodigos(F, sistemaCodigo, codigo, tomada);
    const std::string sql = ProductStatement(F, busca, codigo, inserir, alterarQtde);

    {
        engine::TTransactionGuard guard(dm.dbdados);
        dm.qru.Close();
        dm.qru.SetSQL(sql);
        {
            // Runs at the end of the inner block, so the statement is released before the commit
            // and also when it fails.
            rtl::TAtExit unprepare([&dm] { dm.qru.UnPrepare(); });
            dm.qru.Prepare();
            dm.qru.ExecSQL();
        }
        guard.Commit(true);
    }
    dm.qru.SetSQL("");

    const std::string arquivo = "obsprod_" + std::to_string(codigo) + ".txt";
    Suite.enviatexto(F.Text("edtobs"), Suite.pastadados() + "\\documentos", arquivo);

    dm.tblprod.Close();
    dm.tblprod.Open();
    dm.tblprod.Locate("codigo", db::Variant(static_cast<std::int64_t>(codigo)));

    // The barcode is checked as it stands after GeraCodigos, and an empty list means that nothing
    // is uploaded.
    const std::vector<std::string> linhas = CprodLines(F, validagtin(Dfx, F.Text("edtbarra")), cnpj,
                                                       rtl::FormatDateTime("dd-mm-yyyy hh:mm:ss:zzz", rtl::Now()));
    if (!linhas.empty()) {
        rtl::TStringList lista;
        for (const std::string &linha : linhas)
            lista.Add(linha);
        Suite.enviaxmlprod(lista);
    }
    return codigo;
}

} // namespace app
