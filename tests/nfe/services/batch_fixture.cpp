/*
 * Makes the invoices and the authority's replies for batch tests. An invoice is cut out of a
 * sample file, stripped of its signature, given a new number and key, and signed again; the bench
 * loads such invoices and registers the two batch services with a function that answers each
 * request. That function can list the keys and digests of the batch it receives and build
 * protocols from them, which go inside one of the return messages.
 */
#include "batch_fixture.h"

#include "test_data.h"

namespace nfe {

namespace {

// The text from the first `inicio` to the end of the first `fim` after it.
std::string Cortar(const std::string &texto, const std::string &inicio, const std::string &fim) {
    // Gives an empty text when either mark is absent. The end is searched from the start mark on,
    // so an earlier `fim` does not count.
    const std::size_t a = texto.find(inicio);
    const std::size_t b = a == std::string::npos ? a : texto.find(fim, a);
    return b == std::string::npos ? "" : texto.substr(a, b + fim.size() - a);
}

std::string SemAssinatura(std::string xml) {
    const std::string assinatura = Cortar(xml, "<Signature", "</Signature>");
    if (!assinatura.empty())
        xml.erase(xml.find(assinatura), assinatura.size());
    return xml;
}

std::string Trocar(std::string texto, const std::string &de, const std::string &para) {
    // The search goes on after the inserted text, so a `para` that contains `de` is not replaced
    // again. `de` must not be empty, as an empty text is found at every position.
    for (std::size_t p = texto.find(de); p != std::string::npos; p = texto.find(de, p + para.size()))
        texto.replace(p, de.size(), para);
    return texto;
}

std::string Assinar(DFeSecurity &ssl, const std::string &nfe) {
    return ssl.Assinar(nfe, "NFe", "infNFe", "", "", "", "");
}

} // namespace

std::string ChaveDaNota(int nNF) {
    std::string n = std::to_string(nNF);
    // 25 fixed digits, the number padded to 9 and 9 more fixed digits make 43; the check digit
    // completes the 44. `nNF` may have at most 9 digits, since a longer one would wrap the
    // unsigned padding length.
    std::string chave = "3524031284536700019555001" + std::string(9 - n.size(), '0') + n + "148213976";
    int soma = 0, peso = 2;
    // Modulo 11 from the right, with weights 2 to 9 repeating. For 4512 the sum is 692, the
    // remainder 10 and the digit 11 - 10 = 1. Remainders 0 and 1 would give 11 and 10, which are
    // not single digits, so they become 0.
    for (std::size_t i = chave.size(); i > 0; --i) {
        soma += (chave[i - 1] - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return chave + std::to_string(resto < 2 ? 0 : 11 - resto);
}

std::string NotaAssinada(DFeSecurity &ssl, int nNF, const std::vector<std::pair<std::string, std::string>> &troca) {
    std::string nfe = SemAssinatura(
        Cortar(testsupport::ReadTestData("nfe/supplier/supplier_invoice_authorised.xml"), "<NFe", "</NFe>"));
    // The Id and the number change together, as the key contains the number. The caller's
    // replacements come after both, in order, and do not recompute the key. Signing is last so
    // that the digest covers the final text.
    nfe = Trocar(nfe, "NFe35240312845367000195550010000045121482139761", "NFe" + ChaveDaNota(nNF));
    nfe = Trocar(nfe, "<nNF>4512</nNF>", "<nNF>" + std::to_string(nNF) + "</nNF>");
    for (const auto &[de, para] : troca)
        nfe = Trocar(nfe, de, para);
    return Assinar(ssl, nfe);
}

std::string Nota310Assinada(DFeSecurity &ssl) {
    return Assinar(
        ssl, SemAssinatura(Cortar(testsupport::ReadTestData("nfe/samples/2017nfe_antiga_v310.xml"), "<NFe", "</NFe>")));
}

std::vector<NotaDoLote> NotasDoLote(const std::string &enviNFe) {
    std::vector<NotaDoLote> notas;
    for (std::size_t p = enviNFe.find("<NFe"); p != std::string::npos; p = enviNFe.find("<NFe", p + 1)) {
        // The search text also matches longer names that begin with NFe, so a space or ">" must
        // follow.
        if (enviNFe.compare(p, 5, "<NFe ") != 0 && enviNFe.compare(p, 5, "<NFe>") != 0)
            continue;
        const std::size_t fim = enviNFe.find("</NFe>", p);
        const std::string nfe = enviNFe.substr(p, fim - p);
        // The invoice must have its Id: the 44 digits are taken right after the 7 characters of
        // this mark. An unsigned invoice is still listed, with an empty digest.
        const std::size_t id = nfe.find("Id=\"NFe");
        const std::size_t dv = nfe.find("<DigestValue>");
        notas.push_back({nfe.substr(id + 7, 44),
                         dv == std::string::npos ? "" : nfe.substr(dv + 13, nfe.find("</DigestValue>", dv) - dv - 13)});
    }
    return notas;
}

std::string MotivoProtocolo(int cStat) {
    switch (cStat) {
    case 100:
        return "Autorizado o uso da NF-e";
    case 302:
        return "Uso Denegado: Irregularidade fiscal do destinatario";
    case 539:
        return "Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso";
    default:
        return "Motivo " + std::to_string(cStat);
    }
}

std::string ProtNFe(const std::string &chave, int cStat, const std::string &digVal, const std::string &nProt) {
    // An empty `nProt` or `digVal` leaves its element out altogether. The fragment declares no
    // namespace, because it takes that of the return message around it.
    return "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" + chave +
           "</chNFe><dhRecbto>2025-03-04T10:00:02-03:00</dhRecbto>" +
           (nProt.empty() ? "" : "<nProt>" + nProt + "</nProt>") +
           (digVal.empty() ? "" : "<digVal>" + digVal + "</digVal>") + "<cStat>" + std::to_string(cStat) +
           "</cStat><xMotivo>" + MotivoProtocolo(cStat) + "</xMotivo></infProt></protNFe>";
}

std::string RetEnviNFeRecebido(const std::string &nRec) {
    return "<retEnviNFe xmlns=\"" + NsNFe +
           "\" versao=\"4.00\"><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>103</cStat>"
           "<xMotivo>Lote recebido com sucesso</xMotivo><cUF>35</cUF><dhRecbto>2025-03-04T10:00:01-03:00</dhRecbto>"
           "<infRec><nRec>" +
           nRec + "</nRec><tMed>1</tMed></infRec></retEnviNFe>";
}

std::string RetEnviNFeProcessado(const std::string &protocolos, const std::string &versao) {
    return "<retEnviNFe xmlns=\"" + NsNFe + "\" versao=\"" + versao +
           "\"><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>104</cStat>"
           "<xMotivo>Lote processado</xMotivo><cUF>35</cUF><dhRecbto>2025-03-04T10:00:01-03:00</dhRecbto>" +
           protocolos + "</retEnviNFe>";
}

std::string RetConsReciNFe(int cStat, const std::string &protocolos, const std::string &nRec) {
    // Code 105 alone gets the in-progress text; other codes read as a processed batch, whatever
    // `protocolos` holds.
    return "<retConsReciNFe xmlns=\"" + NsNFe +
           "\" versao=\"4.00\"><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><nRec>" + nRec + "</nRec><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" + (cStat == 105 ? "Lote em processamento" : "Lote processado") +
           "</xMotivo><cUF>35</cUF><dhRecbto>2025-03-04T10:00:03-03:00</dhRecbto>" + protocolos + "</retConsReciNFe>";
}

LoteBench::LoteBench() {
    Config().WebServices().Ambiente = taProducao;
    // Kept apart from "salvos/", so what is saved here does not show up in Salvos().
    Config().Arquivos().PathNFe = pasta.File("notas/");
}

void LoteBench::Carregar(const std::vector<int> &numeros) {
    std::string texto;
    for (int n : numeros)
        texto += NotaAssinada(*ssl, n);
    // One load for the joined text keeps the invoices in the order of `numeros`, after those
    // already in the set.
    Notas().LoadFromString(texto);
}

void LoteBench::Autorizacao(std::function<std::string(const std::string &)> responder, const std::string &esquema) {
    testsupport::AuthorityService s{
        "/ws/autorizacao",     WsAutorizacao, WsAutorizacao + "/nfeAutorizacaoLote", esquema, NsNFe + ":infNFe", "",
        "retEnviNFe_v4.00.xsd"};
    // The function is attached before the service is moved into the bench, and it builds the reply
    // from the request, so a test can answer with the keys it was sent.
    s.Answerer = std::move(responder);
    Servico("NFe_SP_P", "NfeAutorizacao_4.00", std::move(s));
}

void LoteBench::RetAutorizacao(std::function<std::string(const std::string &)> responder) {
    testsupport::AuthorityService s{"/ws/retautorizacao",
                                    WsRetAutorizacao,
                                    WsRetAutorizacao + "/nfeRetAutorizacaoLote",
                                    "consReciNFe_v4.00.xsd",
                                    "",
                                    "",
                                    "retConsReciNFe_v4.00.xsd"};
    s.Answerer = std::move(responder);
    Servico("NFe_SP_P", "NfeRetAutorizacao_4.00", std::move(s));
}

} // namespace nfe
