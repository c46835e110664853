/*
 * Checks the invoice model as plain data, without any XML: the values a new document holds, how
 * its version is kept and printed, and what copying does to nested groups and owned lists.
 * DocumentoCheio fills a document whose list sizes are known, and the copy tests compare against
 * it after one side is changed, replaced or destroyed. The remaining tests build only the few
 * values they need. Amounts are written as raw ten-thousandths through the helper C.
 */
#include "nfe/document/nfe_model.h"

#include <gtest/gtest.h>

#include <memory>

namespace nfe {

using rtl::Currency;

namespace {

// The raw count is in ten-thousandths, so C(12345) is 1.2345 and C(180000) is 18.00.
Currency C(std::int64_t raw) {
    return Currency::FromRaw(raw);
}

// A document with something in every kind of place: header values, nested
// groups, lists inside list items, the signature and the protocol.
std::unique_ptr<TNFe> DocumentoCheio(int itens) {
    // Only the number of items follows the parameter; the other lists have a fixed size, two
    // duplicates and one payment among them. With itens = 3 the products are P1 to P3 and their
    // nAdicao values run from 0 to 2, which the copy test reads back by index.
    auto nfe = std::make_unique<TNFe>();
    nfe->infNFe.ID = "NFe43180906929383000163550010000000261000010301";
    nfe->infNFe.SetVersao(4.0);
    nfe->Ide.natOp = "Venda";
    nfe->Ide.nNF = 26;
    nfe->Ide.dEmi = 43368.5;
    nfe->Ide.NFref.New().refNFe = "35170358716523000119550010000000301000000300";
    nfe->Emit.xNome = "Emitente";
    nfe->Emit.EnderEmit.xMun = "Porto Alegre";
    nfe->Dest.EnderDest.UF = "SP";
    nfe->autXML.New().CNPJCPF = "12345678000195";
    for (int i = 0; i < itens; ++i) {
        TDetCollectionItem &det = nfe->Det.New();
        det.Prod.nItem = i + 1;
        det.Prod.cProd = "P" + std::to_string(i + 1);
        det.Prod.qCom = C(12345);
        det.Prod.vUnCom = 1.0123456789;
        det.Prod.DI.New().adi.New().nAdicao = i;
        det.Imposto.ICMS.vICMS = C(180000);
        det.Imposto.ICMS.CST = cst60;
    }
    nfe->Total.ICMSTot.vNF = C(999900);
    nfe->Transp.Vol.New().Lacres.New().nLacre = "L1";
    nfe->Cobr.Dup.New().nDup = "001";
    nfe->Cobr.Dup.New().nDup = "002";
    TpagCollectionItem &pag = nfe->pag.New();
    pag.tPag = fpCartaoCredito;
    pag.vPag = C(999900);
    // The change is a value of the payment list itself, not of a payment in it, so copying the
    // list must carry it besides the items.
    nfe->pag.vTroco = C(55000);
    nfe->InfAdic.obsCont.New().xCampo = "campo";
    nfe->cana.fordia.New().dia = 3;
    nfe->signature.DigestValue = "digest";
    nfe->procNFe.nProt = "143180000123456";
    return nfe;
}

} // namespace

TEST(NFeModel, NewDocumentHoldsTheDefaults) {
    TNFe nfe;
    EXPECT_EQ(nfe.infNFe.Versao(), 2.0);
    EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"2.00\"");
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");
    EXPECT_EQ(nfe.Retirada.cPais, 0); // the places carry no country default
    EXPECT_EQ(nfe.Entrega.xPais, "");
    EXPECT_EQ(nfe.Emit.CRT, crtRegimeNormal);
    EXPECT_EQ(nfe.Ide.indPag, ipVista);
    EXPECT_EQ(nfe.Ide.dEmi, 0.0);
    EXPECT_EQ(nfe.pag.vTroco, Currency());
    EXPECT_EQ(nfe.Det.Count(), 0);
    EXPECT_EQ(nfe.autXML.Count(), 0);
    EXPECT_EQ(nfe.pag.Count(), 0);
    EXPECT_EQ(nfe.Ide.NFref.Count(), 0);
    EXPECT_EQ(nfe.Cobr.Dup.Count(), 0);
}

