/*
 * Checks how TDadosCertificado reads X.509 names given as text: SetSubjectName fills RazaoSocial
 * and CNPJ, and SetIssuerName fills Certificadora. Each case uses a new object, so a value left
 * from an earlier name cannot hide a field that was not set.
 */
#include "nfe/services/certificate_data.h"

#include <gtest/gtest.h>

namespace nfe {

// The holder is the CN up to its colon. The number behind it is kept with 14 digits or, for a
// person, 11; when it is rejected, the holder's name still stands and CNPJ is empty.
TEST(DadosCertificado, HolderAndCnpjFromTheSubjectName) {
    const struct {
        const char *sujeito;
        const char *razaoSocial;
        const char *cnpj;
    } casos[] = {
        {"C=BR, O=ICP-Brasil, CN=EMPRESA TESTE:12345678000195", "EMPRESA TESTE", "12345678000195"},
        {"CN=JOAO DA SILVA:12345678909, OU=RFB e-CPF A1, C=BR", "JOAO DA SILVA", "12345678909"},
        {"CN=EMPRESA TESTE:12.345.678/0001-95", "EMPRESA TESTE", ""}, // 14 characters, 12 digits
        {"CN=EMPRESA TESTE:12345678000199", "EMPRESA TESTE", ""},     // wrong check digits
        {"CN=OUTRA EMPRESA, O=ICP-Brasil", "OUTRA EMPRESA", ""},
        {"CN=OUTRA EMPRESA", "OUTRA EMPRESA", ""},
        {"O=ICP-Brasil:12345678000195", "", ""},
        // "CN=" inside another attribute's value, and a colon after the CN's
        // end, belong to other attributes.
        {"C=BR, OU=Setor CN=FALSO:99887766000105, CN=EMPRESA REAL:11222333000181", "EMPRESA REAL", "11222333000181"},
        {"CN=EMPRESA SEM NUMERO, OU=Codigo:12345678000195", "EMPRESA SEM NUMERO", ""},
        {"O=CN=FALSO:99887766000105", "", ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.sujeito);
        TDadosCertificado dados;
        dados.SetSubjectName(c.sujeito);
        EXPECT_EQ(dados.RazaoSocial, c.razaoSocial);
        EXPECT_EQ(dados.CNPJ, c.cnpj);
    }
}

TEST(DadosCertificado, AuthorityFromTheIssuerName) {
    // "AC TESTE RFB v5" is shortened to "AC TESTE", while "AC OUTRA v2" keeps its version. Outer
    // blanks are trimmed, and a name without CN gives an empty text.
    const struct {
        const char *emissor;
        const char *certificadora;
    } casos[] = {
        {"C=BR, O=ICP-Brasil, OU=Secretaria da Receita Federal do Brasil - RFB, CN=AC TESTE RFB v5", "AC TESTE"},
        {"CN=AC OUTRA v2, O=ICP-Brasil", "AC OUTRA v2"},
        {"CN= AC FINAL ", "AC FINAL"},
        {"O=ICP-Brasil", ""},
    };
    for (const auto &c : casos) {
        TDadosCertificado dados;
        dados.SetIssuerName(c.emissor);
        EXPECT_EQ(dados.Certificadora, c.certificadora) << c.emissor;
    }
}

} // namespace nfe
