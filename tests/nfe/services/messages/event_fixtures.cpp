/*
 * Supplies ready-made events and comparisons for the event message tests. One routine fills the
 * fields common to the events, then those particular to the requested type, and finally a
 * signature that refers to the event's Id; another wraps the result in a batch of one. The
 * comparison helpers check two events field by field, for instance one that was written and one
 * that was read back. A scoped object changes the shared time zone setting for a test and puts it
 * back afterwards.
 */
#include "event_fixtures.h"

#include <gtest/gtest.h>

#include "nfe/document/access_key.h"

namespace nfe::testing {

namespace {

rtl::TDateTime Emissao() {
    return rtl::EncodeDate(2023, 3, 9);
}

} // namespace

const std::string CNPJEmitente = "11222333000181";
const std::string CPFEmitente = "11144477735";
// The constants are initialised from top to bottom, so the CNPJ and CPF must stay above the keys
// built from them. The order relative to other source files is not defined, so static initialisers
// elsewhere must not use them.
const std::string Chave55 = MontarChaveAcesso(35, Emissao(), CNPJEmitente, 55, 1, 123, 1, 12345670);
// An 11-digit CPF is brought to the 14 digits of a CNPJ by three leading zeros.
const std::string Chave920 = MontarChaveAcesso(35, Emissao(), "000" + CPFEmitente, 55, 920, 77, 1, 22345671);
const std::string Chave65 = MontarChaveAcesso(35, Emissao(), CNPJEmitente, 65, 1, 456, 1, 32345672);

const std::string CondicaoUsoAtorInteressado =
    "O emitente ou destinatário da NF-e, declara que permite o transportador declarado no campo CNPJ/CPF deste "
    "evento a autorizar os transportadores subcontratados ou redespachados a terem acesso ao download da NF-e";

// A TDateTime counts days, with the time as the fraction. Momento() - 0.5 is therefore 2023-03-10
// 02:05:06, and Momento() + 1 is the same time on the next day.
rtl::TDateTime Momento() {
    return rtl::EncodeDate(2023, 3, 10) + rtl::EncodeTime(14, 5, 6, 0);
}

// A type without a branch in the switch gets the common fields and the signature only. The item is
// filled in place, and a field that does not belong to the type is left as it was, so pass a new
// item.
void PreencherEvento(TInfEventoCollectionItem &item, TnfxTpEvento tipo, const std::string &chave) {
    TInfEvento &e = item.InfEvento;
    e.SetcOrgao(35);
    e.tpAmb = taHomologacao;
    e.CNPJ = CNPJEmitente;
    e.chNFe = chave;
    e.dhEvento = Momento();
    e.tpEvento = tipo;
    e.nSeqEvento = 1;
    e.versaoEvento = "1.00";

    TDetEvento &d = e.detEvento;
    // Stays below the assignment of tpEvento, since the description belongs to the event type.
    d.descEvento = e.DescEvento(); // what an answer states back
    d.SetxCondUso("");             // as the readers and the INI input leave it
    switch (tipo) {
    case teCCe:
        d.xCorrecao = "Corrige o numero do endereco do destinatario para 125";
        break;
    case teCancelamento:
        d.nProt = "135230000000001";
        d.xJust = "Pedido cancelado pelo cliente antes do envio";
        break;
    case teManifDestOperNaoRealizada:
        d.xJust = "Mercadoria devolvida ao transportador";
        break;
    case teEPECNFe:
        d.cOrgaoAutor = 35;
        d.tpAutor = taEmpresaEmitente;
        d.verAplic = "Quorvel 1.0";
        d.dhEmi = Momento() - 0.5;
        d.tpNF = tnSaida;
        d.IE = "110042490114";
        d.dest.UF = "SP";
        d.dest.CNPJCPF = CPFEmitente;
        // Raw currency values count ten-thousandths: these are 1500.50 and 180.06, and the vST
        // below is 12.50.
        d.vNF = rtl::Currency::FromRaw(15005000);
        d.vICMS = rtl::Currency::FromRaw(1800600);
        // For a key of another model, such as Chave65, vST keeps its initial value.
        if (ModeloDaChaveAcesso(chave) == "55")
            d.vST = rtl::Currency::FromRaw(125000);
        break;
    case tePedProrrog1:
    case tePedProrrog2: {
        d.nProt = "135230000000002";
        TitemPedidoCollection itens;
        itens.New().numItem = 1;
        // The raw quantities stand for 2.5 here and 10 for the second item, so both a fractional
        // and a whole amount are covered.
        itens[0].qtdeItem = rtl::Currency::FromRaw(25000);
        itens.New().numItem = 2;
        itens[1].qtdeItem = rtl::Currency::FromRaw(100000);
        d.itemPedido = std::move(itens);
        break;
    }
    case teCanPedProrrog1:
    case teCanPedProrrog2:
        // The Id of the request being cancelled: "ID", the type of that request and not of this
        // event, the key and the sequence 01. Each cancellation type is paired with its own
        // request type.
        d.idPedidoCancelado =
            "ID" + TpEventoToStr(tipo == teCanPedProrrog1 ? tePedProrrog1 : tePedProrrog2) + chave + "01";
        d.nProt = "135230000000003";
        break;
    case teCancSubst:
        d.cOrgaoAutor = 35;
        d.verAplic = "Quorvel 1.0";
        d.nProt = "135230000000004";
        d.xJust = "Substituida por outra NFC-e emitida em contingencia";
        // Number 457 instead of the 456 in Chave65, so the substitute's key differs from that of
        // the cancelled document.
        d.chNFeRef = MontarChaveAcesso(35, Emissao(), CNPJEmitente, 65, 1, 457, 9, 42345673);
        break;
    case teComprEntregaNFe:
        d.cOrgaoAutor = 35;
        d.verAplic = "Quorvel 1.0";
        d.dhEntrega = Momento() + 1;
        d.nDoc = "123456789";
        d.xNome = "Maria da Silva";
        d.latGPS = -23.55052;
        d.longGPS = -46.633308;
        d.hashComprovante = "MTIzNDU2Nzg5MDEyMzQ1Njc4OTA=";
        d.dhHashComprovante = Momento() + 1;
        break;
    case teCancComprEntregaNFe:
        d.cOrgaoAutor = 35;
        d.verAplic = "Quorvel 1.0";
        d.nProtEvento = "135230000000005";
        break;
    case teAtorInteressadoNFe: {
        d.cOrgaoAutor = 35;
        d.verAplic = "Quorvel 1.0";
        TautXMLCollection aut;
        aut.New().CNPJCPF = "44555666000181"; // a carrier
        d.autXML = std::move(aut);
        d.tpAutorizacao = taPermite;
        // Replaces the empty text set before the switch.
        d.SetxCondUso(CondicaoUsoAtorInteressado);
        break;
    }
    default:
        break;
    }

    // The sequence takes two digits in the reference, so 1 is written as 01. The whole has the
    // form #ID, event type, key, sequence.
    const int seq = e.nSeqEvento;
    item.signature.URI = "#ID" + e.TipoEvento() + chave + (seq < 10 ? "0" : "") + std::to_string(seq);
    item.signature.DigestValue = "MTIzNDU2Nzg5MDEyMzQ1Njc4OTA=";
    item.signature.SignatureValue = "U2lnbmF0dXJlVmFsdWVPZkFUZXN0RXZlbnQ=";
    item.signature.X509Certificate = "Q2VydGlmaWNhdGVPZkFUZXN0RXZlbnQ=";
}

TEventoNFe Lote(TnfxTpEvento tipo, const std::string &chave) {
    TEventoNFe lote;
    lote.Versao = "1.00";
    lote.idLote = 1;
    PreencherEvento(lote.Evento.New(), tipo, chave);
    return lote;
}

// Dates and coordinates are floating point and are compared with a tolerance of a few units in the
// last place, so a round trip through text may change the final bits. Money and quantities are
// compared exactly by their raw integers.
void EsperarMesmaInfEvento(const TInfEvento &a, const TInfEvento &b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.cOrgao(), b.cOrgao());
    EXPECT_EQ(a.tpAmb, b.tpAmb);
    EXPECT_EQ(a.CNPJ, b.CNPJ);
    EXPECT_EQ(a.chNFe, b.chNFe);
    EXPECT_DOUBLE_EQ(a.dhEvento, b.dhEvento);
    EXPECT_EQ(a.tpEvento, b.tpEvento);
    EXPECT_EQ(a.nSeqEvento, b.nSeqEvento);
    EXPECT_EQ(a.versaoEvento, b.versaoEvento);

