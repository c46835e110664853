/*
 * Pins, character for character, the text a DANFE prints as its additional information. A test
 * fills a TNFe by hand, sets the switches of a TDfxNFeDANFEClass and compares the returned string.
 * The parts made by ManterPagamentos, ManterDocreferenciados and ManterInfContr are checked on
 * their own, and the last test checks their order inside ManterInformacoesDadosAdicionais. Line
 * endings belong to the expected text, so a missing or doubled break fails. A part with nothing to
 * print has to return an empty string without its separator.
 */
#include <gtest/gtest.h>

#include <string>

#include "nfe/danfe/nfe_danfe.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {
namespace {

rtl::Currency C(rtl::Extended value) {
    return rtl::Currency::FromExtended(value);
}

// Serves both as the receipt time of the protocol and as the start of the DPEC contingency, and
// prints as 15/03/2024 10:20:30 in either place.
const rtl::TDateTime Recebido = rtl::EncodeDate(2024, 3, 15) + rtl::EncodeTime(10, 20, 30, 0);
// Digits 21 and 22 of a key hold the document model: after the twenty digits 35240311222333000181
// comes 55 in the first two keys and 65 in the third. The references test relies on that pair to
// get the NFe or the NFCe label.
const char *Chave55 = "35240311222333000181550010000001231000001234";
const char *Chave55b = "35240311222333000181550010000001241000001230";
const char *Chave65 = "35240311222333000181650010000001251000001239";
// These are literals, not computed from the keys, so a grouping error in the code under test
// cannot repeat itself in the expected text.
const char *Grupos55 = "3524 0311 2223 3300 0181 5500 1000 0001 2310 0000 1234";
const char *Grupos55b = "3524 0311 2223 3300 0181 5500 1000 0001 2410 0000 1230";
const char *Grupos65 = "3524 0311 2223 3300 0181 6500 1000 0001 2510 0000 1239";

TNFe Authorised(TnfxTipoEmissao tpEmis) {
    TNFe nfe;
    nfe.Ide.tpEmis = tpEmis;
    nfe.procNFe.cStat = 100;
    nfe.procNFe.nProt = "135240000000001";
    nfe.procNFe.dhRecbto = Recebido;
    return nfe;
}

TEST(AdditionalInformation, ProtocolAndNoticeOnlyInContingency) {
    TDfxNFeDANFEClass danfe;
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(Authorised(teNormal)), "");
    const std::string aviso = "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS\r\n";
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(Authorised(teFSDA)),
              "PROTOCOLO DE AUTORIZAÇÃO DE USO: 135240000000001 15/03/2024 10:20:30\r\n" + aviso);
    // Number and receipt time stay filled in and only the status changes from 100 to 0, which
    // shows that cStat decides whether the protocol line appears.
    TNFe semProtocolo = Authorised(teFSDA);
    semProtocolo.procNFe.cStat = 0;
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(semProtocolo), aviso);
    // Other contingencies print the notice, never the protocol.
    for (TnfxTipoEmissao tpEmis : {teSCAN, teSVCAN, teSVCRS, teSVCSP, teOffLine})
        EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(Authorised(tpEmis)), aviso) << int(tpEmis);
}

TEST(AdditionalInformation, DpecNoticeWithStartAndReasonOrSingleBlanks) {
    TDfxNFeDANFEClass danfe;
    const std::string aviso =
        "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL\r\n";
    // This invoice has neither a start time nor a reason. Both lines are still printed, with one
    // blank in place of the value, so two blanks follow each colon.
    TNFe nfe;
    nfe.Ide.tpEmis = teDPEC;
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(nfe), aviso + "DATA/HORA INÍCIO:  \r\nMOTIVO CONTINGÊNCIA:  \r\n");
    nfe.Ide.dhCont = Recebido;
    nfe.Ide.xJust = "SEFAZ FORA DO AR";
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(nfe),
              aviso + "DATA/HORA INÍCIO: 15/03/2024 10:20:30\r\nMOTIVO CONTINGÊNCIA: SEFAZ FORA DO AR\r\n");
}

TEST(AdditionalInformation, PaymentsOnlyWhenAskedForTheAdditionalBlock) {
    TNFe nfe;
    TpagCollectionItem &dinheiro = nfe.pag.New();
    dinheiro.tPag = fpDinheiro;
    dinheiro.vPag = C(1234.5);
    // For fpOutro the free text in xPag is printed as the name, here Permuta, where fpDinheiro
    // gets the fixed name Dinheiro.
    TpagCollectionItem &outro = nfe.pag.New();
    outro.tPag = fpOutro;
    outro.xPag = "Permuta";
    outro.vPag = C(5.5);
    TDfxNFeDANFEClass danfe;
    for (auto opcao : {eipNunca, eipQuadro}) {
        danfe.ExibeCampoDePagamento = opcao;
        EXPECT_EQ(danfe.ManterPagamentos(nfe), "") << int(opcao);
    }
    danfe.ExibeCampoDePagamento = eipAdicionais;
    EXPECT_EQ(danfe.ManterPagamentos(nfe), "Pagamento(s): (Dinheiro R$1.234,50, Permuta R$5,50)\r\n");
    // Without line breaks the block ends in " - " in place of the break, and the text inside the
    // parentheses does not change.
    danfe.QuebraLinhaEmDetalhamentos = false;
    EXPECT_EQ(danfe.ManterPagamentos(nfe), "Pagamento(s): (Dinheiro R$1.234,50, Permuta R$5,50) - ");
    EXPECT_EQ(danfe.ManterPagamentos(TNFe()), "");
}

