// The irregular corners of the code tables, where a table reads differently
// from how it writes, falls back to something other than its first
// enumerator, or is not a plain table at all.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "nfe/document/dfe_enums.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/document/distribution_codes.h"
#include "nfe/document/event_codes.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/payment_codes.h"
#include "nfe/document/tax_codes.h"
#include "platform/rtl/exceptions.h"

namespace nfe {

namespace {

// Stored ordinals: inserting an enumerator anywhere but at the end breaks
// settings and documents already saved.
static_assert(tcStr == 0 && tcDe10 == 10 && tcDatHorCFe == 15 && tcNumStr == 18);
// Each pinned ordinal guards the enumerators before it as well: a new one put in ahead of
// teCancComprEntregaCTe, say, would make it 69 and stop the build.
static_assert(fgtSempre == 3 && iuComercialETributavel == 2 && taSomenteParaNaoAssinada == 3);
// LayNFCeEPEC is also the upper bound of the loop over the layout table further down, whose 17
// entries run from 0 to 16.
static_assert(stEnvioWebService == 16 && LayNFCeEPEC == 16 && schAtorInteressadoNFe == 30);
static_assert(teCancComprEntregaCTe == 68 && schprocEventoBPe == 13 && eipQuadro == 2);

// expected is what the reader returns even when ok is false: an unlisted code still yields a
// value, and the flag alone tells it from a listed one.
template <class E> struct ReadCase {
    const char *code;
    E expected;
    bool ok;
};

// E has to be named by the caller, because it cannot be deduced from nested braces; F is taken
// from the function passed.
template <class E, class F> void CheckReads(F read, std::initializer_list<ReadCase<E>> cases) {
    for (const auto &c : cases) {
        // Starts at the opposite of the expected flag, so a reader that does not set it fails.
        bool ok = !c.ok;
        EXPECT_EQ(read(ok, c.code), c.expected) << '"' << c.code << '"';
        EXPECT_EQ(ok, c.ok) << '"' << c.code << '"';
    }
}

TEST(IcmsSituation, ReadingAndWritingTablesDiffer) {
    // The reader knows spellings the writer does not give back: "91" is read as cstICMSOutraUF,
    // which is written "90". An empty code is accepted as cstVazio, while "99" gives the same
    // value with the flag down.
    CheckReads<TnfxCSTIcms>(StrToCSTIcms, {
                                              {"sn", cstICMSSN, true},
                                              {"10PART", cstPart10, true},
                                              {"41rep", cstRep41, true},
                                              {"91", cstICMSOutraUF, true},
                                              {"99", cstVazio, false},
                                              {"", cstVazio, true},
                                          });
    // The suffixed situations write the plain CST, which reads back as the
    // plain situation; the reader tells them apart by the groups that follow.
    struct WriteCase {
        TnfxCSTIcms value;
        const char *code;
        TnfxCSTIcms readsBackAs;
    };
    // Writing loses the suffix: cstPart10 becomes "10", which reads as cst10 with the flag up, so
    // nothing signals that the value has changed on the way.
    for (const auto &c : {WriteCase{cstICMSOutraUF, "90", cst90}, WriteCase{cstRep41, "41", cst41},
                          WriteCase{cstPart10, "10", cst10}, WriteCase{cstRep60, "60", cst60}}) {
        EXPECT_EQ(CSTIcmsToStr(c.value), c.code);
        bool ok = false;
        EXPECT_EQ(StrToCSTIcms(ok, c.code), c.readsBackAs);
        EXPECT_TRUE(ok);
    }
}

TEST(IcmsSituation, SimplifiedRegimeEmptyValueWritesZeroWhichReadsAsUnlisted) {
    // The round trip keeps the value but not the flag: "0" is not a listed code, whereas the empty
    // text is accepted.
    EXPECT_EQ(CSOSNIcmsToStr(csosnVazio), "0");
    CheckReads<TnfxCSOSNIcms>(StrToCSOSNIcms, {{"0", csosnVazio, false}, {"", csosnVazio, true}});
}

TEST(IrregularTables, FallbacksAndCodesThatAreNotPlainNumbers) {
    // An empty code is accepted and an unknown one is not, yet both come back as crtRegimeNormal,
    // which writes "3".
    CheckReads<TnfxCRT>(StrToCRT, {{"", crtRegimeNormal, true}, {"4", crtRegimeNormal, false}});
    EXPECT_EQ(CRTToStr(crtRegimeNormal), "3");
    CheckReads<TnfxIndicadorTotal>(StrToIndicadorTotal,
                                   {{"5", itNaoSomaTotalNFe, false}, {"", itNaoSomaTotalNFe, false}});
    CheckReads<TnfxPresencaComprador>(StrToPresencaComprador, {{"6", pcNao, false}, {"9", pcOutros, true}});
    CheckReads<TnfxTipoViaTransp>(StrToTipoViaTransp, {{"01", tvMaritima, false}});
    // "3" comes back as ipVista, the same value a cash payment has; a caller that ignores the flag
    // would take an unknown code for a real one.
    CheckReads<TnfxIndicadorPagamento>(StrToIndicadorPagamento, {{"", ipNenhum, true}, {"3", ipVista, false}});
    // Codes are compared as text, so the leading zero counts: "5" is refused and "05" read. For
    // the transport route above it is the other way round, with "01" refused.
    CheckReads<TnfxCstIpi>(StrToCstIpi, {{"5", ipi00, false}, {"05", ipi05, true}});
    // 13 falls in a gap although 16 is listed, so a test of the range could not stand in for the
    // list.
    CheckReads<TnfxMotivoDesoneracaoICMS>(StrToMotivoDesoneracaoICMS,
                                          {{"13", mdiTaxi, false}, {"16", mdiOlimpiadaRio2016, true}});
    CheckReads<TnfxRegTribISSQN>(StrToRegTribISSQN, {{"7", RTISSNenhum, false}});
    CheckReads<TpcteModal>(StrToModal, {{"1", mdRodoviario, false}});
    CheckReads<TnfxTipoAutor>(StrToTipoAutor, {{"4", taEmpresaEmitente, false}});
    CheckReads<TnfxFormaPagamento>(StrToFormaPagamento, {{"06", fpDinheiro, false}});
    CheckReads<TnfxBandeiraCartao>(StrToBandeiraCartao, {{"28", bcVisa, false}});
    // 57 is the model of the CT-e, another kind of document, so it is refused here and falls back
    // to moNFe.
    CheckReads<TnfxModeloDF>(StrToModeloDF, {{"57", moNFe, false}});
}

TEST(PaymentDescription, OtherFormPrintsTheGivenDescription) {
    // The given text is used for fpOutro when it is not empty; fpCheque ignores it and prints its
    // own name.
    EXPECT_EQ(FormaPagamentoToDescricao(fpOutro, "Permuta de mercadorias"), "Permuta de mercadorias");
    EXPECT_EQ(FormaPagamentoToDescricao(fpOutro, ""), "Outro");
    EXPECT_EQ(FormaPagamentoToDescricao(fpCheque, "Permuta"), "Cheque");
    EXPECT_EQ(FormaPagamentoToDescricao(fpPagamentoInstantaneo, ""), "Pagamento Instantâneo (PIX)");
    EXPECT_EQ(FormaPagamentoToDescricao(fpDepositoBancario, ""), "Deposito Bancário");
}

TEST(SchemaDFe, ReadsByEnumeratorNameWithoutVersion) {
    struct Case {
        const char *text;
        TSchemaDFe expected;
    };
    // The name is cut at the first underscore, gets "sch" in front unless it has it, and is looked
    // up without regard to case: "PROCNFE_4.00" becomes "schPROCNFE" and finds schprocNFe.
    for (const auto &c : {Case{"resNFe_1.01", schresNFe}, Case{"procEventoNFe_1.00", schprocEventoNFe},
                          Case{"schprocNFe", schprocNFe}, Case{"PROCNFE_4.00", schprocNFe},
                          Case{"schresEvento_1.01_x", schresEvento}, Case{"procCTeOS", schprocCTeOS}}) {
        EXPECT_EQ(StrToSchemaDFe(c.text), c.expected) << c.text;
    }
}

TEST(SchemaDFe, UnknownNameRaisesTheGeneralErrorNamingWhatWasLookedUp) {
    struct Case {
        const char *text;
        const char *message;
    };
    // The message quotes the name after cutting and prefixing, so an empty text shows up as "sch".
    for (const auto &c : {Case{"", "\"sch\" não é um valor TSchemaDFe válido."},
                          Case{"_4.00", "\"sch\" não é um valor TSchemaDFe válido."},
                          // The prefix test counts letter case, the look-up does not.
                          Case{"SchprocNFe_4.00", "\"schSchprocNFe\" não é um valor TSchemaDFe válido."},
                          Case{"procNFCe_4.00", "\"schprocNFCe\" não é um valor TSchemaDFe válido."}}) {
        try {
            StrToSchemaDFe(c.text);
            ADD_FAILURE() << "no error for \"" << c.text << '"';
        } catch (const EDfxDFeException &) {
            ADD_FAILURE() << "the DF-e exception is not this error's class";
        } catch (const rtl::Exception &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Accepts whatever code it is given, so its answer shows that the registry called it.
TnfxTpEvento AlwaysCCe(bool &ok, std::string_view) {
    ok = true;
    return teCCe;
}

TnfxTpEvento AlwaysGTV(bool &ok, std::string_view) {
    ok = true;
    return teGTV;
}

// Registrations are not undone at the end of a test, so they stay for the ones that run later in
// the same process; the next test uses a kind of its own.
TEST(EventRegistry, NFeIsRegisteredAndTheFirstRegistrationOfANameStays) {
    bool ok = false;
    EXPECT_EQ(CodigoParaTpEventoDFe(ok, "110111", "NFe"), teCancelamento);
    EXPECT_TRUE(ok);
    RegistrarConversorEventoDFe(AlwaysCCe, "nfe");
    // A replaced converter would answer teCCe; teCancelamento shows that the second registration
    // was ignored, though its name differs in case.
    EXPECT_EQ(CodigoParaTpEventoDFe(ok, "110111", "nfe"), teCancelamento);
    EXPECT_EQ(CodigoParaTpEventoDFe(ok, "123456", "NFE"), teNaoMapeado);
    EXPECT_FALSE(ok);
}

TEST(EventRegistry, KindsAreFoundByNameWhateverItsCase) {
    // If the null converter took the name, the next registration would be dropped by the rule that
    // the first one stays, and the look-up below would fail.
    RegistrarConversorEventoDFe(nullptr, "GTVe"); // not registered
    RegistrarConversorEventoDFe(AlwaysGTV, "gtve");
    bool ok = false;
    EXPECT_EQ(CodigoParaTpEventoDFe(ok, "110170", "GTVe"), teGTV);
    EXPECT_TRUE(ok);

    // Raised again so that the false below is known to come from the call.
    ok = true;
    EXPECT_EQ(CodigoParaTpEventoDFe(ok, "110111", "Nobody"), teNaoMapeado);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(CodigoParaTpEventoDFe(ok, "110111", ""), teNaoMapeado);
    EXPECT_FALSE(ok);
}

TEST(LayoutVersion, AnyNumberMapsToALayout) {
    struct Case {
        double number;
        TnfxVersaoDF expected;
    };
    // The highest layout not above the number is taken: 3.09 gives ve300, 3.99 gives ve310 and
    // 4.01 gives ve400. Below 3.00 it is ve200, even for 0, and the flag is up in each case.
    for (const auto &c : {Case{1.10, ve200}, Case{2.99, ve200}, Case{3.00, ve300}, Case{3.09, ve300}, Case{3.10, ve310},
                          Case{3.99, ve310}, Case{4.00, ve400}, Case{4.01, ve400}, Case{0, ve200}}) {
        bool ok = false;
        EXPECT_EQ(NumeroParaVersaoDF(ok, c.number), c.expected) << c.number;
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(VersaoDFParaNumero(ve200), 2.00);
    EXPECT_EQ(VersaoDFParaNumero(ve310), 3.10);
    EXPECT_EQ(VersaoDFParaNumero(ve400), 4.00);
    EXPECT_EQ(VersaoQrCodeParaNumero(veqr000), 0);
    EXPECT_EQ(VersaoQrCodeParaNumero(veqr200), 2);
}

TEST(ModelPrefix, OnlyNFCeDiffers) {
    EXPECT_EQ(ModeloDFParaPrefixo(moNFe), "NFe");
    EXPECT_EQ(ModeloDFParaPrefixo(moNFCe), "NFCe");
}

TEST(LayoutSchema, EachServiceRequestsItsSchema) {
    // Indexed by the ordinal of the layout, so the order here must be that of the enumeration.
    // Some services share a schema: 0 and 12 use schNfe, 7 to 9 use schenvEvento.
    const TSchemaNFe expected[] = {
        schNfe,     schconsReciNFe, schcancNFe,    schInutNFe,    schconsSitNFe,  schconsStatServ,
        schconsCad, schenvEvento,   schenvEvento,  schenvEvento,  schconsNFeDest, schdownloadNFe,
        schNfe,     schretEnviNFe,  schadmCscNFCe, schdistDFeInt, scheventoEPEC,
    };
    for (int i = 0; i <= LayNFCeEPEC; ++i) {
        EXPECT_EQ(LayOutParaSchema(static_cast<TLayOut>(i)), expected[i]) << i;
    }
    EXPECT_EQ(LayOutParaSchema(static_cast<TLayOut>(LayNFCeEPEC + 1)), schErro);
    EXPECT_EQ(SchemaNFeParaNome(LayOutParaSchema(LayDistDFeInt)), "distDFeInt");
    bool ok = true;
    EXPECT_EQ(NomeServicoParaLayOut(ok, "nfeautorizacao"), LayNfeAutorizacao);
    EXPECT_TRUE(ok);
    // Service names are matched whole, though not by case: the "4" at the end makes this one
    // unknown, and the fallback is LayNfeRecepcao, not the layout it resembles.
    EXPECT_EQ(NomeServicoParaLayOut(ok, "NfeAutorizacao4"), LayNfeRecepcao);
    EXPECT_FALSE(ok);
}

TEST(FreightDescription, TextsChangedWithLayoutFour) {
    const char *before[] = {"0 - EMITENTE",  "1 - DEST/REM",  "2 - TERCEIROS",
                            "3 - PROP/REMT", "4 - PROP/DEST", "9 - SEM FRETE"};
    const char *from400[] = {"0 - REMETENTE", "1 - DESTINATARIO", "2 - TERCEIROS",
                             "3 - PROP/REMT", "4 - PROP/DEST",    "9 - SEM FRETE"};
    // i is the ordinal, not the printed code: the last entry has index 5 while its text says 9.
    // From 4.00 on the first two texts differ and the other four stay.
    for (int i = 0; i <= mfSemFrete; ++i) {
        const auto modalidade = static_cast<TnfxModalidadeFrete>(i);
        for (TnfxVersaoDF versao : {ve200, ve300, ve310}) {
            EXPECT_EQ(ModalidadeFreteToDescricao(modalidade, versao), before[i]);
        }
        EXPECT_EQ(ModalidadeFreteToDescricao(modalidade, ve400), from400[i]);
    }
}

// The listed texts of a vehicle field, keyed by the number; every other
// number must come out as unlisted.
void CheckVehicleList(const char *field, std::string (*describe)(int), const std::map<int, std::string> &listed,
                      const char *unlisted) {
    SCOPED_TRACE(field);
    // Goes past both ends of the lists, the longest of which stops at 26.
    for (int n = -1; n <= 30; ++n) {
        const auto found = listed.find(n);
        // The unlisted number comes out bare, with no padding and no separator: 5 under tpRest
        // gives "5NÃO DEFINIDO".
        EXPECT_EQ(describe(n), found != listed.end() ? found->second : std::to_string(n) + unlisted) << n;
    }
}

// Fits a function that takes text to the int signature of the checker; std::to_string gives "1",
// so the unpadded spelling is tested here and "01" in the next test.
std::string CorByNumber(int n) {
    return VeiculoCorDENATRANToDescricao(std::to_string(n));
}
std::string CombustivelByNumber(int n) {
    return VeiculoCombustivelToDescricao(std::to_string(n));
}

TEST(VehicleTexts, EveryListedValueAndTheUnlistedOnes) {
    // Numbers 5 to 8 are a gap in this list and must print as unlisted.
    CheckVehicleList("tpRest", VeiculoRestricaoToDescricao,
                     {{0, "0-NÃO HÁ"},
                      {1, "1-ALIENAÇÃO FIDUCIÁRIA"},
                      {2, "2-RESERVA DE DOMICÍLIO"},
                      {3, "3-RESERVA DE DOMÍNIO"},
                      {4, "4-PENHOR DE VEÍCULOS"},
                      {9, "9-OUTRAS"}},
                     "NÃO DEFINIDO");
    CheckVehicleList("cCorDENATRAN", CorByNumber,
                     {{1, "01-AMARELO"},
                      {2, "02-AZUL"},
                      {3, "03-BEGE"},
                      {4, "04-BRANCA"},
                      {5, "05-CINZA"},
                      {6, "06-DOURADA"},
                      {7, "07-GRENÁ"},
                      {8, "08-LARANJA"},
                      {9, "09-MARROM"},
                      {10, "10-PRATA"},
                      {11, "11-PRETA"},
                      {12, "12-ROSA"},
                      {13, "13-ROXA"},
                      {14, "14-VERDE"},
                      {15, "15-VERMELHA"},
                      {16, "16-FANTASIA"}},
                     "NÃO DEFINIDA");
    CheckVehicleList("espVeic", VeiculoEspecieToDescricao,
                     {{1, "01-PASSAGEIRO"},
                      {2, "02-CARGA"},
                      {3, "03-MISTO"},
                      {4, "04-CORRIDA"},
                      {5, "05-TRAÇÃO"},
                      {6, "06-ESPECIAL"},
                      {7, "07-COLEÇÃO"}},
                     "NÃO DEFINIDA");
    CheckVehicleList("tpVeic", VeiculoTipoToDescricao,
                     {{1, "01-BICICLETA"},
                      {2, "02-CICLOMOTOR"},
                      {3, "03-MOTONETA"},
                      {4, "04-MOTOCICLETA"},
                      {5, "05-TRICICLO"},
                      {6, "06-AUTOMÓVEL"},
                      {7, "07-MICROONIBUS"},
                      {8, "08-ONIBUS"},
                      {9, "09-BONDE"},
                      {10, "10-REBOQUE"},
                      {11, "11-SEMI-REBOQUE"},
                      {12, "12-CHARRETE"},
                      {13, "13-CAMIONETA"},
                      {14, "14-CAMINHÃO"},
                      {15, "15-CARROÇA"},
                      {16, "16-CARRO DE MÃO"},
                      {17, "17-CAMINHÃO TRATOR"},
                      {18, "18-TRATOR DE RODAS"},
                      {19, "19-TRATOR DE ESTEIRAS"},
                      {20, "20-TRATOR MISTO"},
                      {21, "21-QUADRICICLO"},
                      {22, "22-CHASSI/PLATAFORMA"},
                      {23, "23-CAMINHONETE"},
                      {24, "24-SIDE-CAR"},
                      {25, "25-UTILITÁRIO"},
                      {26, "26-MOTOR-CASA"}},
                     "NÃO DEFINIDO");
    // The texts are compared to the letter, uneven blanks included, as in "10-DIESEL / GNC" beside
    // "08-GASOLINA/GNC".
    CheckVehicleList("tpComb", CombustivelByNumber,
                     {{1, "01-ÁLCOOL"},
                      {2, "02-GASOLINA"},
                      {3, "03-DIESEL"},
                      {4, "04-GASOGÊNIO"},
                      {5, "05-GÁS METANO"},
                      {6, "06-ELETRICO/F INTERNA"},
                      {7, "07-ELETRICO/F EXTERNA"},
                      {8, "08-GASOLINA/GNC"},
                      {9, "09-ÁLCOOL/GNC"},
                      {10, "10-DIESEL / GNC"},
                      {11, "11-VIDE CAMPO OBSERVAÇÃO"},
                      {12, "12-ÁLCOOL/GNV"},
                      {13, "13-GASOLINA/GNV"},
                      {14, "14-DIESEL/GNV"},
                      {15, "15-GÁS NATURAL VEICULAR"},
                      {16, "16-ÁLCOOL/GASOLINA"},
                      {17, "17-GASOLINA/ÁLCOOL/GNV"},
                      {18, "18-GASOLINA/ELÉTRICO"}},
                     "NÃO DEFINIDO");
}

TEST(VehicleTexts, CodesGivenAsTextKeepTheirSpellingWhenUnlisted) {
    EXPECT_EQ(VeiculoCorDENATRANToDescricao("01"), "01-AMARELO");
    // The text is printed as it was given, so "017" does not become 17, whereas the listed "01"
    // and "1" lead to the same colour.
    EXPECT_EQ(VeiculoCorDENATRANToDescricao("017"), "017NÃO DEFINIDA");
    EXPECT_EQ(VeiculoCorDENATRANToDescricao("AZ"), "AZNÃO DEFINIDA");
    EXPECT_EQ(VeiculoCombustivelToDescricao("01"), "01-ÁLCOOL");
    // A fuel code that is no number prints as unlisted instead of failing the DANFE.
    EXPECT_EQ(VeiculoCombustivelToDescricao("GNV"), "GNVNÃO DEFINIDO");
    // A leading blank is enough to make the code unlisted; it is neither trimmed nor left out of
    // the printed text.
    EXPECT_EQ(VeiculoCombustivelToDescricao(" 1"), " 1NÃO DEFINIDO");
    EXPECT_EQ(VeiculoCombustivelToDescricao(""), "NÃO DEFINIDO");
    EXPECT_EQ(VeiculoVINToDescricao("R"), "R-REMARCADO");
    EXPECT_EQ(VeiculoVINToDescricao("N"), "N-NORMAL");
    // The match is exact, so a small "r" or a longer text is unlisted, and unlike the colour and
    // fuel texts the answer does not repeat the code.
    for (const char *vin : {"X", "r", "", "RN"})
        EXPECT_EQ(VeiculoVINToDescricao(vin), "NÃO DEFINIDA") << vin;
}

} // namespace

} // namespace nfe
