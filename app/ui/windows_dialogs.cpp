#include "app/ui/windows_dialogs.h"

#include "app/ui/picture_window.h"
#include "app/ui/similar_products_window.h"
#include "app/ui/small_pickers.h"

namespace app {

void WindowsDialogs::buscaforma(Tdm &dm) {
    OpenBuscaForma(dm, FParent);
}

void WindowsDialogs::buscacest(Tdm &dm) {
    OpenBuscaCest(dm, FParent);
}

void WindowsDialogs::buscasimilar(Tdm &dm) {
    OpenBuscaSimilar(dm, FParent);
}

void WindowsDialogs::mostraimagem(const std::string &Picture) {
    OpenImagem(Picture, FParent);
}

} // namespace app
