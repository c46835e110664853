// The items of an NF-e: each one is cut out of the text and read alone, so
// that every lookup of an item scans that item only and the whole reading
// stays linear in the number of items.
#include "nfe/document/nfe_reader.h"

#include <cstdint>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace nfe {

namespace {

// A text without its CR LF pairs: a value written over two lines reads as
// one line.
std::string SemQuebrasCRLF(std::string_view texto) {
    // Copies the stretches between the pairs: p is the start of what is not copied yet, q the next
    // pair. For ab, CR LF, cd it appends ab with q at 2, moves p to 4 and appends cd, giving abcd
    // with no space put in. A CR or LF standing alone is kept.
    std::string limpo;
    limpo.reserve(texto.size());
    std::size_t p = 0;
    for (std::size_t q = texto.find("\r\n"); q != std::string_view::npos; q = texto.find("\r\n", p)) {
        limpo.append(texto, p, q - p);
        p = q + 2;
    }
    // The rest after the last pair. When the text ends with a pair, p equals its size, which
    // append accepts and adds nothing.
    limpo.append(texto, p);
    return limpo;
}

// Whether a CR LF pair of the text stands inside a tag, after a "<" that no
// ">" has closed yet: taking such pairs out could join the pieces of an item
// tag, so the items are then cut only once the whole text has lost them.
bool QuebraDentroDeTag(std::string_view texto) {
    // Carries the state from one line to the next. It is false at the start of each pass, because
    // the function returns as soon as it turns true.
    bool dentro = false;
    std::size_t p = 0;
    for (std::size_t q = texto.find("\r\n"); q != std::string_view::npos; q = texto.find("\r\n", p)) {
        // Most lines end with a tag's ">".
        const std::string_view linha = texto.substr(p, q - p);
        // For an empty line or one ending in a closing bracket both backward searches are skipped:
        // abre is set to none and fecha to the line's size, which the test below takes as closed.
        const std::size_t abre = linha.empty() || linha.back() == '>' ? std::string_view::npos : linha.rfind('<');
        const std::size_t fecha = linha.empty() || linha.back() == '>' ? linha.size() : linha.rfind('>');
        // The later of the two brackets decides: an opening one after the last closing one, or
        // with no closing one, means the pair that follows is inside a tag. A line with neither
        // changes nothing.
        if (abre != std::string_view::npos || fecha != std::string_view::npos)
            dentro = abre != std::string_view::npos && (fecha == std::string_view::npos || abre > fecha);
        if (dentro)
            return true;
        p = q + 2;
    }
    // What follows the last pair needs no look, since no pair comes after it.
    return false;
}

// The item number as written between the quotes after nItem=.
int NumeroDoItem(std::string_view item, char aspas) {
    // Six characters of nItem= plus the quote make 7. In an item numbered 12 the name starts at 5,
    // so inicio is 12 and the closing quote is found at 14. LerItens passes a text that begins
    // with the det tag and this attribute, so the search finds it.
    const std::size_t inicio = item.find("nItem=") + 7; // past the opening quote
    const std::size_t fim = inicio <= item.size() ? item.find(aspas, inicio) : std::string_view::npos;
    const std::string_view texto =
        fim == std::string_view::npos ? std::string_view() : item.substr(inicio, fim - inicio);
    std::int64_t numero = 0;
    std::size_t i = !texto.empty() && (texto[0] == '-' || texto[0] == '+') ? 1 : 0;
    // False for an empty text and for a sign alone, which then raise below like any other text
    // that is no number.
    bool valido = i < texto.size();
    for (; valido && i < texto.size(); ++i) {
        // Testing numero before it grows keeps it far inside 64 bits: it can pass the int limit by
        // one digit at most before the loop stops. With 2147483648 the last digit is still
        // accepted here, and the test after the loop rejects the result.
        valido = texto[i] >= '0' && texto[i] <= '9' && numero <= INT32_MAX;
        numero = numero * 10 + (texto[i] - '0');
    }
    if (!valido || numero > INT32_MAX)
        throw rtl::EConvertError("'" + std::string(texto) + "' is not a valid integer value");
    // The sign is applied after the range test, so the lowest number accepted is -2147483647.
    return static_cast<int>(texto[0] == '-' ? -numero : numero);
}

} // namespace

