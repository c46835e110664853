// The groups after the items: totals, transport, billing, payments, the
// intermediary, additional information, export, purchase, sugar cane, the
// technical responsible, the signature, the consumer invoice's supplement
// and the authorisation protocol.
#include "nfe/document/nfe_reader.h"

#include <cstdint>

#include "platform/rtl/exceptions.h"

namespace nfe {

// Works on the text without the items, which LerXml hands back to the reader after LerItens. The
// level-2 lookups search inside total, and the reads after each one take their tags from the group
// found last. vBC, vPIS, vCOFINS and vOutro exist in both ICMSTot and ISSQNtot, so a read moved
// across an Achou call would fill its field from the wrong group.
void TNFeR::LerTotal() {
    if (!Achou(1, "total"))
        return;
    TTotal &total = FNFe.Total;
    if (Achou(2, "ICMSTot")) {
        TICMSTot &icms = total.ICMSTot;
        icms.vBC = Valor("vBC");
        icms.vICMS = Valor("vICMS");
        icms.vICMSDeson = Valor("vICMSDeson");
        icms.vFCPUFDest = Valor("vFCPUFDest");
        icms.vICMSUFDest = Valor("vICMSUFDest");
        icms.vICMSUFRemet = Valor("vICMSUFRemet");
        icms.vFCP = Valor("vFCP");
        icms.vBCST = Valor("vBCST");
        icms.vST = Valor("vST");
        icms.vFCPST = Valor("vFCPST");
        icms.vFCPSTRet = Valor("vFCPSTRet");
        icms.vProd = Valor("vProd");
        icms.vFrete = Valor("vFrete");
        icms.vSeg = Valor("vSeg");
        icms.vDesc = Valor("vDesc");
        icms.vII = Valor("vII");
        icms.vIPI = Valor("vIPI");
        icms.vIPIDevol = Valor("vIPIDevol");
        icms.vPIS = Valor("vPIS");
        icms.vCOFINS = Valor("vCOFINS");
        icms.vOutro = Valor("vOutro");
        icms.vNF = Valor("vNF");
        icms.vTotTrib = Valor("vTotTrib");
    }
    if (Achou(2, "ISSQNtot")) {
        TISSQNtot &issqn = total.ISSQNtot;
        issqn.vServ = Valor("vServ");
        issqn.vBC = Valor("vBC");
        issqn.vISS = Valor("vISS");
        issqn.vPIS = Valor("vPIS");
        issqn.vCOFINS = Valor("vCOFINS");
        // FVersao was set by LerIdentificacao: 2.00 skips this block, 3.10 enters it. A 2.00 text
        // read into a used document leaves these seven fields as they were.
        if (Versao3()) {
            issqn.dCompet = Data("dCompet");
            issqn.vDeducao = Valor("vDeducao");
            issqn.vOutro = Valor("vOutro");
            issqn.vDescIncond = Valor("vDescIncond");
            issqn.vDescCond = Valor("vDescCond");
            issqn.vISSRet = Valor("vISSRet");
            issqn.cRegTrib = Codigo(StrToRegTribISSQN, "cRegTrib");
        }
    }
    if (Achou(2, "retTrib")) {
        TretTrib &ret = total.retTrib;
        ret.vRetPIS = Valor("vRetPIS");
        ret.vRetCOFINS = Valor("vRetCOFINS");
        ret.vRetCSLL = Valor("vRetCSLL");
        ret.vBCIRRF = Valor("vBCIRRF");
        ret.vIRRF = Valor("vIRRF");
        ret.vBCRetPrev = Valor("vBCRetPrev");
        ret.vRetPrev = Valor("vRetPrev");
    }
}

void TNFeR::LerTransporte() {
    if (!Achou(1, "transp"))
        return;
    TTransp &transp = FNFe.Transp;
    // These three belong to transp itself and are read before a level-2 lookup narrows the reader
    // to a subgroup. Codigo does not look at the converter's ok flag, so an absent or unknown code
    // gives whatever value the converter returns for it.
    transp.modFrete = Codigo(StrToModalidadeFrete, "modFrete");
    transp.vagao = Texto("vagao");
    transp.balsa = Texto("balsa");
    if (Achou(2, "transporta")) {
        TTransporta &transporta = transp.Transporta;
        transporta.CNPJCPF = FLeitor.rCampoCNPJCPF();
        transporta.xNome = Texto("xNome");
        transporta.IE = Texto("IE");
        transporta.xEnder = Texto("xEnder");
        transporta.xMun = Texto("xMun");
        transporta.UF = Texto("UF");
    }
    if (Achou(2, "retTransp")) {
        TretTransp &ret = transp.retTransp;
        ret.vServ = Valor("vServ");
        ret.vBCRet = Valor("vBCRet");
        ret.pICMSRet = Valor("pICMSRet");
        ret.vICMSRet = Valor("vICMSRet");
        ret.CFOP = Esp("CFOP");
        ret.cMunFG = Inteiro("cMunFG");
    }
    if (Achou(2, "veicTransp")) {
        transp.veicTransp.placa = Texto("placa");
        transp.veicTransp.UF = Texto("UF");
        transp.veicTransp.RNTC = Texto("RNTC");
    }
    // Cleared once transp is known to exist: a text without transp keeps the old trailers, one
    // with transp but no reboque ends with an empty list. Occurrences count from 1, and the first
    // one not found ends the loop.
    transp.Reboque.Clear();
    for (int i = 1; Achou(2, "reboque", i); ++i) {
        TreboqueCollectionItem &reboque = transp.Reboque.New();
        reboque.placa = Texto("placa");
        reboque.UF = Texto("UF");
        reboque.RNTC = Texto("RNTC");
    }
    transp.Vol.Clear();
    for (int i = 1; Achou(2, "vol", i); ++i) {
        TVolCollectionItem &vol = transp.Vol.New();
        vol.qVol = Inteiro("qVol");
        vol.esp = Texto("esp");
        vol.marca = Texto("marca");
        vol.nVol = Texto("nVol");
        vol.pesoL = Valor("pesoL");
        vol.pesoB = Valor("pesoB");
        // Seals are looked up one level down, inside the current vol. The lookup moves the
        // reader's group to lacres, so vol's own fields have to be read above it; the next vol is
        // still found, because level 2 searches in transp.
        for (int k = 1; Achou(3, "lacres", k); ++k)
            vol.Lacres.New().nLacre = Texto("nLacre");
    }
}

// The duplicates, the payments and the authorised parties are repeated
// groups of the whole text: the tag reader takes each next one from where the
// previous one ended, so none is searched for from the start again.
void TNFeR::LerCobranca() {
    if (!Achou(1, "cobr"))
        return;
    TCobr &cobr = FNFe.Cobr;
    // Level 1 searches the whole text, so fat and dup are not limited to what stands inside cobr.
    // The cobr test just decides whether billing is read; without cobr the old Fat and Dup stay.
    if (Achou(1, "fat")) {
        cobr.Fat.nFat = Texto("nFat");
        cobr.Fat.vOrig = Valor("vOrig");
        cobr.Fat.vDesc = Valor("vDesc");
        cobr.Fat.vLiq = Valor("vLiq");
    }
    cobr.Dup.Clear();
    for (int i = 1; Achou(1, "dup", i); ++i) {
        TDupCollectionItem &dup = cobr.Dup.New();
        dup.nDup = Texto("nDup");
        dup.dVenc = Data("dVenc");
        dup.vDup = Valor("vDup");
    }
}

void TNFeR::LerPagamentos() {
    // Layout 2.00 has no payment group.
    if (!Versao3())
        return;
    // From 3.00 on the list is emptied even when the text has no payment, so payments of an
    // earlier text do not survive.
    TpagCollection &pag = FNFe.pag;
    pag.Clear();
    // From 4.00 on, pag holds the change and one detPag per payment; before
    // it, each payment was a pag of its own.
    if (Versao4() && Achou(1, "pag"))
        pag.vTroco = Valor("vTroco");
    // A 4.00 text with one pag holding two detPag gives two items, and so does a 3.10 text with
    // two pag elements. detPag is found at level 1 although it sits inside pag.
    const std::string_view elemento = Versao4() ? "detPag" : "pag";
    for (int i = 1; Achou(1, elemento, i); ++i) {
        TpagCollectionItem &item = pag.New();
        item.indPag = Codigo(StrToIndicadorPagamento, "indPag");
        item.tPag = Codigo(StrToFormaPagamento, "tPag");
        item.xPag = Texto("xPag");
        item.vPag = Valor("vPag");
        // Sought inside the current payment. The lookup changes the group, so the payment's own
        // fields come first; without card, the four fields below stay as New made them.
        if (Achou(2, "card")) {
            item.tpIntegra = Codigo(StrTotpIntegra, "tpIntegra");
            item.CNPJ = Texto("CNPJ");
            item.tBand = Codigo(StrToBandeiraCartao, "tBand");
            item.cAut = Texto("cAut");
        }
    }
}

void TNFeR::LerInformacoesAdicionais() {
    // Stands before the infAdic test because that test returns: placed after it, the intermediary
    // would be lost in a text without infAdic.
    if (Achou(1, "infIntermed")) {
        FNFe.infIntermed.CNPJ = Texto("CNPJ");
        FNFe.infIntermed.idCadIntTran = Texto("idCadIntTran");
    }

    if (!Achou(1, "infAdic"))
        return;
    TInfAdic &adic = FNFe.InfAdic;
    adic.infAdFisco = Texto("infAdFisco");
    adic.infCpl = Texto("infCpl");
    // The observations for the taxpayer and for the tax office read alike.
    const auto observacoes = [this](auto &lista, std::string_view grupo) {
        // The auto parameter lets one body serve both lists, whatever their types, as long as New
        // gives an item with xCampo and xTexto. Clearing here empties a list whose group is
        // missing from infAdic.
        lista.Clear();
        for (int i = 1; Achou(2, grupo, i); ++i) {
            auto &obs = lista.New();
            // xCampo is an attribute of the observation's own tag and xTexto a child element,
            // hence the two ways of reading.
            obs.xCampo = FLeitor.rAtributo("xCampo").RawText();
            obs.xTexto = Texto("xTexto");
        }
    };
    observacoes(adic.obsCont, "obsCont");
    observacoes(adic.obsFisco, "obsFisco");
    adic.procRef.Clear();
    for (int i = 1; Achou(2, "procRef", i); ++i) {
        TprocRefCollectionItem &ref = adic.procRef.New();
        ref.nProc = Texto("nProc");
        ref.indProc = Codigo(StrToIndicadorProcesso, "indProc");
    }
}

void TNFeR::LerExportaCompraCana() {
    // Both forms of the export group, whatever the layout.
    if (Achou(1, "exporta")) {
        TExporta &exporta = FNFe.exporta;
        exporta.UFembarq = Texto("UFEmbarq");
        exporta.xLocEmbarq = Texto("xLocEmbarq");
        exporta.UFSaidaPais = Texto("UFSaidaPais");
        exporta.xLocExporta = Texto("xLocExporta");
        exporta.xLocDespacho = Texto("xLocDespacho");
    }

    if (Achou(1, "compra")) {
        FNFe.compra.xNEmp = Texto("xNEmp");
        FNFe.compra.xPed = Texto("xPed");
        FNFe.compra.xCont = Texto("xCont");
    }

    // The return makes cana the last group this method can read: one added below it would be
    // skipped for invoices without sugar cane.
    if (!Achou(1, "cana"))
        return;
    TCana &cana = FNFe.cana;
    cana.safra = Texto("safra");
    cana.ref = Texto("ref");
    // Decimal gives a double and does not round to four places: 1.23456 stays so, where Valor
    // would give 1.2346. An absent or non-numeric total reads as 0.
    cana.qTotMes = Decimal("qTotMes");
    cana.qTotAnt = Decimal("qTotAnt");
    cana.qTotGer = Decimal("qTotGer");
    cana.vFor = Valor("vFor");
    cana.vTotDed = Valor("vTotDed");
    cana.vLiqFor = Valor("vLiqFor");
    cana.fordia.Clear();
    for (int i = 1; Achou(2, "forDia", i); ++i) {
        TForDiaCollectionItem &dia = cana.fordia.New();
        std::int64_t numero = 0;
        const FieldValue atributo = FLeitor.rAtributo("dia");
        // The range is tested before the cast to int: 2147483648 fits the 64-bit variable but
        // raises here instead of wrapping. New has already added the day, so a caller that catches
        // the error finds it in fordia.
        if (!atributo.TryAsInteger(numero) || numero < INT32_MIN || numero > INT32_MAX)
            throw rtl::EConvertError("'" + atributo.RawText() + "' is not a valid integer value");
        dia.dia = static_cast<int>(numero);
        // Given with up to ten decimals, kept with four.
        dia.qtde = Valor("qtde");
    }
    cana.deduc.Clear();
    for (int i = 1; Achou(2, "deduc", i); ++i) {
        TDeducCollectionItem &deduc = cana.deduc.New();
        deduc.xDed = Texto("xDed");
        deduc.vDed = Valor("vDed");
    }
}

void TNFeR::LerResponsavelTecnico() {
    if (!Achou(1, "infRespTec"))
        return;
    TinfRespTec &resp = FNFe.infRespTec;
    resp.CNPJ = Texto("CNPJ");
    resp.xContato = Texto("xContato");
    resp.email = Texto("email");
    resp.fone = Texto("fone");
    // Read as a number, so leading zeros go: "01" becomes 1, and an absent tag 0.
    resp.idCSRT = Inteiro("idCSRT");
    resp.hashCSRT = Texto("hashCSRT");
}

// Always read: a text without a signature empties the values of the last one.
void TNFeR::LerAssinatura() {
    // No group is extracted for the signature: the whole text without items becomes the current
    // group, so its tags are found wherever it stands. Without this line the reads would look in
    // the group the previous method left.
    FLeitor.SetGrupo(FLeitor.Arquivo());
    TSignature &assinatura = FNFe.signature;
    // The element name is part of the search string, which ties the URI to Reference.
    assinatura.URI = FLeitor.rAtributo("Reference URI=").RawText();
    assinatura.DigestValue = Texto("DigestValue");
    assinatura.SignatureValue = Texto("SignatureValue");
    assinatura.X509Certificate = Texto("X509Certificate");
}

void TNFeR::LerSuplemento() {
    if (!Achou(1, "infNFeSupl"))
        return;
    std::string qrCode = Texto("qrCode");
    // Takes out the first occurrence of each CDATA marker and keeps what stands between them. For
    // abc wrapped in both, the nine characters of the opening marker go first, then the three of
    // the closing one, leaving abc. A value without markers is unchanged.
    for (const std::string_view marca : {"<![CDATA[", "]]>"}) {
        const std::size_t p = qrCode.find(marca);
        if (p != std::string::npos)
            qrCode.erase(p, marca.size());
    }
    FNFe.infNFeSupl.qrCode = std::move(qrCode);
    FNFe.infNFeSupl.urlChave = Texto("urlChave");
}

// Only the protocol's own values: the wrapper's version and the texts it was
// built from stay as they were.
void TNFeR::LerProtocolo() {
    // tpAmb also exists in ide; extracting protNFe first makes the reads below take the protocol's
    // own. Without a protocol in the text, procNFe keeps its old values.
    if (!Achou(1, "protNFe"))
        return;
    TProcNFe &proc = FNFe.procNFe;
    proc.tpAmb = Codigo(StrToTipoAmbiente, "tpAmb");
    proc.verAplic = Texto("verAplic");
    proc.chNFe = Texto("chNFe");
    // Just the date and time are kept: unlike the dates in LerIde, no UTC offset is read along
    // with it.
    proc.dhRecbto = Data("dhRecbto", tcDatHor);
    proc.nProt = Texto("nProt");
    proc.digVal = Texto("digVal");
    proc.cStat = Inteiro("cStat");
    proc.xMotivo = Texto("xMotivo");
    proc.cMsg = Inteiro("cMsg");
    proc.xMsg = Texto("xMsg");
}

} // namespace nfe
