/*
 * Builds event documents and authority answers as plain strings and registers the services that
 * return them. An event is assembled and signed first, then joined with its answer into a
 * procEventoNFe, which can travel in a situation answer or, compressed, in a distribution answer.
 * The values passed in go into the XML as they are, without escaping or validation, so tests can
 * also build malformed documents. The service helpers set up the endpoint and leave the reply to
 * the caller's responder.
 */
#include "event_fixture.h"

#include <openssl/evp.h>
#include <zlib.h>

#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// Knows two kinds of event: any code other than 110110 is described as a cancellation, as in
// Detalhe, so the two must be extended together.
std::string Descricao(const std::string &tpEvento) {
    return tpEvento == "110110" ? "Carta de Correcao" : "Cancelamento";
}

// The correction letter takes its conditions of use from the CondicaoUsoCCe constant, so the
// fixture follows that text if it changes.
std::string Detalhe(const std::string &tpEvento) {
    if (tpEvento == "110110")
        return "<detEvento versao=\"1.00\"><descEvento>Carta de Correcao</descEvento>"
               "<xCorrecao>Endereco de entrega na rua de tras</xCorrecao><xCondUso>" +
               std::string(CondicaoUsoCCe) + "</xCondUso></detEvento>";
    return "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135250000000001</nProt>"
           "<xJust>Pedido cancelado pelo cliente</xJust></detEvento>";
}

} // namespace

// Sequence 1 gives "01" and 12 gives "12", so with a six-digit code and a 44-digit key the result
// has 52 digits. From 100 on it would grow by one digit.
std::string IdEvento(const std::string &tpEvento, const std::string &chave, int nSeq) {
    return tpEvento + chave + (nSeq < 10 ? "0" : "") + std::to_string(nSeq);
}

// The Id and the elements inside infEvento are built from the same arguments, so they agree. The
// signature is made last, over the finished text; a later change inside infEvento would no longer
// match it.
std::string EventoAssinado(DFeSecurity &ssl, const std::string &tpEvento, const std::string &chave, int nSeq) {
    const std::string evento =
        "<evento xmlns=\"" + NsNFe + "\" versao=\"1.00\"><infEvento Id=\"ID" + IdEvento(tpEvento, chave, nSeq) +
        "\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>12845367000195</CNPJ><chNFe>" + chave +
        "</chNFe><dhEvento>2025-03-04T10:30:00-03:00</dhEvento><tpEvento>" + tpEvento + "</tpEvento><nSeqEvento>" +
        std::to_string(nSeq) + "</nSeqEvento><verEvento>1.00</verEvento>" + Detalhe(tpEvento) + "</infEvento></evento>";
    return ssl.Assinar(evento, "evento", "infEvento", "", "", "", "");
}

// 135 gives the text for a registered event; every other status gives the duplicate rejection
// text, whatever the number. An empty nProt leaves the element out altogether instead of writing
// it empty, as a refused event has no protocol.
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

// The outer procEventoNFe declares the NFe namespace, so the copy on evento is removed and evento
// inherits it, leaving its elements in the same namespace. Only the first occurrence goes. The
// event must contain the declaration in exactly this form: otherwise find returns npos and erase
// throws.
std::string ProcEvento(const std::string &evento, const std::string &infEventoRet) {
    std::string semNamespace = evento;
    const std::string ns = " xmlns=\"" + NsNFe + "\"";
    semNamespace.erase(semNamespace.find(ns), ns.size());
    return "<procEventoNFe versao=\"1.00\" xmlns=\"" + NsNFe + "\">" + semNamespace + RetEvento(infEventoRet) +
           "</procEventoNFe>";
}

// Passes the same code, key and sequence to the event and to its answer, so the two halves always
// agree, and fixes the status at 135.
std::string ProcEventoRegistrado(DFeSecurity &ssl, const std::string &tpEvento, const std::string &chave, int nSeq,
                                 const std::string &nProt) {
    return ProcEvento(EventoAssinado(ssl, tpEvento, chave, nSeq), InfEventoRet(tpEvento, chave, nSeq, 135, nProt));
}

// protNFe and eventos are complete elements and are placed as given, the protocol before the
// events; an empty string adds nothing. Only 100 and 101 have texts of their own, and every other
// status reads as an invoice that does not exist.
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

// The status here is that of the batch: 128 means processed, even if the entries in retEventos
// carry refusals of their own.
std::string RetEnvEvento(int cStat, const std::string &retEventos) {
    return "<retEnvEvento xmlns=\"" + NsNFe +
           "\" versao=\"1.00\"><idLote>7</idLote><tpAmb>1</tpAmb>"
           "<verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" +
           (cStat == 128 ? "Lote de evento processado" : "Rejeicao: lote recusado") + "</xMotivo>" + retEventos +
           "</retEnvEvento>";
}

// The responder is moved into the service and runs when a request arrives, so whatever it captures
// by reference must outlive the requests.
void ServicoConsulta(LoteBench &b, std::function<std::string(const std::string &)> responder) {
    testsupport::AuthorityService s{"/ws/consulta",           WsConsulta, WsConsulta + "/nfeConsultaNF",
                                    "consSitNFe_v4.00.xsd",   "",         "",
                                    "retConsSitNFe_v4.00.xsd"};
    s.Answerer = std::move(responder);
    b.Servico("NFe_SP_P", "NfeConsultaProtocolo_4.00", std::move(s));
}