void TNFeR::LerItens(std::string_view Trecho) {
    // Every CR LF pair of the items goes. Where none stands inside a tag,
    // each item loses its own as it is copied to be read, and the items'
    // text is not copied as a whole.
    const bool juntarAntes = QuebraDentroDeTag(Trecho);
    // Declared at this level because itens may be a view into it and has to stay valid through the
    // whole loop.
    const std::string semQuebras = juntarAntes ? SemQuebrasCRLF(Trecho) : std::string();
    const std::string_view itens = juntarAntes ? std::string_view(semQuebras) : Trecho;
    // Items are taken by an advancing offset: nothing before it is looked at
    // again, and each item is the reader's whole text while it is read.
    std::size_t posicao = 0;
    while (true) {
        // Matches det followed by one space and nItem, so a detExport inside an item does not
        // start a new one.
        const std::size_t inicio = itens.find("<det nItem=", posicao);
        if (inicio == std::string_view::npos)
            break;
        // The bracket is part of the search, so the closing tag of detExport is not taken for the
        // item's end. An item with no closing tag ends the loop and is not read.
        const std::size_t fim = itens.find("</det>", inicio);
        if (fim == std::string_view::npos)
            break;
        // Moves past the six characters of the closing tag, which the cut below includes. An item
        // from 0 with its closing tag at 100 is cut as 106 characters, and the next search starts
        // at 106.
        posicao = fim + 6;
        LerItem(SemQuebrasCRLF(itens.substr(inicio, posicao - inicio)));
    }
}

// Replaces the reader's whole text with this item, so lookups cannot reach a neighbouring one;
// LerXml puts the remaining text back after the last item. The number is read first, both because
// Item is moved away on the next line and because a bad number then raises before New has added
// anything to Det.
void TNFeR::LerItem(std::string Item) {
    const int numero = NumeroDoItem(Item, FAspas);
    FLeitor.SetArquivo(std::move(Item));
    const std::string aspas(1, FAspas);
    // A number written otherwise ("01") would find no element by its value;
    // the item is then read from the element as it stands, not lost.
    if (FLeitor.rExtrai(1, "det nItem=" + aspas + std::to_string(numero) + aspas, "det").empty())
        FLeitor.rExtrai(1, "det");

    TDetCollectionItem &det = FNFe.Det.New();
    det.Prod.nItem = numero;
    // infAdProd stands beside prod in det, so it is read while the group is still the whole item,
    // before LerProduto narrows it.
    det.infAdProd = Texto("infAdProd");
    LerProduto(det.Prod);
    LerImpostos(det);
}

