// Parts of an item that the item tests and the situation matrix fill into
// the base documents' first item: an import, fuel, medicine, a service and
// an ICMS with every field set.
#pragma once

#include <string>
#include <vector>

#include "nfe/document/nfe_model.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/currency.h"
#include "writer_fixture.h"

namespace nfe::testing {

// The drawback and export registration checks take the year from the
// clock: the item tests run on 15 June 2021.
class ItemTest : public WriterTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(rtl::EncodeDate(2021, 6, 15) + 0.5)};
};

rtl::Currency D(double Valor);

// The first item's product.
TProd &Prod(TNFe &NFe);

// A layout 1.10 document: its layout writes unit values with four decimals.
TNFe Documento110();

// An import declaration by `Via` with one addition.
TDICollectionItem &Importacao(TNFe &NFe, TnfxTipoViaTransp Via);
// GLP fuel (ANP 210203001) with `pGLP` percent of petroleum gas, consumed
// in São Paulo.
TComb &GLP(TNFe &NFe, double pGLP);
// A medicine of ANVISA code `Codigo` with its maximum price.
TmedCollectionItem &Medicamento(TNFe &NFe, const std::string &Codigo);
// A service item by its list code "14.01", with an IPI of its own.
TISSQN &Servico(TNFe &NFe);

// Every field of an ICMS with a value of its own, so that a row reading the
// wrong field shows. The sharing fields stay empty: they make ICMS10 and
// ICMS90 write rows of ICMSPart.
void ICMSCheio(TICMS &ICMS);

// A vehicle with every field of the first item's veicProd set.
void VeiculoCompleto(TNFe &NFe);
// A cane supply of two days with one deduction.
void CanaCompleta(TNFe &NFe);

// The alert of a CST its layout does not know.
extern const char *const AlertaCST;
// ICMSST's rows of 4.00, filled by ICMSCheio, alerted in earlier layouts.
extern const std::vector<std::string> AlertasICMSST400;

} // namespace nfe::testing
