// The windows that the desk's logic opens to let the user choose something:
// pickers, registers, history, registry queries, file dialogs. Each such
// window adds one entry here; the window room implements them with the real
// windows and tests script them. An entry answers "nothing chosen"
// (an empty Choice) until its window exists, so that logic calling it
// behaves as if the user closed the window at once.
#pragma once

#include <optional>
#include <string>

namespace app {

class Tdm;
class Tdmdfx;

// What a file dialog shows when it opens: its title, its filter ("Arquivos
// XML|*.XML": a description and a pattern, pairs separated by "|"), the
// folder it starts in and the name it suggests.
struct TFileDialogSettings {
    std::string Title;
    std::string Filter;
    std::string InitialDir;
    std::string FileName;
};

// The edits of a registry query window: filled by the caller before the
// window opens, read back when it closes.
struct TRegistryQueryEdits {
    std::string cnpj, ie, nome, fantasia, endereco, numero, complemento, bairro, cep, cidade, uf, fone, email;
};

// What the posted-purchase list fills into the bulk-installment window: the
// billing note, the marked total as displayed, and the document, emission
// date, supplier code and name of the last marked purchase.
struct TParcelamentoInicial {
    std::string obs, valor, documento, data, codigocli, nome;
};

// What an entry answers: the chosen value, or nothing chosen.
template <typename T> using Choice = std::optional<T>;

// The product the history window opens on.

// What the caller of the product picker gives it: a restriction of the list
// in the filter language ("" for the whole register), whether the caller has
// already set it as tblprod's filter, and the invoice item it picks for
// (shown only; empty when it picks for no item).
struct TProductPickerRequest {
    std::string filtroprod;
    bool filtrado = false;
    std::string edtref, edtbarra, edtdescricao, edtun, edtcusto;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The small pickers answer through the data module: a choice leaves the
    // dataset on the chosen row; going back filters the dataset so that it
    // holds no row, which the caller reads as no choice. The defaults go back
    // at once.

    // Payment forms over tblforma; back leaves it filtered by "codigo=-999".
    virtual void buscaforma(Tdm &dm);
    // CEST rows over tblcest as the caller filtered it; back leaves it
    // filtered by "cest='*******'".
    virtual void buscacest(Tdm &dm);
    // Products sharing the current product's similar code, over tblsimilar;
    // a choice positions tblprod on the chosen product, back leaves
    // tblsimilar filtered by "codigo=-999".
    virtual void buscasimilar(Tdm &dm);
    // The product picker over tblprod: a choice leaves tblprod on the chosen
    // product and answers its code; going back leaves tblprod filtered by
    // "codigo=-999999", so that the caller reads an empty codigo.
    virtual Choice<int> buscaprod(Tdm &dm, const TProductPickerRequest &Request);
    // The product register on a new product (`novo`), a copy of tblprod's
    // current product (`novo` and `clone`) or that product itself: true when
    // the register saved a product, which it leaves current in tblprod. The
    // default closes at once without saving.
    virtual bool cadastroproduto(Tdm &dm, bool novo, bool clone);
    // The adjustment of the main window's current item (tblcompra1) and its
    // product, opened after an association or by Enter on the item grid; the
    // window writes the item itself. The default closes at once.
    virtual void ajusteprod(Tdm &dm) { (void)dm; }
    // The partner picker over tblcli, restricted by `filtro` (a filter
    // expression, "" for every partner) and positioned on the partner
    // `codigo_cliente_selecionado` when above 0: a choice leaves tblcli on the
    // chosen partner; going back leaves it filtered by "codigo<0".
    virtual void buscacli(Tdm &dm, const std::string &filtro, int codigo_cliente_selecionado);
    // The partner register on a new partner (`novo`) or tblcli's current one:
    // true when it saved, leaving the saved partner current in tblcli. The
    // default closes at once without saving.
    virtual bool cadastrocliente(Tdm &dm, bool novo) {
        (void)dm;
        (void)novo;
        return false;
    }
    // The city picker over tblcidades, restricted by `filtro`; back leaves it
    // filtered by "id='xxxxxx'".
    virtual void buscacidades(Tdm &dm, const std::string &filtro);
    // The payment-plan picker over tblpgto (table desdobra); back leaves it
    // filtered by "codigo=-999999".
    virtual void buscapgto(Tdm &dm);
    // The NCM search over tblcf; back leaves it filtered by "codigo=-999".
    virtual void buscacf(Tdm &dm);
    // The NCM editor on a new class (`novo`) or tblcf's current row; the
    // default closes at once without saving.
    virtual void edtcadcf(Tdm &dm, bool novo) {
        (void)dm;
        (void)novo;
    }
    // The ANP picker over tblanp (back: "codigo='*********'") and the group
    // picker over tblgrupos (back: "codigo<0").
    virtual void buscaanp(Tdm &dm);
    virtual void buscagrupo(Tdm &dm);
    // Opens a web address in the desktop's browser.
    virtual void abrirpagina(const std::string &Address) { (void)Address; }
    // Shows a picture (the bytes of a stored image) stretched over a window.
    virtual void mostraimagem(const std::string &Picture) { (void)Picture; }

