#include "app/purchasing/purchase_reports.h"

namespace app {

// Not yet printed: the seams the posted-purchase list calls.
void listagemcompras(Tdm &, const TListagemTotais &) {}
void imprimircompra(Tdm &, UserInterface &) {}

} // namespace app