std::vector<std::string> EntradasDosEventos(const std::string &envEvento, int cStat) {
    std::vector<std::string> entradas;
    // ElementoXml is asked for the first, second and later infEvento until it returns an empty
    // string, which ends the loop; a message without events gives an empty list.
    for (int i = 1; !ElementoXml(envEvento, "infEvento", i).empty(); ++i) {
        const std::string ev = ElementoXml(envEvento, "infEvento", i);
        // The offsets are the lengths of the opening tags: 10 for <tpEvento>, 7 for <chNFe> and 12
        // for <nSeqEvento>. Code and key have fixed widths of 6 and 44. The sequence does not, but
        // stoi stops at the "<" of the closing tag.
        const std::string tipo = ev.substr(ev.find("<tpEvento>") + 10, 6);
        const std::string chave = ev.substr(ev.find("<chNFe>") + 7, 44);
        const int nSeq = std::stoi(ev.substr(ev.find("<nSeqEvento>") + 12));
        // The third event with status 135 gets protocol 135250000000903, fifteen digits, so each
        // entry of a batch can be told apart. Other statuses pass an empty protocol, which
        // InfEventoRet leaves out.
        entradas.push_back(RetEvento(
            InfEventoRet(tipo, chave, nSeq, cStat, cStat == 135 ? "1352500000009" + rtl::ZerosEsquerda(i, 2) : "")));
    }
    return entradas;
}

// As with the situation query, the responder is kept and called for each request. It can build its
// reply by joining the entries from EntradasDosEventos and wrapping them with RetEnvEvento.
void ServicoEvento(LoteBench &b, std::function<std::string(const std::string &)> responder) {
    testsupport::AuthorityService s{
        "/ws/evento",         WsEvento, WsEvento + "/nfeRecepcaoEvento", "envEvento_v1.00.xsd",
        NsNFe + ":infEvento", "",       "retEnvEvento_v1.00.xsd"};
    s.Answerer = std::move(responder);
    b.Servico("NFe_SP_P", "RecepcaoEvento_1.00", std::move(s));
}

// Only the status and its text vary. The range, series and protocol stay the same for a refusal
// too.
std::string RetInutNFe(int cStat) {
    return "<retInutNFe xmlns=\"" + NsNFe +
           "\" versao=\"4.00\"><infInut><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" +
           (cStat == 102 ? "Inutilizacao de numero homologado" : "Rejeicao: Ja existe pedido de inutilizacao") +
           "</xMotivo><cUF>35</cUF><ano>25</ano><CNPJ>12845367000195</CNPJ><mod>55</mod><serie>1</serie>"
           "<nNFIni>4520</nNFIni><nNFFin>4525</nNFFin><dhRecbto>2025-03-04T10:00:05-03:00</dhRecbto>"
           "<nProt>135250000000321</nProt></infInut></retInutNFe>";
}

std::string DocZip(const std::string &nsu, const std::string &schema, const std::string &documento) {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer in place of
    // its own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can compress
    // the whole document without a loop to enlarge the buffer.
    std::string gz(deflateBound(&z, documento.size()) + 32, '\0');
    // The cast is there because next_in may be declared as a pointer to non-const; deflate only
    // reads the input.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(documento.data()));
    z.avail_in = static_cast<uInt>(documento.size());
    z.next_out = reinterpret_cast<Bytef *>(gz.data());
    z.avail_out = static_cast<uInt>(gz.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer to the bytes really written, using the count in the stream before deflateEnd
    // releases its state.
    gz.resize(z.total_out);
    deflateEnd(&z);
    // Base64 turns every 3 bytes, or the part left over, into 4 characters, and EVP_EncodeBlock
    // also writes a terminating NUL. For 100 bytes that is 4 * 34 + 1 = 137. The returned length
    // leaves the NUL out, so the resize to 136 drops it.
    std::string b64(4 * ((gz.size() + 2) / 3) + 1, '\0');
    b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b64.data()),
                                                        reinterpret_cast<const unsigned char *>(gz.data()),
                                                        static_cast<int>(gz.size()))));
    return "<docZip NSU=\"" + nsu + "\" schema=\"" + schema + "\">" + b64 + "</docZip>";
}

// The key is written unchecked, which lets a test pass a path or a short number to see how the
// file name is handled.
std::string ResNFe(const std::string &chave) {
    return "<resNFe xmlns=\"" + NsNFe + "\" versao=\"1.01\"><chNFe>" + chave +
           "</chNFe><CNPJ>12845367000195</CNPJ><xNome>Fornecedor Exemplo Ltda</xNome><IE>111222333444</IE>"
           "<dhEmi>2025-03-03T09:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>1500.00</vNF>"
           "<digVal>cGVybWl0aWRvIGRpZ2VzdCBkZSB0ZXN0ZQ==</digVal><dhRecbto>2025-03-03T09:01:00-03:00</dhRecbto>"
           "<nProt>135250000000001</nProt><cSitNFe>1</cSitNFe></resNFe>";
}

// The status and both NSU counters are fixed, whatever docs holds. docs is a run of docZip
// elements joined without a separator.
std::string RetDistDFeInt(const std::string &docs) {
    return "<retDistDFeInt xmlns=\"" + NsNFe +
           "\" versao=\"1.01\"><tpAmb>1</tpAmb><verAplic>1.4.0</verAplic><cStat>138</cStat>"
           "<xMotivo>Documento localizado</xMotivo><dhResp>2025-03-04T10:00:00-03:00</dhResp>"
           "<ultNSU>000000000000002</ultNSU><maxNSU>000000000000002</maxNSU><loteDistDFeInt>" +
           docs + "</loteDistDFeInt></retDistDFeInt>";
}

} // namespace nfe
