// Reading whole invoices of 1 to 5,000 items into the document model: the
// NF-e reader from a file on disk and from a text already in memory, against
// libxml2 parsing the same file and walking its tree to fill the same values.
// The reader must stay linear in the number of items (see the complexity
// lines) and beat libxml2 with the file's loading included.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "nfe/document/nfe_reader.h"

using namespace nfe;

namespace {

// An authorised supplier invoice of `itens` items, indented as the
// authorities' and most issuers' programs write it.
std::string Nota(int itens) {
    // The text is joined from three parts: everything up to the recipient, one det per item, and
    // the totals through to the protocol. The accents and the &amp; in the names make character
    // decoding part of the measured work.
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<nfeProc versao="4.00" xmlns="http://www.portalfiscal.inf.br/nfe">
  <NFe xmlns="http://www.portalfiscal.inf.br/nfe">
    <infNFe Id="NFe35240312845367000195550010000045121482139761" versao="4.00">
      <ide>
        <cUF>35</cUF>
        <cNF>48213976</cNF>
        <natOp>Venda de mercadoria adquirida de terceiros</natOp>
        <mod>55</mod>
        <serie>1</serie>
        <nNF>4512</nNF>
        <dhEmi>2024-03-14T09:32:10-03:00</dhEmi>
        <tpNF>1</tpNF>
        <idDest>2</idDest>
        <cMunFG>3550308</cMunFG>
        <tpImp>1</tpImp>
        <tpEmis>1</tpEmis>
        <cDV>1</cDV>
        <tpAmb>1</tpAmb>
        <finNFe>1</finNFe>
        <indFinal>0</indFinal>
        <indPres>9</indPres>
        <procEmi>0</procEmi>
        <verProc>ERP 7.2.1</verProc>
      </ide>
      <emit>
        <CNPJ>12845367000195</CNPJ>
        <xNome>COMÉRCIO D'ÁVILA &amp; FILHOS LTDA</xNome>
        <enderEmit>
          <xLgr>Rua São João Batista</xLgr>
          <nro>1250</nro>
          <xBairro>Brás</xBairro>
          <cMun>3550308</cMun>
          <xMun>São Paulo</xMun>
          <UF>SP</UF>
          <CEP>03012000</CEP>
          <cPais>1058</cPais>
          <xPais>BRASIL</xPais>
        </enderEmit>
        <IE>114223344110</IE>
        <CRT>3</CRT>
      </emit>
      <dest>
        <CNPJ>09451723000181</CNPJ>
        <xNome>SUPERMERCADO BOA VIAGEM LTDA</xNome>
        <enderDest>
          <xLgr>Avenida Assis Brasil</xLgr>
          <nro>3020</nro>
          <xBairro>Passo d'Areia</xBairro>
          <cMun>4314902</cMun>
          <xMun>Porto Alegre</xMun>
          <UF>RS</UF>
          <CEP>91010003</CEP>
        </enderDest>
        <indIEDest>1</indIEDest>
        <IE>0961234567</IE>
      </dest>
)";
    // The item number goes into nItem, cProd and xProd, and the other values repeat, so the text
    // grows linearly with `itens`. The amounts agree with each other: 120 x 15.90 = 1908.00, less
    // 38.16 leaves the base of 1869.84, and 12 percent of that is 224.38.
    for (int i = 1; i <= itens; ++i) {
        const std::string n = std::to_string(i);
        xml += R"(      <det nItem=")" + n + R"(">
        <prod>
          <cProd>P-)" +
               n + R"(</cProd>
          <cEAN>7896005800027</cEAN>
          <xProd>Café torrado e moído &amp; embalado )" +
               n + R"(</xProd>
          <NCM>09012100</NCM>
          <CEST>1709600</CEST>
          <CFOP>6403</CFOP>
          <uCom>PCT</uCom>
          <qCom>120.0000</qCom>
          <vUnCom>15.9000000000</vUnCom>
          <vProd>1908.00</vProd>
          <cEANTrib>7896005800027</cEANTrib>
          <uTrib>PCT</uTrib>
          <qTrib>120.0000</qTrib>
          <vUnTrib>15.9000000000</vUnTrib>
          <vDesc>38.16</vDesc>
          <indTot>1</indTot>
        </prod>
        <imposto>
          <vTotTrib>412.35</vTotTrib>
          <ICMS>
            <ICMS10>
              <orig>0</orig>
              <CST>10</CST>
              <modBC>3</modBC>
              <vBC>1869.84</vBC>
              <pICMS>12.0000</pICMS>
              <vICMS>224.38</vICMS>
              <modBCST>4</modBCST>
              <pMVAST>35.2000</pMVAST>
              <vBCST>2528.02</vBCST>
              <pICMSST>17.0000</pICMSST>
              <vICMSST>205.38</vICMSST>
            </ICMS10>
          </ICMS>
          <IPI>
            <cEnq>999</cEnq>
            <IPITrib>
              <CST>50</CST>
              <vBC>1908.00</vBC>
              <pIPI>5.0000</pIPI>
              <vIPI>95.40</vIPI>
            </IPITrib>
          </IPI>
          <PIS>
            <PISAliq>
              <CST>01</CST>
              <vBC>1869.84</vBC>
              <pPIS>1.6500</pPIS>
              <vPIS>30.85</vPIS>
            </PISAliq>
          </PIS>
          <COFINS>
            <COFINSAliq>
              <CST>01</CST>
              <vBC>1869.84</vBC>
              <pCOFINS>7.6000</pCOFINS>
              <vCOFINS>142.11</vCOFINS>
            </COFINSAliq>
          </COFINS>
        </imposto>
      </det>
)";
    }
    // Totals, instalments and payment are constants and do not follow `itens`. Among themselves
    // they agree: 3874.61 - 38.16 = 3836.45, which is also the sum of the three instalments,
    // 1278.82 + 1278.82 + 1278.81.
    xml += R"(      <total>
        <ICMSTot>
          <vBC>2464.21</vBC>
          <vICMS>295.70</vICMS>
          <vBCST>2528.02</vBCST>
          <vST>205.38</vST>
          <vProd>3621.98</vProd>
          <vDesc>38.16</vDesc>
          <vIPI>34.75</vIPI>
          <vPIS>47.66</vPIS>
          <vCOFINS>219.55</vCOFINS>
          <vNF>3836.45</vNF>
        </ICMSTot>
      </total>
      <transp>
        <modFrete>0</modFrete>
        <vol>
          <qVol>143</qVol>
          <esp>VOLUMES</esp>
          <pesoL>1210.500</pesoL>
          <pesoB>1264.750</pesoB>
        </vol>
      </transp>
      <cobr>
        <fat>
          <nFat>4512</nFat>
          <vOrig>3874.61</vOrig>
          <vDesc>38.16</vDesc>
          <vLiq>3836.45</vLiq>
        </fat>
        <dup>
          <nDup>001</nDup>
          <dVenc>2024-04-13</dVenc>
          <vDup>1278.82</vDup>
        </dup>
        <dup>
          <nDup>002</nDup>
          <dVenc>2024-05-13</dVenc>
          <vDup>1278.82</vDup>
        </dup>
        <dup>
          <nDup>003</nDup>
          <dVenc>2024-06-12</dVenc>
          <vDup>1278.81</vDup>
        </dup>
      </cobr>
      <pag>
        <detPag>
          <indPag>1</indPag>
          <tPag>15</tPag>
          <vPag>3836.45</vPag>
        </detPag>
      </pag>
      <infAdic>
        <infCpl>Pedido PC-2024-0311. Mercadoria entregue em São Paulo.</infCpl>
      </infAdic>
    </infNFe>
    <Signature xmlns="http://www.w3.org/2000/09/xmldsig#">
      <SignedInfo>
        <Reference URI="#NFe35240312845367000195550010000045121482139761">
          <DigestValue>q3Vf9kz8L0cW2m7Yt1pX5rJ4hN0=</DigestValue>
        </Reference>
      </SignedInfo>
      <SignatureValue>Wm9ybGQgb2YgdGVzdHM6IHRoaXMgaXMgbm90IGEgcmVhbCBzaWduYXR1cmUu</SignatureValue>
      <KeyInfo>
        <X509Data>
          <X509Certificate>VGVzdCBjZXJ0aWZpY2F0ZSBwbGFjZWhvbGRlcg==</X509Certificate>
        </X509Data>
      </KeyInfo>
    </Signature>
  </NFe>
  <protNFe versao="4.00">
    <infProt>
      <tpAmb>1</tpAmb>
      <verAplic>SP_NFE_PL009_V4</verAplic>
      <chNFe>35240312845367000195550010000045121482139761</chNFe>
      <dhRecbto>2024-03-14T09:33:02-03:00</dhRecbto>
      <nProt>135240001234567</nProt>
      <digVal>q3Vf9kz8L0cW2m7Yt1pX5rJ4hN0=</digVal>
      <cStat>100</cStat>
      <xMotivo>Autorizado o uso da NF-e</xMotivo>
    </infProt>
  </protNFe>
