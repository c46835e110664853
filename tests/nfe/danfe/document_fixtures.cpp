/*
 * Builds invoices and events in memory from fixed values, so that tests can compare printed texts,
 * file names and pictures with constants. MakeDocument gives the base invoice, keyed by KeyFor;
 * GeneratedInvoice and MaximumLengthInvoice start from it, overwrite what they need and add their
 * items through AddItem. RepeatedWords and LongAddress supply the full-length texts. MakeEvent
 * stands apart: an event is tied to an invoice only by the key passed to it. Tests spell many of
 * these values out in their expectations, so a change here has to be carried over to them.
 */
#include "document_fixtures.h"

#include <random>

#include "platform/rtl/date_time.h"

namespace nfe::testing {

// Pads the number to nine digits, so 1234 becomes "000001234", and sets it between constant
// pieces, 44 digits in all. Two keys therefore differ only in those nine digits. The number must
// be from 0 to 999999999: with ten digits the unsigned 9 - size() would wrap round.
std::string KeyFor(int nNF) {
    std::string numero = std::to_string(nNF);
    numero = std::string(9 - numero.size(), '0') + numero;
    return "351906"
           "12345678000190"
           "55"
           "001" +
           numero +
           "1"
           "00001234"
           "5";
}

TNFe MakeDocument(int nNF) {
    TNFe nfe;
    nfe.infNFe.ID = "NFe" + KeyFor(nNF);
    nfe.Ide.nNF = nNF;
    // Same month as the "1906" in KeyFor, just as the issuer's CNPJ below is the one inside the
    // key.
    nfe.Ide.dEmi = rtl::EncodeDate(2019, 6, 14);
    nfe.Emit.xNome = "Distribuidora Ipê Ltda";
    nfe.Emit.CNPJCPF = "12345678000190";
    nfe.Emit.IE = "110042490114";
    nfe.Emit.EnderEmit.xLgr = "Rua das Acácias";
    nfe.Emit.EnderEmit.nro = "120";
    nfe.Emit.EnderEmit.xCpl = "Galpão 3";
    nfe.Emit.EnderEmit.xBairro = "Centro";
    nfe.Emit.EnderEmit.xMun = "São Paulo";
    nfe.Emit.EnderEmit.UF = "SP";
    // Held as a number, so the leading zero is not stored; the event report prints it as
    // 01310-100.
    nfe.Emit.EnderEmit.CEP = 1310100;
    nfe.Emit.EnderEmit.fone = "1133224455";
    nfe.Dest.xNome = "Mercado São João";
    nfe.Dest.CNPJCPF = "98765432000198";
    nfe.Dest.IE = "ISENTO";
    nfe.Dest.EnderDest.xLgr = "Avenida Brasil";
    nfe.Dest.EnderDest.nro = "45";
    nfe.Dest.EnderDest.xBairro = "Jardim";
    nfe.Dest.EnderDest.xMun = "Campinas";
    nfe.Dest.EnderDest.UF = "SP";
    nfe.Dest.EnderDest.CEP = 13010000;
    nfe.Dest.EnderDest.fone = "19987654321";
    // Raw amounts carry four decimals: 12345000 is 1.234,50.
    nfe.Total.ICMSTot.vNF = rtl::Currency::FromRaw(12345000);
    return nfe;
}

// The item is numbered after New() has added it, so the count is already its own position,
// starting at 1. The reference returned is to the item inside the invoice, which lets callers
// overwrite single fields.
TDetCollectionItem &AddItem(TNFe &nfe, const std::string &descricao, const std::string &infAdProd) {
    auto &det = nfe.Det.New();
    det.Prod.nItem = nfe.Det.Count();
    det.Prod.cProd = "P" + std::to_string(nfe.Det.Count());
    det.Prod.xProd = descricao;
    det.Prod.NCM = "22021000";
    det.Prod.CFOP = "5102";
    det.Prod.uCom = det.Prod.uTrib = "UN";
    det.Prod.qCom = det.Prod.qTrib = rtl::Currency::FromInt(2);
    det.Prod.vUnCom = det.Prod.vUnTrib = 5.5;
    det.Prod.vProd = rtl::Currency::FromInt(11);
    det.infAdProd = infAdProd;
    return det;
}

TNFe GeneratedInvoice(int Items, unsigned Seed) {
    TNFe nfe = MakeDocument(1234);
    nfe.procNFe.cStat = 100;
    nfe.procNFe.nProt = "135190000012345";
    nfe.procNFe.dhRecbto = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 14), rtl::EncodeTime(10, 0, 5, 0));
    // The same seed repeats the same draws, which the reference pictures rely on. One more or one
    // fewer draw inside the loop would shift the texts of the items that follow.
    std::mt19937 gerador(Seed);
    std::uniform_int_distribution<int> tamanho(10, 120), palavra(2, 12);
    for (int i = 0; i < Items; ++i) {
        const size_t alvo = static_cast<size_t>(tamanho(gerador));
        std::string descricao = "Item " + std::to_string(i + 1);
        // Words overshoot the drawn length and the resize below cuts the last one. The letter
        // follows the item: 'a' for item 1, 'b' for item 2, and 'a' again for item 27.
        while (descricao.size() < alvo)
            descricao += " " + std::string(static_cast<size_t>(palavra(gerador)), static_cast<char>('a' + i % 26));
        descricao.resize(alvo);
        auto &det = AddItem(nfe, descricao, i % 7 == 0 ? "Lote 42;validade 12/2026" : "");
        // Items 5, 10, 15 and so on. One box at 11 equals the 2 UN at 5,50 left in the taxable
        // fields, so vProd stays right.
        if (i % 5 == 4) {
            det.Prod.uCom = "CX";
            det.Prod.qCom = rtl::Currency::FromInt(1);
            det.Prod.vUnCom = 11;
        }
    }
    return nfe;
}

