#include "event_fixture.h"

namespace nfe {

namespace {

std::string Descricao(const std::string &tpEvento) {
    return tpEvento == "110110" ? "Carta de Correcao" : "Cancelamento";
}

std::string Detalhe(const std::string &tpEvento) {
    if (tpEvento == "110110")
        return "<detEvento versao=\"1.00\"><descEvento>Carta de Correcao</descEvento>"
               "<xCorrecao>Endereco de entrega na rua de tras</xCorrecao><xCondUso>" +
               std::string(CondicaoUsoCCe) + "</xCondUso></detEvento>";
    return "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135250000000001</nProt>"
           "<xJust>Pedido cancelado pelo cliente</xJust></detEvento>";
}

} // namespace

std::string IdEvento(const std::string &tpEvento, const std::string &chave, int nSeq) {
    return tpEvento + chave + (nSeq < 10 ? "0" : "") + std::to_string(nSeq);
}

std::string EventoAssinado(DFeSecurity &ssl, const std::string &tpEvento, const std::string &chave, int nSeq) {
    const std::string evento =
        "<evento xmlns=\"" + NsNFe + "\" versao=\"1.00\"><infEvento Id=\"ID" + IdEvento(tpEvento, chave, nSeq) +
        "\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>12845367000195</CNPJ><chNFe>" + chave +
        "</chNFe><dhEvento>2025-03-04T10:30:00-03:00</dhEvento><tpEvento>" + tpEvento + "</tpEvento><nSeqEvento>" +
        std::to_string(nSeq) + "</nSeqEvento><verEvento>1.00</verEvento>" + Detalhe(tpEvento) + "</infEvento></evento>";
    return ssl.Assinar(evento, "evento", "infEvento", "", "", "", "");
}

std::string InfEventoRet(const std::string &tpEvento, const std::string &chave, int nSeq, int cStat,
                         const std::string &nProt) {
    return "<infEvento><tpAmb>1</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" +
           (cStat == 135 ? std::string("Evento registrado e vinculado a NF-e") : "Rejeicao: Duplicidade de evento") +
           "</xMotivo><chNFe>" + chave + "</chNFe><tpEvento>" + tpEvento + "</tpEvento><xEvento>" +
           Descricao(tpEvento) + " registrado</xEvento><nSeqEvento>" + std::to_string(nSeq) +
           "</nSeqEvento><dhRegEvento>2025-03-04T10:31:00-03:00</dhRegEvento>" +
           (nProt.empty() ? "" : "<nProt>" + nProt + "</nProt>") + "</infEvento>";
}

std::string RetEvento(const std::string &infEventoRet) {
    return "<retEvento versao=\"1.00\">" + infEventoRet + "</retEvento>";
}

std::string ProcEvento(const std::string &evento, const std::string &infEventoRet) {
    std::string semNamespace = evento;
    const std::string ns = " xmlns=\"" + NsNFe + "\"";
    semNamespace.erase(semNamespace.find(ns), ns.size());
    return "<procEventoNFe versao=\"1.00\" xmlns=\"" + NsNFe + "\">" + semNamespace + RetEvento(infEventoRet) +
           "</procEventoNFe>";
}

std::string ProcEventoRegistrado(DFeSecurity &ssl, const std::string &tpEvento, const std::string &chave, int nSeq,
                                 const std::string &nProt) {
    return ProcEvento(EventoAssinado(ssl, tpEvento, chave, nSeq), InfEventoRet(tpEvento, chave, nSeq, 135, nProt));
}

std::string RetConsSitNFe(int cStat, const std::string &chave, const std::string &protNFe, const std::string &eventos) {
    return "<retConsSitNFe xmlns=\"" + NsNFe +
           "\" versao=\"4.00\"><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
           "<cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" +
           (cStat == 100   ? std::string("Autorizado o uso da NF-e")
            : cStat == 101 ? "Cancelamento de NF-e homologado"
                           : "Rejeicao: NF-e inexistente") +
           "</xMotivo><cUF>35</cUF><dhRecbto>2025-03-04T11:00:00-03:00</dhRecbto><chNFe>" + chave + "</chNFe>" +
           protNFe + eventos + "</retConsSitNFe>";
}

std::string RetEnvEvento(int cStat, const std::string &retEventos) {
    return "<retEnvEvento xmlns=\"" + NsNFe +
           "\" versao=\"1.00\"><idLote>7</idLote><tpAmb>1</tpAmb>"
           "<verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" +
           (cStat == 128 ? "Lote de evento processado" : "Rejeicao: lote recusado") + "</xMotivo>" + retEventos +
           "</retEnvEvento>";
}

void ServicoConsulta(LoteBench &b, std::function<std::string(const std::string &)> responder) {
    testsupport::AuthorityService s{"/ws/consulta",           WsConsulta, WsConsulta + "/nfeConsultaNF",
                                    "consSitNFe_v4.00.xsd",   "",         "",
                                    "retConsSitNFe_v4.00.xsd"};
    s.Answerer = std::move(responder);
    b.Servico("NFe_SP_P", "NfeConsultaProtocolo_4.00", std::move(s));
}

} // namespace nfe
