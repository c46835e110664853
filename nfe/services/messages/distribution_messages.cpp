/*
 * Builds the query sent to the distribution service and turns its answer into typed items.
 * GerarXML writes one request from the public fields. On the way back, LerXml reads the answer's
 * header and passes each docZip to LerDocZip, which decodes and inflates it, looks for the known
 * root elements and gives what it finds to the matching Ler function above. Those functions share
 * one TLeitor with their caller: rExtrai moves it to a group and the field reads that follow apply
 * to that group, so the order of extractions and reads matters throughout.
 */
#include "nfe/services/messages/distribution_messages.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

#include "nfe/document/access_key.h"
#include "nfe/document/nfe_enums.h" // registers how an NF-e reads event codes
#include "nfe/services/messages/message_support.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace {

constexpr std::string_view DeclaracaoXML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::size_t TamanhoNSU = 15;
constexpr std::size_t TamanhoChave = 44;

// The empty text must be refused explicitly, because all_of is true for an empty range. A true
// result therefore also promises at least one character.
bool SoDigitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of an NSU text with exactly 15 digits (more when it is longer,
// which the length check then reports); 0 when the text is no number.
std::string NSUComZeros(std::string_view texto) {
    if (!SoDigitos(texto))
        texto = "0";
    // For a text of zeros only, find_first_not_of returns npos, and the minimum keeps the last
    // zero: "000" drops two characters and leaves "0".
    const std::size_t zeros = std::min(texto.find_first_not_of('0'), texto.size() - 1);
    texto.remove_prefix(zeros);
    // The comparison comes before the subtraction because the sizes are unsigned and a longer text
    // would wrap around. "120" gets 12 zeros in front; a 16-digit number gets none and stays 16
    // long.
    std::string nsu(TamanhoNSU > texto.size() ? TamanhoNSU - texto.size() : 0, '0');
    nsu += texto;
    return nsu;
}

// A cut-out element as a document of its own; a declaration further inside
// is none of the document's.
std::string ComDeclaracao(const std::string &grupo) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (grupo.rfind("<?xml", 0) == 0)
        return grupo;
    return std::string(DeclaracaoXML) + grupo;
}

// Text fields of the documents arrive with their entities escaped once more.
std::string ReadTextTwice(TLeitor &leitor, std::string_view tag) {
    return rtl::ConverterEntidadesXML(ReadText(leitor, tag), false);
}

// The ok flag stays local: callers receive only the resulting type. tpDFe is passed along because
// the code is read according to the document family.
TnfxTpEvento ReadEventType(TLeitor &leitor, std::string_view tpDFe) {
    bool ok = false;
    return CodigoParaTpEventoDFe(ok, ReadText(leitor, "tpEvento"), tpDFe);
}

// A sequence number out of the property's range reads as 0, like an
// integer that does not fit.
std::int8_t SequenciaCurta(int valor) {
    using Limites = std::numeric_limits<std::int8_t>;
    // 127 is kept, while 128 gives 0 instead of wrapping to a negative number.
    return valor >= Limites::min() && valor <= Limites::max() ? static_cast<std::int8_t>(valor) : 0;
}

// The access key in the Id of the document's inf group: the family name
// then 44 digits, in either quote. Empty when the 44 digits are not there.
std::string ChaveDoDocumento(TLeitor &leitor, const std::string &tpDFe) {
    // The CT-e group is spelled infCte, with a small "te", so it cannot be built from the family
    // name as infNFe is.
    const std::string inf = tpDFe == "CTe" ? "infCte" : "inf" + tpDFe;
    if (leitor.rExtrai(2, inf).empty())
        return {};
    const std::string id = leitor.rAtributo("Id").RawText();
    if (id.compare(0, tpDFe.size(), tpDFe) != 0)
        return {};
    // The prefix test above guarantees that the start position lies within id; otherwise substr
    // would throw. Characters after the 44th are ignored, and a shorter rest fails the size check.
    const std::string_view chave = std::string_view(id).substr(tpDFe.size(), TamanhoChave);
    return chave.size() == TamanhoChave && SoDigitos(chave) ? std::string(chave) : std::string();
}