    const TDetEvento &x = a.detEvento, &y = b.detEvento;
    EXPECT_EQ(x.descEvento, y.descEvento);
    EXPECT_EQ(x.xCorrecao, y.xCorrecao);
    EXPECT_EQ(x.xCondUso(), y.xCondUso());
    EXPECT_EQ(x.nProt, y.nProt);
    EXPECT_EQ(x.xJust, y.xJust);
    EXPECT_EQ(x.cOrgaoAutor, y.cOrgaoAutor);
    EXPECT_EQ(x.tpAutor, y.tpAutor);
    EXPECT_EQ(x.verAplic, y.verAplic);
    EXPECT_EQ(x.chNFeRef, y.chNFeRef);
    EXPECT_DOUBLE_EQ(x.dhEmi, y.dhEmi);
    EXPECT_EQ(x.tpNF, y.tpNF);
    EXPECT_EQ(x.IE, y.IE);
    EXPECT_EQ(x.dest.UF, y.dest.UF);
    EXPECT_EQ(x.dest.CNPJCPF, y.dest.CNPJCPF);
    EXPECT_EQ(x.dest.idEstrangeiro, y.dest.idEstrangeiro);
    EXPECT_EQ(x.dest.IE, y.dest.IE);
    EXPECT_EQ(x.vNF.Raw(), y.vNF.Raw());
    EXPECT_EQ(x.vICMS.Raw(), y.vICMS.Raw());
    EXPECT_EQ(x.vST.Raw(), y.vST.Raw());
    // The counts must match before the items are indexed. A mismatch leaves only this function:
    // the fields after it go unchecked, but the caller continues.
    ASSERT_EQ(x.itemPedido.Count(), y.itemPedido.Count());
    for (int i = 0; i < x.itemPedido.Count(); ++i) {
        EXPECT_EQ(x.itemPedido[i].numItem, y.itemPedido[i].numItem);
        EXPECT_EQ(x.itemPedido[i].qtdeItem.Raw(), y.itemPedido[i].qtdeItem.Raw());
    }
    EXPECT_EQ(x.idPedidoCancelado, y.idPedidoCancelado);
    EXPECT_DOUBLE_EQ(x.dhEntrega, y.dhEntrega);
    EXPECT_EQ(x.nDoc, y.nDoc);
    EXPECT_EQ(x.xNome, y.xNome);
    EXPECT_DOUBLE_EQ(x.latGPS, y.latGPS);
    EXPECT_DOUBLE_EQ(x.longGPS, y.longGPS);
    EXPECT_EQ(x.hashComprovante, y.hashComprovante);
    EXPECT_DOUBLE_EQ(x.dhHashComprovante, y.dhHashComprovante);
    EXPECT_EQ(x.nProtEvento, y.nProtEvento);
    ASSERT_EQ(x.autXML.Count(), y.autXML.Count());
    for (int i = 0; i < x.autXML.Count(); ++i)
        EXPECT_EQ(x.autXML[i].CNPJCPF, y.autXML[i].CNPJCPF);
    EXPECT_EQ(x.tpAutorizacao, y.tpAutorizacao);
}

// The signature is still compared if the event part stopped early at a differing count.
void EsperarMesmoEvento(const TInfEventoCollectionItem &a, const TInfEventoCollectionItem &b) {
    EsperarMesmaInfEvento(a.InfEvento, b.InfEvento);
    EXPECT_EQ(a.signature.URI, b.signature.URI);
    EXPECT_EQ(a.signature.DigestValue, b.signature.DigestValue);
    EXPECT_EQ(a.signature.SignatureValue, b.signature.SignatureValue);
    EXPECT_EQ(a.signature.X509Certificate, b.signature.X509Certificate);
}

// The shared setting is copied before it is changed; in the opposite order the destructor would
// restore the changed mode. As the setting is global, the object has to live as long as the code
// that relies on it.
FusoPorTabela::FusoPorTabela() {
    FAnterior.Assign(FusoHorarioCompartilhado());
    FusoHorarioCompartilhado().SetModoDeteccao(tzTabela);
}

// Puts back the whole saved setting. Nested objects work because they are destroyed in reverse
// order, each restoring what it found.
FusoPorTabela::~FusoPorTabela() {
    FusoHorarioCompartilhado().Assign(FAnterior);
}

} // namespace nfe::testing
