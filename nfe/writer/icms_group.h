// The ICMS group of an item. The issuer's regime alone chooses its inner
// group: under the simple national regime one of the ICMSSN groups by the
// item's CSOSN, otherwise one of the CST groups. The step writes the model
// as it is and computes nothing.
#pragma once

#include <string>

#include "nfe/document/tax_codes.h"
#include "nfe/writer/group_context.h"

namespace nfe {

// Writes the ICMS group of item `Item` of NFe.Det.
void GerarGrupoICMS(WriterContext &Ctx, int Item);

// The inner group's name after "ICMS" for a CST ("00", "Part", "ST", ...);
// empty for the situations no layout names a group for. cstRep60 is "60"
// below layout 4.00 (hundredths) and "ST" from it.
std::string SufixoDoGrupoICMS(TnfxCSTIcms CST, int Versao);

// Whether the retained-ST fields that Rejeição 938 asks for are written even
// when zero: always, never, or only in production or homologation.
bool DeveGerarTagRejeicao938(const WriterContext &Ctx);

} // namespace nfe
