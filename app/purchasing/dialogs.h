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

// What an entry answers: the chosen value, or nothing chosen.
template <typename T> using Choice = std::optional<T>;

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
    // Shows a picture (the bytes of a stored image) stretched over a window.
    virtual void mostraimagem(const std::string &Picture) { (void)Picture; }

    // The purchase windows opened from the main window. Each is shown
    // modally and returns when it closes; the defaults close at once.

    // A product's movement history, headed by the product it is about.
    struct ProductHeading {
        std::string codigo, ref, descricao, un, marca;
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
};

} // namespace app