</nfeProc>
)";
    return xml;
}

// Maps an item count to the path of its file. Arquivo fills it and main walks it at the end to
// delete the files, so a file created outside this map would stay on disk. A std::map keeps
// references to its values valid when others are inserted, which the references returned by
// Arquivo rely on.
std::map<int, std::string> &Arquivos() {
    static std::map<int, std::string> arquivos;
    return arquivos;
}

// The invoice of each size, written once to a file of its own.
const std::string &Arquivo(int itens) {
    // For a size not seen yet, operator[] inserts an empty path, and empty is the sign that the
    // file is still to be written. The benchmark library calls a function several times while it
    // settles the iteration count, and those calls reuse the file.
    std::string &caminho = Arquivos()[itens];
    if (caminho.empty()) {
        // The process id keeps two runs at the same time from writing over each other's files:
        // process 1234 with 50 items uses nfe_reader_bench_1234_50.xml.
        caminho = (std::filesystem::temp_directory_path() /
                   ("nfe_reader_bench_" + std::to_string(::getpid()) + "_" + std::to_string(itens) + ".xml"))
                      .string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller opens the file or asks for its size. Binary mode keeps the bytes equal
        // to those of Nota.
        std::ofstream(caminho, std::ios::binary) << Nota(itens);
    }
    return caminho;
}

