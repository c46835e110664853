#include "nfe/services/messages/event_reader.h"

#include <exception>

#include "nfe/services/messages/event_batch.h"

namespace nfe {

namespace {

// Reads the fields of the reader's current group.
class Campos {
public:
    explicit Campos(TLeitor &leitor) : FLeitor(leitor) {}

    std::string Texto(std::string_view tag, std::string_view parada = "") {
        return FLeitor.rCampo(tcStr, tag, parada).RawText();
    }
    int Inteiro(std::string_view tag) {
        std::int64_t v = 0;
        FLeitor.rCampo(tcInt, tag).TryAsInteger(v);
        return static_cast<int>(v);
    }
    rtl::TDateTime DataHora(std::string_view tag) { return FLeitor.rCampo(tcDatHor, tag).AsDateTime(); }
    rtl::Currency Valor(std::string_view tag) { return FLeitor.rCampo(tcDe2, tag).AsCurrency(); }
    double Numero(std::string_view tag) {
        double v = 0;
        FLeitor.rCampo(tcDe6, tag).TryAsFloat(v);
        return v;
    }
    TnfxTipoAmbiente Ambiente() {
        bool ok;
        return StrToTipoAmbiente(ok, Texto("tpAmb"));
    }
    TnfxTpEvento TipoEvento() {
        bool ok;
        return StrToTpEventoNFe(ok, Texto("tpEvento"));
    }

private:
    TLeitor &FLeitor;
};

// "1.00" is kept as "1": the number's shortest text, to two places.
std::string VersaoCurta(const FieldValue &valor) {
    std::string texto;
    if (!valor.FormatDecimal(2, '.', texto))
        return "0";
    while (texto.back() == '0')
        texto.pop_back();
    if (texto.back() == '.')
        texto.pop_back();
    return texto;
}

} // namespace

void TRetEventoNFe::LerEvento() {
    TLeitor &l = FLeitor;
    Campos c(l);
    if (!l.rExtrai(2, "infEvento").empty()) {
        InfEvento.id = l.rAtributo("Id").RawText();
        InfEvento.SetcOrgao(c.Inteiro("cOrgao"));
        InfEvento.tpAmb = c.Ambiente();
        // The author stands before the details, which may name other
        // parties (an EPEC's destination, interested parties): it is read
        // from the text before them.
        const std::string infEvento = l.Grupo();
        l.SetGrupo(infEvento.substr(0, infEvento.find("<detEvento")));
        InfEvento.CNPJ = l.rCampoCNPJCPF();
        l.SetGrupo(infEvento);
        InfEvento.chNFe = c.Texto("chNFe");
        InfEvento.dhEvento = c.DataHora("dhEvento");
        InfEvento.tpEvento = c.TipoEvento();
        InfEvento.nSeqEvento = c.Inteiro("nSeqEvento");
        InfEvento.versaoEvento = VersaoCurta(l.rCampo(tcDe2, "verEvento"));

        if (!l.rExtrai(3, "detEvento").empty()) {
            TDetEvento &det = InfEvento.detEvento;
            bool ok;
            det.descEvento = c.Texto("descEvento");
            det.xCorrecao = c.Texto("xCorrecao");
            det.SetxCondUso(c.Texto("xCondUso"));
            det.nProt = c.Texto("nProt");
            det.xJust = c.Texto("xJust");
            det.cOrgaoAutor = c.Inteiro("cOrgaoAutor");
            det.tpAutor = StrToTipoAutor(ok, c.Texto("tpAutor"));
            det.verAplic = c.Texto("verAplic");
            det.chNFeRef = c.Texto("chNFeRef");
            det.dhEmi = c.DataHora("dhEmi");
            det.tpNF = StrToTipoNFe(ok, c.Texto("tpNF"));
            det.IE = c.Texto("IE");
            // A consumer invoice's EPEC states its amounts beside the
            // destination, a business invoice's inside it.
            det.vNF = c.Valor("vNF");
            det.vICMS = c.Valor("vICMS");
            det.vST = c.Valor("vST");
            det.idPedidoCancelado = c.Texto("idPedidoCancelado");
            det.dhEntrega = c.DataHora("dhEntrega");
            det.nDoc = c.Texto("nDoc");
            det.xNome = c.Texto("xNome");
            det.latGPS = c.Numero("latGPS");
            det.longGPS = c.Numero("longGPS");
            det.hashComprovante = c.Texto("hashComprovante");
            det.dhHashComprovante = c.DataHora("dhHashComprovante");
            det.nProtEvento = c.Texto("nProtEvento");
            det.tpAutorizacao = StrToAutorizacao(ok, c.Texto("tpAutorizacao"));

            if (!l.rExtrai(4, "dest").empty()) {
                det.dest.UF = c.Texto("UF");
                det.dest.CNPJCPF = l.rCampoCNPJCPF();
                det.dest.idEstrangeiro = c.Texto("idEstrangeiro");
                det.dest.IE = c.Texto("IE");
            }
            for (int i = 1; !l.rExtrai(4, "autXML", "", i).empty(); ++i) {
                det.autXML.New().CNPJCPF = l.rCampoCNPJCPF();
            }
            for (int i = 1; !l.rExtrai(4, "itemPedido", "", i).empty(); ++i) {
                TitemPedidoCollectionItem &item = det.itemPedido.New();
                std::int64_t numItem = 0;
                l.rAtributo("numItem").TryAsInteger(numItem);
                item.numItem = static_cast<int>(numItem);
                item.qtdeItem = c.Valor("qtdeItem");
            }
        }
    }

    if (!l.rExtrai(2, "Signature").empty()) {
        signature.URI = l.rAtributo("Reference URI=").RawText();
        signature.DigestValue = c.Texto("DigestValue");
        signature.SignatureValue = c.Texto("SignatureValue");
        signature.X509Certificate = c.Texto("X509Certificate");
    }
}

void TRetEventoNFe::LerRetorno() {
    TLeitor &l = FLeitor;
    Campos c(l);
    versao = l.rAtributo("versao").RawText();
    idLote = c.Inteiro("idLote");
    tpAmb = c.Ambiente();
    verAplic = c.Texto("verAplic");
    cOrgao = c.Inteiro("cOrgao");
    cStat = c.Inteiro("cStat");
    xMotivo = c.Texto("xMotivo");

    for (int i = 1; !l.rExtrai(2, "infEvento", "", i).empty(); ++i) {
        TRetInfEvento &ret = retEvento.New().RetInfEvento;
        ret.XML = l.Grupo();
        ret.Id = l.rAtributo("Id").RawText();
        ret.tpAmb = c.Ambiente();
        ret.verAplic = c.Texto("verAplic");
        ret.cOrgao = c.Inteiro("cOrgao");
        ret.cStat = c.Inteiro("cStat");
        ret.xMotivo = c.Texto("xMotivo");
        ret.chNFe = c.Texto("chNFe");
        ret.tpEvento = c.TipoEvento();
        ret.xEvento = c.Texto("xEvento");
        ret.nSeqEvento = c.Inteiro("nSeqEvento");
        ret.CNPJDest = c.Texto("CNPJDest");
        if (ret.CNPJDest.empty())
            ret.CNPJDest = c.Texto("CPFDest");
        ret.emailDest = c.Texto("emailDest");
        ret.cOrgaoAutor = c.Inteiro("cOrgaoAutor");
        ret.dhRegEvento = c.DataHora("dhRegEvento");
        ret.nProt = c.Texto("nProt");
        for (int k = 1; !l.rExtrai(3, "chNFePend", "", k).empty(); ++k) {
            ret.chNFePend.New().ChavePend = c.Texto("chNFePend");
        }
    }
}

bool TRetEventoNFe::LerXml() {
    bool resultado = false;
    try {
        if (!FLeitor.rExtrai(1, "evento").empty()) {
            LerEvento();
            resultado = true;
        }
        if (FLeitor.rExtrai(1, "retEnvEvento").empty() && FLeitor.rExtrai(1, "retEvento").empty())
            return resultado;
        LerRetorno();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TEventoNFe::LerXMLFromString(const std::string &AXML) {
    TRetEventoNFe lido;
    lido.Leitor().SetArquivo(AXML);
    const bool resultado = lido.LerXml();

    TInfEventoCollectionItem &item = Evento.New();
    item.XML = AXML;
    item.InfEvento = lido.InfEvento;
    item.InfEvento.SetcOrgao(lido.InfEvento.cOrgao());
    item.signature = lido.signature;
    if (!lido.retEvento.Empty())
        item.RetInfEvento = lido.retEvento[0].RetInfEvento;
    return resultado;
}

bool TEventoNFe::LerXML(const std::string &CaminhoArquivo) {
    TLeitor leitor;
    leitor.CarregarArquivo(CaminhoArquivo);
    return LerXMLFromString(leitor.Arquivo());
}

} // namespace nfe
