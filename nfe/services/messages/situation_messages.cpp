#include "nfe/services/messages/situation_messages.h"

#include <algorithm>
#include <exception>

#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

bool Contem(std::initializer_list<int> lista, int valor) {
    return std::find(lista.begin(), lista.end(), valor) != lista.end();
}

} // namespace

bool TConsSitNFe::GerarXML() {
    TGerador &g = FGerador;
    g.ArquivoFormatoXML.clear();
    g.wGrupo("consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + Versao + "\"");
    g.wCampo(tcStr, "EP03", "tpAmb", 1, 1, 1, FieldValue(TipoAmbienteToStr(tpAmb)), "Identificação do Ambiente");
    g.wCampo(tcStr, "EP04", "xServ", 9, 9, 1, FieldValue("CONSULTAR"), "Descrição do serviço");
    g.wCampo(tcEsp, "EP05", "chNFe", 44, 44, 1, FieldValue(chNFe), "Chave da NFe");
    g.wGrupo("/consSitNFe");
    return g.ListaDeAlertas.empty();
}

std::string TConsSitNFe::ObterNomeArquivo() const {
    return rtl::SomenteDigitos(chNFe) + "-ped-sit.xml";
}

bool TRetConsSitNFe::LerXml() {
    TLeitor &l = FLeitor;
    auto texto = [&l](std::string_view tag) { return l.rCampo(tcStr, tag).RawText(); };
    auto inteiro = [&l](std::string_view tag) {
        std::int64_t v = 0;
        l.rCampo(tcInt, tag).TryAsInteger(v);
        return static_cast<int>(v);
    };
    auto dataHora = [&l](std::string_view tag) { return l.rCampo(tcDatHor, tag).AsDateTime(); };
    auto ambiente = [&texto]() {
        bool ok;
        return StrToTipoAmbiente(ok, texto("tpAmb"));
    };

    try {
        if (l.rExtrai(1, "retConsSitNFe").empty())
            return false;
        versao = l.rAtributo("versao").RawText();
        tpAmb = ambiente();
        verAplic = texto("verAplic");
        nRec = texto("nRec");
        cStat = inteiro("cStat");
        xMotivo = texto("xMotivo");
        cUF = inteiro("cUF");
        dhRecbto = dataHora("dhRecbto");
        chNfe = texto("chNFe");

        // Only these situations carry the invoice's own protocol.
        if (Contem({100, 101, 104, 110, 150, 151, 155, 301, 302, 303}, cStat) && !l.rExtrai(1, "protNFe").empty()) {
            XMLprotNFe = l.Grupo();
            if (!l.rExtrai(2, "infProt").empty()) {
                protNFe.tpAmb = ambiente();
                protNFe.verAplic = texto("verAplic");
                protNFe.chNFe = texto("chNFe");
                protNFe.dhRecbto = dataHora("dhRecbto");
                protNFe.nProt = texto("nProt");
                protNFe.digVal = texto("digVal");
                protNFe.cStat = inteiro("cStat");
                protNFe.xMotivo = texto("xMotivo");
                protNFe.cMsg = inteiro("cMsg");
                protNFe.xMsg = texto("xMsg");
            }
        }

        retCancNFe.cStat = 0;
        if (Contem({101, 151, 155}, cStat) && !l.rExtrai(1, "infCanc").empty()) {
            retCancNFe.tpAmb = ambiente();
            retCancNFe.verAplic = texto("verAplic");
            retCancNFe.cStat = inteiro("cStat");
            retCancNFe.xMotivo = texto("xMotivo");
            retCancNFe.cUF = inteiro("cUF");
            retCancNFe.chNFE = texto("chNFe");
            retCancNFe.dhRecbto = dataHora("dhRecbto");
            retCancNFe.nProt = texto("nProt");
        }

        procEventoNFe.Clear();
        for (int i = 1; !l.rExtrai(1, "procEventoNFe", "", i).empty(); ++i) {
            TRetEventoNFe &evento = procEventoNFe.New().RetEventoNFe;
            evento.Leitor().SetArquivo(l.Grupo());
            evento.XML = l.Grupo();
            evento.LerXml();
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace nfe