void TNFeR::LerProduto(TProd &prod) {
    // Read whether found or not: a missing prod gives empty values.
    FLeitor.rExtrai(2, "prod");
    prod.cProd = Texto("cProd");
    prod.cEAN = Texto("cEAN");
    prod.cBarra = Texto("cBarra");
    prod.xProd = Texto("xProd");
    prod.NCM = Texto("NCM");
    prod.CEST = Texto("CEST");
    // Earlier layouts skip these tags, and the fields keep what the new item started with.
    if (Versao4()) {
        prod.indEscala = Codigo(StrToIndEscala, "indEscala");
        prod.CNPJFab = Texto("CNPJFab");
        prod.cBenef = Texto("cBenef");
    }
    prod.EXTIPI = Texto("EXTIPI");
    prod.CFOP = Esp("CFOP");
    prod.uCom = Texto("uCom");
    // Quantities and amounts go through Valor, which rounds to four places; the unit prices vUnCom
    // and vUnTrib go through Decimal, as the layout allows them more. A price of 1.23456 would
    // become 1.2346 in Valor.
    prod.qCom = Valor("qCom");
    prod.vUnCom = Decimal("vUnCom");
    prod.vProd = Valor("vProd");
    prod.cEANTrib = Texto("cEANTrib");
    prod.cBarraTrib = Texto("cBarraTrib");
    prod.uTrib = Texto("uTrib");
    prod.qTrib = Valor("qTrib");
    prod.vUnTrib = Decimal("vUnTrib");
    prod.vFrete = Valor("vFrete");
    prod.vSeg = Valor("vSeg");
    prod.vDesc = Valor("vDesc");
    prod.vOutro = Valor("vOutro");
    // Read as a number, so an absent indTot reads as "0" (not summed).
    bool ok;
    // Raw counts ten-thousandths: "1" gives 10000, which divides evenly and reaches the converter
    // as "1", and so does "01". A fraction such as "0.5" gives 5000, leaves a remainder and is
    // passed on as an empty text.
    const std::int64_t indTot = Valor("indTot").Raw();
    prod.IndTot = StrToIndicadorTotal(
        ok, indTot % rtl::Currency::Scale == 0 ? std::to_string(indTot / rtl::Currency::Scale) : std::string());
    prod.xPed = Texto("xPed");
    prod.nItemPed = Texto("nItemPed");
    prod.nRECOPI = Texto("nRECOPI");
    prod.nFCI = Texto("nFCI");

    // From here on the lookups leave the reader in level-3 groups, so prod's own fields have to be
    // read above this line. Level 2 stays on prod, which the NVE loop and the two calls below rely
    // on.
    prod.NVE.Clear();
    for (int i = 1; Achou(3, "NVE", i); ++i)
        prod.NVE.New().NVE = Texto("NVE");
    LerDeclaracoesImportacao(prod);
    LerProdutosEspecificos(prod);
}

void TNFeR::LerDeclaracoesImportacao(TProd &prod) {
    prod.DI.Clear();
    for (int i = 1; Achou(3, "DI", i); ++i) {
        TDICollectionItem &di = prod.DI.New();
        di.nDi = Texto("nDI");
        di.dDi = Data("dDI");
        di.xLocDesemb = Texto("xLocDesemb");
        di.UFDesemb = Texto("UFDesemb");
        di.dDesemb = Data("dDesemb");
        // In layout 2.00 this tag does not exist, so the converter is given "0" rather than an
        // empty text; tpIntermedio behaves the same way.
        di.tpViaTransp = CodigoInteiro(StrToTipoViaTransp, "tpViaTransp");
        di.vAFRMM = Valor("vAFRMM");
        di.tpIntermedio = CodigoInteiro(StrToTipoIntermedio, "tpIntermedio");
        di.CNPJ = FLeitor.rCampoCNPJCPF();
        di.UFTerceiro = Texto("UFTerceiro");
        di.cExportador = Texto("cExportador");
        di.adi.Clear();
        // Additions are counted anew within each DI. The lookup moves the group to adi, so the
        // fields of DI come first.
        for (int k = 1; Achou(4, "adi", k); ++k) {
            TAdiCollectionItem &adi = di.adi.New();
            adi.nAdicao = Inteiro("nAdicao");
            adi.nSeqAdi = Inteiro("nSeqAdic");
            adi.cFabricante = Texto("cFabricante");
            adi.vDescDI = Valor("vDescDI");
            adi.nDraw = Texto("nDraw");
        }
    }

    prod.detExport.Clear();
    for (int i = 1; Achou(3, "detExport", i); ++i) {
        TdetExportCollectionItem &exportacao = prod.detExport.New();
        // nDraw belongs to detExport and is read before the group moves on to exportInd, where the
        // other three stand.
        exportacao.nDraw = Texto("nDraw");
        // Without exportInd the reader's group is empty, so these read empty.
        FLeitor.rExtrai(4, "exportInd");
        exportacao.nRE = Texto("nRE");
        exportacao.chNFe = Texto("chNFe");
        exportacao.qExport = Valor("qExport");
    }
}

