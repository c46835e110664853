// The groups after the parties. Their writers fill these functions as they
// land; until then a document holds no items, totals or closing groups.
#include "nfe/writer/group_writers.h"

namespace nfe {

void GerarDet(WriterContext &) {}
void GerarTotal(WriterContext &) {}
void GerarTransp(WriterContext &) {}
void GerarCobr(WriterContext &) {}
void GerarPag(WriterContext &) {}
void GerarInfIntermed(WriterContext &) {}
void GerarInfAdic(WriterContext &) {}
void GerarExporta(WriterContext &) {}
void GerarCompra(WriterContext &) {}
void GerarCana(WriterContext &) {}
void GerarInfRespTec(WriterContext &) {}

} // namespace nfe