namespace {

// Exactly `n` characters of the words, repeated as needed; never ending in
// a blank.
std::string RepeatedWords(const std::string &palavras, size_t n) {
    // Needs a non-empty `palavras`, or the loop would never end, and `n` of at least 1, since
    // back() is undefined on an empty string. Lengths are bytes, so the words passed have no
    // accents.
    std::string texto;
    while (texto.size() < n)
        texto += (texto.empty() ? "" : " ") + palavras;
    texto.resize(n);
    // "MARCA WMW" is nine letters, ten with its blank, so a cut at 60 falls on the sixth blank and
    // that becomes 'X'.
    if (texto.back() == ' ')
        texto.back() = 'X';
    return texto;
}

// Leaves UF and CEP as MakeDocument set them.
void LongAddress(TEndereco &e, const std::string &rua) {
    e.xLgr = RepeatedWords(rua, 60);
    e.nro = "98765";
    e.xCpl = RepeatedWords("BLOCO MWM SALA WWW ANDAR DEZOITO", 60);
    e.xBairro = RepeatedWords("JARDIM DAS MAGNOLIAS WWM", 60);
    e.xMun = RepeatedWords("SAO WENCESLAU DO MEMORIAL", 60);
    e.fone = "11987654321";
}

} // namespace

TNFe MaximumLengthInvoice(int Items) {
    TNFe nfe = MakeDocument(1234);
    nfe.procNFe.cStat = 100;
    nfe.procNFe.nProt = "135190000012345";
    nfe.procNFe.dhRecbto = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 14), rtl::EncodeTime(10, 0, 5, 0));
    nfe.Ide.natOp = RepeatedWords("VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS", 60);
    nfe.Emit.xNome = RepeatedWords("DISTRIBUIDORA WMW MAXIMA DE MATERIAIS DE CONSTRUCAO", 60);
    nfe.Emit.xFant = RepeatedWords("MAXIMA MATERIAIS WMW", 60);
    nfe.Emit.IE = "12345678901234";
    nfe.Emit.IEST = "98765432109876";
    LongAddress(nfe.Emit.EnderEmit, "AVENIDA WMW DOS TRABALHADORES DA INDUSTRIA METALURGICA");
    nfe.Dest.xNome = RepeatedWords("SUPERMERCADO WMW MEGA ATACADO DO POVO BRASILEIRO", 60);
    nfe.Dest.IE = "43210987654321";
    LongAddress(nfe.Dest.EnderDest, "RUA WMW PROFESSOR DOUTOR MAXIMILIANO DE MAGALHAES");
    // The casts give the braced list a single pointer type, so one loop fills both places.
    for (TLocal *local : {static_cast<TLocal *>(&nfe.Retirada), static_cast<TLocal *>(&nfe.Entrega)}) {
        local->CNPJCPF = "33444555000166";
        local->xNome = RepeatedWords("CENTRO DE DISTRIBUICAO WMW DO ARMAZEM GERAL", 60);
        local->IE = "55667788990011";
        local->xLgr = RepeatedWords("ESTRADA WMW MUNICIPAL DOS GALPOES LOGISTICOS", 60);
        local->nro = "98765";
        local->xCpl = RepeatedWords("DOCA WMW PORTAO MWM", 60);
        local->xBairro = RepeatedWords("DISTRITO INDUSTRIAL WMW", 60);
        local->xMun = RepeatedWords("SAO WENCESLAU DO MEMORIAL", 60);
        local->UF = "SP";
        local->CEP = 13010000;
        local->fone = "11987654321";
    }
    nfe.Cobr.Fat.vOrig = nfe.Cobr.Fat.vLiq = rtl::Currency::FromRaw(999999999990000);
    auto &t = nfe.Transp.Transporta;
    t.CNPJCPF = "11222333000181";
    t.xNome = RepeatedWords("TRANSPORTADORA WMW RODOVIARIA DE CARGAS PESADAS", 60);
    t.IE = "11223344556677";
    t.xEnder = RepeatedWords("RODOVIA WMW PRESIDENTE DUTRA QUILOMETRO DUZENTOS", 60);
    t.xMun = RepeatedWords("SAO WENCESLAU DO MEMORIAL", 60);
    t.UF = "SP";
    auto &vol = nfe.Transp.Vol.New();
    vol.qVol = 999999;
    vol.esp = RepeatedWords("CAIXAS WMW", 60);
    vol.marca = RepeatedWords("MARCA WMW", 60);
    vol.nVol = RepeatedWords("NUMERACAO WMW", 60);
    vol.pesoL = rtl::Currency::FromInt(999999);
    vol.pesoB = rtl::Currency::FromInt(999999);
    for (int i = 0; i < Items; ++i) {
        // The item number sits near the start of the description and of the code, so the items
        // remain distinct after the cut.
        auto &det = AddItem(
            nfe, RepeatedWords("PRODUTO WMW " + std::to_string(i + 1) + " COM DESCRICAO DE CENTO E VINTE", 120));
        det.Prod.cProd = RepeatedWords("COD WMW " + std::to_string(i + 1), 60);
        det.Prod.uCom = det.Prod.uTrib = "MILHEI";
    }
    // Totals of eleven digits, as wide as the tax boxes must print.
    auto &tot = nfe.Total.ICMSTot;
    for (rtl::Currency *v : {&tot.vBC, &tot.vICMS, &tot.vBCST, &tot.vST, &tot.vTotTrib, &tot.vProd, &tot.vFrete,
                             &tot.vSeg, &tot.vDesc, &tot.vOutro, &tot.vIPI, &tot.vNF})
        *v = rtl::Currency::FromRaw(999999999990000);
    nfe.InfAdic.infCpl = RepeatedWords("INFORMACOES COMPLEMENTARES WMW DE CINCO MIL CARACTERES", 5000);
    nfe.Cobr.Fat.nFat = RepeatedWords("FATURA WMW", 60);
    for (int i = 0; i < 20; ++i) {
        auto &d = nfe.Cobr.Dup.New();
        // Pads to three digits: "009" for i = 8, "010" for i = 9.
        d.nDup = std::string(i < 9 ? "00" : "0") + std::to_string(i + 1);
        // Dates count in days, so the first falls due on 9 June 2025 and the twentieth, 600 days
        // on, on 31 December 2026.
        d.dVenc = rtl::EncodeDate(2025, 5, 10) + 30 * (i + 1);
        d.vDup = rtl::Currency::FromInt(99999999);
    }
    return nfe;
}

// Leaves detEvento for the caller to fill according to the type. The id is stored as given and not
// checked against the key or the type, so a test may pass a short one.
TInfEventoCollectionItem MakeEvent(TnfxTpEvento tipo, const std::string &chave, const std::string &id) {
    TInfEventoCollectionItem e;
    e.InfEvento.id = id;
    e.InfEvento.chNFe = chave;
    e.InfEvento.tpEvento = tipo;
    e.InfEvento.tpAmb = taHomologacao;
    e.InfEvento.dhEvento = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 20), rtl::EncodeTime(10, 30, 15, 0));
    e.InfEvento.nSeqEvento = 1;
    e.InfEvento.versaoEvento = "1.00";
    e.RetInfEvento.cStat = 135;
    e.RetInfEvento.xMotivo = "Evento registrado e vinculado a NF-e";
    e.RetInfEvento.nProt = "135190000012345";
    e.RetInfEvento.dhRegEvento = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 20), rtl::EncodeTime(10, 31, 0, 0));
    return e;
}

} // namespace nfe::testing
