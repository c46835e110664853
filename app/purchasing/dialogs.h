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

// What a file dialog shows when it opens: its title, its filter ("Arquivos
// XML|*.XML": a description and a pattern, pairs separated by "|"), the
// folder it starts in and the name it suggests.
struct TFileDialogSettings {
    std::string Title;
    std::string Filter;
    std::string InitialDir;
    std::string FileName;
};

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

    // The file dialogs of the NF-e data module: each answers the chosen path
    // (a folder for the last). The defaults choose nothing.
    virtual Choice<std::string> Selecionar_arquivo_abrir(const TFileDialogSettings &Settings);
    virtual Choice<std::string> Selecionar_arquivo_salvar(const TFileDialogSettings &Settings);
    virtual Choice<std::string> selecionar_imagem(const TFileDialogSettings &Settings);
    virtual Choice<std::string> Selecionar_pasta(const TFileDialogSettings &Settings);
};

} // namespace app