// Expects the reader to stand on the summary group. Tag names follow the family, so "NFe" reads
// the key from chNFe.
void LerResumoDocumento(TLeitor &leitor, const std::string &tpDFe, TresDFe &r) {
    bool ok = false;
    r.chDFe = ReadText(leitor, "ch" + tpDFe);
    r.CNPJCPF = leitor.rCampoCNPJCPF();
    r.xNome = ReadTextTwice(leitor, "xNome");
    r.IE = ReadText(leitor, "IE");
    r.dhEmi = ReadDateTime(leitor, "dhEmi");
    r.tpNF = StrToTipoNFe(ok, ReadText(leitor, "tpNF"));
    r.vNF = ReadAmount(leitor, "vNF");
    r.digVal = ReadText(leitor, "digVal");
    r.dhRecbto = ReadDateTime(leitor, "dhRecbto");
    r.nProt = ReadText(leitor, "nProt");
    r.cSitDFe = StrToSituacaoDFe(ok, ReadText(leitor, "cSitNFe"));
}

// Expects the reader to stand on resEvento. The sequence number goes through SequenciaCurta
// because this field is narrower than the one in a complete event.
void LerResumoEvento(TLeitor &leitor, const std::string &tpDFe, TresEvento &e) {
    e.cOrgao = ReadInteger(leitor, "cOrgao");
    e.CNPJCPF = leitor.rCampoCNPJCPF();
    e.chDFe = ReadText(leitor, "ch" + tpDFe);
    e.dhEvento = ReadDateTime(leitor, "dhEvento");
    e.tpEvento = ReadEventType(leitor, tpDFe);
    e.nSeqEvento = SequenciaCurta(ReadInteger(leitor, "nSeqEvento"));
    e.xEvento = ReadTextTwice(leitor, "xEvento");
    e.dhRecbto = ReadDateTime(leitor, "dhRecbto");
    e.nProt = ReadText(leitor, "nProt");
}

// The first of each group: the issuer, the identification, the totals and
// the authorisation protocol.
void LerDocumentoCompleto(TLeitor &leitor, const std::string &tpDFe, TresDFe &r) {
    r.chDFe = ChaveDoDocumento(leitor, tpDFe);

    // Narrowing to emit comes first because tags such as xNome and IE also occur in the
    // recipient's group.
    leitor.rExtrai(2, "emit");
    r.CNPJCPF = leitor.rCampoCNPJCPF();
    r.xNome = ReadTextTwice(leitor, "xNome");
    r.IE = ReadText(leitor, "IE");

    leitor.rExtrai(2, "ide");
    r.dhEmi = ReadDateTime(leitor, "dhEmi");
    // A zero date means that dhEmi was not there; dEmi then supplies the date alone, without a
    // time of day.
    if (r.dhEmi == 0)
        r.dhEmi = leitor.rCampo(tcDat, "dEmi").AsDateTime();
    bool ok = false;
    r.tpNF = StrToTipoNFe(ok, ReadText(leitor, "tpNF"));

    leitor.rExtrai(2, "total");
    r.vNF = ReadAmount(leitor, "vNF");
    // A CT-e has its total in vPrest, not in vNF. A zero amount is the only signal used, so a
    // document whose vNF really is zero also takes this path.
    if (r.vNF == rtl::Currency()) {
        leitor.rExtrai(2, "vPrest");
        r.vNF = ReadAmount(leitor, "vTPrest");
    }

    leitor.rExtrai(2, "infProt");
    r.digVal = ReadText(leitor, "digVal");
    r.dhRecbto = ReadDateTime(leitor, "dhRecbto");
    r.nProt = ReadText(leitor, "nProt");
    // Only these four codes set the situation; any other leaves cSitDFe as it was before the call.
    switch (ReadInteger(leitor, "cStat")) {
    case 100:
        r.cSitDFe = snAutorizado;
        break;
    case 101:
        r.cSitDFe = snCancelado;
        break;
    case 110:
        r.cSitDFe = snDenegado;
        break;
    case 132:
        r.cSitDFe = snEncerrado;
        break;
    default:
        break;
    }
}

