/*
 * Builds the text of a cadastre query and reads the reply into plain fields. The request side
 * nests infCons in ConsCad and reports success by whether the alert list is empty. The reply side
 * works from the outside in: the version first, then the fields of infCons, then the infCad
 * groups, with each extraction narrowing what the following reads see. The order of those steps
 * therefore matters.
 */
#include "nfe/services/messages/cadastre_messages.h"

#include <exception>

#include "nfe/services/messages/message_support.h"
#include "platform/rtl/ascii_text.h"

namespace nfe {

namespace {

// A trimmed number left-padded with "0" to `tamanho` when shorter.
std::string Preencher(const std::string &valor, std::size_t tamanho) {
    // Only a non-empty short value is padded, so a field without text stays empty instead of
    // becoming a row of zeros. With tamanho 11, "12345678" gains three zeros and becomes
    // "00012345678"; a longer value is returned uncut.
    std::string s(rtl::TrimControls(valor));
    if (!s.empty() && s.size() < tamanho)
        s.insert(0, tamanho - s.size(), '0');
    return s;
}

rtl::TDateTime ReadDate(TLeitor &leitor, std::string_view tag) {
    return leitor.rCampo(tcDat, tag).AsDateTime();
}

} // namespace

bool TConsCad::GerarXML() {
    // The writer is a member and keeps its text between calls, so a second request would otherwise
    // follow the first in the same string.
    FGerador.ArquivoFormatoXML.clear();
    FGerador.wGrupo(RootTag("ConsCad", AtributoNamespaceNFe, Versao));
    FGerador.wGrupo("infCons");
    FGerador.wCampo(tcStr, "GP04", "xServ", 8, 8, 1, std::string("CONS-CAD"), "Descrição do serviço");
    FGerador.wCampo(tcStr, "GP05", "UF", 2, 2, 1, UF, "Sigla da UF");
    if (!IE.empty())
        FGerador.wCampo(tcStr, "GP06", "IE", 2, 14, 1, IE, "Inscrição Estadual");
    else if (!CNPJ.empty())
        FGerador.wCampoCNPJCPF("GP07", "GP08", CNPJ, true, true);
    else if (!CPF.empty())
        FGerador.wCampoCNPJCPF("GP07", "GP08", CPF, true, true);
    FGerador.wGrupo("/infCons");
    FGerador.wGrupo("/ConsCad");
    return FGerador.ListaDeAlertas.empty();
}

bool TRetConsCad::LerXML() {
    try {
        FLeitor.SetGrupo(FLeitor.Arquivo());
        // The first versao of the answer, which is its root's.
        versao = FLeitor.rAtributo("versao").RawText();
        if (FLeitor.rExtrai(1, "infCons").empty())
            return false;
        // A field is its first occurrence in the group: what infCons lacks
        // comes from its first infCad.
        CNPJ = Preencher(ReadText(FLeitor, "CNPJ"), 14);
        CPF = Preencher(ReadText(FLeitor, "CPF"), 11);
        verAplic = ReadText(FLeitor, "verAplic");
        cStat = ReadInteger(FLeitor, "cStat");
        xMotivo = ReadText(FLeitor, "xMotivo");
        UF = ReadText(FLeitor, "UF");
        IE = ReadText(FLeitor, "IE");
        dhCons = ReadDateTime(FLeitor, "dhCons");
        cUF = ReadInteger(FLeitor, "cUF");
        bool algum = false;
        // Occurrences count from 1 and the first empty extraction ends the loop: with two infCad
        // groups, i = 3 stops it. The condition also moves the reader to the next infCad, so the
        // reads below take that registration's fields.
        for (int i = 1; !FLeitor.rExtrai(2, "infCad", "", i).empty(); ++i) {
            algum = true;
            // The item joins the list before its fields are read, so an exception midway leaves it
            // there partly filled.
            TInfCadCollectionItem &item = InfCad.New();
            item.CNPJ = Preencher(ReadText(FLeitor, "CNPJ"), 14);
            item.CPF = Preencher(ReadText(FLeitor, "CPF"), 11);
            item.IE = ReadText(FLeitor, "IE");
            item.UF = ReadText(FLeitor, "UF");
            item.cSit = ReadInteger(FLeitor, "cSit");
            item.indCredNFe = ReadInteger(FLeitor, "indCredNFe");
            item.indCredCTe = ReadInteger(FLeitor, "indCredCTe");
            item.xNome = ReadText(FLeitor, "xNome");
            item.xFant = ReadText(FLeitor, "xFant");
            item.xRegApur = ReadText(FLeitor, "xRegApur");
            item.CNAE = ReadInteger(FLeitor, "CNAE");
            item.dIniAtiv = ReadDate(FLeitor, "dIniAtiv");
            item.dUltSit = ReadDate(FLeitor, "dUltSit");
            item.dBaixa = ReadDate(FLeitor, "dBaixa");
            item.IEUnica = ReadText(FLeitor, "IEUnica");
            item.IEAtual = ReadText(FLeitor, "IEAtual");
            item.xLgr = ReadText(FLeitor, "xLgr");
            item.nro = ReadText(FLeitor, "nro");
            item.xCpl = ReadText(FLeitor, "xCpl");
            item.xBairro = ReadText(FLeitor, "xBairro");
            item.cMun = ReadInteger(FLeitor, "cMun");
            item.xMun = ReadText(FLeitor, "xMun");
            item.CEP = ReadInteger(FLeitor, "CEP");
        }
        // Callers read item 0 of a successful answer.
        if (!algum)
            InfCad.New();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace nfe
