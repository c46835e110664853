#include "app/ui/windows_dialogs.h"

#include "app/ui/message_box_interface.h"
#include "app/ui/picture_window.h"
#include "app/ui/product_picker_window.h"
#include "app/ui/similar_products_window.h"
#include "app/ui/small_pickers.h"

namespace app {

WindowsDialogs::WindowsDialogs(QWidget *Parent, UserInterface *Ui) : FParent(Parent), FUi(Ui) {}

Choice<int> WindowsDialogs::buscaprod(Tdm &dm, const TProductPickerRequest &Request) {
    static TMessageBoxInterface boxes;
    return OpenBuscaProd(dm, *this, FUi ? *FUi : boxes, Request, FParent);
}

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