// Expects level 2 to be prod still, as LerProduto leaves it. The lists are cleared and filled by
// occurrence; veicProd and comb are single groups, and when missing they keep the values of the
// new item.
void TNFeR::LerProdutosEspecificos(TProd &prod) {
    prod.rastro.Clear();
    for (int i = 1; Achou(3, "rastro", i); ++i) {
        TRastroCollectionItem &rastro = prod.rastro.New();
        rastro.nLote = Texto("nLote");
        rastro.qLote = Valor("qLote");
        rastro.dFab = Data("dFab");
        rastro.dVal = Data("dVal");
        rastro.cAgreg = Texto("cAgreg");
    }

    if (Achou(3, "veicProd")) {
        TveicProd &veiculo = prod.veicProd;
        veiculo.tpOP = Codigo(StrToTipoOperacao, "tpOp");
        veiculo.chassi = Texto("chassi");
        veiculo.cCor = Texto("cCor");
        veiculo.xCor = Texto("xCor");
        veiculo.pot = Texto("pot");
        veiculo.Cilin = Texto("cilin");
        // Vehicle weights stay as text, exactly as written, unlike the weights of the transport
        // volumes, which are amounts.
        veiculo.pesoL = Texto("pesoL");
        veiculo.pesoB = Texto("pesoB");
        veiculo.nSerie = Texto("nSerie");
        veiculo.tpComb = Texto("tpComb");
        veiculo.nMotor = Texto("nMotor");
        veiculo.CMT = Texto("CMT");
        veiculo.dist = Texto("dist");
        veiculo.anoMod = Inteiro("anoMod");
        veiculo.anoFab = Inteiro("anoFab");
        veiculo.tpPint = Texto("tpPint");
        // Codes read as integers lose leading zeros, so "06" becomes 6; those read with Texto,
        // such as cCorDENATRAN, keep them.
        veiculo.tpVeic = Inteiro("tpVeic");
        veiculo.espVeic = Inteiro("espVeic");
        veiculo.VIN = Texto("VIN");
        veiculo.condVeic = Codigo(StrToCondicaoVeiculo, "condVeic");
        veiculo.cMod = Texto("cMod");
        veiculo.cCorDENATRAN = Texto("cCorDENATRAN");
        veiculo.lota = Inteiro("lota");
        veiculo.tpRest = Inteiro("tpRest");
    }

    prod.med.Clear();
    for (int i = 1; Achou(3, "med", i); ++i) {
        TmedCollectionItem &med = prod.med.New();
        med.cProdANVISA = Texto("cProdANVISA");
        med.xMotivoIsencao = Texto("xMotivoIsencao");
        // Lot, quantity and dates may come here or in rastro, depending on the layout. Both places
        // are read without a version test, and the tags a text lacks give empty values.
        med.nLote = Texto("nLote");
        med.qLote = Valor("qLote");
        med.dFab = Data("dFab");
        med.dVal = Data("dVal");
        med.vPMC = Valor("vPMC");
    }

    prod.arma.Clear();
    for (int i = 1; Achou(3, "arma", i); ++i) {
        TarmaCollectionItem &arma = prod.arma.New();
        arma.tpArma = Codigo(StrToTipoArma, "tpArma");
        arma.nSerie = Texto("nSerie");
        arma.nCano = Texto("nCano");
        arma.descr = Texto("descr");
    }

    if (Achou(3, "comb"))
        LerCombustivel(prod.comb);
}

void TNFeR::LerCombustivel(TComb &comb) {
    comb.cProdANP = Inteiro("cProdANP");
    comb.pMixGN = Valor("pMixGN");
    comb.descANP = Texto("descANP");
    comb.pGLP = Valor("pGLP");
    comb.pGNn = Valor("pGNn");
    comb.pGNi = Valor("pGNi");
    comb.vPart = Valor("vPart");
    comb.CODIF = Esp("CODIF");
    comb.qTemp = Valor("qTemp");
    // The state of consumption also stands for ICMSCons when that is absent.
    comb.UFcons = Texto("UFCons");
    // Has to come before the ICMSCons block, which overwrites it with that group's own state. With
    // the group absent, the copy stands.
    comb.ICMSCons.UFcons = comb.UFcons;
    if (Achou(4, "CIDE")) {
        comb.CIDE.qBCProd = Valor("qBCProd");
        comb.CIDE.vAliqProd = Valor("vAliqProd");
        comb.CIDE.vCIDE = Valor("vCIDE");
    }
    if (Achou(4, "encerrante")) {
        comb.encerrante.nBico = Inteiro("nBico");
        comb.encerrante.nBomba = Inteiro("nBomba");
        comb.encerrante.nTanque = Inteiro("nTanque");
        comb.encerrante.vEncIni = Valor("vEncIni");
        comb.encerrante.vEncFin = Valor("vEncFin");
    }
    if (Achou(4, "ICMSComb")) {
        comb.ICMS.vBCICMS = Valor("vBCICMS");
        comb.ICMS.vICMS = Valor("vICMS");
        comb.ICMS.vBCICMSST = Valor("vBCICMSST");
        comb.ICMS.vICMSST = Valor("vICMSST");
    }
    if (Achou(4, "ICMSInter")) {
        comb.ICMSInter.vBCICMSSTDest = Valor("vBCICMSSTDest");
        comb.ICMSInter.vICMSSTDest = Valor("vICMSSTDest");
    }
    if (Achou(4, "ICMSCons")) {
        comb.ICMSCons.vBCICMSSTCons = Valor("vBCICMSSTCons");
        comb.ICMSCons.vICMSSTCons = Valor("vICMSSTCons");
        comb.ICMSCons.UFcons = Texto("UFCons");
    }
}

