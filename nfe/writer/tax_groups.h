// An item's tax groups besides ICMS, each written for the item at index
// `Item` of NFe.Det. The item writer decides which of them run; each one
// still leaves its group out when the model holds nothing for it.
#pragma once

#include "nfe/writer/group_context.h"

namespace nfe {

// Also sets an empty cEnq of the model to "999", the code written for it.
void GerarGrupoIPI(WriterContext &Ctx, int Item);
void GerarGrupoII(WriterContext &Ctx, int Item);
void GerarGrupoPIS(WriterContext &Ctx, int Item);
void GerarGrupoPISST(WriterContext &Ctx, int Item);
void GerarGrupoCOFINS(WriterContext &Ctx, int Item);
void GerarGrupoCOFINSST(WriterContext &Ctx, int Item);
void GerarGrupoISSQN(WriterContext &Ctx, int Item);
// Always written when called: the item writer tests pICMSInterPart.
void GerarGrupoICMSUFDest(WriterContext &Ctx, int Item);
// Always written when called: the item writer tests pDevol.
void GerarGrupoImpostoDevol(WriterContext &Ctx, int Item);

} // namespace nfe
