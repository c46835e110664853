// Postal codes by state, e-mail addresses and vehicle plates.
#include <gtest/gtest.h>

#include "lookups/validator.h"

namespace {

using lookups::TDfxValidador;
using lookups::TDfxValTipoDocto;

// Postal codes, e-mail addresses and plates are checked through one helper, which sets up the
// validator, runs it and returns the message, empty for a valid document. The complement carries
// the state for postal codes and is left empty for the other kinds. A caller that passes its own
// validator can read the adjusted document and trimmed complement from it afterwards; otherwise
// each call uses a fresh one.
std::string Validar(TDfxValTipoDocto tipo, const char *documento, const char *complemento = "", bool ajustar = false,
                    TDfxValidador *saida = nullptr) {
    TDfxValidador local;
    TDfxValidador &v = saida ? *saida : local;
    v.SetTipoDocto(tipo);
    v.SetAjustarTamanho(ajustar);
    v.SetComplemento(complemento);
    v.SetDocumento(documento);
    v.Validar();
    return v.MsgErro();
}

TEST(ValidarCEP, RangesByState) {
    struct Case {
        const char *cep, *uf;
        const char *msg;
    } cases[] = {
        {"01310-100", "SP", ""},
        {"01310-100", "", ""},
        {"01310-100", "RJ", "CEP inválido para RJ !"},
        {"00999-999", "SP", "CEP inválido para SP !"},
        {"00999-999", "", "CEP inválido !"},
        {"78900-000", "", "CEP inválido !"}, // between the MT and MS ranges
        {"78899-999", "MT", ""},
        {"76800-000", "RO", ""}, // RO comes after MT in the table
        {"69350-000", "RR", ""},
        {"69350-000", "AM", "CEP inválido para AM !"},
        {"69500-000", "AM", ""}, // the second AM range
        {"73000-000", "DF", ""},
        {"73000-000", "GO", "CEP inválido para GO !"},
        {"99999-999", "RS", ""},
        {"01310-100", " SP ", ""}, // the complement is trimmed
        {"01310-100", " sp ", "UF inválido: sp"},
        {"01310-100", "EX", "CEP inválido para EX !"},
        {"0131010", "SP", "CEP deve ter 8 dígitos. (Apenas números)"},
        {"013101000", "SP", "CEP deve ter 8 dígitos. (Apenas números)"},
        {"01310 100", "SP", "CEP deve ter 8 dígitos. (Apenas números)"},
        {"0131O-100", "SP", "CEP deve ter 8 dígitos. (Apenas números)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Validar(TDfxValTipoDocto::docCEP, c.cep, c.uf), c.msg) << c.cep << "/" << c.uf;
}

TEST(ValidarCEP, AdjustmentAndTrimmedComplement) {
    TDfxValidador v;
    // The hyphen goes first, leaving seven digits, and one zero in front makes 01310100, which
    // lies in the SP range.
    EXPECT_EQ(Validar(TDfxValTipoDocto::docCEP, "1310-100", " SP ", true, &v), "");
    EXPECT_EQ(v.DoctoValidado(), "01310100");
    EXPECT_EQ(v.Complemento(), "SP");
}

TEST(ValidarEmail, Table) {
    struct Case {
        const char *email, *msg;
    } cases[] = {
        {"ana@ex.com", ""},
        {"ana.maria@exemplo.com.br", ""},
        {"a_b-c@d.co", ""},
        {"ab@cd.ef", ""}, // exactly 8 characters
        {"a@cd.ef", "e-mail não pode conter menos do que 8 caracteres!"},
        {" ana@ex.com", "e-mail inválido!"}, // the blank is forbidden, though trimming would drop it
        {"ana@ex.com ", "e-mail inválido!"},
        {"ana@.ex.com", "e-mail inválido!"},
        {"ana.@ex.com", "e-mail inválido!"},
        {"ana@excom", "e-mail inválido!"},
        {"ana.maria@excom", "e-mail inválido!"}, // the "." is before the "@" only
        {"ana@ex@x.com", "e-mail inválido!"},
        {"ana..m@ex.com", "e-mail inválido!"},
        {".ana@ex.com", "e-mail inválido!"},
        {"@anaex.com", "e-mail inválido!"},
        {"ana@ex.com.", "e-mail inválido!"},
        {"ana.ex.com@", "e-mail inválido!"},
        {"anaex.com", "e-mail inválido!"},
        {"ana(1)@ex.com", "e-mail inválido!"},
        {"ana;b@ex.com", "e-mail inválido!"},
        {"joão@ex.com", "e-mail inválido!"},
        {"ana@exã.com", "e-mail inválido!"},
        {"anaº@ex.com", "e-mail inválido!"},
        {"ana˜@ex.com", "e-mail inválido!"},
        {"ñ@ex.com", "e-mail inválido!"}, // 8 characters, though more bytes
        {"ñ@x.com", "e-mail não pode conter menos do que 8 caracteres!"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Validar(TDfxValTipoDocto::docEmail, c.email), c.msg) << c.email;
}

TEST(ValidarPlaca, Table) {
    // The hyphen is dropped and lower case is accepted. "ABC 123" and "AB_1234" have seven
    // characters each, so it is the blank and the underscore that are refused, not the length; the
    // letters allowed are the unaccented ones.
    struct Case {
        const char *placa, *msg;
    } cases[] = {
        {"abc-1234", ""},
        {"ABC1D23", ""},
        {"1234567", ""}, // any position may hold letters or digits
        {"ABC-12345", "Placa deve ter 7 dígitos. (Somente letras e números)"},
        {"ABC 123", "Placa deve ter 7 dígitos. (Somente letras e números)"},
        {"ABC123", "Placa deve ter 7 dígitos. (Somente letras e números)"},
        {"ABÇ1234", "Placa deve ter 7 dígitos. (Somente letras e números)"},
        {"AB_1234", "Placa deve ter 7 dígitos. (Somente letras e números)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Validar(TDfxValTipoDocto::docPlacaMercosul, c.placa), c.msg) << c.placa;
    // Adjustment does not apply to plates.
    EXPECT_EQ(Validar(TDfxValTipoDocto::docPlacaMercosul, "AB123", "", true),
              "Placa deve ter 7 dígitos. (Somente letras e números)");
}

} // namespace