TEST(NFeModel, NewItemAndPaymentHoldTheirDefaults) {
    TNFe nfe;
    TDetCollectionItem &det = nfe.Det.New();
    EXPECT_EQ(det.Prod.indEscala, ieNenhum);
    // Counts cannot be negative, so a sum of zero shows that each of the six lists starts empty.
    EXPECT_EQ(det.Prod.NVE.Count() + det.Prod.DI.Count() + det.Prod.detExport.Count() + det.Prod.rastro.Count() +
                  det.Prod.med.Count() + det.Prod.arma.Count(),
              0);
    EXPECT_EQ(det.Imposto.ICMS.CST, cst00);
    EXPECT_EQ(det.Imposto.ICMS.orig, oeNacional);
    EXPECT_EQ(det.Imposto.ICMS.vICMS, Currency());
    EXPECT_EQ(det.Imposto.IPI.CST, TnfxCstIpi{});
    EXPECT_EQ(det.Imposto.ISSQN.cMunFG, 0);
    // Not the first enumerator: a payment read without indPag is no cash payment.
    EXPECT_EQ(nfe.pag.New().indPag, ipNenhum);
}

TEST(NFeModel, VersionTextUsesTwoDecimalsAndAPoint) {
    struct Caso {
        double versao;
        double lida;
        const char *texto;
    };
    // Zero and negative versions fall back to 2.00; a positive one is printed with two decimals,
    // so 3.1 becomes 3.10.
    const Caso casos[] = {
        {3.1, 3.1, "versao=\"3.10\""},
        {4.0, 4.0, "versao=\"4.00\""},
        {0, 2.0, "versao=\"2.00\""},
        {-1, 2.0, "versao=\"2.00\""},
    };
    for (const Caso &c : casos) {
        TInfNFe inf;
        inf.SetVersao(c.versao);
        EXPECT_EQ(inf.Versao(), c.lida) << c.versao;
        EXPECT_EQ(inf.VersaoStr(), c.texto) << c.versao;
    }
}

TEST(NFeModel, AssignWithoutVersionStoresTwo) {
    TNFe origem, destino;
    // The target starts at 4.00 so that the 2.00 found afterwards can only come from the
    // assignment, not from a target that never had a version.
    destino.infNFe.SetVersao(4.0);
    destino.Assign(origem);
    EXPECT_EQ(destino.infNFe.Versao(), 2.0);
    // Stored, not only reported: a later source with no version still reads 2.00.
    TInfNFe copia;
    copia.Assign(destino.infNFe);
    EXPECT_EQ(copia.VersaoStr(), "versao=\"2.00\"");
}

