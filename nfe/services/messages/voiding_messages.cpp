/*
 * Writes the request that voids a range of invoice numbers, and reads requests, answers and stored
 * records back. GerarXML derives the ID from the fields, writes infInut and then adds the
 * signature if one is set; rule breaks become alerts and do not stop the text. LerXMLFromString
 * decodes the text once and reads it twice, with its own reader for the request and signature and
 * with a fresh TRetInutNFe for the answer. ObterNomeArquivo relies on the ID that either path has
 * set.
 */
#include "nfe/services/messages/voiding_messages.h"

#include <exception>
#include <utility>

#include "nfe/document/code_rules.h"
#include "nfe/services/messages/message_support.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// "ID" 2, state 2, year 2, CNPJ 14, model 2, series 3 and two numbers of 9 digits: 2 + 2 + 2 + 14
// + 2 + 3 + 9 + 9 = 43.
constexpr std::size_t TamanhoID = 43; // with a 14-digit CNPJ

} // namespace

bool TRetInutNFe::LerXml() {
    try {
        // A voiding record holds the request first: its infInut names it.
        if (!FLeitor.rExtrai(1, "inutNFe").empty())
            Id = FLeitor.rAtributo("Id").RawText();

        // The answer is preferred, and infInut is tried only when there is none. `raiz` keeps the
        // name that matched because ReadVersion needs it.
        std::string raiz = "retInutNFe";
        if (FLeitor.rExtrai(1, raiz).empty()) {
            raiz = "infInut";
            if (FLeitor.rExtrai(1, raiz).empty())
                return false;
        }
        versao = ReadVersion(FLeitor, raiz);
        tpAmb = ReadEnvironment(FLeitor);
        verAplic = ReadText(FLeitor, "verAplic");
        cStat = ReadInteger(FLeitor, "cStat");
        xMotivo = ReadText(FLeitor, "xMotivo");
        cUF = ReadInteger(FLeitor, "cUF");
        ano = ReadInteger(FLeitor, "ano");
        CNPJ = ReadText(FLeitor, "CNPJ");
        Modelo = ReadInteger(FLeitor, "mod");
        Serie = ReadInteger(FLeitor, "serie");
        nNFIni = ReadInteger(FLeitor, "nNFIni");
        nNFFin = ReadInteger(FLeitor, "nNFFin");
        dhRecbto = ReadDateTime(FLeitor, "dhRecbto");
        nProt = ReadText(FLeitor, "nProt");

        // The justification is the request's, the first infInut of the text.
        if (!FLeitor.rExtrai(1, "infInut").empty())
            xJust = ReadText(FLeitor, "xJust");
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TinutNFe::GerarXML() {
    // The year is padded to four digits and its last two are taken, so 2024 and 24 both give "24".
    // State 35, year 2024, model 55, series 1 and numbers 10 to 20 give "ID3524", the CNPJ's
    // digits, "55001", "000000010" and "000000020". GerarXML shortens `ano` further down, and a
    // second call still builds the same ID.
    ID = "ID" + rtl::ZerosEsquerda(cUF, 2) + rtl::ZerosEsquerda(ano, 4).substr(2, 2) + rtl::SomenteDigitos(CNPJ) +
         rtl::ZerosEsquerda(modelo, 2) + rtl::ZerosEsquerda(serie, 3) + rtl::ZerosEsquerda(nNFIni, 9) +
         rtl::ZerosEsquerda(nNFFin, 9);

    TGerador &g = FGerador;
    g.ArquivoFormatoXML.clear();
    g.wGrupo(RootTag("inutNFe", AtributoNamespaceNFe, Versao));
    g.wGrupo("infInut Id=\"" + ID + "\"");
    // The padded parts cannot fall below their widths, so a short ID points to missing CNPJ
    // digits: with none the length is 29.
    if (ID.size() < TamanhoID)
        g.wAlerta("DP04", "ID", "", "ID de inutilização inválido");

    g.wCampo(tcStr, "DP05", "tpAmb", 1, 1, 1, TipoAmbienteToStr(tpAmb), "Identificação do Ambiente");
    g.wCampo(tcStr, "DP06", "xServ", 10, 10, 1, "INUTILIZAR", "Descrição do serviço");
    g.wCampo(tcInt, "DP07", "cUF", 2, 2, 1, cUF, "Código do UF (Unidade da Federação)");
    // The field call above checks the length, and this one checks that the code is a known state.
    // Both only add alerts, and writing goes on.
    if (!CodigoUFValido(cUF))
        g.wAlerta("DP07", "cUF", "Código do UF (Unidade da Federação)", "Conteúdo inválido");
    // The property itself keeps the two digits that are written.
    if (ano > 2000)
        ano -= 2000;
    g.wCampo(tcInt, "DP08", "ano", 2, 2, 1, ano, "Ano");
    const std::string cnpj = rtl::SomenteDigitos(CNPJ);
    g.wCampo(tcStr, "DP09", "CNPJ", 14, 14, 1, cnpj, "CNPJ(MF)");
    if (!CNPJValido(cnpj))
        g.wAlerta("DP09", "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
    g.wCampo(tcInt, "DP10", "mod", 2, 2, 1, modelo, "Modelo");
    g.wCampo(tcInt, "DP11", "serie", 1, 3, 1, serie, "Série do Documento Fiscal");
    g.wCampo(tcInt, "DP12", "nNFIni", 1, 9, 1, nNFIni, "Numero inicial");
    g.wCampo(tcInt, "DP13", "nNFFin", 1, 9, 1, nNFFin, "Numero final");
    // Equal numbers pass: that is how a single number is voided.
    if (nNFFin < nNFIni) {
        g.wAlerta("DP13", "nNFFin", "Numero final", "O numero final não pode ser menor que o inicial");
    }
    // Line breaks of the justification become ";" in the request.
    const std::string quebra = std::exchange(g.Opcoes.QuebraLinha, ";");
    g.wCampo(tcStr, "CP14", "xJust", 15, 255, 1, xJust, "Justificativa");
    // The option belongs to the generator that callers reach through Gerador(), so the former
    // value is put back once the justification is written.
    g.Opcoes.QuebraLinha = quebra;
    // infInut ends before the signature is added, which makes the two siblings inside inutNFe.
    g.wGrupo("/infInut");

    if (!signature.URI.empty()) {
        // The signature writes with a generator of its own, so the indentation setting has to be
        // copied for both parts to look alike. The finished text is then inserted as it is.
        signature.Gerador().Opcoes.IdentarXML = g.Opcoes.IdentarXML;
        signature.GerarXML();
        g.wTexto(signature.Gerador().ArquivoFormatoXML);
    }
    g.wGrupo("/inutNFe");
    return g.ListaDeAlertas.empty();
}

std::string TinutNFe::ObterNomeArquivo() const {
    // Needs an ID from GerarXML or from a read; with an empty one the name is just "-ped-inu.xml".
    return rtl::SomenteDigitos(ID) + "-ped-inu.xml";
}

bool TinutNFe::LerXML(const std::string &CaminhoArquivo) {
    return LerXMLFromString(ReadMessageFile(CaminhoArquivo));
}

bool TinutNFe::LerXMLFromString(const std::string &AXML) {
    const std::string texto = rtl::DecodeTextFile(AXML);
    FLeitor.SetArquivo(texto);
    // A text without infInut leaves the request's fields, XML included, as they were.
    if (!FLeitor.rExtrai(1, "infInut").empty()) {
        XML = texto;
        ID = FLeitor.rAtributo("Id").RawText();
        Versao = FLeitor.rAtributo("versao").RawText();
        tpAmb = ReadEnvironment(FLeitor);
        cUF = ReadInteger(FLeitor, "cUF");
        ano = ReadInteger(FLeitor, "ano");
        CNPJ = ReadText(FLeitor, "CNPJ");
        modelo = ReadInteger(FLeitor, "mod");
        serie = ReadInteger(FLeitor, "serie");
        nNFIni = ReadInteger(FLeitor, "nNFIni");
        nNFFin = ReadInteger(FLeitor, "nNFFin");
        xJust = ReadText(FLeitor, "xJust");
    }
    // Extracted after the request's fields because it replaces the current group. The URI is an
    // attribute of the Reference element inside it.
    if (!FLeitor.rExtrai(1, "Signature").empty()) {
        signature.URI = FLeitor.rAtributo("URI", "Reference").RawText();
        signature.DigestValue = ReadText(FLeitor, "DigestValue");
        signature.SignatureValue = ReadText(FLeitor, "SignatureValue");
        signature.X509Certificate = ReadText(FLeitor, "X509Certificate");
    }

    // A new object starts from default values, so nothing from an earlier answer can mix with this
    // one. Its fields are copied below even when `lido` is false, which then gives what was read
    // up to the failure and defaults for the rest.
    TRetInutNFe ret;
    ret.Leitor().SetArquivo(texto);
    const bool lido = ret.LerXml();
    // Applies only while the object has no ID at all; one set earlier by GerarXML or another read
    // is kept, together with its environment.
    if (ID.empty()) {
        ID = ret.Id;
        tpAmb = ret.tpAmb;
    }
    // Every field but versao.
    RetInutNFe.Id = ret.Id;
    RetInutNFe.tpAmb = ret.tpAmb;
    RetInutNFe.verAplic = ret.verAplic;
    RetInutNFe.cStat = ret.cStat;
    RetInutNFe.xMotivo = ret.xMotivo;
    RetInutNFe.cUF = ret.cUF;
    RetInutNFe.xJust = ret.xJust;
    RetInutNFe.ano = ret.ano;
    RetInutNFe.CNPJ = ret.CNPJ;
    RetInutNFe.Modelo = ret.Modelo;
    RetInutNFe.Serie = ret.Serie;
    RetInutNFe.nNFIni = ret.nNFIni;
    RetInutNFe.nNFFin = ret.nNFFin;
    RetInutNFe.dhRecbto = ret.dhRecbto;
    RetInutNFe.nProt = ret.nProt;
    // True for a bare request as well, since the answer reader accepts infInut when there is no
    // retInutNFe.
    return lido;
}

} // namespace nfe