void TNFeR::LerImpostos(TDetCollectionItem &det) {
    TImposto &imposto = det.Imposto;
    // Read whether found or not.
    FLeitor.rExtrai(2, "imposto");
    // Read while the group is imposto; the lookups below narrow it to one tax at a time.
    imposto.vTotTrib = Valor("vTotTrib");
    // Each tax's tags are searched in its whole element, whichever of the
    // layout's variants (ICMS00, ICMSSN101, PISAliq ...) it holds.
    if (Achou(3, "ICMS"))
        LerICMS(imposto.ICMS);
    // An element beside ICMS, not inside it, so it has a level-3 lookup of its own in imposto.
    if (Achou(3, "ICMSUFDest")) {
        TICMSUFDest &uf = imposto.ICMSUFDest;
        uf.vBCUFDest = Valor("vBCUFDest");
        uf.vBCFCPUFDest = Valor("vBCFCPUFDest");
        uf.pFCPUFDest = Valor("pFCPUFDest");
        uf.pICMSUFDest = Valor("pICMSUFDest");
        uf.pICMSInter = Valor("pICMSInter");
        uf.pICMSInterPart = Valor("pICMSInterPart");
        uf.vFCPUFDest = Valor("vFCPUFDest");
        uf.vICMSUFDest = Valor("vICMSUFDest");
        uf.vICMSUFRemet = Valor("vICMSUFRemet");
    }
    if (Achou(3, "IPI"))
        LerIPI(imposto.IPI);
    if (Achou(3, "II")) {
        imposto.II.vBc = Valor("vBC");
        imposto.II.vDespAdu = Valor("vDespAdu");
        imposto.II.vII = Valor("vII");
        imposto.II.vIOF = Valor("vIOF");
    }
    LerPisCofins(imposto);
    if (Achou(3, "ISSQN"))
        LerISSQN(imposto.ISSQN);

    // Stands beside imposto in det and takes its place at level 2, so it has to come last: a
    // level-3 lookup after it would search the returned goods' group. For that reason the IPI
    // found below is the returned tax, not the item's IPI read above.
    if (Achou(2, "impostoDevol")) {
        det.pDevol = Valor("pDevol");
        if (Achou(3, "IPI"))
            det.vIPIDevol = Valor("vIPIDevol");
    }
}

