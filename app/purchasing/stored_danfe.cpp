#include "app/purchasing/stored_danfe.h"

namespace app {

// Not yet printed: the seam the posted-purchase list and the main window call.
void imprimirdanfe(Tdm &, Tdmdfx &, const TSuiteClient &, UserInterface &) {}

} // namespace app