// Called after the timing loop, when the iteration count is final. `bytes` is the size of one
// document; the item count from the argument becomes the N of the complexity fit.
void Medir(benchmark::State &state, std::int64_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    state.SetComplexityN(state.range(0));
}

void NFeReaderFromFile(benchmark::State &state) {
    // Fetched before the loop, so that generating and writing the file is not timed. Loading it,
    // building the model and destroying it are.
    const std::string &caminho = Arquivo(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TNFe nfe;
        TNFeR leitor(nfe);
        leitor.Leitor().CarregarArquivo(caminho);
        leitor.LerXml();
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
    Medir(state, static_cast<std::int64_t>(std::filesystem::file_size(caminho)));
}

void NFeReaderFromText(benchmark::State &state) {
    // The same bytes the file would hold, made before the loop; the difference from
    // NFeReaderFromFile is the cost of getting them from disk.
    const std::string texto = Nota(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TNFe nfe;
        TNFeR leitor(nfe);
        leitor.Leitor().SetArquivo(texto);
        leitor.LerXml();
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
    Medir(state, static_cast<std::int64_t>(texto.size()));
}

// Loads the file into the tag reader and stops there, with no LerXml and no model. Set beside
// NFeReaderFromFile, it shows how much of that time is loading.
void TagReaderLoadOnly(benchmark::State &state) {
    const std::string &caminho = Arquivo(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TLeitor leitor;
        leitor.CarregarArquivo(caminho);
        benchmark::DoNotOptimize(leitor.Arquivo().size());
    }
    Medir(state, static_cast<std::int64_t>(std::filesystem::file_size(caminho)));
}

// The libxml2 walk: each element's children by name, each value converted
// as the model holds it.
bool E(xmlNodePtr n, const char *nome) {
    // The type is tested first because text nodes carry a name too. The comparison is exact and
    // looks at the local name alone, so elements of the signature's namespace are found in the
    // same way as the invoice's.
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), nome) == 0;
}
// Returns the first direct child of that name, or null. A null parent also gives null, which lets
// calls be nested without a test at each level, as in Filho(Filho(imposto, "PIS"), "PISAliq").
xmlNodePtr Filho(xmlNodePtr pai, const char *nome) {
    for (xmlNodePtr c = pai ? pai->children : nullptr; c; c = c->next)
        if (E(c, nome))
            return c;
    return nullptr;
}
// Reads the first child node, which holds the whole text of a simple element. A null node and an
// empty element both give an empty string, so a missing field needs no test by the caller.
std::string T(xmlNodePtr n) {
    const xmlNodePtr texto = n ? n->children : nullptr;
    return texto && texto->content ? reinterpret_cast<const char *>(texto->content) : "";
}
// A missing or empty element gives 0, as atoi does for an empty string. Leading zeros are lost:
// the CEP 03012000 becomes 3012000.
int I(xmlNodePtr n) {
    return std::atoi(T(n).c_str());
}
rtl::Currency V(xmlNodePtr n) {
    // Built once, on the first conversion, so the walk does not pay for it at every value. The
    // invariant settings read the point as the decimal separator whatever the machine's locale.
    static const rtl::TFormatSettings invariante = rtl::TFormatSettings::Invariant();
    return rtl::StrToCurr(T(n), invariante);
}
// For the unit prices, whose ten decimals are more than the four a currency amount carries.
double D(xmlNodePtr n) {
    return std::strtod(T(n).c_str(), nullptr);
}
// Picks the parts by position; atoi stops at the separator after each. In
// 2024-03-14T09:32:10-03:00 the year starts at 0, the month at 5, the day at 8, and the time parts
// at 11, 14 and 17. The zone offset, from position 19 on, is not read, so the result is the local
// time as written. Fewer than 10 characters give 0.
rtl::TDateTime Dh(xmlNodePtr n) {
    const std::string s = T(n);
    if (s.size() < 10)
        return 0;
    rtl::TDateTime d = rtl::EncodeDate(std::atoi(s.c_str()), std::atoi(s.c_str() + 5), std::atoi(s.c_str() + 8));
    // A text with the date alone, such as the 10 characters of 2024-04-13 in dVenc, skips this and
    // keeps the plain date.
    if (s.size() >= 19)
        d = rtl::ComposeDateTime(
            d, rtl::EncodeTime(std::atoi(s.c_str() + 11), std::atoi(s.c_str() + 14), std::atoi(s.c_str() + 17), 0));
    return d;
}
// Adapts the model's text-to-enum functions to a node. The string made by T lives until the call
// has returned, so the view passed to `conv` stays valid throughout it. The flag is required by
// the signature and is not handed on; callers get just the value.
template <class En> En C(En (*conv)(bool &, std::string_view), xmlNodePtr n) {
    bool ok;
    return conv(ok, T(n));
}

