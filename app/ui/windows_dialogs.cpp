#include "app/ui/windows_dialogs.h"

#include "app/ui/adjustment_window.h"
#include "app/ui/message_windows.h"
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

void WindowsDialogs::ajusteprod(Tdm &dm) {
    WindowsUi ui(FParent);
    OpenAjusteProd(dm, *this, ui, FParent);
}

} // namespace app