// Fields directly under detEvento are read first, since each rExtrai at level 3 moves the reader
// into a subgroup. Both detEvento and its CTe group have an nProt, and they are stored apart.
void LerDetalhesEvento(TLeitor &leitor, TprocEvento_DetEvento &d) {
    d.versao = leitor.rAtributo("versao").RawText();
    d.nProt = ReadText(leitor, "nProt");
    d.xJust = ReadTextTwice(leitor, "xJust");
    d.xCorrecao = ReadTextTwice(leitor, "xCorrecao");
    d.descEvento = ReadTextTwice(leitor, "descEvento");
    d.tpAutor = ReadInteger(leitor, "tpAutor");
    d.verAplic = ReadText(leitor, "verAplic");

    if (!leitor.rExtrai(3, "CTe").empty()) {
        bool ok = false;
        d.CTe.chCTe = ReadText(leitor, "chCTe");
        d.CTe.modal = StrToModal(ok, ReadText(leitor, "modal"));
        d.CTe.dhEmi = ReadDateTime(leitor, "dhEmi");
        d.CTe.nProt = ReadText(leitor, "nProt");
        d.CTe.dhRecbto = ReadDateTime(leitor, "dhRecbto");
    }
    if (!leitor.rExtrai(3, "emit").empty()) {
        d.emit.CNPJ = ReadText(leitor, "CNPJ");
        d.emit.IE = ReadText(leitor, "IE");
        d.emit.xNome = ReadTextTwice(leitor, "xNome");
    }
    // The last argument picks the i-th occurrence, counted from 1, and the first empty result ends
    // the loop. New is called only after a hit, so no blank item is left at the end.
    for (int i = 1; !leitor.rExtrai(3, "itensAverbados", "", i).empty(); ++i) {
        TitensAverbadosCollectionItem &item = d.itensAverbados.New();
        item.dhEmbarque = ReadDateTime(leitor, "dhEmbarque");
        item.dhAverbacao = ReadDateTime(leitor, "dhAverbacao");
        item.nDue = ReadText(leitor, "nDue");
        item.nItem = ReadInteger(leitor, "nItem");
        item.nItemDue = ReadInteger(leitor, "nItemDue");
        item.qItem = ReadInteger(leitor, "qItem");
        item.motAlteracao = ReadInteger(leitor, "motAlteracao");
    }
}

void LerRegistroEvento(TLeitor &leitor, const std::string &tpDFe, TprocEvento_RetInfEvento &r) {
    r.Id = leitor.rAtributo("Id").RawText();
    r.tpAmb = ReadEnvironment(leitor);
    r.verAplic = ReadText(leitor, "verAplic");
    r.cOrgao = ReadInteger(leitor, "cOrgao");
    r.cStat = ReadInteger(leitor, "cStat");
    r.xMotivo = ReadTextTwice(leitor, "xMotivo");
    r.chDFe = ReadText(leitor, "ch" + tpDFe);
    r.tpEvento = ReadEventType(leitor, tpDFe);
    r.xEvento = ReadTextTwice(leitor, "xEvento");
    r.nSeqEvento = ReadInteger(leitor, "nSeqEvento");
    r.CNPJDest = ReadText(leitor, "CNPJDest");
    r.dhRegEvento = ReadDateTime(leitor, "dhRegEvento");
    r.nProt = ReadText(leitor, "nProt");
}