// Goes through the children once and picks the field by name. Calling Filho for each field would
// search the list from its start every time, and this code runs for each item. The tests stand in
// document order, so cProd is found at the first and indTot at the sixteenth. `prod` must not be
// null.
void Produto(xmlNodePtr prod, TProd &p) {
    for (xmlNodePtr c = prod->children; c; c = c->next) {
        // The indentation between elements arrives as text nodes; leaving here saves running them
        // through the whole chain of tests.
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (E(c, "cProd"))
            p.cProd = T(c);
        else if (E(c, "cEAN"))
            p.cEAN = T(c);
        else if (E(c, "xProd"))
            p.xProd = T(c);
        else if (E(c, "NCM"))
            p.NCM = T(c);
        else if (E(c, "CEST"))
            p.CEST = T(c);
        else if (E(c, "CFOP"))
            p.CFOP = T(c);
        else if (E(c, "uCom"))
            p.uCom = T(c);
        else if (E(c, "qCom"))
            p.qCom = V(c);
        else if (E(c, "vUnCom"))
            p.vUnCom = D(c);
        else if (E(c, "vProd"))
            p.vProd = V(c);
        else if (E(c, "cEANTrib"))
            p.cEANTrib = T(c);
        else if (E(c, "uTrib"))
            p.uTrib = T(c);
        else if (E(c, "qTrib"))
            p.qTrib = V(c);
        else if (E(c, "vUnTrib"))
            p.vUnTrib = D(c);
        else if (E(c, "vDesc"))
            p.vDesc = V(c);
        else if (E(c, "indTot"))
            p.IndTot = C(StrToIndicadorTotal, c);
    }
}

