// Documents and events built in code for the printer's tests and its
// benchmark (no test framework, no Qt).
#pragma once

#include <string>

#include "nfe/document/nfe_model.h"
#include "nfe/services/messages/event_model.h"

namespace nfe::testing {

// A key with state 35, month 06/19, model 55, series 001, number 000.001.234
// when `nNF` is 1234.
std::string KeyFor(int nNF);
// A document with issuer, recipient, number, date and total; its key is
// KeyFor(nNF).
TNFe MakeDocument(int nNF);

// Appends item n (1, 2, ...): code "Pn", NCM, CFOP, 2 UN at 5,50 (11,00).
TDetCollectionItem &AddItem(TNFe &nfe, const std::string &descricao, const std::string &infAdProd = "");
// MakeDocument(1234) authorised (cStat 100) with `Items` items drawn from
// `Seed`: descriptions of 10 to 120 characters in words, every seventh
// item with an infAdProd of two lines, every fifth sold by the box and
// taxed by the unit.
TNFe GeneratedInvoice(int Items, unsigned Seed = 7);
// An authorised invoice whose texts are as long as the schema lets them be:
// 60-character names, streets, complements, districts and towns for the
// issuer, the recipient, the pick-up and delivery places and the carrier,
// a 60-character nature of operation, invoice number and volume texts,
// `Items` items with 120-character descriptions, 60-character codes and
// 6-character units, totals of eleven digits, complementary information of
// 5,000 characters and 20 duplicates. The texts are words of capitals with
// many of the widest letters.
TNFe MaximumLengthInvoice(int Items = 6);

// An event of `tipo` for the key, with its answer.
TInfEventoCollectionItem MakeEvent(TnfxTpEvento tipo, const std::string &chave, const std::string &id);

} // namespace nfe::testing
