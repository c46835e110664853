// The group writers of infNFe, in the order the writer calls them. Each one
// leaves its group out when the group's condition is not met.
#pragma once

#include <string>
#include <string_view>

#include "nfe/writer/group_context.h"

namespace nfe {

// Identification and parties.
void GerarIde(WriterContext &Ctx);
void GerarEmit(WriterContext &Ctx);
void GerarAvulsa(WriterContext &Ctx);
void GerarDest(WriterContext &Ctx);
void GerarRetirada(WriterContext &Ctx);
void GerarEntrega(WriterContext &Ctx);
void GerarAutXML(WriterContext &Ctx);

// Items, totals and the closing groups.
void GerarDet(WriterContext &Ctx);
void GerarTotal(WriterContext &Ctx);
void GerarTransp(WriterContext &Ctx);
void GerarCobr(WriterContext &Ctx);
void GerarPag(WriterContext &Ctx);
void GerarInfIntermed(WriterContext &Ctx);
void GerarInfAdic(WriterContext &Ctx);
void GerarExporta(WriterContext &Ctx);
void GerarCompra(WriterContext &Ctx);
void GerarCana(WriterContext &Ctx);
void GerarInfRespTec(WriterContext &Ctx);

// An address's municipality as written: abroad (a country other than 1058)
// it is 9999999, "EXTERIOR", "EX"; with normalisation on, a missing code is
// looked up by name and a missing name by code.
struct MunicipioNormalizado {
    int cMun = 0;
    std::string xMun;
    std::string UF;
};
MunicipioNormalizado NormalizarEnderecoMunicipio(WriterContext &Ctx, int cPais, int cMun, std::string_view xMun,
                                                 std::string_view UF);

} // namespace nfe