    // The file dialogs of the NF-e data module: each answers the chosen path
    // (a folder for the last). The defaults choose nothing.
    virtual Choice<std::string> Selecionar_arquivo_abrir(const TFileDialogSettings &Settings);
    virtual Choice<std::string> Selecionar_arquivo_salvar(const TFileDialogSettings &Settings);
    virtual Choice<std::string> selecionar_imagem(const TFileDialogSettings &Settings);
    virtual Choice<std::string> Selecionar_pasta(const TFileDialogSettings &Settings);

    // The registry query windows, opened with the edits the caller filled;
    // the answer is what the edits hold when the window closes. The defaults
    // close at once, leaving the edits as they were given.
    // The state taxpayer cadastre ("Consulta CNPJ na SEFAZ"): cnpj and uf given.
    virtual TRegistryQueryEdits buscacnpjsefaz(Tdmdfx &dmdfx, const TRegistryQueryEdits &Edits);
    // The federal company registry with its captcha ("Consulta CNPJ"): cnpj given.
    virtual TRegistryQueryEdits consultacnpjcaptcha(const TRegistryQueryEdits &Edits);
    // The purchase windows opened from the main window. Each is shown
    // modally and returns when it closes; the defaults close at once.

    // A product's movement history, headed by the product it is about, and
    // the stock the caller shows of it ("" for none).
    struct ProductHeading {
        std::string codigo, ref, descricao, un, marca;
        std::string estoque = {};
    };
    virtual void historicoprod(Tdm &dm, const ProductHeading &Product) {
        (void)dm;
        (void)Product;
    }
    // The express purchase window, over the data module's purchase datasets.
    virtual void compraexpressa(Tdm &dm) { (void)dm; }
    // The posted-purchase list: it filters tblcompra and orders it by the
    // index "data" as it needs.
    virtual void comprasbaixadas(Tdm &dm) { (void)dm; }
    // The read-only view of tblcompra's current purchase with its items,
    // installments and notes.
    virtual void vercompra(Tdm &dm) { (void)dm; }
    // The picker of posted purchases over qrcompras, whose query it limits
    // by filtro: a choice leaves qrcompras on the chosen purchase, going back
    // leaves it showing no row.
    virtual void buscacompras(Tdm &dm, const std::string &filtro);
    // The bulk installments of the purchases this workstation marked in the
    // posted-purchase list (tblcompra as the list filtered it).
    virtual void parcelamento(Tdm &dm, const TParcelamentoInicial &Inicial) {
        (void)dm;
        (void)Inicial;
    }
};

// What going back from each picker leaves: its dataset filtered so that it
// holds no row. The pickers' windows and the defaults above share them.
void NoFormaChosen(Tdm &dm);
void NoCestChosen(Tdm &dm);
void NoSimilarChosen(Tdm &dm);
void NoProdutoChosen(Tdm &dm);
void NoClienteChosen(Tdm &dm);
void NoCidadeChosen(Tdm &dm);
void NoPgtoChosen(Tdm &dm);
void NoCfChosen(Tdm &dm);
void NoAnpChosen(Tdm &dm);
void NoGrupoChosen(Tdm &dm);
void NoCompraChosen(Tdm &dm);

} // namespace app
