// The items. Their writer fills this function when it lands; until then a
// document holds no items.
#include "nfe/writer/group_writers.h"

namespace nfe {

void GerarDet(WriterContext &) {}

} // namespace nfe