// Reads the tags of all variants in one pass, whichever the item uses; those it lacks come out as
// zero, empty or the converter's answer to an empty code. The level-4 lookups at the end move the
// group, so a new field has to be added before them.
void TNFeR::LerICMS(TICMS &icms) {
    icms.orig = Codigo(StrToOrigemMercadoria, "orig");
    icms.CST = Codigo(StrToCSTIcms, "CST");
    // Items carry either CST or CSOSN. With CSOSN absent the converter is given "0", while an
    // absent CST reaches its own converter as an empty text.
    icms.CSOSN = CodigoInteiro(StrToCSOSNIcms, "CSOSN");
    icms.modBC = Codigo(StrToDeterminacaoBaseIcms, "modBC");
    icms.pRedBC = Valor("pRedBC");
    icms.vBC = Valor("vBC");
    icms.pICMS = Valor("pICMS");
    icms.vICMSOp = Valor("vICMSOp");
    icms.pDif = Valor("pDif");
    icms.vICMSDif = Valor("vICMSDif");
    icms.vICMS = Valor("vICMS");
    icms.vBCFCP = Valor("vBCFCP");
    icms.pFCP = Valor("pFCP");
    icms.vFCP = Valor("vFCP");
    icms.modBCST = Codigo(StrToDeterminacaoBaseIcmsST, "modBCST");
    icms.pMVAST = Valor("pMVAST");
    icms.pRedBCST = Valor("pRedBCST");
    icms.vBCST = Valor("vBCST");
    icms.pICMSST = Valor("pICMSST");
    icms.vICMSST = Valor("vICMSST");
    icms.vBCFCPST = Valor("vBCFCPST");
    icms.pFCPST = Valor("pFCPST");
    icms.vFCPST = Valor("vFCPST");
    icms.UFST = Texto("UFST");
    icms.pBCOp = Valor("pBCOp");
    icms.vBCSTRet = Valor("vBCSTRet");
    icms.vICMSSTRet = Valor("vICMSSTRet");
    icms.vICMSDeson = Valor("vICMSDeson");
    icms.vBCFCPSTRet = Valor("vBCFCPSTRet");
    icms.pFCPSTRet = Valor("pFCPSTRet");
    icms.vFCPSTRet = Valor("vFCPSTRet");
    icms.pST = Valor("pST");
    icms.motDesICMS = Codigo(StrToMotivoDesoneracaoICMS, "motDesICMS");
    icms.pCredSN = Valor("pCredSN");
    icms.vCredICMSSN = Valor("vCredICMSSN");
    icms.vBCSTDest = Valor("vBCSTDest");
    icms.vICMSSTDest = Valor("vICMSSTDest");
    icms.pRedBCEfet = Valor("pRedBCEfet");
    icms.vBCEfet = Valor("vBCEfet");
    icms.pICMSEfet = Valor("pICMSEfet");
    icms.vICMSEfet = Valor("vICMSEfet");
    icms.vICMSSTDeson = Valor("vICMSSTDeson");
    icms.motDesICMSST = Codigo(StrToMotivoDesoneracaoICMS, "motDesICMSST");
    icms.pFCPDif = Valor("pFCPDif");
    icms.vFCPDif = Valor("vFCPDif");
    icms.vFCPEfet = Valor("vFCPEfet");
    icms.vICMSSubstituto = Valor("vICMSSubstituto");

    // The sharing and the ST-transfer groups carry the plain CST; the group
    // tells them apart.
    if (Achou(4, "ICMSPart")) {
        // A CST of 10 inside ICMSPart becomes cstPart10 and one of 90 cstPart90; other codes stay
        // plain. The second test cannot undo the first, since cstPart10 is not cst90.
        if (icms.CST == cst10)
            icms.CST = cstPart10;
        if (icms.CST == cst90)
            icms.CST = cstPart90;
    } else if (Achou(4, "ICMSST")) {
        if (icms.CST == cst41)
            icms.CST = cstRep41;
        if (icms.CST == cst60)
            icms.CST = cstRep60;
    }
}

// The identification fields are read first, while the group is IPI: the lookups for IPITrib and
// IPINT are also made at level 3, so they search in imposto and replace the IPI group.
void TNFeR::LerIPI(TIPI &ipi) {
    ipi.clEnq = Texto("clEnq");
    ipi.CNPJProd = Texto("CNPJProd");
    ipi.cSelo = Texto("cSelo");
    ipi.qSelo = Inteiro("qSelo");
    ipi.cEnq = Texto("cEnq");
    // Without a situation of its own, an item takes one from the other
    // direction's series: outgoing for an incoming invoice, and back.
    ipi.CST = FNFe.Ide.tpNF == tnEntrada ? ipi53 : ipi03;
    // Replaces the default set above with the written situation. The tax comes as base and rate or
    // as quantity and unit value; both pairs are read, and the one not used gives zero.
    if (Achou(3, "IPITrib")) {
        ipi.CST = Codigo(StrToCstIpi, "CST");
        ipi.vBC = Valor("vBC");
        ipi.qUnid = Valor("qUnid");
        ipi.vUnid = Valor("vUnid");
        ipi.pIPI = Valor("pIPI");
        ipi.vIPI = Valor("vIPI");
    }
    // The untaxed form holds just the situation, so the amounts keep the values of the new item.
    if (Achou(3, "IPINT"))
        ipi.CST = Codigo(StrToCstIpi, "CST");
}

