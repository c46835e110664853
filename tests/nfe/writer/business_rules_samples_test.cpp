// The business rules over the repository's authorised invoices, loaded
// through the document set and checked one minute after their emission, in
// their own offset and with their own environment, state and emission type
// as the component's settings.
#include <gtest/gtest.h>

#include <string>

#include "business_rules_fixture.h"
#include "document_set_fakes.h"
#include "nfe/writer/document_set.h"
#include "test_data.h"

namespace nfe {
namespace {

using namespace testing;

class BusinessRulesSamples : public BusinessRulesTest {};

TEST_F(BusinessRulesSamples, AuthorisedInvoices) {
    // The documents carry their local time; system mode with the clock's
    // own offset makes that the time of receipt's zone too.
    FusoHorarioCompartilhado().SetModoDeteccao(tzSistema);
    const struct {
        const char *File;
        int OffsetMinutes;
        std::string Expected;
    } rows[] = {
        {"nfe_layout4_com_prot.xml", -180, ""},
        // Its parties were made up without their check digits, and its item
        // has an empty GTIN.
        {"nfe_4.0.xml", -120,
         Expected(
             {
                 // The key's CNPJ ends in 825, the issuer's in 823.
                 "502-Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos "
                 "correspondentes",
                 // The key ends in 8; its digits give 3.
                 "253-Rejeição: Digito Verificador da chave de acesso composta inválida",
                 // 07670813000823: the digits give 04.
                 "207-Rejeição: CNPJ do emitente inválido",
                 // 013581225 in ES: the digit gives 8.
                 "209-Rejeição: IE do emitente inválida ",
                 // 24864778001291: the digits give 60.
                 "542-Rejeição: CNPJ do Transportador inválido",
                 // <cEAN/> rather than "SEM GTIN".
                 "889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: 1]",
             },
             5906225)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.File);
        FakeHost host;
        TNotasFiscais notas(&host);
        ASSERT_TRUE(notas.LoadFromFile(testsupport::TestDataPath(std::string("nfe/samples/") + row.File)));
        const TNFe &nfe = notas[0].NFe();
        host.Config.Ambiente = nfe.Ide.tpAmb;
        host.Config.UFCodigo = nfe.Ide.cUF;
        host.Config.FormaEmissao = nfe.Ide.tpEmis;
        FClock.SetOffset(row.OffsetMinutes);
        FClock.Set(rtl::DateTimeToUnixMs(nfe.Ide.dEmi + Minutes(1)) - row.OffsetMinutes * 60000LL);

        std::string erros;
        EXPECT_EQ(notas.ValidarRegrasdeNegocios(erros), row.Expected.empty());
        EXPECT_EQ(erros, row.Expected.empty() ? "" : row.Expected + "\r\n");
        EXPECT_EQ(notas[0].ErroRegrasdeNegocios(), row.Expected);
    }
}

} // namespace
} // namespace nfe