void Impostos(xmlNodePtr imposto, TImposto &t) {
    t.vTotTrib = V(Filho(imposto, "vTotTrib"));
    if (xmlNodePtr icms = Filho(imposto, "ICMS"); icms) {
        // The name of the group, ICMS10 in the generated invoice, is not tested: the fields of
        // whatever group stands under ICMS go into the same flat TICMS.
        for (xmlNodePtr g = icms->children; g; g = g->next) {
            if (g->type != XML_ELEMENT_NODE)
                continue;
            for (xmlNodePtr c = g->children; c; c = c->next) {
                if (c->type != XML_ELEMENT_NODE)
                    continue;
                if (E(c, "orig"))
                    t.ICMS.orig = C(StrToOrigemMercadoria, c);
                else if (E(c, "CST"))
                    t.ICMS.CST = C(StrToCSTIcms, c);
                else if (E(c, "modBC"))
                    t.ICMS.modBC = C(StrToDeterminacaoBaseIcms, c);
                else if (E(c, "vBC"))
                    t.ICMS.vBC = V(c);
                else if (E(c, "pICMS"))
                    t.ICMS.pICMS = V(c);
                else if (E(c, "vICMS"))
                    t.ICMS.vICMS = V(c);
                else if (E(c, "modBCST"))
                    t.ICMS.modBCST = C(StrToDeterminacaoBaseIcmsST, c);
                else if (E(c, "pMVAST"))
                    t.ICMS.pMVAST = V(c);
                else if (E(c, "vBCST"))
                    t.ICMS.vBCST = V(c);
                else if (E(c, "pICMSST"))
                    t.ICMS.pICMSST = V(c);
                else if (E(c, "vICMSST"))
                    t.ICMS.vICMSST = V(c);
            }
        }
    }
    // cEnq sits directly under IPI, while the rate and amounts are one level down in IPITrib.
    // Without that group just cEnq is filled.
    if (xmlNodePtr ipi = Filho(imposto, "IPI"); ipi) {
        t.IPI.cEnq = T(Filho(ipi, "cEnq"));
        if (xmlNodePtr trib = Filho(ipi, "IPITrib"); trib) {
            t.IPI.CST = C(StrToCstIpi, Filho(trib, "CST"));
            t.IPI.vBC = V(Filho(trib, "vBC"));
            t.IPI.pIPI = V(Filho(trib, "pIPI"));
            t.IPI.vIPI = V(Filho(trib, "vIPI"));
        }
    }
    // If either level is missing the nested search gives null and the PIS fields keep the values
    // they had. COFINS below works the same way.
    if (xmlNodePtr aliq = Filho(Filho(imposto, "PIS"), "PISAliq"); aliq) {
        t.PIS.CST = C(StrToCstPis, Filho(aliq, "CST"));
        t.PIS.vBC = V(Filho(aliq, "vBC"));
        t.PIS.pPIS = V(Filho(aliq, "pPIS"));
        t.PIS.vPIS = V(Filho(aliq, "vPIS"));
    }
    if (xmlNodePtr aliq = Filho(Filho(imposto, "COFINS"), "COFINSAliq"); aliq) {
        t.COFINS.CST = C(StrToCstCofins, Filho(aliq, "CST"));
        t.COFINS.vBC = V(Filho(aliq, "vBC"));
        t.COFINS.pCOFINS = V(Filho(aliq, "pCOFINS"));
        t.COFINS.vCOFINS = V(Filho(aliq, "vCOFINS"));
    }
}