TEST(AdditionalInformation, ReferencedDocumentsGroupedUnderTheirLabels) {
    struct Case {
        const char *name;
        void (*fill)(TNFe &);
        std::string expected;
    };
    const Case cases[] = {
        {"two NF-e keys under one label",
         [](TNFe &n) {
             n.Ide.NFref.New().refNFe = Chave55;
             n.Ide.NFref.New().refNFe = Chave55b;
         },
         std::string("NFe Ref.:(") + Grupos55 + "), (" + Grupos55b + ")"},
        {"a model-65 key", [](TNFe &n) { n.Ide.NFref.New().refNFe = Chave65; },
         std::string("NFCe Ref.:(") + Grupos65 + ")"},
        {"a model-59 key", [](TNFe &n) { n.Ide.NFref.New().refNFe = "35240311222333000181590010000001231000001234"; },
         "CFe-SAT Ref.:(3524 0311 2223 3300 0181 5900 1000 0001 2310 0000 1234)"},
        {"keys too short to hold a model",
         [](TNFe &n) {
             // The three keys have 22, 21 and 4 digits. Only the first reaches far enough to
             // contain digits 21 and 22, which read 65 and give NFCe; the other two fall back to
             // NFe and share that label.
             n.Ide.NFref.New().refNFe = "3524031122233300018165";
             n.Ide.NFref.New().refNFe = "352403112223330001816";
             n.Ide.NFref.New().refNFe = "3524";
         },
         "NFCe Ref.:(3524 0311 2223 3300 0181 65), NFe Ref.:(3524 0311 2223 3300 0181 6), (3524)"},
        {"a CT-e key", [](TNFe &n) { n.Ide.NFref.New().refCTe = Chave55; }, std::string("CTe Ref.:(") + Grupos55 + ")"},
        {"a fiscal-printer coupon",
         [](TNFe &n) {
             TRefECF &ecf = n.Ide.NFref.New().RefECF;
             ecf.modelo = ECFModRef2D;
             ecf.nECF = "001";
             ecf.nCOO = "000123";
         },
         "ECF Ref.:(modelo: 2D ECF: 001 COO: 000123)"},
        {"a paper invoice",
         [](TNFe &n) {
             TRefNF &nf = n.Ide.NFref.New().RefNF;
             nf.CNPJ = "11222333000181";
             nf.serie = 1;
             nf.nNF = 123;
             nf.modelo = 1;
         },
         "NF Ref.:(série: 1 número: 123 emit: 11.222.333/0001-81 modelo: 1)"},
        {"a rural producer's invoice",
         [](TNFe &n) {
             TRefNFP &nfp = n.Ide.NFref.New().RefNFP;
             nfp.cUF = 35;
             nfp.CNPJCPF = "12345678909";
             nfp.IE = "ISENTO";
             nfp.modelo = "04";
             nfp.serie = 2;
             nfp.nNF = 45;
         },
         "NFP Ref.:(série: 2 número: 45 modelo: 04 emit: 123.456.789-09 IE: ISENTO UF: SP)"},
        {"a label already written takes later values without repeating",
         [](TNFe &n) {
             n.Ide.NFref.New().refNFe = Chave55;
             // Only modelo is set, so the coupon's empty number and COO leave their captions
             // standing with nothing after them. The entry stands between two NF-e keys to show
             // that the second key is added at the end, not moved back beside the first.
             n.Ide.NFref.New().RefECF.modelo = ECFModRef2B;
             n.Ide.NFref.New().refNFe = Chave55b;
         },
         std::string("NFe Ref.:(") + Grupos55 + "), ECF Ref.:(modelo: 2B ECF:  COO: ), (" + Grupos55b + ")"},
    };
    // One object renders every case, so a label remembered from an earlier call would be missing
    // from a later result: the NFCe label, for instance, is expected in two separate cases.
    TDfxNFeDANFEClass danfe;
    for (const Case &c : cases) {
        TNFe nfe;
        c.fill(nfe);
        EXPECT_EQ(danfe.ManterDocreferenciados(nfe), c.expected + "\r\n") << c.name;
    }

    TNFe nfe;
    nfe.Ide.NFref.New().refNFe = Chave55;
    danfe.QuebraLinhaEmDetalhamentos = false;
    EXPECT_EQ(danfe.ManterDocreferenciados(nfe), std::string("NFe Ref.:(") + Grupos55 + ") - ");
    // The switch has to be turned on again before the empty entry is tried, or that check would
    // pass just because the block is off.
    danfe.ExibeDadosDocReferenciados = false;
    EXPECT_EQ(danfe.ManterDocreferenciados(nfe), "");
    // An entry that names nothing adds nothing, not even the separator.
    danfe.ExibeDadosDocReferenciados = true;
    TNFe vazia;
    vazia.Ide.NFref.New();
    EXPECT_EQ(danfe.ManterDocreferenciados(vazia), "");
}