// The event's own fields are read before detEvento and retEvento are extracted: the answer repeats
// tags such as cOrgao, tpAmb and nSeqEvento, and reading them later would take the wrong group's
// values.
void LerEventoCompleto(TLeitor &leitor, const std::string &tpDFe, TprocEvento &p) {
    p.Id = leitor.rAtributo("Id").RawText();
    p.cOrgao = ReadInteger(leitor, "cOrgao");
    p.tpAmb = ReadEnvironment(leitor);
    p.CNPJ = ReadText(leitor, "CNPJ");
    p.chDFe = ReadText(leitor, "ch" + tpDFe);
    p.dhEvento = ReadDateTime(leitor, "dhEvento");
    p.tpEvento = ReadEventType(leitor, tpDFe);
    p.nSeqEvento = ReadInteger(leitor, "nSeqEvento");
    p.verEvento = ReadText(leitor, "verEvento");
    if (!leitor.rExtrai(2, "detEvento").empty())
        LerDetalhesEvento(leitor, p.detEvento);
    // The name with the family suffix is tried only when plain retEvento is empty, so the reader
    // is left on whichever group was found.
    if (!leitor.rExtrai(2, "retEvento").empty() || !leitor.rExtrai(2, "retEvento" + tpDFe).empty()) {
        LerRegistroEvento(leitor, tpDFe, p.RetinfEvento);
    }
}

} // namespace

TDistDFeInt::TDistDFeInt(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg,
                         std::string AtagconsChDFe, std::string AtagchDFe, bool AGerarcUFAutor)
    : FVersao(std::move(AVersao)), FNameSpace(std::move(ANameSpace)), FtagGrupoMsg(std::move(AtagGrupoMsg)),
      FtagconsChDFe(std::move(AtagconsChDFe)), FtagchDFe(std::move(AtagchDFe)), FGerarcUFAutor(AGerarcUFAutor) {}

bool TDistDFeInt::GerarXML() {
    TGerador &g = FGerador;
    g.ArquivoFormatoXML.clear();
    if (!FtagGrupoMsg.empty())
        g.wGrupo(FtagGrupoMsg);
    g.wGrupo(RootTag("distDFeInt", FNameSpace, FVersao));
    g.wCampo(tcStr, "A03", "tpAmb", 1, 1, 1, TipoAmbienteToStr(tpAmb), "Identificação do Ambiente");
    if (FGerarcUFAutor)
        g.wCampo(tcInt, "A04", "cUFAutor", 2, 2, 0, cUFAutor, "Sigla da UF");
    g.wCampoCNPJCPF("A05", "A06", CNPJCPF, true, true);

    // Exactly one query group is written. NSU "120" goes out as 000000000000120 even when Chave is
    // set too, and with all three fields empty the request is a distNSU with fifteen zeros.
    if (!NSU.empty()) {
        g.wGrupo("consNSU");
        g.wCampo(tcStr, "A10", "NSU", 1, 15, 1, NSUComZeros(NSU), "NSU específico");
        g.wGrupo("/consNSU");
    } else if (!Chave.empty()) {
        g.wGrupo(FtagconsChDFe);
        g.wCampo(tcStr, "A12", FtagchDFe, 44, 44, 1, Chave, "Chave do DFe");
        // An invalid key is still written; the alert is what makes the result false.
        if (!ChaveDeAcessoValida(Chave))
            g.wAlerta("A12", FtagchDFe, "Chave do DFe", "Chave do DFe inválida");
        g.wGrupo("/" + FtagconsChDFe);
    } else {
        g.wGrupo("distNSU");
        g.wCampo(tcStr, "A08", "ultNSU", 1, 15, 1, NSUComZeros(ultNSU), "Último NSU recebido pela Empresa");
        g.wGrupo("/distNSU");
    }

    g.wGrupo("/distDFeInt");
    if (!FtagGrupoMsg.empty())
        g.wGrupo("/" + FtagGrupoMsg);
    return g.ListaDeAlertas.empty();
}

// The stamp is exact to the second, so two calls within the same second give the same name.
std::string TDistDFeInt::ObterNomeArquivo() const {
    return FileNameTimeStamp() + "-con-dist-dfe.xml";
}

TRetDistDFeInt::TRetDistDFeInt(std::string AtpDFe) : FtpDFe(std::move(AtpDFe)) {}