// Precondition: the document has the shape Nota writes, with infNFe, total, transp, cobr and pag
// present, because their children are walked directly. The strings are copied into the model,
// which therefore outlives the tree.
void Preencher(xmlDocPtr doc, TNFe &nfe) {
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    // The root is nfeProc, with NFe and protNFe side by side under it; the protocol is therefore
    // looked up from `raiz` further down, not from here.
    xmlNodePtr nfeNo = Filho(raiz, "NFe");
    xmlNodePtr inf = Filho(nfeNo, "infNFe");
    // xmlGetProp returns an allocated copy that belongs to the caller, so it is released once the
    // model has taken the text. The same pattern serves nItem and URI.
    xmlChar *id = xmlGetProp(inf, BAD_CAST "Id");
    nfe.infNFe.ID = reinterpret_cast<const char *>(id);
    xmlFree(id);
    // Set as a constant; the versao attribute is not parsed on this side.
    nfe.infNFe.SetVersao(4.0);
    // One search per field is affordable for the groups that occur once: their cost does not
    // depend on the number of items.
    xmlNodePtr ide = Filho(inf, "ide");
    nfe.Ide.cUF = I(Filho(ide, "cUF"));
    nfe.Ide.cNF = I(Filho(ide, "cNF"));
    nfe.Ide.natOp = T(Filho(ide, "natOp"));
    nfe.Ide.modelo = I(Filho(ide, "mod"));
    nfe.Ide.serie = I(Filho(ide, "serie"));
    nfe.Ide.nNF = I(Filho(ide, "nNF"));
    nfe.Ide.dEmi = Dh(Filho(ide, "dhEmi"));
    nfe.Ide.tpNF = C(StrToTipoNFe, Filho(ide, "tpNF"));
    nfe.Ide.tpAmb = C(StrToTipoAmbiente, Filho(ide, "tpAmb"));
    nfe.Ide.verProc = T(Filho(ide, "verProc"));
    xmlNodePtr emit = Filho(inf, "emit");
    nfe.Emit.CNPJCPF = T(Filho(emit, "CNPJ"));
    nfe.Emit.xNome = T(Filho(emit, "xNome"));
    nfe.Emit.IE = T(Filho(emit, "IE"));
    nfe.Emit.CRT = C(StrToCRT, Filho(emit, "CRT"));
    xmlNodePtr ender = Filho(emit, "enderEmit");
    nfe.Emit.EnderEmit.xLgr = T(Filho(ender, "xLgr"));
    nfe.Emit.EnderEmit.xMun = T(Filho(ender, "xMun"));
    nfe.Emit.EnderEmit.UF = T(Filho(ender, "UF"));
    nfe.Emit.EnderEmit.CEP = I(Filho(ender, "CEP"));
    xmlNodePtr dest = Filho(inf, "dest");
    nfe.Dest.CNPJCPF = T(Filho(dest, "CNPJ"));
    nfe.Dest.xNome = T(Filho(dest, "xNome"));
    nfe.Dest.IE = T(Filho(dest, "IE"));
    nfe.Dest.indIEDest = C(StrToindIEDest, Filho(dest, "indIEDest"));

    // The det elements are siblings of ide, emit and total, with whitespace nodes between them.
    // Following `next` visits the list once, which keeps the walk linear; finding item k from the
    // start each time would make it quadratic.
    for (xmlNodePtr det = inf->children; det; det = det->next) {
        if (!E(det, "det"))
            continue;
        TDetCollectionItem &item = nfe.Det.New();
        xmlChar *n = xmlGetProp(det, BAD_CAST "nItem");
        item.Prod.nItem = std::atoi(reinterpret_cast<const char *>(n));
        xmlFree(n);
        Produto(Filho(det, "prod"), item.Prod);
        Impostos(Filho(det, "imposto"), item.Imposto);
    }

    // This search passes over the det elements again, as do those for transp, cobr, pag and
    // infAdic. With 5,000 items that is five further passes over some 10,000 nodes, still linear
    // in the items.
    xmlNodePtr tot = Filho(Filho(inf, "total"), "ICMSTot");
    for (xmlNodePtr c = tot->children; c; c = c->next) {
        if (E(c, "vBC"))
            nfe.Total.ICMSTot.vBC = V(c);
        else if (E(c, "vICMS"))
            nfe.Total.ICMSTot.vICMS = V(c);
        else if (E(c, "vBCST"))
            nfe.Total.ICMSTot.vBCST = V(c);
        else if (E(c, "vST"))
            nfe.Total.ICMSTot.vST = V(c);
        else if (E(c, "vProd"))
            nfe.Total.ICMSTot.vProd = V(c);
        else if (E(c, "vDesc"))
            nfe.Total.ICMSTot.vDesc = V(c);
        else if (E(c, "vIPI"))
            nfe.Total.ICMSTot.vIPI = V(c);
        else if (E(c, "vPIS"))
            nfe.Total.ICMSTot.vPIS = V(c);
        else if (E(c, "vCOFINS"))
            nfe.Total.ICMSTot.vCOFINS = V(c);
        else if (E(c, "vNF"))
            nfe.Total.ICMSTot.vNF = V(c);
    }
    xmlNodePtr transp = Filho(inf, "transp");
    nfe.Transp.modFrete = C(StrToModalidadeFrete, Filho(transp, "modFrete"));
    // vol may occur more than once and shares its parent with modFrete, which the name test skips.
    for (xmlNodePtr v = transp->children; v; v = v->next) {
        if (!E(v, "vol"))
            continue;
        TVolCollectionItem &vol = nfe.Transp.Vol.New();
        vol.qVol = I(Filho(v, "qVol"));
        vol.esp = T(Filho(v, "esp"));
        vol.pesoL = V(Filho(v, "pesoL"));
        vol.pesoB = V(Filho(v, "pesoB"));
    }
    xmlNodePtr cobr = Filho(inf, "cobr");
    xmlNodePtr fat = Filho(cobr, "fat");
    nfe.Cobr.Fat.nFat = T(Filho(fat, "nFat"));
    nfe.Cobr.Fat.vOrig = V(Filho(fat, "vOrig"));
    nfe.Cobr.Fat.vDesc = V(Filho(fat, "vDesc"));
    nfe.Cobr.Fat.vLiq = V(Filho(fat, "vLiq"));
    // Skips fat, read above, and adds the instalments in document order; MesmosValores relies on
    // that order when it compares the third.
    for (xmlNodePtr d = cobr->children; d; d = d->next) {
        if (!E(d, "dup"))
            continue;
        TDupCollectionItem &dup = nfe.Cobr.Dup.New();
        dup.nDup = T(Filho(d, "nDup"));
        dup.dVenc = Dh(Filho(d, "dVenc"));
        dup.vDup = V(Filho(d, "vDup"));
    }
    for (xmlNodePtr p = Filho(inf, "pag")->children; p; p = p->next) {
        if (!E(p, "detPag"))
            continue;
        TpagCollectionItem &pag = nfe.pag.New();
        pag.indPag = C(StrToIndicadorPagamento, Filho(p, "indPag"));
        pag.tPag = C(StrToFormaPagamento, Filho(p, "tPag"));
        pag.vPag = V(Filho(p, "vPag"));
    }
    nfe.InfAdic.infCpl = T(Filho(Filho(inf, "infAdic"), "infCpl"));

    // The signature is a child of NFe, beside infNFe and not inside it.
    xmlNodePtr assinatura = Filho(nfeNo, "Signature");
    xmlNodePtr referencia = Filho(Filho(assinatura, "SignedInfo"), "Reference");
    xmlChar *uri = xmlGetProp(referencia, BAD_CAST "URI");
    // The value keeps its leading # as written in the document.
    nfe.signature.URI = reinterpret_cast<const char *>(uri);
    xmlFree(uri);
    nfe.signature.DigestValue = T(Filho(referencia, "DigestValue"));
    nfe.signature.SignatureValue = T(Filho(assinatura, "SignatureValue"));
    nfe.signature.X509Certificate = T(Filho(Filho(Filho(assinatura, "KeyInfo"), "X509Data"), "X509Certificate"));

    xmlNodePtr prot = Filho(Filho(raiz, "protNFe"), "infProt");
    nfe.procNFe.tpAmb = C(StrToTipoAmbiente, Filho(prot, "tpAmb"));
    nfe.procNFe.verAplic = T(Filho(prot, "verAplic"));
    nfe.procNFe.chNFe = T(Filho(prot, "chNFe"));
    nfe.procNFe.dhRecbto = Dh(Filho(prot, "dhRecbto"));
    nfe.procNFe.nProt = T(Filho(prot, "nProt"));
    nfe.procNFe.digVal = T(Filho(prot, "digVal"));
    nfe.procNFe.cStat = I(Filho(prot, "cStat"));
    nfe.procNFe.xMotivo = T(Filho(prot, "xMotivo"));
}

