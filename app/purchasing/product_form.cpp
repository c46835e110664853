/*
 * Holds the state and the rules of the product register's screen, apart from drawing it. Every
 * field is a text in FTexts, at the position its name has in ProductFields, and numbers are parsed
 * from these texts when needed and formatted back. Open fills the texts from tblprod, Leave
 * recalculates the fields that depend on each other, and Key runs lookups or moves on. The
 * routines do not move the focus themselves but leave a request through GoTo. Salvar recalculates,
 * checks the required fields, hands the form to SalvaProduto and then marks it saved and closed.
 */
#include "app/purchasing/product_form.h"

#include <algorithm>

#include "app/purchasing/adjustment_form.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/product_saving.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/suite_records.h"
#include "app/purchasing/text_routines.h"
#include "app/purchasing/user_interface.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/exceptions.h"

namespace app {

namespace {

// Short names that keep each row of the field table on one line; they have no other use.
constexpr auto T = KeyFilter::Text;
constexpr auto N = KeyFilter::Numeric;
constexpr auto D = KeyFilter::Digits;
constexpr auto X = KeyFilter::None;
constexpr auto G = LeaveRoutine::General;
constexpr auto P = LeaveRoutine::Price;
constexpr auto C = LeaveRoutine::ColourOnly;
constexpr auto E = FieldKind::Edit;

// The messages, Windows-1252.
constexpr const char *FaltaValidade = "Est\xe1 faltando a validade do produto !";
constexpr const char *FaltaDescricao = "Est\xe1 faltando a descri\xe7\xe3o do produto !";
constexpr const char *JaCadastrado = "O cadastro j\xe1 foi realizado. Carregar ?!";
constexpr const char *NaoEncontrado = "O \xedtem solicitado n\xe3o foi encontrado !";
// The literal is split because a hex escape takes in all hex digits after it: unsplit, the "d" of
// "digo" would become part of the escape.
constexpr const char *SemCest = "Este NCM n\xe3o possui nenhum c\xf3"
                                "digo CEST para vincular !";
constexpr const char *NcmNaoInformado = "C\xf3"
                                        "digo NCM n\xe3o informado !";
constexpr const char *NcmNaoCadastrada = "NCM n\xe3o cadastrada. Incluir ?!";
constexpr const char *NaoCadastrado = "Produto n\xe3o cadastrado ainda !";

// The position found serves for both ProductFields and FTexts. An unknown name raises, so a
// misspelt field fails at its first use instead of reading as empty.
std::size_t IndexOf(std::string_view Name) {
    const auto &fields = ProductFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (Name == fields[i].Name)
            return i;
    throw rtl::Exception("Unknown field of the product register: " + std::string(Name));
}

// A field of the current row as the data set shows it; "" when the data set
// lacks the column.
std::string RowText(db::TDataSet &Row, const char *Column) {
    db::TField *field = Row.FindField(Column);
    return field ? field->DisplayText() : std::string();
}

double V(const std::string &Text) {
    return valornumerico(Text);
}

// The data set holds a row whose `Column` is not empty.
bool Left(db::TDataSet &Table, const char *Column) {
    // Used after the lookup windows, which leave their choice as the current row. The order
    // matters: the column is read only once the data set is known to be open and to have a row.
    return Table.Active() && !Table.IsEmpty() && !Table.FieldByName(Column)->AsString().empty();
}

} // namespace

// The order of the rows is the order in which Enter and the arrows move, and it fixes the
// positions in FTexts. A row with an empty column name, such as edtmargem, is not loaded from
// tblprod, and a negative order keeps a field out of the movement.
const std::vector<ProductFieldSpec> &ProductFields() {
    // Captions are UTF-8, for the screen.
    static const std::vector<ProductFieldSpec> fields = {
        {"edtcodigo", "Código", 0, X, "codigo", -1, G, FieldKind::DisplayOnly},
        {"edtsimilar", "Similar", 20, X, "similar", 0, G, E},
        {"edtbarra", "Código de barras", 20, T, "barra", 1, G, E},
        {"edtdescricao", "Descrição do produto", 60, T, "descricao", 2, G, E},
        {"edtun", "UN", 2, T, "un", 3, G, E},
        {"edtref", "Referência", 20, T, "ref", 4, G, E},
        {"edtmarca", "Marca / Fábrica", 30, T, "marca", 5, G, E},
        {"edtcodigo_grupo", "Linha / Grupo", 20, D, "codigo_grupo", 6, G, E},
        {"edtlinha", "Linha / Grupo", 40, T, "linha", 7, G, E},
        {"edtcusto", "Custo R$", 14, N, "custo", 8, P, E},
        {"edtmargem", "Margem %", 14, N, "", 9, P, E},
        {"edtvenda", "Venda R$", 14, N, "venda", 10, G, E},
        {"edtqtde", "Qtde", 14, N, "qtde", 11, G, E},
        {"edtminimo", "Qtd Mínima", 10, N, "minimo", 12, G, E},
        {"edtmedio", "Qtd Média", 10, N, "medio", 13, G, E},
        {"edtref1", "Referências complementares", 20, T, "ref1", 14, G, E},
        {"edtref2", "", 20, T, "ref2", 15, G, E},
        {"edtref3", "", 20, T, "ref3", 16, G, E},
        {"edtref4", "", 20, T, "ref4", 17, G, E},
        {"edtdtcompra", "Ult.Compra", 10, N, "data_ultima_compra", 18, P, FieldKind::DateMask},
        {"edtdtvenda", "Ult.Venda", 10, N, "data_ultima_venda", 19, P, FieldKind::DateMask},
        {"edtcomplemento1", "", 30, T, "complemento1", 20, G, E},
        {"edtcomplemento2", "", 30, T, "complemento2", 21, G, E},
        {"cbbalanca", "F5 - Produto enviado para balança", 0, X, "balanca", 22, G, FieldKind::CheckBox},
        {"edtvalidade", "Validade em dias", 3, D, "validade", 23, G, E},
        {"edtprateleira", "Prateleira", 12, T, "prateleira", 24, G, E},
        {"edtbox", "Box", 12, T, "box", 25, G, E},
        {"edtcomissao", "Comissão %", 5, N, "comissao", 26, G, E},
        {"edtdesconto", "Desconto %", 5, N, "desconto", 27, G, E},
        {"edtvlminimo", "Vl. Mínimo R$", 5, N, "vlminimo", 28, LeaveRoutine::MinimumPrice, E},
        {"edtncm", "NCM/SH", 12, D, "ncm", 29, C, E},
        {"edtcest", "CEST", 12, D, "CEST", 30, C, E},
        {"edtanp", "Código ANP", 12, D, "codigo_anp", 31, C, E},
        {"edtun_trib", "UN Trib.", 6, T, "UN_Trib", 32, G, E},
        {"edtqtde_trib", "Qtde.Trib.", 20, T, "Qtde_Trib", 33, G, E},
        {"edtcfop", "CFOP", 3, T, "CFOP", 34, G, E},
        {"edtcst_csosn", "CST / CSOSN", 3, T, "CST_CSOSN_ICMS", 35, G, E},
        {"edtcstpis", "CST", 3, T, "cstpis_cofins", 36, G, E},
        {"edtpis", "PIS%", 5, N, "pis", 37, G, E},
        {"edtcofins", "COFINS %", 5, N, "cofins", 38, G, E},
        {"edtcstipi", "CST IPI / Aliq.%", 3, T, "cstipi", 39, G, E},
        {"edtipi", "", 5, N, "ipi", 40, G, E},
        {"edtvbstretido", "BC ICMS ST Retido R$", 6, N, "vBCSTRet", 41, G, E},
        {"edtaliqicmsstretido", "Aliq.ICMS ST Retido %", 20, N, "pST", 42, G, E},
        {"edtvlicmsstretido", "Vl.ICMS ST Retido R$", 20, N, "vICMSSTRet", 43, G, E},
        {"edtobs", "Aplicações", 0, X, "", 44, C, FieldKind::Memo},
        {"cborigem", "Orígem", 0, X, "origem", 45, G, FieldKind::List},
        {"edtbusca", "F3 - Procurar", 20, T, "", 46, G, E},
    };
    return fields;
}

// Returns the character to enter, which may differ from the one typed, or 0 to drop the key.
char FilterKey(KeyFilter Filter, char Typed) {
    const bool digit = Typed >= '0' && Typed <= '9';
    switch (Filter) {
    case KeyFilter::None:
        return Typed;
    case KeyFilter::Text:
        // Enter and Escape are dropped as characters here; as keys they are handled by Key.
        return Typed == '\r' || Typed == '\x1b' || Typed == '"' ? 0 : Typed;
    case KeyFilter::Numeric:
        // The decimal sign is the comma, so typing "12.5" enters "12,5".
        if (Typed == '.')
            return ',';
        return digit || Typed == '\b' || Typed == ',' || Typed == '-' ? Typed : 0;
    case KeyFilter::Digits:
        return digit || Typed == '\b' ? Typed : 0;
    }
    return 0;
}

// Each item begins with its own index, the code that the field cborigem holds. The texts are
// Windows-1252, split where a letter after a hex escape would be read as part of it.
const std::vector<std::string> &OrigemItems() {
    static const std::vector<std::string> items = {
        "0 - Nacional, exceto as indicadas nos c\xf3"
        "digos 3 a 5",
        "1 - Estrangeira - Importa\xe7\xe3o direta, exceto a indicada no c\xf3"
        "digo 6",
        "2 - Estrangeira - Adquirida no mercado interno, exceto a indicada no c\xf3"
        "digo 7",
        "3 - Nacional, mercadoria ou bem com Conte\xfa"
        "do de Importa\xe7\xe3o superior a 40%",
        "4 - Nacional, cuja produ\xe7\xe3o tenha sido feita em conformidade com os processos produtivos b\xe1sicos de "
        "que tratam o Decreto-Lei n\xba 288/67 e as Leis n\xba"
        "s 8.248/91, 8.387/91, 10.176/01 e 11.484/07",
        "5 - Nacional, mercadoria ou bem com Conte\xfa"
        "do de Importa\xe7\xe3o inferior ou igual a 40%",
        "6 - Estrangeira - Importa\xe7\xe3o direta, sem similar nacional, constante em lista de Resolu\xe7\xe3o CAMEX",
        "7 - Estrangeira - Adquirida no mercado interno, sem similar nacional, constante em listade Resolu\xe7\xe3o "
        "CAMEX",
    };
    return items;
}

// One text per row of the table, so every position IndexOf returns is valid here.
ProductForm::ProductForm(Tdmdfx &Dfx, UserInterface &Ui, const TSuiteClient &Suite)
    : FDfx(Dfx), FUi(Ui), FSuite(Suite), FTexts(ProductFields().size()) {}

std::string &ProductForm::Text(std::string_view Name) {
    return FTexts[IndexOf(Name)];
}

const std::string &ProductForm::Text(std::string_view Name) const {
    return FTexts[IndexOf(Name)];
}

// The check box is kept as the text "TRUE" or "FALSE"; anything else, an empty text included,
// counts as unchecked.
bool ProductForm::Checked() const {
    return Text("cbbalanca") == "TRUE";
}

std::string ProductForm::NotesFolder() const {
    return FSuite.pastadados() + "\\documentos";
}

// Only records the request, so the last call in a routine decides where the focus goes.
void ProductForm::GoTo(std::string Name, bool Select) {
    FFocus = std::move(Name);
    FSelectAll = Select;
}

// With neither flag the current row of tblprod is edited, and with novo alone the form starts
// blank. With novo and clone it is a new product that takes only the listed fields of the current
// row. The caller must have placed tblprod on the product unless the form starts blank.
void ProductForm::Open(bool novo, bool clone) {
    Tdm &dm = FDfx.Dm();
    // Empties everything first, so that a field which the branches below do not fill cannot show
    // the previous product's text.
    std::fill(FTexts.begin(), FTexts.end(), std::string());
    FNovo = novo;
    FClosed = FSaved = false;
    // Both settings tables are closed and opened again so that the permission and the captions
    // below are those now stored. They must be read before any movement, as Shown depends on them.
    dm.tblpath.Close();
    dm.tblpath.Open();
    FQtdeEditable = textobool(dm.tblpath.FieldByName("Alterar_qtde_produto")->AsString());
    dm.tblsistema.Close();
    dm.tblsistema.Open();
    FCompl1 = dm.tblsistema.FieldByName("desc_compl1_prod")->AsString();
    FCompl2 = dm.tblsistema.FieldByName("desc_compl2_prod")->AsString();
    // The first caption alone decides for both complement fields.
    FComplementsShown = !FCompl1.empty();

    // A new product starts with formatted zeros instead of empty numbers; an existing one
    // overwrites those that have a column.
    for (const char *name : {"edtcusto", "edtmargem", "edtvenda", "edtqtde", "edtvlminimo"})
        Text(name) = formata3(0);
    for (const char *name : {"edtcomissao", "edtminimo", "edtmedio", "edtdesconto", "edtipi"})
        Text(name) = formata2(0);
    Text("cborigem") = "0";
    Text("cbbalanca") = "FALSE";

    db::TDataSet &prod = dm.tblprod;
    // The margin has no column and is worked out from cost and sale price. Without a cost there is
    // nothing to relate it to, and the text stays as it was.
    const auto margin = [this] {
        if (V(Text("edtcusto")) > 0)
            Text("edtmargem") = formata2(MargemSobreCusto(V(Text("edtvenda")), V(Text("edtcusto"))));
    };
    if (!novo) {
        // The check box and the origin list are left out because they need a conversion or a
        // default, which follow below.
        for (const ProductFieldSpec &field : ProductFields())
            if (*field.Column && field.Kind != FieldKind::CheckBox && field.Kind != FieldKind::List)
                Text(field.Name) = RowText(prod, field.Column);
        margin();
        Text("cbbalanca") = textobool(prod.FieldByName("balanca")->AsString()) ? "TRUE" : "FALSE";
        const std::string origem = prod.FieldByName("origem")->AsString();
        // An empty origin in the row keeps the "0" set above, so the list has an item selected.
        if (!origem.empty())
            Text("cborigem") = origem;
        // The notes are kept in a text file named after the product code, so this must follow the
        // loop that loads edtcodigo.
        Text("edtobs") = FSuite.recebetexto(NotesFolder(), "obsprod_" + Text("edtcodigo") + ".txt");
    }
    if (clone) {
        FNovo = true;
        // Code, barcode, similar, reference and group code are not in this list: they stay empty
        // when novo is set too. The quantity is set to zero below, so the copy does not take over
        // the stock.
        for (const char *name : {"edtdescricao",     "edtun",       "edtmarca",      "edtlinha",
                                 "edtcusto",         "edtvenda",    "edtminimo",     "edtmedio",
                                 "edtncm",           "edtcest",     "edtanp",        "edtvalidade",
                                 "edtcomissao",      "edtdesconto", "edtvlminimo",   "edtprateleira",
                                 "edtbox",           "edtref1",     "edtref2",       "edtref3",
                                 "edtref4",          "edtcstpis",   "edtcstipi",     "edtpis",
                                 "edtcofins",        "edtipi",      "edtvbstretido", "edtaliqicmsstretido",
                                 "edtvlicmsstretido"}) {
            const auto &field = ProductFields()[IndexOf(name)];
            Text(name) = RowText(prod, field.Column);
        }
        margin();
        Text("edtqtde") = formata2(0);
        Text("cbbalanca") = textobool(prod.FieldByName("balanca")->AsString()) ? "TRUE" : "FALSE";
        // A clone takes its notes from the column, as its own code has no notes file to read; a
        // null column leaves the text alone.
        if (!prod.FieldByName("aplicacao")->IsNull())
            Text("edtobs") = prod.FieldByName("aplicacao")->AsString();
    }
    if (novo && !clone) {
        dm.tblprod1.Close();
        GoTo("edtbusca");
    } else {
        // tblprod1 is opened afresh only for a product with a code and is left closed otherwise.
        if (Text("edtcodigo").empty())
            dm.tblprod1.Close();
        else {
            dm.tblprod1.Close();
            dm.tblprod1.Open();
        }
        GoTo("edtbarra");
    }
}

// Decides which fields Move may stop at. The quantity can be reached only where the settings allow
// it to be changed.
bool ProductForm::Shown(const ProductFieldSpec &Field) const {
    const std::string_view name = Field.Name;
    if (Field.Order < 0)
        return false;
    if (name == "edtqtde")
        return FQtdeEditable;
    if (name == "edtcomplemento1" || name == "edtcomplemento2")
        return FComplementsShown;
    return true;
}

// Looks for the next shown field in the direction of Step, 1 or -1, going round at both ends. If
// no other field is shown, no focus is requested.
void ProductForm::Move(std::string_view Name, int Step) {
    const auto &fields = ProductFields();
    const int count = static_cast<int>(fields.size());
    const int at = static_cast<int>(IndexOf(Name));
    for (int i = 1; i < count; ++i) {
        // The remainder of a negative number is negative, hence the second one. Going up from
        // edtsimilar, at 1 of 48 rows, the first step gives 0, the hidden code; the second gives
        // -1, which becomes 47, edtbusca.
        const ProductFieldSpec &next = fields[static_cast<std::size_t>(((at + Step * i) % count + count) % count)];
        if (Shown(next)) {
            GoTo(next.Name);
            return;
        }
    }
}

void ProductForm::Reformat(std::initializer_list<const char *> Names, std::string (*Format)(std::string_view)) {
    for (const char *name : Names)
        Text(name) = Format(Text(name));
}

// A date that is not valid is cleared without a message, so it cannot reach the saving.
void ProductForm::Dates() {
    for (const char *name : {"edtdtcompra", "edtdtvenda"})
        if (!datavalida(Text(name)))
            Text(name).clear();
}

// Recalculates with the sale price as given and the margin following from it, the reverse of
// Price. Salvar runs it too, so the rules here also decide what is stored.
void ProductForm::General() {
    std::string &similar = Text("edtsimilar");
    // Only a numeric code is brought to the fixed width; one with other characters stays as typed.
    if (!similar.empty() && numerico(similar))
        similar = ZerosOfDigits(similar, 6);
    Reformat({"edtcusto", "edtvenda", "edtminimo", "edtmedio"}, reformata3);
    // Read after the reformatting, so the margin and the minimum price agree with the numbers on
    // the screen.
    const double custo = V(Text("edtcusto")), venda = V(Text("edtvenda"));
    Text("edtmargem") = formata2(MargemSobreCusto(venda, custo));
    Reformat({"edtqtde", "edtpis", "edtqtde_trib", "edtcofins"}, reformata3);
    Reformat({"edtcomissao", "edtdesconto", "edtipi"}, reformata2);
    // The discount rules here: a sale price of 200 and a discount of 10 give 200 - 10 / 100 * 200
    // = 180. This replaces a typed minimum price, which lasts only because MinimumPrice has first
    // turned it into a discount.
    Text("edtvlminimo") = formata3(venda - V(Text("edtdesconto")) / 100 * venda);
    // The default reference is made from the code, so a product not yet saved has none.
    if (Text("edtref").empty() && !Text("edtcodigo").empty())
        Text("edtref") = "D_" + ZerosOfDigits(Text("edtcodigo"), 6);
    Dates();
    Reformat({"edtvbstretido", "edtaliqicmsstretido", "edtvlicmsstretido"}, reformata2);
}

// Recalculates with cost and margin as given and the sale price following: cost 50 with margin 30
// gives 50 + 50 * 30 / 100 = 65. Without a cost the margin becomes zero and the sale price is
// kept.
void ProductForm::Price() {
    Reformat({"edtcusto", "edtmargem", "edtvenda"}, reformata3);
    const double custo = V(Text("edtcusto"));
    if (custo > 0)
        Text("edtvenda") = formata3(custo + custo * V(Text("edtmargem")) / 100);
    else
        Text("edtmargem") = formata3(0);
    Reformat({"edtqtde", "edtminimo", "edtmedio"}, reformata3);
    Reformat({"edtdesconto"}, reformata2);
    Reformat({"edtvlminimo"}, reformata3);
    // The two date fields leave through this routine, so their check has to be here as well as in
    // General.
    Dates();
}

// Turns a typed minimum price into the discount that leads to it: with a sale price of 200, a
// minimum of 180 gives (200 - 180) / 200 * 100 = 10.
void ProductForm::MinimumPrice() {
    Reformat({"edtvlminimo"}, reformata3);
    // Zero comes first, so a missing minimum or sale price means no discount and the division
    // below never has a zero divisor.
    Text("edtdesconto") = formata2(0);
    const double minimo = V(Text("edtvlminimo")), venda = V(Text("edtvenda"));
    if (minimo > 0 && venda > 0)
        Text("edtdesconto") = formata2((venda - minimo) / venda * 100);
}

// The table says which recalculation a field needs. Cost and margin change the sale price, while
// leaving the sale price itself changes the margin. ColourOnly changes no text.
void ProductForm::Leave(std::string_view Name) {
    ResetFocus();
    switch (ProductFields()[IndexOf(Name)].Leave) {
    case LeaveRoutine::General:
        General();
        break;
    case LeaveRoutine::Price:
        Price();
        break;
    case LeaveRoutine::MinimumPrice:
        MinimumPrice();
        break;
    case LeaveRoutine::ColourOnly:
        break;
    }
}

void ProductForm::Key(std::string_view Name, ProductKey Key) {
    ResetFocus();
    const bool memo = Name == "edtobs";
    // Comes before the memo test, so F5 switches the scale mark from every field, the memo
    // included.
    if (Key == ProductKey::F5) {
        Text("cbbalanca") = Checked() ? "FALSE" : "TRUE";
        return;
    }
    if (memo)
        return; // the memo keeps its keys for its lines
    switch (Key) {
    // Enter does a field's own work where it has some, and only otherwise moves on. On edtipi it
    // saves the product, although more fields follow in the table.
    case ProductKey::Enter:
        if (Name == "edtbarra")
            BarcodeLookup();
        else if (Name == "edtipi")
            Salvar();
        else if (Name == "edtncm")
            NcmEntry();
        else if (Name == "cbbalanca")
            GoTo(Checked() ? "edtvalidade" : "edtprateleira");
        else if (Name == "edtbusca")
            Search();
        else if (Name == "edtcodigo_grupo")
            GroupEntry();
        else if (Name == "edtlinha")
            LineEntry();
        else
            Move(Name, 1);
        break;
    case ProductKey::Down:
        Move(Name, 1);
        break;
    case ProductKey::Up:
        Move(Name, -1);
        break;
    case ProductKey::Escape:
        FClosed = true;
        break;
    case ProductKey::F2:
        GoTo("edtobs");
        break;
    case ProductKey::F3:
        // On these four fields F3 does nothing.
        if (Name != "edtbarra" && Name != "edtbox" && Name != "edtref4" && Name != "cbbalanca")
            GoTo("edtbusca");
        break;
    case ProductKey::F5:
        break;
    }
}

// Copies the current row of tblprod over the listed texts, so the caller must have found the
// product first. Clearing FNovo turns the form from a new product to the existing one.
void ProductForm::LoadFound() {
    db::TDataSet &prod = FDfx.Dm().tblprod;
    for (const char *name : {"edtsimilar", "edtcodigo", "edtref",      "edtdescricao", "edtun",         "edtbarra",
                             "edtmarca",   "edtlinha",  "edtcusto",    "edtvenda",     "edtqtde",       "edtminimo",
                             "edtmedio",   "edtncm",    "edtvalidade", "edtcomissao",  "edtdesconto",   "edtvlminimo",
                             "edtref1",    "edtref2",   "edtref3",     "edtref4",      "edtprateleira", "edtbox"})
        Text(name) = RowText(prod, ProductFields()[IndexOf(name)].Column);
    if (V(Text("edtcusto")) > 0)
        Text("edtmargem") = formata2(MargemSobreCusto(V(Text("edtvenda")), V(Text("edtcusto"))));
    Text("cbbalanca") = textobool(prod.FieldByName("balanca")->AsString()) ? "TRUE" : "FALSE";
    if (!prod.FieldByName("aplicacao")->IsNull())
        Text("edtobs") = prod.FieldByName("aplicacao")->AsString();
    FNovo = false;
}

void ProductForm::BarcodeLookup() {
    Tdm &dm = FDfx.Dm();
    const std::string barra = Text("edtbarra");
    bool loaded = false;
    // The code is compared only after localizabarra reports a hit, as tblprod is then on the
    // product found. The form's own product does not raise the question, so Enter on an unchanged
    // barcode just moves on.
    if (!barra.empty() && localizabarra(dm, FDfx.Windows(), barra, true, false) &&
        dm.tblprod.FieldByName("codigo")->AsString() != Text("edtcodigo")) {
        FUi.beep();
        if (FUi.alerta(JaCadastrado, Question)) {
            LoadFound();
            loaded = true;
        }
    }
    // The description gets the focus in each case, but its text is selected only when another
    // product was loaded.
    GoTo("edtdescricao", loaded);
}

// Tries the register first, then the suite's product query, and last puts the searched text into a
// field. The query is made only for a text that validagtin accepts.
void ProductForm::Search() {
    Tdm &dm = FDfx.Dm();
    const std::string texto = Text("edtbusca");
    if (texto.empty()) {
        GoTo("edtbarra");
        return;
    }
    if (localizaproduto(dm, FDfx.Windows(), texto)) {
        LoadFound();
        GoTo("edtdescricao", true);
        return;
    }
    const bool gtin = validagtin(FDfx, texto);
    if (gtin) {
        TCadastro_prod produto;
        FSuite.consultaprod(texto, produto);
        if (produto.definido) {
            const std::pair<const char *, const std::string *> answers[] = {{"edtdescricao", &produto.descricao},
                                                                            {"edtun", &produto.un},
                                                                            {"edtbarra", &produto.barra},
                                                                            {"edtmarca", &produto.marca},
                                                                            {"edtref", &produto.ref},
                                                                            {"edtncm", &produto.ncm},
                                                                            {"edtcest", &produto.cest}};
            // The answer fills only empty fields; what the user has already typed stays.
            for (const auto &[name, value] : answers)
                if (Text(name).empty())
                    Text(name) = *value;
            GoTo("edtdescricao", true);
            return;
        }
    }
    // Nothing was found, but a text of 13 characters is kept so that it need not be typed again:
    // as the barcode if validagtin accepted it, otherwise as the reference. Any other length is
    // dropped.
    if (texto.size() == 13) {
        Text(gtin ? "edtbarra" : "edtref") = texto;
        GoTo("edtdescricao");
    } else
        GoTo("edtbarra");
}

// NCM and CEST change together, so the CEST of the former class does not stay behind; it becomes
// empty when the new class has none.
void ProductForm::TakeNcm(const std::string &Ncm) {
    Text("edtncm") = Ncm;
    Text("edtcest") = cestdoncm(FDfx, Ncm);
}

void ProductForm::NcmEntry() {
    Tdm &dm = FDfx.Dm();
    const std::string ncm = Text("edtncm");
    if (ncm.empty()) {
        GoTo("edtvalidade");
        return;
    }
    // A zero asks for the search window. If it leaves no class, text and focus are not touched.
    if (ncm == "0") {
        FDfx.Windows().buscacf(dm);
        if (Left(dm.tblcf, "cf")) {
            TakeNcm(dm.tblcf.FieldByName("cf")->AsString());
            GoTo("edtanp");
        }
        return;
    }
    if (existencm(FDfx, ncm)) {
        // The NCM is taken from the row existencm found, so the text takes the form the table
        // holds.
        TakeNcm(dm.tblcf.FieldByName("cf")->AsString());
        GoTo("edtanp");
        return;
    }
    // An unknown NCM stays in the field for correction, and the focus goes back to it.
    FUi.beep();
    FUi.alerta(NaoEncontrado, Notice);
    GoTo("edtncm");
}

void ProductForm::BuscaCf() {
    Tdm &dm = FDfx.Dm();
    FDfx.Windows().buscacf(dm);
    if (Left(dm.tblcf, "codigo"))
        TakeNcm(dm.tblcf.FieldByName("cf")->AsString());
}

void ProductForm::BuscaCest() {
    const std::string ncm = Text("edtncm");
    if (ncm.empty())
        return;
    // Set even when the lookup finds nothing, so an old CEST is cleared before the message
    // appears.
    Text("edtcest") = cestdoncm(FDfx, ncm);
    if (Text("edtcest").empty()) {
        FUi.beep();
        FUi.alerta(SemCest, Notice);
    }
}

// Opens the class editor on the product's NCM, offering to add the class first when it is missing.
void ProductForm::EditNcm() {
    Tdm &dm = FDfx.Dm();
    const std::string ncm = Text("edtncm");
    if (ncm.empty()) {
        FUi.alerta(NcmNaoInformado, Notice);
        GoTo("edtncm");
        return;
    }
    if (!existencm(FDfx, ncm)) {
        FUi.beep();
        // Declining leaves the product's NCM and the classes as they were:
        // no editor on whatever class happens to be current.
        if (!FUi.alerta(NcmNaoCadastrada, Question))
            return;
        {
            // The new class is written in its own transaction, which ends before the editor opens.
            // If a step fails, Cancel drops the half-filled row and the exception goes on, passing
            // over Commit.
            engine::TTransactionGuard guard(dm.dbdados);
            try {
                dm.tblcf.Append();
                dm.tblcf.FieldByName("cf")->SetAsString(ncm);
                dm.tblcf.FieldByName("descricao")->SetAsString("INDEFINIDO");
                dm.tblcf.Post();
            } catch (...) {
                dm.tblcf.Cancel();
                throw;
            }
            guard.Commit(true);
        }
        // Looks the class up again so that the editor opens on it, and gives up if it still cannot
        // be found.
        if (!existencm(FDfx, ncm))
            return;
    }
    FDfx.Windows().edtcadcf(dm, false);
    // The editor may have changed the NCM or ended on another class, so the text is read back from
    // the current row.
    if (dm.tblcf.Active() && !dm.tblcf.IsEmpty())
        Text("edtncm") = dm.tblcf.FieldByName("cf")->AsString();
}

// Takes code and description from the same row so that the two fields agree; without a group both
// keep their texts.
void ProductForm::TakeGroup() {
    db::TDataSet &grupos = FDfx.Dm().tblgrupos;
    if (!Left(grupos, "codigo"))
        return;
    Text("edtcodigo_grupo") = grupos.FieldByName("codigo")->AsString();
    Text("edtlinha") = grupos.FieldByName("descricao")->AsString();
}

void ProductForm::GroupEntry() {
    Tdm &dm = FDfx.Dm();
    const std::string codigo = Text("edtcodigo_grupo");
    // An asterisk opens the search window. A code that does not exist gives no message, and the
    // focus goes on to the description, where LineEntry can search by text.
    if (codigo == "*") {
        FDfx.Windows().buscagrupo(dm);
        TakeGroup();
    } else if (!codigo.empty() && existegrupo(dm, codigo))
        TakeGroup();
    GoTo("edtlinha");
}

void ProductForm::LineEntry() {
    const std::string linha = Text("edtlinha");
    if (!linha.empty() && localizagrupo(FDfx.Dm(), linha, true))
        TakeGroup();
    GoTo("edtcusto");
}

void ProductForm::BuscaGrupo() {
    FDfx.Windows().buscagrupo(FDfx.Dm());
    TakeGroup();
}

void ProductForm::BuscaAnp() {
    Tdm &dm = FDfx.Dm();
    FDfx.Windows().buscaanp(dm);
    // Closing the search without a class keeps the ANP code already there.
    if (Left(dm.tblanp, "codigo"))
        Text("edtanp") = dm.tblanp.FieldByName("codigo")->AsString();
}

// Turns the product on the screen into a new one. What identifies the old product is cleared and
// its stock set to zero, while the similar code stays and links the two.
void ProductForm::ClonarComSimilar() {
    for (const char *name : {"edtcodigo", "edtbarra", "edtref", "edtmarca"})
        Text(name).clear();
    Text("edtqtde") = formata2(0);
    FNovo = true;
}

void ProductForm::Historico() {
    // A product without a code has never been saved, so it has no history to show.
    if (Text("edtcodigo").empty()) {
        FUi.beep();
        FUi.alerta(NaoCadastrado, Notice);
        return;
    }
    // The history shows the stock as the register holds it.
    FDfx.Windows().historicoprod(FDfx.Dm(), {Text("edtcodigo"), Text("edtref"), Text("edtdescricao"), Text("edtun"),
                                             Text("edtmarca"), Text("edtqtde")});
}

// Returns true only once the product is stored; after a failed check the form stays open with the
// focus on the field to fill in.
bool ProductForm::Salvar() {
    FFocus.clear();
    // Enter can save straight from a field, so the texts are reformatted and recalculated here
    // before they are checked and stored.
    General();
    // A product sent to the scale needs its validity in days. The description is checked first, so
    // when both are missing only its message appears.
    const bool semValidade = Checked() && Text("edtvalidade").empty();
    if (Text("edtdescricao").empty()) {
        FUi.beep();
        FUi.alerta(FaltaDescricao, Notice);
        GoTo("edtdescricao");
        return false;
    }
    if (semValidade) {
        FUi.beep();
        FUi.alerta(FaltaValidade, Notice);
        GoTo("edtvalidade");
        return false;
    }
    Tdm &dm = FDfx.Dm();
    // An exception from here passes through before FSaved and FClosed are set, so the form does
    // not count as saved.
    SalvaProduto(*this, FDfx, FSuite);
    dm.tblsimilar.Close();
    dm.tblsimilar.Open();
    // A new product gets its code in the saving, so the field is filled from the row tblprod is on
    // afterwards. This comes before tblprod1 is opened again.
    Text("edtcodigo") =
        dm.tblprod.Active() && !dm.tblprod.IsEmpty() ? dm.tblprod.FieldByName("codigo")->AsString() : "";
    dm.tblprod1.Close();
    dm.tblprod1.Open();
    FSaved = FClosed = true;
    return true;
}

} // namespace app