bool TRetDistDFeInt::LerXMLFromFile(const std::string &CaminhoArquivo) {
    FLeitor.SetArquivo(ReadMessageFile(CaminhoArquivo));
    return LerXml();
}

bool TRetDistDFeInt::LerXml() {
    // Kept before the root is checked, so the text is available even when the result is false.
    XML = FLeitor.Arquivo();
    if (FLeitor.rExtrai(1, "retDistDFeInt").empty())
        return false;
    try {
        versao = ReadVersion(FLeitor, "retDistDFeInt");
        tpAmb = ReadEnvironment(FLeitor);
        verAplic = ReadText(FLeitor, "verAplic");
        cStat = ReadInteger(FLeitor, "cStat");
        xMotivo = ReadText(FLeitor, "xMotivo");
        dhResp = ReadDateTime(FLeitor, "dhResp");
        ultNSU = ReadText(FLeitor, "ultNSU");
        maxNSU = ReadText(FLeitor, "maxNSU");
        for (int i = 1;; ++i) {
            const std::string grupo(FLeitor.rExtrai(2, "docZip", "", i));
            if (grupo.empty())
                break;
            LerDocZip(docZip.New(), grupo);
        }
    } catch (const std::exception &e) {
        // Whatever standard exception was raised, callers see a plain rtl::Exception; only the
        // message survives, not the original type.
        throw rtl::Exception(e.what());
    }
    return true;
}

// FLeitor must still stand on the docZip that LerXml has just extracted, because the attributes
// come from it while the content is cut out of grupo.
void TRetDistDFeInt::LerDocZip(TdocZipCollectionItem &item, const std::string &grupo) {
    // Stored before anything that can raise, so an item left behind by a failure still tells its
    // NSU.
    item.NSU = FLeitor.rAtributo("NSU").RawText();
    item.schema = StrToSchemaDFe(FLeitor.rAtributo("schema").RawText());
    // The content begins just after the opening tag: with the first ">" at index 40, inicio is 41
    // and the length is the closing tag's position minus 41.
    const std::size_t inicio = grupo.find('>') + 1;
    item.InfZip = grupo.substr(inicio, grupo.find("</docZip", inicio) - inicio);

    // Decoded and inflated under the cap: a few kilobytes of Base64 must not
    // be able to claim gigabytes.
    TLeitor documento;
    // A separate reader holds the inflated document, so FLeitor keeps its place in the answer for
    // the next docZip.
    documento.SetArquivo(rtl::InflateBounded(rtl::DecodeBase64(item.InfZip), TamanhoMaximoDocZip));

    // The root checks are independent, not alternatives: each one runs, and a later hit would
    // replace item.XML. Each extraction is followed at once by its reader function, before the
    // next one moves documento.
    std::string parte(documento.rExtrai(1, "res" + FtpDFe));
    if (!parte.empty()) {
        item.XML = ComDeclaracao(parte);
        LerResumoDocumento(documento, FtpDFe, item.resDFe);
    }
    parte = documento.rExtrai(1, "resEvento");
    if (!parte.empty()) {
        item.XML = ComDeclaracao(parte);
        LerResumoEvento(documento, FtpDFe, item.resEvento);
    }
    // Full documents use the family in small letters: "CTe" gives cteProc, then cteOSProc. They
    // fill the same resDFe as a summary does.
    const std::string familia = rtl::LowerCaseCp1252(FtpDFe);
    parte = documento.rExtrai(1, familia + "Proc");
    if (parte.empty())
        parte = documento.rExtrai(1, familia + "OSProc");
    if (!parte.empty()) {
        item.XML = ComDeclaracao(parte);
        LerDocumentoCompleto(documento, FtpDFe, item.resDFe);
    }
    parte = documento.rExtrai(1, "procEvento" + FtpDFe);
    if (!parte.empty()) {
        item.XML = ComDeclaracao(parte);
        LerEventoCompleto(documento, FtpDFe, item.procEvento);
    }
}

} // namespace nfe