// Parsing, filling the model and freeing the tree all happen inside the loop, to match
// NFeReaderFromFile, which also starts from the file and ends with a filled model.
void Libxml2FromFile(benchmark::State &state) {
    const std::string &caminho = Arquivo(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // XML_PARSE_HUGE lifts the parser's built-in size limits for the large invoices, and
        // XML_PARSE_NONET forbids network access. With no encoding given, the one in the XML
        // declaration applies.
        xmlDocPtr doc = xmlReadFile(caminho.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
        TNFe nfe;
        Preencher(doc, nfe);
        xmlFreeDoc(doc);
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
    Medir(state, static_cast<std::int64_t>(std::filesystem::file_size(caminho)));
}

// Both readers fill the same values; a benchmark of a reader that read
// something else would measure nothing.
bool MesmosValores() {
    // Three items are enough to show an error that builds up from one item to the next, since the
    // comparison looks at the last of them.
    const std::string &caminho = Arquivo(3);
    TNFe nosso, deles;
    TNFeR leitor(nosso);
    leitor.Leitor().CarregarArquivo(caminho);
    leitor.LerXml();
    xmlDocPtr doc = xmlReadFile(caminho.c_str(), nullptr, XML_PARSE_NONET);
    Preencher(doc, deles);
    xmlFreeDoc(doc);
    // The counts come first, so Det[2] is not reached unless both sides have three items. The
    // fields after that are samples of each conversion: xNome has accents and an entity, vUnCom is
    // a double and must match exactly, dVenc is a date alone and dhRecbto a date with time.
    return nosso.Det.Count() == 3 && deles.Det.Count() == 3 && nosso.Emit.xNome == deles.Emit.xNome &&
           nosso.Det[2].Prod.xProd == deles.Det[2].Prod.xProd && nosso.Det[2].Prod.vUnCom == deles.Det[2].Prod.vUnCom &&
           nosso.Det[2].Imposto.ICMS.vICMSST == deles.Det[2].Imposto.ICMS.vICMSST &&
           nosso.Det[2].Imposto.COFINS.vCOFINS == deles.Det[2].Imposto.COFINS.vCOFINS &&
           nosso.Cobr.Dup[2].dVenc == deles.Cobr.Dup[2].dVenc && nosso.procNFe.dhRecbto == deles.procNFe.dhRecbto &&
           nosso.signature.X509Certificate == deles.signature.X509Certificate;
}

// Shared by the four registrations, so their results can be compared size by size. The complexity
// fit assumes linear growth and needs the several sizes given here.
void Argumentos(benchmark::internal::Benchmark *b) {
    for (int itens : {1, 50, 500, 5000})
        b->Arg(itens);
    b->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
}

} // namespace

// The two readers that start from the file are registered one after the other, so their results
// stand together in the report.
BENCHMARK(NFeReaderFromFile)->Apply(Argumentos);
BENCHMARK(Libxml2FromFile)->Apply(Argumentos);
BENCHMARK(NFeReaderFromText)->Apply(Argumentos);
BENCHMARK(TagReaderLoadOnly)->Apply(Argumentos);

// A main of its own is needed because the agreement check has to come before the timings and the
// removal of the files after them.
int main(int argc, char **argv) {
    if (!MesmosValores()) {
        std::fprintf(stderr, "nfe_reader_bench: the two readers disagree on the generated invoice\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Deleted here and not by the benchmarks, since several of them share the file of one size.
    for (const auto &[itens, caminho] : Arquivos())
        std::filesystem::remove(caminho);
    return 0;
}