TEST(AdditionalInformation, AuthorityTextAndComplementJoinedOnce) {
    struct Case {
        const char *infAdFisco, *infCpl, *expected;
    };
    // In the second case the ";" already stands for a line break, and joining with the complement
    // must not add another. No result ends in a break.
    const Case cases[] = {
        {"FISCO", "COMPL", "FISCO\r\nCOMPL"},
        {"FISCO;", "COMPL", "FISCO\r\nCOMPL"},
        // No empty first line before the complement alone.
        {"", "COMPL", "COMPL"},
        {"FISCO", "", "FISCO"},
        // Lines split at ";" start without the blank that followed it.
        {"", "Lote 2403-A; validade 12/2025;  fabricante X", "Lote 2403-A\r\nvalidade 12/2025\r\nfabricante X"},
    };
    TDfxNFeDANFEClass danfe;
    for (const Case &c : cases) {
        TNFe nfe;
        nfe.InfAdic.infAdFisco = c.infAdFisco;
        nfe.InfAdic.infCpl = c.infCpl;
        EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(nfe), c.expected) << c.infAdFisco << "|" << c.infCpl;
    }
}

TEST(AdditionalInformation, ProcessesOnSeparateLinesAndTaxpayerNotesOnRequest) {
    TNFe nfe;
    const std::pair<const char *, TnfxIndicadorProcesso> processos[] = {
        {"P1", ipSEFAZ}, {"P2", ipJusticaFederal}, {"P3", ipOutros}};
    for (const auto &[numero, origem] : processos) {
        TprocRefCollectionItem &proc = nfe.InfAdic.procRef.New();
        proc.nProc = numero;
        proc.indProc = origem;
    }
    TDfxNFeDANFEClass danfe;
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(nfe),
              "PROCESSO OU ATO CONCESSÓRIO Nº: P1 - ORIGEM: SEFAZ\r\n"
              "PROCESSO OU ATO CONCESSÓRIO Nº: P2 - ORIGEM: JUSTIÇA FEDERAL\r\n"
              "PROCESSO OU ATO CONCESSÓRIO Nº: P3 - ORIGEM: OUTROS\r\n");

    TNFe obs;
    for (const char *campo : {"Pedido", "Vendedor"}) {
        TobsContCollectionItem &o = obs.InfAdic.obsCont.New();
        o.xCampo = campo;
        o.xTexto = "X";
    }
    EXPECT_EQ(danfe.ManterInfContr(obs), "Pedido: X;Vendedor: X; ");
    // The switch must silence the notes both in ManterInfContr itself and in the complete text,
    // which has nothing else to print for this invoice.
    danfe.ImprimeInfContr = false;
    EXPECT_EQ(danfe.ManterInfContr(obs), "");
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(obs), "");
}

TEST(AdditionalInformation, EveryPieceInItsPlace) {
    TNFe nfe = Authorised(teFSDA);
    nfe.Dest.ISUF = "123456789";
    TpagCollectionItem &pag = nfe.pag.New();
    pag.tPag = fpCheque;
    pag.vPag = C(10);
    nfe.Ide.NFref.New().refNFe = Chave55;
    nfe.InfAdic.infAdFisco = "FISCO";
    TobsFiscoCollectionItem &fisco = nfe.InfAdic.obsFisco.New();
    fisco.xCampo = "OF";
    fisco.xTexto = "1";
    TprocRefCollectionItem &proc = nfe.InfAdic.procRef.New();
    proc.nProc = "P1";
    TobsContCollectionItem &cont = nfe.InfAdic.obsCont.New();
    cont.xCampo = "OC";
    cont.xTexto = "2";
    nfe.InfAdic.infCpl = "COMPL";
    TDfxNFeDANFEClass danfe;
    danfe.ExibeCampoDePagamento = eipAdicionais;
    // Protocol and contingency notice both depend on the emission type, yet they stand at opposite
    // ends of the block. The authority's text and note precede the process, and the taxpayer's
    // note and complement follow it.
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(nfe),
              "PROTOCOLO DE AUTORIZAÇÃO DE USO: 135240000000001 15/03/2024 10:20:30\r\n"
              "INSCRIÇÃO SUFRAMA: 123456789\r\n"
              "Pagamento(s): (Cheque R$10,00)\r\n"
              "NFe Ref.:(" +
                  std::string(Grupos55) +
                  ")\r\n"
                  "FISCO\r\nOF: 1\r\nPROCESSO OU ATO CONCESSÓRIO Nº: P1 - ORIGEM: SEFAZ\r\nOC: 2\r\nCOMPL"
                  "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS\r\n");
}

} // namespace
} // namespace nfe