TEST(NFeModel, AssignCopiesDeeplyAndEitherSideOutlivesTheOther) {
    // Both orders are tried because a list item shared between the two documents would still look
    // right until its owner goes, and either side could be that owner.
    for (bool destruirOrigemPrimeiro : {true, false}) {
        auto origem = DocumentoCheio(3);
        auto copia = std::make_unique<TNFe>();
        copia->Assign(*origem);

        ASSERT_EQ(copia->Det.Count(), 3);
        EXPECT_NE(&copia->Det[0], &origem->Det[0]);
        EXPECT_EQ(copia->Cobr.Dup.Count(), 2);
        EXPECT_EQ(copia->pag.Count(), 1);
        EXPECT_EQ(copia->pag.vTroco, C(55000));
        EXPECT_EQ(copia->signature.DigestValue, "digest");
        EXPECT_EQ(copia->procNFe.nProt, "143180000123456");

        if (destruirOrigemPrimeiro) {
            origem.reset();
            EXPECT_EQ(copia->Det[2].Prod.cProd, "P3");
            EXPECT_EQ(copia->Det[2].Prod.DI[0].adi[0].nAdicao, 2);
            EXPECT_EQ(copia->Transp.Vol[0].Lacres[0].nLacre, "L1");
            EXPECT_EQ(copia->Ide.NFref[0].refNFe, "35170358716523000119550010000000301000000300");
            EXPECT_EQ(copia->Det[1].Prod.vUnCom, 1.0123456789);
        } else {
            // Changing the copy leaves the source as it was, then the copy goes.
            copia->Det[0].Prod.cProd = "X";
            copia->Det[0].Prod.DI[0].adi.New();
            copia->Cobr.Dup.Delete(0);
            copia->Emit.EnderEmit.xMun = "Outra";
            copia.reset();
            EXPECT_EQ(origem->Det[0].Prod.cProd, "P1");
            EXPECT_EQ(origem->Det[0].Prod.DI[0].adi.Count(), 1);
            EXPECT_EQ(origem->Cobr.Dup.Count(), 2);
            EXPECT_EQ(origem->Emit.EnderEmit.xMun, "Porto Alegre");
            EXPECT_EQ(origem->Det[0].Imposto.ICMS.CST, cst60);
        }
    }
}

TEST(NFeModel, SuccessiveAssignsReplaceTheLists) {
    auto cinco = DocumentoCheio(5);
    auto dois = DocumentoCheio(2);
    TNFe nfe;
    // Five items and then two: a copy that appended would end with seven items and four
    // duplicates.
    nfe.Assign(*cinco);
    nfe.Assign(*dois);
    EXPECT_EQ(nfe.Det.Count(), 2);
    EXPECT_EQ(nfe.Cobr.Dup.Count(), 2);
    nfe.Assign(nfe); // assigning a document from itself changes nothing
    EXPECT_EQ(nfe.Det.Count(), 2);
    EXPECT_EQ(nfe.Det[1].Prod.cProd, "P2");
}

TEST(NFeModel, ItemAssignCopiesDeclarationsWithTheirAdditions) {
    TDetCollectionItem origem;
    // nSeqAdi carries both indexes, 0 to 2 under the first declaration and 10 to 12 under the
    // second, so an addition copied to the wrong declaration shows by its value.
    for (int d = 0; d < 2; ++d) {
        TDICollectionItem &di = origem.Prod.DI.New();
        di.nDi = "DI" + std::to_string(d);
        for (int a = 0; a < 3; ++a)
            di.adi.New().nSeqAdi = d * 10 + a;
    }
    TDetCollectionItem copia;
    copia.Prod.DI.New(); // replaced, not appended to
    copia.Assign(origem);
    ASSERT_EQ(copia.Prod.DI.Count(), 2);
    for (int d = 0; d < 2; ++d) {
        EXPECT_NE(&copia.Prod.DI[d], &origem.Prod.DI[d]);
        ASSERT_EQ(copia.Prod.DI[d].adi.Count(), 3);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NE(&copia.Prod.DI[d].adi[a], &origem.Prod.DI[d].adi[a]);
            EXPECT_EQ(copia.Prod.DI[d].adi[a].nSeqAdi, d * 10 + a);
        }
    }
}

TEST(NFeModel, ListsHandOutStableItemsAndCheckIndexes) {
    TDetCollection lista;
    TDetCollectionItem &primeiro = lista.New();
    primeiro.Prod.cProd = "A";
    TDetCollectionItem &segundo = lista.Add(); // Add is New
    // The list grows by a thousand items while two references are held. Both must stay valid, so
    // that a caller may go on using the reference New returned.
    for (int i = 0; i < 1000; ++i)
        lista.New();
    EXPECT_EQ(&lista.GetItem(0), &primeiro);
    EXPECT_EQ(&lista.GetItem(1), &segundo);
    EXPECT_EQ(primeiro.Prod.cProd, "A");
    EXPECT_EQ(lista.Count(), 1002);

    // Valid indexes are 0 to 1001; the count itself is the first one refused.
    EXPECT_THROW(lista.GetItem(1002), EListError);
    EXPECT_THROW(lista.GetItem(-1), EListError);
    EXPECT_THROW(lista.Delete(1002), EListError);
    // The second item moves down to index 0. The reference to the first item must not be used from
    // here on.
    lista.Delete(0);
    EXPECT_EQ(&lista.GetItem(0), &segundo);
    int visitados = 0;
    for (TDetCollectionItem &item : lista)
        visitados += &item == &segundo;
    EXPECT_EQ(visitados, 1);
    lista.Clear();
    EXPECT_EQ(lista.Count(), 0);
}