// Four separate level-3 lookups in imposto, each replacing the group of the one before. vBC,
// qBCProd and vAliqProd occur in several of these groups, so each read has to stay under its own
// lookup.
void TNFeR::LerPisCofins(TImposto &imposto) {
    if (Achou(3, "PIS")) {
        TPIS &pis = imposto.PIS;
        pis.CST = Codigo(StrToCstPis, "CST");
        // The tax is given by base and percentage or by quantity and value per unit; all the tags
        // are read, and the missing ones give zero.
        pis.vBC = Valor("vBC");
        pis.pPIS = Valor("pPIS");
        pis.vPIS = Valor("vPIS");
        pis.qBCProd = Valor("qBCProd");
        pis.vAliqProd = Valor("vAliqProd");
    }
    if (Achou(3, "PISST")) {
        TPISST &st = imposto.PISST;
        st.vBc = Valor("vBC");
        st.pPis = Valor("pPIS");
        st.qBCProd = Valor("qBCProd");
        st.vAliqProd = Valor("vAliqProd");
        st.vPIS = Valor("vPIS");
        st.indSomaPISST = Codigo(StrToIndSomaPISST, "indSomaPISST");
    }
    if (Achou(3, "COFINS")) {
        TCOFINS &cofins = imposto.COFINS;
        cofins.CST = Codigo(StrToCstCofins, "CST");
        cofins.vBC = Valor("vBC");
        cofins.pCOFINS = Valor("pCOFINS");
        cofins.qBCProd = Valor("qBCProd");
        cofins.vAliqProd = Valor("vAliqProd");
        cofins.vCOFINS = Valor("vCOFINS");
    }
    if (Achou(3, "COFINSST")) {
        TCOFINSST &st = imposto.COFINSST;
        st.vBC = Valor("vBC");
        st.pCOFINS = Valor("pCOFINS");
        st.qBCProd = Valor("qBCProd");
        st.vAliqProd = Valor("vAliqProd");
        st.vCOFINS = Valor("vCOFINS");
        st.indSomaCOFINSST = Codigo(StrToIndSomaCOFINSST, "indSomaCOFINSST");
    }
}

// Reads the tags of the old and new layouts together, without the version test that LerTotal makes
// for ISSQNtot: cSitTrib comes from 2.00, indISS and indIncentivo from later ones. A code absent
// from the text reaches its converter as an empty text.
void TNFeR::LerISSQN(TISSQN &issqn) {
    issqn.vBC = Valor("vBC");
    issqn.vAliq = Valor("vAliq");
    issqn.vISSQN = Valor("vISSQN");
    issqn.cMunFG = Inteiro("cMunFG");
    issqn.cListServ = Texto("cListServ");
    issqn.cSitTrib = Codigo(StrToISSQNcSitTrib, "cSitTrib");
    issqn.vDeducao = Valor("vDeducao");
    issqn.vOutro = Valor("vOutro");
    issqn.vDescIncond = Valor("vDescIncond");
    issqn.vDescCond = Valor("vDescCond");
    issqn.vISSRet = Valor("vISSRet");
    issqn.indISS = Codigo(StrToindISS, "indISS");
    issqn.cServico = Texto("cServico");
    issqn.cMun = Inteiro("cMun");
    // Unlike the addresses read by LerEndereco, an absent country stays 0 here and is not taken as
    // Brazil.
    issqn.cPais = Inteiro("cPais");
    issqn.nProcesso = Texto("nProcesso");
    issqn.indIncentivo = Codigo(StrToindIncentivo, "indIncentivo");
}

} // namespace nfe
