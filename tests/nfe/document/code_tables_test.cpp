// Every code table of the document layer, restated from the published code
// lists, walked by one test that checks what every table must honour: each
// enumerator writes its listed code, each listed code reads back to its
// enumerator whatever the case of its letters, and anything else reads as the
// table's fallback with ok false.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nfe/document/distribution_codes.h"
#include "nfe/document/event_codes.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/payment_codes.h"
#include "nfe/document/tax_codes.h"

namespace nfe {

namespace {

// One table as data: the functions under test, wrapped to work on plain ints so that tables over
// different enumerations fit in one vector, and the results expected of them. An empty write or
// read means that this direction is not checked, and the test looks at each before calling it.
struct CodeTable {
    std::string name;
    int count = 0; // enumerators in the enumeration
    // Writing: the code each ordinal writes, in declaration order.
    std::function<std::string(int)> write;
    // Indexed by ordinal, so its size has to equal count, and an enumerator without a code still
    // needs an entry.
    std::vector<std::string> written;
    // Reading: codes with the ordinal each reads as, and the fallback.
    std::function<int(bool &, std::string_view)> read;
    // Need not cover the whole enumeration. A code may stand here only once, since one text cannot
    // read as two ordinals.
    std::vector<std::pair<std::string, int>> reads;
    // Can be an enumerator that has a listed code of its own, so the value alone does not show a
    // failed read; ok does.
    int fallback = 0;
};

// Turns a list of codes into read expectations by position: {"1", "2", "9"} pairs 1 with 0, 2 with
// 1 and 9 with 2. E does not appear in the parameters, so the caller has to name it.
template <class E> std::vector<std::pair<std::string, int>> ByOrdinal(const std::vector<std::string> &codes) {
    std::vector<std::pair<std::string, int>> reads;
    for (std::size_t i = 0; i < codes.size(); ++i)
        reads.emplace_back(codes[i], static_cast<int>(i));
    return reads;
}

// Builds a table that is only written. E is deduced from both the function and last, so an
// enumerator of another enumeration does not compile. A function with a further parameter needs a
// wrapper such as FormaPagamentoDanfe.
template <class E> CodeTable Writer(std::string name, std::string (*write)(E), E last, std::vector<std::string> codes) {
    CodeTable t;
    t.name = std::move(name);
    // Holds only while the enumeration runs from 0 without gaps and last is its final enumerator.
    // If one with a code is appended and last stays as it was, the test's call with count returns
    // that code and fails.
    t.count = static_cast<int>(last) + 1;
    // The pointer is captured by value, since the parameter is gone once Writer returns. The test
    // also passes count itself, one past the last enumerator, so write has to cope with that
    // value.
    t.write = [write](int v) { return write(static_cast<E>(v)); };
    t.written = std::move(codes);
    return t;
}

// Builds a table that is only read. The ordinals come with the codes because the list may be
// shorter than the enumeration or in another order, as for StrToTpEventoNFe.
template <class E>
CodeTable Reader(std::string name, E (*read)(bool &, std::string_view), E last, E fallback,
                 std::vector<std::pair<std::string, int>> reads) {
    CodeTable t;
    t.name = std::move(name);
    t.count = static_cast<int>(last) + 1;
    t.read = [read](bool &ok, std::string_view s) { return static_cast<int>(read(ok, s)); };
    t.reads = std::move(reads);
    t.fallback = static_cast<int>(fallback);
    return t;
}

// A table used both ways with one list of codes, one per enumerator.
template <class E>
CodeTable Pair(std::string name, std::string (*write)(E), E (*read)(bool &, std::string_view), E last, E fallback,
               std::vector<std::string> codes) {
    // The read expectations are made from codes before the next line moves the list away; in the
    // other order they would come from a moved-from vector. The same goes for name, copied here
    // and moved there.
    CodeTable t = Reader(name, read, last, fallback, ByOrdinal<E>(codes));
    CodeTable w = Writer(std::move(name), write, last, std::move(codes));
    t.write = std::move(w.write);
    t.written = std::move(w.written);
    return t;
}

// Shifts only ASCII letters and leaves other bytes alone, so the result does not depend on the
// locale. 10part becomes 10PART, while a code of digits comes back unchanged.
std::string FoldCase(std::string s, bool upper) {
    for (char &c : s) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Both ends are included and width is a minimum, filled with zeros on the left: Numbered(1, 13, 1)
// gives 1 to 13 and Numbered(1, 6, 2) gives 01 to 06. The list is empty when from is above to.
std::vector<std::string> Numbered(int from, int to, int width) {
    std::vector<std::string> codes;
    for (int i = from; i <= to; ++i) {
        std::string code = std::to_string(i);
        // The size is tested first because width - code.size() is computed unsigned and would wrap
        // to a huge count for a longer code.
        if (static_cast<int>(code.size()) < width)
            code.insert(0, width - code.size(), '0');
        codes.push_back(code);
    }
    return codes;
}

// Gives 9 + 8 + 8 + 6 + 2 = 33 codes with gaps between the runs. Position is the ordinal, so 49
// stands at 9, 60 at 17, 70 at 25 and 98 at 31. The PIS and COFINS tables both use it, so both
// enumerations have to keep this order.
std::vector<std::string> PisCodes() {
    std::vector<std::string> codes = Numbered(1, 9, 2);
    for (auto range : {std::pair{49, 56}, std::pair{60, 67}, std::pair{70, 75}, std::pair{98, 99}}) {
        for (auto &c : Numbered(range.first, range.second, 2))
            codes.push_back(c);
    }
    return codes;
}

// The DANFE's text of a payment form without a description of its own.
std::string FormaPagamentoDanfe(TnfxFormaPagamento t) {
    return FormaPagamentoToDescricao(t, "");
}

// In each call last comes before fallback. Both have the same type, so swapping them compiles and
// shows only when the test runs. Codes follow the declaration order of the enumerators, which is
// not always numeric.
std::vector<CodeTable> AllTables() {
    std::vector<CodeTable> t;
    // Identification, party and item codes.
    t.push_back(Pair("TipoAmbiente", TipoAmbienteToStr, StrToTipoAmbiente, taHomologacao, taProducao, {"1", "2"}));
    t.push_back(Pair("TipoEmissao", TipoEmissaoToStr, StrToTipoEmissao, teOffLine, teNormal, Numbered(1, 9, 1)));
    t.push_back(Pair("TipoImpressao", TipoImpressaoToStr, StrToTipoImpressao, tiMsgEletronica, tiSemGeracao,
                     Numbered(0, 5, 1)));
    t.push_back(Pair("ProcessoEmissao", ProcessoEmissaoToStr, StrToProcessoEmissao, peContribuinteAplicativoFisco,
                     peAplicativoContribuinte, Numbered(0, 3, 1)));
    t.push_back(Pair("IndicadorPagamento", IndicadorPagamentoToStr, StrToIndicadorPagamento, ipNenhum, ipVista,
                     {"0", "1", "2", ""}));
    t.push_back(Pair("TipoNFe", TipoNFeToStr, StrToTipoNFe, tnSaida, tnEntrada, {"0", "1"}));
    t.push_back(
        Pair("DestinoOperacao", DestinoOperacaoToStr, StrToDestinoOperacao, doExterior, doInterna, {"1", "2", "3"}));
    t.push_back(
        Pair("ConsumidorFinal", ConsumidorFinalToStr, StrToConsumidorFinal, cfConsumidorFinal, cfNao, {"0", "1"}));
    // The codes jump from 5 to 9, so ordinal 6 writes 9, and the enumerator's number cannot serve
    // as its code.
    t.push_back(Pair("PresencaComprador", PresencaCompradorToStr, StrToPresencaComprador, pcOutros, pcNao,
                     {"0", "1", "2", "3", "4", "5", "9"}));
    t.push_back(Pair("ECFModRef", ECFModRefToStr, StrToECFModRef, ECFModRef2D, ECFModRefVazio, {"", "2B", "2C", "2D"}));
    t.push_back(Pair("CRT", CRTToStr, StrToCRT, crtRegimeNormal, crtRegimeNormal, {"1", "2", "3"}));
    t.push_back(Pair("indIEDest", indIEDestToStr, StrToindIEDest, inNaoContribuinte, inContribuinte, {"1", "2", "9"}));
    // The list runs backwards: ordinal 0 writes 1, and ordinal 1, itNaoSomaTotalNFe, writes 0.
    // That enumerator is also the fallback.
    t.push_back(Pair("IndicadorTotal", IndicadorTotalToStr, StrToIndicadorTotal, itNaoSomaTotalNFe, itNaoSomaTotalNFe,
                     {"1", "0"}));
    // Codes of one and two digits mix here: 1 with a 0 appended is 10, itself a listed code, and
    // the test has to allow for that when it pads.
    t.push_back(
        Pair("TipoViaTransp", TipoViaTranspToStr, StrToTipoViaTransp, tvPorReboque, tvMaritima, Numbered(1, 13, 1)));
    t.push_back(
        Pair("TipoIntermedio", TipoIntermedioToStr, StrToTipoIntermedio, tiEncomenda, tiContaPropria, {"1", "2", "3"}));
    t.push_back(Pair("IndicadorProcesso", IndicadorProcessoToStr, StrToIndicadorProcesso, ipOutros, ipSEFAZ,
                     {"0", "1", "2", "3", "9"}));
    // Descriptions are compared byte by byte, so the accented letters need the same encoding here
    // and in the function.
    t.push_back(Writer("IndicadorProcessoToDescricao", IndicadorProcessoToDescricao, ipOutros,
                       {"SEFAZ", "JUSTIÇA FEDERAL", "JUSTIÇA ESTADUAL", "SECEX / RFB", "OUTROS"}));

    // Tax codes.
    t.push_back(Pair("OrigemMercadoria", OrigemMercadoriaToStr, StrToOrigemMercadoria,
                     oeNacionalConteudoImportacaoSuperior70, oeNacional, Numbered(0, 8, 1)));
    // Several enumerators write the same code: 10 comes from ordinals 1 and 14, 90 from 13, 15 and
    // 18. A list with repeats cannot be read back by position, so writing and reading are stated
    // apart.
    t.push_back(Writer("CSTIcmsToStr", CSTIcmsToStr, cstRep60,
                       {"00", "10", "20", "30", "40", "41", "45", "50", "51", "60", "70",
                        "80", "81", "90", "10", "90", "41", "",   "90", "SN", "60"}));
    // The reader uses longer texts for what the writer merges: 10 reads as ordinal 1, 10part as 14
    // and 41rep as 16. Ordinal 14, written as 10, therefore comes back as 1 and not as itself.
    t.push_back(
        Reader("StrToCSTIcms", StrToCSTIcms, cstRep60, cstVazio,
               ByOrdinal<TnfxCSTIcms>({"00", "10", "20", "30",     "40",     "41",    "45", "50", "51", "60",   "70",
                                       "80", "81", "90", "10part", "90part", "41rep", "",   "91", "SN", "60rep"})));
    // Group ids are shared too: the enumerators written as 40, 41 and 50 all give 06. Empty
    // entries keep the later ones at their ordinals.
    t.push_back(Writer("CSTIcmsParaIDGrupo", CSTIcmsParaIDGrupo, cstRep60,
                       {"02", "03", "04", "05",  "06",  "06",  "", "06", "07", "08", "09",
                        "10", "11", "12", "10a", "10a", "10b", "", "",   "",   "10b"}));
    // The first enumerator is written as 0, a text the reader below does not list, so Pair would
    // not fit here.
    t.push_back(Writer("CSOSNIcmsToStr", CSOSNIcmsToStr, csosn900,
                       {"0", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"}));
    t.push_back(
        Reader("StrToCSOSNIcms", StrToCSOSNIcms, csosn900, csosnVazio,
               ByOrdinal<TnfxCSOSNIcms>({"", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"})));
    // 103, 300 and 400 fall under 102, and 203 under 202, so the code cannot be recovered from the
    // suffix. The group ids in the next table merge the same codes, as 10d and 10f.
    t.push_back(Writer("CSOSNParaSufixoGrupo", CSOSNParaSufixoGrupo, csosn900,
                       {"", "101", "102", "102", "201", "202", "202", "102", "102", "500", "900"}));
    t.push_back(Writer("CSOSNParaIDGrupo", CSOSNParaIDGrupo, csosn900,
                       {"", "10c", "10d", "10d", "10e", "10f", "10f", "10d", "10d", "10g", "10h"}));
    t.push_back(Pair("DeterminacaoBaseIcms", DeterminacaoBaseIcmsToStr, StrToDeterminacaoBaseIcms, dbiNenhum,
                     dbiMargemValorAgregado, {"0", "1", "2", "3", ""}));
    t.push_back(Pair("DeterminacaoBaseIcmsST", DeterminacaoBaseIcmsSTToStr, StrToDeterminacaoBaseIcmsST,
                     dbisValordaOperacao, dbisPrecoTabelado, Numbered(0, 6, 1)));
    {
        // The numbered codes take ordinals 0 to 11, then 16 and 90 take 12 and 13, which makes
        // mdiSolicitadoFisco the fourteenth and last.
        std::vector<std::string> codes = Numbered(1, 12, 1);
        codes.push_back("16");
        codes.push_back("90");
        t.push_back(Pair("MotivoDesoneracaoICMS", MotivoDesoneracaoICMSToStr, StrToMotivoDesoneracaoICMS,
                         mdiSolicitadoFisco, mdiTaxi, codes));
    }
    // The enumeration is not in numeric order: 99 is ordinal 3 and 01 is ordinal 4. Sorting this
    // list would break both directions.
    t.push_back(Pair("CstIpi", CstIpiToStr, StrToCstIpi, ipi55, ipi00,
                     {"00", "49", "50", "99", "01", "02", "03", "04", "05", "51", "52", "53", "54", "55"}));
    t.push_back(Pair("CstPis", CstPisToStr, StrToCstPis, pis99, pis01, PisCodes()));
    t.push_back(Pair("CstCofins", CstCofinsToStr, StrToCstCofins, cof99, cof01, PisCodes()));
    t.push_back(Pair("IndSomaPISST", IndSomaPISSTToStr, StrToIndSomaPISST, ispPISSTCompoe, ispNenhum, {"", "0", "1"}));
    t.push_back(Pair("IndSomaCOFINSST", IndSomaCOFINSSTToStr, StrToIndSomaCOFINSST, iscCOFINSSTCompoe, iscNenhum,
                     {"", "0", "1"}));
    // These codes are letters, so the case check matters here: n has to read like N.
    t.push_back(Pair("ISSQNcSitTrib", ISSQNcSitTribToStr, StrToISSQNcSitTrib, ISSQNcSitTribISENTA, ISSQNcSitTribVazio,
                     {"", "N", "R", "S", "I"}));
    t.push_back(Pair("indISS", indISSToStr, StrToindISS, iiExigSuspProcessoAdm, iiExigivel, Numbered(1, 7, 1)));
    t.push_back(Pair("indIncentivo", indIncentivoToStr, StrToindIncentivo, iiNao, iiSim, {"1", "2"}));
    t.push_back(Pair("RegTribISSQN", RegTribISSQNToStr, StrToRegTribISSQN, RTISSNenhum, RTISSNenhum,
                     {"1", "2", "3", "4", "5", "6", "0"}));

    // Payment, event and distribution codes.
    t.push_back(Pair(
        "FormaPagamento", FormaPagamentoToStr, StrToFormaPagamento, fpOutro, fpDinheiro,
        {"01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "90", "98", "99"}));
    {
        std::vector<std::string> codes = Numbered(1, 27, 2);
        codes.push_back("99");
        t.push_back(Pair("BandeiraCartao", BandeiraCartaoToStr, StrToBandeiraCartao, bcOutros, bcVisa, codes));
    }
    // Runs parallel to the FormaPagamento codes above: position 9 is code 14, Duplicata Mercantil,
    // and position 15 is code 90, Sem Pagamento.
    t.push_back(Writer("FormaPagamentoToDescricao", FormaPagamentoDanfe, fpOutro,
                       {"Dinheiro", "Cheque", "Cartão de Crédito", "Cartão de Débito", "Crédito Loja",
                        "Vale Alimentação", "Vale Refeição", "Vale Presente", "Vale Combustível", "Duplicata Mercantil",
                        "Boleto Bancário", "Deposito Bancário", "Pagamento Instantâneo (PIX)", "Transferência Bancária",
                        "Programa Fidelidade", "Sem Pagamento", "Regime Especial NFF", "Outro"}));
    t.push_back(Pair("tpIntegra", tpIntegraToStr, StrTotpIntegra, tiPagNaoIntegrado, tiNaoInformado, {"", "1", "2"}));
    // A number can belong to several events: 110112 is written by ordinals 7 and 53, named
    // Encerramento and CancelamentoPorSubstituicao in the next table. Reading is therefore checked
    // apart, with the NF-e reader at the end of this list.
    t.push_back(
        Writer("TpEventoToStr", TpEventoToStr, teCancComprEntregaCTe,
               {"-99999", "110110", "110111", "210200", "210210", "210220", "210240", "110112", "110113", "110114",
                "110160", "310620", "510620", "110140", "610600", "610501", "610550", "610601", "610611", "990900",
                "111500", "111501", "111502", "111503", "411500", "411501", "411502", "411503", "610500", "990910",
                "000000", "610610", "610110", "110170", "310610", "110115", "310611", "610614", "610510", "610514",
                "610554", "610615", "790700", "240130", "240131", "240140", "240150", "240160", "240170", "440130",
                "440140", "440150", "440160", "110112", "110116", "110180", "110181", "110115", "240140", "240150",
                "240170", "110116", "110117", "310112", "110130", "110131", "110150", "610130", "610131"}));
    // The 69 names run parallel to the 69 codes above. The seven empty entries are ordinals 55 to
    // 61; without them ExcessoBagagem would leave its place at 62 and the size check would fail.
    t.push_back(Writer("TpEventoParaNomeEvento", TpEventoParaNomeEvento, teCancComprEntregaCTe,
                       {"NaoMapeado",
                        "CCe",
                        "Cancelamento",
                        "ManifDestConfirmacao",
                        "ManifDestCiencia",
                        "ManifDestDesconhecimento",
                        "ManifDestOperNaoRealizada",
                        "Encerramento",
                        "EPEC",
                        "InclusaoCondutor",
                        "MultiModal",
                        "RegistroPassagem",
                        "RegistroPassagemBRId",
                        "EPECNFe",
                        "RegistroCTe",
                        "RegistroPassagemNFeCancelado",
                        "RegistroPassagemNFeRFID",
                        "CTeCancelado",
                        "MDFeCancelado",
                        "VistoriaSuframa",
                        "PedProrrog1",
                        "PedProrrog2",
                        "CanPedProrrog1",
                        "CanPedProrrog2",
                        "EventoFiscoPP1",
                        "EventoFiscoPP2",
                        "EventoFiscoCPP1",
                        "EventoFiscoCPP2",
                        "RegistroPassagemNFe",
                        "ConfInternalizacao",
                        "CTeAutorizado",
                        "MDFeAutorizado",
                        "PrestDesacordo",
                        "GTV",
                        "MDFeAutorizado2",
                        "NaoEmbarque",
                        "MDFeCancelado2",
                        "MDFeAutorizadoComCTe",
                        "RegPasNfeProMDFe",
                        "RegPasNfeProMDFeCte",
                        "RegPasAutMDFeComCte",
                        "CancelamentoMDFeAutComCTe",
                        "AverbacaoExportacao",
                        "AutCteComplementar",
                        "CancCteComplementar",
                        "CTeSubstituicao",
                        "CTeAnulacao",
                        "LiberacaoEPEC",
                        "LiberacaoPrazoCanc",
                        "AutorizadoRedespacho",
                        "AutorizadoRedespIntermed",
                        "AutorizadoSubcontratacao",
                        "AutorizadoServMultimodal",
                        "CancelamentoPorSubstituicao",
                        "AlteracaoPoltrona",
                        "",
                        "",
                        "",
                        "",
                        "",
                        "",
                        "",
                        "ExcessoBagagem",
                        "EncerramentoFisco",
                        "teComprEntregaNFe",
                        "CancComprEntregaNFe",
                        "AtorInteressadoNFe",
                        "teComprEntregaCTe",
                        "CancComprEntregaCTe"}));
    // 4 is skipped, so from ordinal 3 on the code is no longer the ordinal plus one: 3 writes 5
    // and 5 writes 9.
    t.push_back(
        Pair("TipoAutor", TipoAutorToStr, StrToTipoAutor, taOutros, taEmpresaEmitente, {"1", "2", "3", "5", "6", "9"}));
    t.push_back(Pair("IndOperacao", IndOperacaoToStr, StrToIndOperacao, ioRevogaCSC, ioConsultaCSC, {"1", "2", "3"}));
    t.push_back(Reader("SituacaoDFe", StrToSituacaoDFe, snEncerrado, snAutorizado,
                       ByOrdinal<TSituacaoDFe>({"1", "2", "3", "4"})));
    t.push_back(Reader("Modal", StrToModal, mdMultimodal, mdRodoviario, ByOrdinal<TpcteModal>(Numbered(1, 6, 2))));

    // NF-e codes.
    t.push_back(
        Pair("FinalidadeNFe", FinalidadeNFeToStr, StrToFinalidadeNFe, fnDevolucao, fnNormal, {"1", "2", "3", "4"}));
    t.push_back(Pair("ModeloDF", ModeloDFToStr, StrToModeloDF, moNFCe, moNFe, {"55", "65"}));
    t.push_back(Writer("VersaoDFToStr", VersaoDFToStr, ve400, {"2.00", "3.00", "3.10", "4.00"}));
    t.push_back(Writer("VersaoQrCodeToStr", VersaoQrCodeToStr, veqr200, {"0", "1", "2"}));
    // 0 comes last, and the descriptions in the next table keep this order, each beginning with
    // its code.
    t.push_back(Pair("TipoOperacao", TipoOperacaoToStr, StrToTipoOperacao, toOutros, toVendaConcessionaria,
                     {"1", "2", "3", "0"}));
    t.push_back(Writer("TipoOperacaoToDescricao", TipoOperacaoToDescricao, toOutros,
                       {"1-VENDA CONCESSIONÁRIA", "2-FAT. DIRETO CONS. FINAL", "3-VENDA DIRETA", "0-OUTROS"}));
    t.push_back(
        Pair("CondicaoVeiculo", CondicaoVeiculoToStr, StrToCondicaoVeiculo, cvSemiAcabado, cvAcabado, {"1", "2", "3"}));
    t.push_back(Writer("CondicaoVeiculoToDescricao", CondicaoVeiculoToDescricao, cvSemiAcabado,
                       {"1-ACABADO", "2-INACABADO", "3-SEMI-ACABADO"}));
    t.push_back(Pair("TipoArma", TipoArmaToStr, StrToTipoArma, taUsoRestrito, taUsoPermitido, {"0", "1"}));
    t.push_back(
        Writer("TipoArmaToDescricao", TipoArmaToDescricao, taUsoRestrito, {"0-USO PERMITIDO", "1-USO RESTRITO"}));
    t.push_back(Pair("IndEscala", IndEscalaToStr, StrToIndEscala, ieNenhum, ieRelevante, {"S", "N", ""}));
    t.push_back(Pair("ModalidadeFrete", ModalidadeFreteToStr, StrToModalidadeFrete, mfSemFrete, mfContaEmitente,
                     {"0", "1", "2", "3", "4", "9"}));
    t.push_back(Pair("Autorizacao", AutorizacaoToStr, StrToAutorizacao, taPermite, taNaoPermite, {"0", "1"}));
    t.push_back(Pair("IndIntermed", IndIntermedToStr, StrToIndIntermed, iiOperacaoComIntermediador, iiSemOperacao,
                     {"", "0", "1"}));
    // Ordinals 7, 8 and 9 share RecepcaoEvento, so the name does not say which layout was meant.
    t.push_back(Writer("LayOutParaNomeServico", LayOutParaNomeServico, LayNFCeEPEC,
                       {"NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento", "NfeInutilizacao", "NfeConsultaProtocolo",
                        "NfeStatusServico", "NfeConsultaCadastro", "RecepcaoEvento", "RecepcaoEvento", "RecepcaoEvento",
                        "NfeConsultaDest", "NfeDownloadNF", "NfeAutorizacao", "NfeRetAutorizacao", "AdministrarCSCNFCe",
                        "NFeDistribuicaoDFe", "EventoEPEC"}));
    // Because of that shared name the pairs are spelled out: RecepcaoEvento reads as
    // LayNFeEventoAN, so at most one of the three layouts comes back as itself. The fallback
    // LayNfeRecepcao is also the proper reading of NfeRecepcao.
    t.push_back(Reader("NomeServicoParaLayOut", NomeServicoParaLayOut, LayNFCeEPEC, LayNfeRecepcao,
                       {{"NfeRecepcao", LayNfeRecepcao},
                        {"NfeRetRecepcao", LayNfeRetRecepcao},
                        {"NfeCancelamento", LayNfeCancelamento},
                        {"NfeInutilizacao", LayNfeInutilizacao},
                        {"NfeConsultaProtocolo", LayNfeConsulta},
                        {"NfeStatusServico", LayNfeStatusServico},
                        {"NfeConsultaCadastro", LayNfeCadastro},
                        {"RecepcaoEvento", LayNFeEventoAN},
                        {"NfeConsultaDest", LayNFeConsNFeDest},
                        {"NfeDownloadNF", LayNFeDownloadNFe},
                        {"NfeAutorizacao", LayNfeAutorizacao},
                        {"NfeRetAutorizacao", LayNfeRetAutorizacao},
                        {"AdministrarCSCNFCe", LayAdministrarCSCNFCe},
                        {"NFeDistribuicaoDFe", LayDistDFeInt},
                        {"EventoEPEC", LayNFCeEPEC}}));
    t.push_back(Writer("SchemaNFeParaNome", SchemaNFeParaNome, schAtorInteressadoNFe,
                       {"Erro",
                        "Nfe",
                        "cancNFe",
                        "InutNFe",
                        "EnvCCe",
                        "EnvEventoCancNFe",
                        "EnvConfRecebto",
                        "EnvEPEC",
                        "consReciNFe",
                        "consSitNFe",
                        "consStatServ",
                        "consCad",
                        "envEvento",
                        "consNFeDest",
                        "downloadNFe",
                        "retEnviNFe",
                        "admCscNFCe",
                        "distDFeInt",
                        "eventoEPEC",
                        "CancSubst",
                        "PedProrrog1",
                        "PedProrrog2",
                        "CanPedProrrog1",
                        "CanPedProrrog2",
                        "ManifDestConfirmacao",
                        "ManifDestCiencia",
                        "ManifDestDesconhecimento",
                        "ManifDestOperNaoRealizada",
                        "CompEntrega",
                        "CancCompEntrega",
                        "AtorInteressadoNFe"}));
    // Uses the enumeration of SchemaNFeParaNome, position by position: ordinal 2 is cancNFe there
    // and e110111 here, ordinal 19 is CancSubst there and e110112 here.
    t.push_back(Writer("SchemaEventoToStr", SchemaEventoToStr, schAtorInteressadoNFe,
                       {"",        "",        "e110111", "",        "e110110", "",        "",        "e110140",
                        "",        "",        "",        "",        "",        "",        "",        "",
                        "",        "",        "",        "e110112", "e111500", "e111501", "e111502", "e111503",
                        "e210200", "e210210", "e210220", "e210240", "e110130", "e110131", "e110150"}));
    // Lists 29 of the 69 events and settles numbers that several of them write: 110112 reads as
    // teCancSubst. teNaoMapeado comes back for its own code -99999 with ok true and for an unknown
    // text with ok false.
    t.push_back(Reader("StrToTpEventoNFe", StrToTpEventoNFe, teCancComprEntregaCTe, teNaoMapeado,
                       {{"-99999", teNaoMapeado},
                        {"110110", teCCe},
                        {"110111", teCancelamento},
                        {"110112", teCancSubst},
                        {"110140", teEPECNFe},
                        {"111500", tePedProrrog1},
                        {"111501", tePedProrrog2},
                        {"111502", teCanPedProrrog1},
                        {"111503", teCanPedProrrog2},
                        {"210200", teManifDestConfirmacao},
                        {"210210", teManifDestCiencia},
                        {"210220", teManifDestDesconhecimento},
                        {"210240", teManifDestOperNaoRealizada},
                        {"610130", teComprEntregaCTe},
                        {"610601", teCTeCancelado},
                        {"610600", teRegistroCTe},
                        {"610614", teMDFeAutorizadoComCTe},
                        {"790700", teAverbacaoExportacao},
                        {"990900", teVistoriaSuframa},
                        {"990910", teConfInternalizacao},
                        {"110180", teComprEntrega},
                        {"610554", teRegPasAutMDFeComCte},
                        {"610510", teRegPasNfeProMDFe},
                        {"610615", teCancelamentoMDFeAutComCTe},
                        {"610610", teMDFeAutorizado},
                        {"110130", teComprEntregaNFe},
                        {"110131", teCancComprEntregaNFe},
                        {"110150", teAtorInteressadoNFe},
                        {"610131", teCancComprEntregaCTe}}));
    return t;
}

// A failed EXPECT lets the walk go on, while a failed ASSERT leaves the test, so the tables after
// it are not looked at.
TEST(CodeTables, EveryTableWritesAndReadsItsListedCodes) {
    for (const CodeTable &table : AllTables()) {
        // Adds the table's name to failure messages, since all tables share the same checks.
        SCOPED_TRACE(table.name);
        if (table.write) {
            // Has to stop the test, because the loop below indexes written up to count - 1 and a
            // shorter list would be read past its end.
            ASSERT_EQ(static_cast<int>(table.written.size()), table.count);
            for (int v = 0; v < table.count; ++v) {
                EXPECT_EQ(table.write(v), table.written[v]) << "ordinal " << v;
            }
            // A value past the last enumerator stands in no table.
            EXPECT_EQ(table.write(table.count), "");
        }
        // Calling an empty std::function throws, so tables without a reader end here.
        if (!table.read)
            continue;
        for (const auto &[code, expected] : table.reads) {
            ASSERT_LT(expected, table.count);
            // The code as listed, then in upper and in lower case; for codes without letters the
            // three are the same.
            for (const std::string &spelling : {code, FoldCase(code, true), FoldCase(code, false)}) {
                // Starts as false so that a reader that does not set ok fails the check below.
                bool ok = false;
                EXPECT_EQ(table.read(ok, spelling), expected) << '"' << spelling << '"';
                EXPECT_TRUE(ok) << '"' << spelling << '"';
            }
            // Codes are compared as they stand: no blank is trimmed.
            for (const std::string &padded : {" " + code, code + " ", code + "0"}) {
                // Starts as true, the opposite of the expected result, for the same reason.
                bool ok = true;
                const int got = table.read(ok, padded);
                // A padded text can be a real code, as 1 and 0 make 10 in TipoViaTransp. It is
                // then skipped, since the outer loop checks it as a listed code.
                bool listed = false;
                for (const auto &other : table.reads)
                    listed |= other.first == padded;
                if (listed)
                    continue;
                EXPECT_EQ(got, table.fallback) << '"' << padded << '"';
                EXPECT_FALSE(ok) << '"' << padded << '"';
            }
        }
        // Runs once for each table with a reader: a text that is not built from a listed code must
        // give the fallback too.
        bool ok = true;
        EXPECT_EQ(table.read(ok, "?"), table.fallback);
        EXPECT_FALSE(ok);
    }
}

} // namespace

} // namespace nfe