TEST(NFeModel, WritingAListPropertyCopiesIntoTheOwnedList) {
    TNFe a, b;
    a.Ide.NFref.New().refNFe = "1";
    a.Ide.NFref.New().refNFe = "2";
    b.Ide.NFref.New().refNFe = "velho";
    // The address is taken before the write to show that b keeps its own list object and only the
    // contents are replaced: two items, with the old one gone.
    const TNFrefCollection *antes = &b.Ide.NFref;
    b.Ide.NFref = a.Ide.NFref;
    EXPECT_EQ(&b.Ide.NFref, antes);
    ASSERT_EQ(b.Ide.NFref.Count(), 2);
    EXPECT_EQ(b.Ide.NFref[1].refNFe, "2");
    EXPECT_NE(&b.Ide.NFref[0], &a.Ide.NFref[0]);
    EXPECT_EQ(a.Ide.NFref.Count(), 2); // the given list stays its owner's
}

TEST(NFeModel, PaymentListAssignTakesChangeAndItems) {
    TpagCollection origem;
    origem.vTroco = C(55000);
    origem.New().vPag = C(10000);
    origem.New().vPag = C(20000);
    TpagCollection destino;
    // More items than the source has, so leftovers would show in the count.
    for (int i = 0; i < 3; ++i)
        destino.New();
    destino.Assign(origem);
    EXPECT_EQ(destino.vTroco, C(55000));
    ASSERT_EQ(destino.Count(), 2);
    EXPECT_EQ(destino[1].vPag, C(20000));
}

TEST(NFeModel, CaneTotalsKeepTenDecimalsAndDailySupplyFour) {
    TNFe nfe;
    // qTotMes keeps its ten decimals as written, while qtde is a Currency with four: 1.2345 is raw
    // 12345.
    nfe.cana.qTotMes = 1234.5678901234;
    nfe.cana.fordia.New().qtde = rtl::StrToCurr("1.2345", rtl::TFormatSettings::Invariant());
    TNFe copia;
    copia.Assign(nfe);
    EXPECT_EQ(copia.cana.qTotMes, 1234.5678901234);
    EXPECT_EQ(copia.cana.fordia[0].qtde.Raw(), 12345);
}

TEST(NFeModel, FuelDescriptionByCode) {
    struct Caso {
        const char *codigo;
        const char *texto;
    };
    // The text is taken as a whole number, with or without a leading zero, and a known code
    // answers with its two digits and name. Other texts come back unchanged: 0, 19, a negative,
    // letters, a digit followed by a letter, an empty text, and a number too long for an integer.
    const Caso casos[] = {
        {"2", "02 - GASOLINA"},
        {"02", "02 - GASOLINA"},
        {"1", "01 - ALCOOL"},
        {"18", "18 - GASOLINA/ELETRICO"},
        {"11", "11 - VIDE/CAMPO/OBSERVACAO"},
        {"19", "19"},
        {"0", "0"},
        {"-2", "-2"},
        {"gasolina", "gasolina"},
        {"2a", "2a"},
        {"", ""},
        {"99999999999999999999", "99999999999999999999"},
    };
    for (const Caso &c : casos) {
        TveicProd veic;
        veic.tpComb = c.codigo;
        EXPECT_EQ(veic.CombDescricao(), c.texto) << c.codigo;
    }
}

} // namespace nfe
