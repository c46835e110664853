/*
 * Feeds TRetDistDFeInt answers whose documents are compressed and Base64-encoded here, then checks
 * what it unpacks. The helpers build from the inside out: an XML text is compressed, encoded,
 * wrapped in a docZip element and placed in a retDistDFeInt envelope, which goes to the reader
 * through Leitor or a file. The tests follow that path for well-formed documents, for sparse
 * invoices that need fall-back fields, and for unknown, damaged or oversized content. In the
 * failing cases they also pin down which items survive the exception.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <typeinfo>

#include "message_test_support.h"
#include "nfe/document/signature.h"
#include "nfe/services/messages/distribution_messages.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/exceptions.h"
#include "temp_folder.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testing::Elemento;
using testing::Texto;

constexpr const char *ChaveNFe = "35230558716523000119550010000012341000012345";
constexpr const char *Declaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// zlib itself, fed `vezes` copies of `dados` so that a large document never
// has to be held whole: a gzip or a zlib stream. Unless `fechar`, the stream
// stops at a block boundary without its end, for the caller to go on.
std::string Compactar(const std::string &dados, bool gzip, int vezes = 1, bool fechar = true) {
    // Zeroing the structure leaves the allocator pointers null, which tells zlib to use its own
    // allocation functions.
    z_stream z{};
    // The window bits choose the wrapper: 15 gives a zlib stream, and adding 16, for 31, gives a
    // gzip one.
    if (deflateInit2(&z, 9, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    std::string saida;
    char buffer[16384];
    for (int i = 0; i < vezes; ++i) {
        // deflate advances next_in as it consumes the input, so the pointer and the length are set
        // again for each copy. The cast only satisfies the C interface, as deflate does not write
        // to its input.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.data()));
        z.avail_in = static_cast<uInt>(dados.size());
        // Only the last copy ends or flushes the stream. With vezes at 1024, the first 1023 passes
        // use Z_NO_FLUSH, so the copies form one continuous stream. Z_SYNC_FLUSH brings the output
        // to a byte boundary, which lets a caller append raw bytes as the start of the next block.
        const int flush = i + 1 < vezes ? Z_NO_FLUSH : fechar ? Z_FINISH : Z_SYNC_FLUSH;
        // A completely filled buffer may mean that zlib holds more output, so the call is repeated
        // until some of the 16384 bytes stay free. By then the input of this pass has been
        // consumed too.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            saida.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    // Frees the zlib state even when fechar is false and the stream was never finished.
    deflateEnd(&z);
    return saida;
}

// The content is inserted without escaping, which suits Base64 because its alphabet has no XML
// markup characters.
std::string DocZip(const std::string &nsu, const std::string &schema, const std::string &conteudo) {
    return "<docZip NSU=\"" + nsu + "\" schema=\"" + schema + "\">" + conteudo + "</docZip>";
}

std::string Zipado(const std::string &xml, bool gzip) {
    return rtl::EncodeBase64(Compactar(xml, gzip));
}

// An empty docs drops the whole loteDistDFeInt element and turns the status from 138 into 137. The
// NSU fields stay the same in both forms, so tests can check them either way.
std::string Resposta(const std::string &docs) {
    std::string lote = docs.empty() ? "" : "<loteDistDFeInt>" + docs + "</loteDistDFeInt>";
    return "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>1</tpAmb>"
           "<verAplic>1.5.11</verAplic><cStat>" +
           std::string(docs.empty() ? "137" : "138") +
           "</cStat><xMotivo>Documento localizado</xMotivo><dhResp>2023-05-10T10:00:00-03:00</dhResp>"
           "<ultNSU>000000000000004</ultNSU><maxNSU>000000000000010</maxNSU>" +
           lote + "</retDistDFeInt>";
}

// The summary's name carries an ampersand escaped twice.
const std::string ResNFe =
    "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>" + std::string(ChaveNFe) +
    "</chNFe><CNPJ>58716523000119</CNPJ><xNome>Papelaria A &amp;amp; B Ltda</xNome><IE>110042490114</IE>"
    "<dhEmi>2023-05-02T08:30:00-03:00</dhEmi><tpNF>1</tpNF><vNF>1234.56</vNF>"
    "<digVal>ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=</digVal><dhRecbto>2023-05-02T08:31:10-03:00</dhRecbto>"
    "<nProt>135230000012345</nProt><cSitNFe>3</cSitNFe></resNFe>";

// Carries a CPF where the invoice summary carries a CNPJ, so the two together show that CNPJCPF is
// filled from either element.
const std::string ResEvento =
    "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><cOrgao>91</cOrgao>"
    "<CPF>12345678909</CPF><chNFe>" +
    std::string(ChaveNFe) +
    "</chNFe><dhEvento>2023-05-03T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>2</nSeqEvento>"
    "<xEvento>Cancelamento</xEvento><dhRecbto>2023-05-03T10:00:05-03:00</dhRecbto><nProt>891230000000001</nProt>"
    "</resEvento>";

// Lets TSignature write the element instead of spelling it out. The uri has to be "#" followed by
// the Id of the signed element.
std::string Assinatura(const std::string &uri) {
    TSignature s;
    s.URI = uri;
    s.DigestValue = "ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=";
    s.SignatureValue = "c2lnbmF0dXJl";
    s.X509Certificate = "Y2VydA==";
    s.GerarXML();
    return s.Gerador().ArquivoFormatoXML;
}

// A transport document authorised for the invoice, with the shipment items
// of an export registration.
std::string ProcEvento() {
    // The Id is "ID", the event type 610600, the 44-digit key and the two-digit sequence 01, 54
    // characters in all. It is kept in a variable because the signature further down must refer to
    // the same value.
    const std::string id = "ID610600" + std::string(ChaveNFe) + "01";
    return "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento versao=\"1.00\">"
           "<infEvento Id=\"" +
           id + "\"><cOrgao>91</cOrgao><tpAmb>1</tpAmb><CNPJ>58716523000119</CNPJ><chNFe>" + ChaveNFe +
           "</chNFe><dhEvento>2023-05-04T11:00:00-03:00</dhEvento><tpEvento>610600</tpEvento>"
           "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
           "<descEvento>CT-e Autorizado</descEvento><cOrgaoAutor>91</cOrgaoAutor><tpAutor>5</tpAutor>"
           "<verAplic>AN_1.0</verAplic><CTe><chCTe>35230511222333000181570010000000011000000019</chCTe>"
           "<modal>02</modal><dhEmi>2023-05-04T09:00:00-03:00</dhEmi><nProt>135230000099999</nProt>"
           "<dhRecbto>2023-05-04T09:00:30-03:00</dhRecbto></CTe><emit><CNPJ>11222333000181</CNPJ>"
           "<IE>123456789</IE><xNome>Transportes X &amp;amp; Y</xNome></emit>"
           "<itensAverbados><dhEmbarque>2023-05-05T10:00:00-03:00</dhEmbarque>"
           "<dhAverbacao>2023-05-06T10:00:00-03:00</dhAverbacao><nDue>23BR0000000001</nDue><nItem>1</nItem>"
           "<nItemDue>2</nItemDue><qItem>30</qItem><motAlteracao>1</motAlteracao></itensAverbados>"
           "<itensAverbados><nDue>23BR0000000002</nDue><nItem>2</nItem><qItem>5</qItem></itensAverbados>"
           "</detEvento></infEvento>" +
           Assinatura("#" + id) +
           "</evento><retEvento versao=\"1.00\"><infEvento Id=\"ID891230000000002\"><tpAmb>1</tpAmb>"
           "<verAplic>AN_1.0</verAplic><cOrgao>91</cOrgao><cStat>135</cStat>"
           "<xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
           ChaveNFe +
           "</chNFe><tpEvento>610600</tpEvento><xEvento>CT-e Autorizado</xEvento><nSeqEvento>1</nSeqEvento>"
           "<CNPJDest>06929383000163</CNPJDest><dhRegEvento>2023-05-04T11:00:02-03:00</dhRegEvento>"
           "<nProt>891230000000002</nProt></infEvento></retEvento></procEventoNFe>";
}

// The item's XML has to be exactly one declaration followed by the element. The search starts at
// offset 1 to step over the leading declaration, so any hit would be a second one. SchemaErrors
// returns the errors as text, and an empty text means the document is valid.
void EsperaDocumentoUnico(const TdocZipCollectionItem &item, const std::string &elemento, const char *esquema) {
    EXPECT_EQ(item.XML, Declaracao + elemento);
    EXPECT_EQ(item.XML.find("<?xml", 1), std::string::npos);
    EXPECT_EQ(testsupport::SchemaErrors(item.XML, esquema), "");
}

// One document of each supported schema goes into a single answer, alternating gzip and zlib
// wrappers, so the reader has to handle both kinds side by side.
TEST(TRetDistDFeInt, ReadsTheFourFormsOfDocument) {
    const std::string nfeProc = testsupport::ReadTestData("nfe/samples/nfe_layout4_com_prot.xml");
    const std::string evento = ProcEvento();
    const std::string resposta = Resposta(DocZip("000000000000001", "resNFe_v1.01.xsd", Zipado(ResNFe, true)) +
                                          DocZip("000000000000002", "resEvento_v1.01.xsd", Zipado(ResEvento, false)) +
                                          DocZip("000000000000003", "procNFe_v4.00.xsd", Zipado(nfeProc, true)) +
                                          DocZip("000000000000004", "procEventoNFe_v1.00.xsd", Zipado(evento, false)));
    // The envelope is validated before it is read, so that a later failure points at the reader
    // and not at a malformed fixture.
    ASSERT_EQ(testsupport::SchemaErrors(resposta, "retDistDFeInt_v1.01.xsd"), "");

    TRetDistDFeInt ret("NFe");
    ret.Leitor().SetArquivo(resposta);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.XML, resposta);
    EXPECT_EQ(ret.versao, "1.01");
    EXPECT_EQ(ret.tpAmb, taProducao);
    EXPECT_EQ(ret.verAplic, "1.5.11");
    EXPECT_EQ(ret.cStat, 138);
    EXPECT_EQ(Texto(ret.dhResp), "2023-05-10 10:00:00");
    EXPECT_EQ(ret.ultNSU, "000000000000004");
    EXPECT_EQ(ret.maxNSU, "000000000000010");
    // Fatal because the items are accessed by position below; their order is the order of the
    // docZip elements.
    ASSERT_EQ(ret.docZip.Count(), 4);

    const TdocZipCollectionItem &resumo = ret.docZip[0];
    EXPECT_EQ(resumo.NSU, "000000000000001");
    EXPECT_EQ(resumo.schema, schresNFe);
    // InfZip keeps the Base64 text as received. Compressing ResNFe again gives a comparable result
    // because deflate yields the same bytes for the same input and settings, and the gzip header
    // written by default has no timestamp.
    EXPECT_EQ(rtl::DecodeBase64(resumo.InfZip), Compactar(ResNFe, true));
    EsperaDocumentoUnico(resumo, ResNFe, "resNFe_v1.01.xsd");
    EXPECT_EQ(resumo.resDFe.chDFe, ChaveNFe);
    EXPECT_EQ(resumo.resDFe.CNPJCPF, "58716523000119");
    // The source holds &amp;amp;, so one round of unescaping would leave "A &amp; B". The plain
    // ampersand expected here shows that the name is unescaped twice.
    EXPECT_EQ(resumo.resDFe.xNome, "Papelaria A & B Ltda");
    EXPECT_EQ(resumo.resDFe.IE, "110042490114");
    EXPECT_EQ(Texto(resumo.resDFe.dhEmi), "2023-05-02 08:30:00");
    EXPECT_EQ(resumo.resDFe.tpNF, tnSaida);
    // The raw currency value counts ten-thousandths, so 1234.56 is 12345600.
    EXPECT_EQ(resumo.resDFe.vNF, rtl::Currency::FromRaw(12345600));
    EXPECT_EQ(resumo.resDFe.digVal, "ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=");
    EXPECT_EQ(Texto(resumo.resDFe.dhRecbto), "2023-05-02 08:31:10");
    EXPECT_EQ(resumo.resDFe.nProt, "135230000012345");
    // In a summary the situation comes from cSitNFe, where 3 stands for cancelled. Whole invoices
    // have no such element and are judged by the status in their protocol.
    EXPECT_EQ(resumo.resDFe.cSitDFe, snCancelado);
    EXPECT_EQ(resumo.NomeArq, "");

    const TdocZipCollectionItem &resumoEvento = ret.docZip[1];
    EXPECT_EQ(resumoEvento.schema, schresEvento);
    EsperaDocumentoUnico(resumoEvento, ResEvento, "resEvento_v1.01.xsd");
    const TresEvento &e = resumoEvento.resEvento;
    EXPECT_EQ(e.cOrgao, 91);
    EXPECT_EQ(e.CNPJCPF, "12345678909");
    EXPECT_EQ(e.chDFe, ChaveNFe);
    EXPECT_EQ(Texto(e.dhEvento), "2023-05-03 10:00:00");
    EXPECT_EQ(e.tpEvento, teCancelamento);
    EXPECT_EQ(e.nSeqEvento, 2);
    EXPECT_EQ(e.xEvento, "Cancelamento");
    EXPECT_EQ(Texto(e.dhRecbto), "2023-05-03 10:00:05");
    EXPECT_EQ(e.nProt, "891230000000001");
    EXPECT_EQ(resumoEvento.resDFe.chDFe, ""); // only the matching part is filled

    const TdocZipCollectionItem &nota = ret.docZip[2];
    EXPECT_EQ(nota.schema, schprocNFe);
    // The expected text is built from the nfeProc element alone, not from the whole sample file,
    // because the reader puts its own declaration in front.
    EsperaDocumentoUnico(nota, Elemento(nfeProc, "nfeProc"), "procNFe_v4.00.xsd");
    const TresDFe &n = nota.resDFe;
    EXPECT_EQ(n.chDFe, "43180906929383000163550010000000261000010301");
    EXPECT_EQ(n.CNPJCPF, "06929383000163");
    EXPECT_EQ(n.xNome, "UMA RAZAO SOCIAL DE TESTE QUALQUER");
    EXPECT_EQ(n.IE, "0018000762");
    EXPECT_EQ(Texto(n.dhEmi), "2018-09-25 00:00:00");
    EXPECT_EQ(n.tpNF, tnSaida);
    // 5000000 ten-thousandths is 500.00.
    EXPECT_EQ(n.vNF, rtl::Currency::FromRaw(5000000));
    EXPECT_EQ(n.digVal, "Hwr3X8T6PR7EUzdSHZYeHpn14e4=");
    EXPECT_EQ(Texto(n.dhRecbto), "2018-09-25 16:21:05");
    EXPECT_EQ(n.nProt, "143180006932433");
    EXPECT_EQ(n.cSitDFe, snAutorizado);

    const TdocZipCollectionItem &proc = ret.docZip[3];
    EXPECT_EQ(proc.schema, schprocEventoNFe);
    EsperaDocumentoUnico(proc, evento, "procEventoNFe_v1.00.xsd");
    const TprocEvento &p = proc.procEvento;
    EXPECT_EQ(p.Id, "ID610600" + std::string(ChaveNFe) + "01");
    EXPECT_EQ(p.cOrgao, 91);
    EXPECT_EQ(p.tpAmb, taProducao);
    EXPECT_EQ(p.CNPJ, "58716523000119");
    EXPECT_EQ(p.chDFe, ChaveNFe);
    EXPECT_EQ(Texto(p.dhEvento), "2023-05-04 11:00:00");
    EXPECT_EQ(p.tpEvento, teRegistroCTe);
    EXPECT_EQ(p.nSeqEvento, 1);
    EXPECT_EQ(p.verEvento, "1.00");
    const TprocEvento_DetEvento &d = p.detEvento;
    EXPECT_EQ(d.versao, "1.00");
    EXPECT_EQ(d.descEvento, "CT-e Autorizado");
    EXPECT_EQ(d.tpAutor, 5);
    EXPECT_EQ(d.verAplic, "AN_1.0");
    EXPECT_EQ(d.CTe.chCTe, "35230511222333000181570010000000011000000019");
    EXPECT_EQ(d.CTe.modal, mdAereo);
    EXPECT_EQ(Texto(d.CTe.dhEmi), "2023-05-04 09:00:00");
    EXPECT_EQ(d.CTe.nProt, "135230000099999");
    EXPECT_EQ(Texto(d.CTe.dhRecbto), "2023-05-04 09:00:30");
    EXPECT_EQ(d.emit.CNPJ, "11222333000181");
    EXPECT_EQ(d.emit.IE, "123456789");
    EXPECT_EQ(d.emit.xNome, "Transportes X & Y");
    // The second group has no dates, no nItemDue and no motAlteracao, yet it must still become an
    // item of its own and not be merged with the first or skipped.
    ASSERT_EQ(d.itensAverbados.Count(), 2);
    EXPECT_EQ(Texto(d.itensAverbados[0].dhEmbarque), "2023-05-05 10:00:00");
    EXPECT_EQ(Texto(d.itensAverbados[0].dhAverbacao), "2023-05-06 10:00:00");
    EXPECT_EQ(d.itensAverbados[0].nDue, "23BR0000000001");
    EXPECT_EQ(d.itensAverbados[0].nItem, 1);
    EXPECT_EQ(d.itensAverbados[0].nItemDue, 2);
    EXPECT_EQ(d.itensAverbados[0].qItem, 30);
    EXPECT_EQ(d.itensAverbados[0].motAlteracao, 1);
    EXPECT_EQ(d.itensAverbados[1].nDue, "23BR0000000002");
    EXPECT_EQ(d.itensAverbados[1].qItem, 5);
    // The event and its answer both have an infEvento with elements of the same names, such as
    // verAplic, cOrgao and chNFe. The differing Ids, ID610600... above and ID891230000000002 here,
    // show that each part is filled from its own group.
    const TprocEvento_RetInfEvento &r = p.RetinfEvento;
    EXPECT_EQ(r.Id, "ID891230000000002");
    EXPECT_EQ(r.tpAmb, taProducao);
    EXPECT_EQ(r.verAplic, "AN_1.0");
    EXPECT_EQ(r.cOrgao, 91);
    EXPECT_EQ(r.cStat, 135);
    EXPECT_EQ(r.xMotivo, "Evento registrado e vinculado a NF-e");
    EXPECT_EQ(r.chDFe, ChaveNFe);
    EXPECT_EQ(r.tpEvento, teRegistroCTe);
    EXPECT_EQ(r.xEvento, "CT-e Autorizado");
    EXPECT_EQ(r.nSeqEvento, 1);
    EXPECT_EQ(r.CNPJDest, "06929383000163");
    EXPECT_EQ(Texto(r.dhRegEvento), "2023-05-04 11:00:02");
    EXPECT_EQ(r.nProt, "891230000000002");
}

// A bare whole invoice: the Id attribute and the groups the fall-backs read.
std::string NotaMinima(const std::string &atributos, const std::string &ide, const std::string &valores, int cStat) {
    // The attributes go into the infNFe tag verbatim, so a caller controls the quoting, the order
    // and the value of Id. The ide text is placed before a fixed tpNF of 0, which reads as an
    // incoming invoice. The issuer has a CPF and a doubly escaped name.
    return "<nfeProc versao=\"4.00\"><NFe><infNFe " + atributos + "><ide>" + ide +
           "<tpNF>0</tpNF></ide><emit><CPF>12345678909</CPF><xNome>Jo&amp;amp;o</xNome></emit>" + valores +
           "</infNFe></NFe><protNFe><infProt><cStat>" + std::to_string(cStat) +
           "</cStat></infProt></protNFe></nfeProc>";
}

TEST(TRetDistDFeInt, WholeInvoiceTakesItsKeyOnlyFromAWholeIdAndFallsBack) {
    // Has to outlive the table below, which keeps pointers obtained from chave.c_str().
    const std::string chave = "43180906929383000163550010000000261000010301";
    // The first two cases accept the key with single quotes and after another attribute. The
    // second also shows both fall-backs: dEmi gives a date at midnight, and a vNF of 0.00 gives
    // way to vTPrest, so 55.10 becomes 551000 raw. The last three reject a short Id, 43 digits
    // followed by a letter, and a full key behind the prefix CTe; the key is then empty, but the
    // rest is still read. Their missing date and value come out as an empty text and zero.
    const struct {
        std::string nota;
        const char *chDFe;
        const char *dhEmi;
        rtl::Currency vNF;
        TSituacaoDFe situacao;
    } casos[] = {
        {NotaMinima("Id='NFe" + chave + "'", "<dhEmi>2018-09-25T10:00:00-03:00</dhEmi>",
                    "<total><vNF>10.00</vNF></total>", 100),
         chave.c_str(), "2018-09-25 10:00:00", rtl::Currency::FromRaw(100000), snAutorizado},
        {NotaMinima("versao=\"4.00\" Id=\"NFe" + chave + "\"", "<dEmi>2010-05-04</dEmi>",
                    "<total><vNF>0.00</vNF></total><vPrest><vTPrest>55.10</vTPrest></vPrest>", 101),
         chave.c_str(), "2010-05-04 00:00:00", rtl::Currency::FromRaw(551000), snCancelado},
        {NotaMinima("Id=\"NFe123\"", "", "", 110), "", "", rtl::Currency(), snDenegado},
        {NotaMinima("Id=\"NFe" + chave.substr(0, 43) + "x\"", "", "", 132), "", "", rtl::Currency(), snEncerrado},
        {NotaMinima("Id=\"CTe" + chave + "\"", "", "", 100), "", "", rtl::Currency(), snAutorizado},
    };
    for (const auto &caso : casos) {
        // A new reader for each case, so that a key or date from the previous invoice cannot pass
        // for a result of this one.
        TRetDistDFeInt ret("NFe");
        ret.Leitor().SetArquivo(Resposta(DocZip("000000000000005", "procNFe_v4.00.xsd", Zipado(caso.nota, false))));
        ASSERT_TRUE(ret.LerXml()) << caso.nota;
        ASSERT_EQ(ret.docZip.Count(), 1);
        const TresDFe &n = ret.docZip[0].resDFe;
        EXPECT_EQ(n.chDFe, caso.chDFe) << caso.nota;
        EXPECT_EQ(Texto(n.dhEmi), caso.dhEmi) << caso.nota;
        EXPECT_EQ(n.vNF, caso.vNF) << caso.nota;
        EXPECT_EQ(n.cSitDFe, caso.situacao) << caso.nota;
        EXPECT_EQ(n.CNPJCPF, "12345678909");
        EXPECT_EQ(n.xNome, "Jo&o");
        EXPECT_EQ(n.tpNF, tnEntrada);
    }
}

// The read fails as a plain exception, and what was appended stays.
void EsperaFalhaMantendoItens(TRetDistDFeInt &ret, const std::string &mensagem = "") {
    try {
        ret.LerXml();
        ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception &e) {
        // typeid on the reference gives the dynamic type, so an exception of a class derived from
        // rtl::Exception fails here although the handler catches it.
        EXPECT_EQ(typeid(e), typeid(rtl::Exception)) << e.what();
        // An empty mensagem means that the caller does not care about the wording; the type is
        // checked in either case.
        if (!mensagem.empty()) {
            EXPECT_EQ(e.what(), mensagem);
        }
    }
    // Two items are expected although the second one failed: it was appended and given its NSU
    // before its content was processed. The header fields, read before the documents, remain as
    // well.
    ASSERT_EQ(ret.docZip.Count(), 2);
    EXPECT_EQ(ret.docZip[0].resDFe.chDFe, ChaveNFe);
    EXPECT_EQ(ret.docZip[1].NSU, "000000000000002");
    EXPECT_EQ(ret.cStat, 138);
}

// The content of the second document is sound, so only the schema name can cause the failure. The
// message shows how the name is formed: resFoo_v1.00.xsd is cut before the underscore and
// prefixed, giving schresFoo.
TEST(TRetDistDFeInt, UnknownSchemaRaisesItsNameKeepingTheItems) {
    TRetDistDFeInt ret("NFe");
    ret.Leitor().SetArquivo(Resposta(DocZip("000000000000001", "resNFe_v1.01.xsd", Zipado(ResNFe, true)) +
                                     DocZip("000000000000002", "resFoo_v1.00.xsd", Zipado(ResNFe, true))));
    EsperaFalhaMantendoItens(ret, "\"schresFoo\" não é um valor TSchemaDFe válido.");
}

TEST(TRetDistDFeInt, DamagedDocumentsRaiseKeepingTheItems) {
    const std::string compactado = Compactar(ResNFe, false);
    // Larger than the good document before it, so that only it passes the cap.
    const std::string maior = ResNFe + std::string(100, ' ');
    // The cap is set per case because only the last one depends on it. There it equals the size of
    // ResNFe plus 99: the first document fits, and the second, 100 bytes longer than ResNFe,
    // exceeds it by one byte. The truncated case cuts a zlib stream in half, and the Base64 case
    // contains an asterisk, which is outside the alphabet.
    const struct {
        const char *nome;
        std::string conteudo;
        std::size_t limite;
    } casos[] = {
        {"truncated", rtl::EncodeBase64(compactado.substr(0, compactado.size() / 2)), rtl::DefaultInflateCap},
        {"not Base64", "H4sI*AAA", rtl::DefaultInflateCap},
        {"one byte over the cap", Zipado(maior, false), maior.size() - 1},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        TRetDistDFeInt ret("NFe");
        ret.TamanhoMaximoDocZip = caso.limite;
        ret.Leitor().SetArquivo(Resposta(DocZip("000000000000001", "resNFe_v1.01.xsd", Zipado(ResNFe, true)) +
                                         DocZip("000000000000002", "resNFe_v1.01.xsd", caso.conteudo)));
        EsperaFalhaMantendoItens(ret);
    }

    // The other side of the boundary: a document whose inflated size equals the cap exactly is
    // accepted.
    TRetDistDFeInt noLimite("NFe");
    noLimite.TamanhoMaximoDocZip = ResNFe.size();
    noLimite.Leitor().SetArquivo(Resposta(DocZip("000000000000001", "resNFe_v1.01.xsd", Zipado(ResNFe, false))));
    ASSERT_TRUE(noLimite.LerXml());
    EXPECT_EQ(noLimite.docZip[0].resDFe.chDFe, ChaveNFe);
}

TEST(TRetDistDFeInt, SmallDocumentInflatingFarBeyondTheCapFailsWithinIt) {
    const std::size_t limite = 1u << 20;
    const std::size_t bloco = 64 * 1024; // what the inflater adds at a time
    const std::string zeros(bloco, '\0');
    // The byte 0x07 appended to the second stream is read as a block header: its lowest bit marks
    // the last block and the next two give type 3, which deflate reserves as invalid. It lies
    // behind 1048576 + 65536 + 1 zeros, so it is reached only by inflating past the cap and a
    // further chunk.
    const struct {
        const char *nome;
        std::string zip;
    } casos[] = {
        // 64 MiB of zeros in some 90 KB of Base64.
        {"whole stream", Compactar(zeros, true, 1024)},
        // The cap, one chunk and one byte of zeros, then a block no inflater
        // accepts: an inflater that produced more than the cap plus one chunk
        // would have reached it and failed as damaged, not as over the cap.
        {"damaged past the cap and one chunk",
         Compactar(std::string(limite + bloco + 1, '\0'), true, 1, false) + '\x07'},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string bomba = rtl::EncodeBase64(caso.zip);
        // Keeps the premise of the test true: the encoded input stays under 204800 characters
        // while its content is well over the 1 MiB cap.
        ASSERT_LT(bomba.size(), 200u * 1024);
        TRetDistDFeInt ret("NFe");
        ret.TamanhoMaximoDocZip = limite;
        ret.Leitor().SetArquivo(Resposta(DocZip("000000000000001", "resNFe_v1.01.xsd", bomba)));
        try {
            ret.LerXml();
            ADD_FAILURE() << "no exception";
        } catch (const rtl::Exception &e) {
            // The wording matters here, since it distinguishes stopping at the cap from running
            // into the damaged block.
            EXPECT_STREQ(e.what(), "Conteúdo descompactado excede o limite");
        }
        // The item is appended before its content is inflated, so it remains after the failure.
        EXPECT_EQ(ret.docZip.Count(), 1);
    }
}

TEST(TRetDistDFeInt, AnswerWithoutDocumentsReadsFromAFile) {
    const testsupport::TempFolder pasta;
    const std::string caminho = pasta.File("distribuicao.xml");
    {
        // The inner block closes the stream, which flushes the text to disk before the reader
        // opens the file.
        std::ofstream out(caminho, std::ios::binary);
        out << Resposta("");
    }
    TRetDistDFeInt ret("NFe");
    // The result is kept so that the file is removed before ASSERT_TRUE can leave the test early.
    const bool lido = ret.LerXMLFromFile(caminho);
    std::filesystem::remove(caminho);
    ASSERT_TRUE(lido);
    EXPECT_EQ(ret.cStat, 137);
    EXPECT_EQ(ret.ultNSU, "000000000000004");
    EXPECT_EQ(ret.maxNSU, "000000000000010");
    EXPECT_TRUE(ret.docZip.Empty());

    // An answer with a different root is refused without touching the fields: cStat keeps the 137
    // of the earlier read and does not become 100.
    ret.Leitor().SetArquivo("<retConsSitNFe><cStat>100</cStat></retConsSitNFe>");
    EXPECT_FALSE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 137);
}

} // namespace
} // namespace nfe
