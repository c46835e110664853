/*
 * Checks the event model by itself, with no XML or INI input. A table sets the code, name and
 * title expected for each named type against what TInfEvento gives, and a separate test covers
 * types that have no name. The rest pins down rules the other event code can lean on: where the
 * registering authority comes from, what an empty text of conditions turns into, and that copied
 * lists share nothing with their source.
 */
#include "nfe/services/messages/event_model.h"

#include <gtest/gtest.h>

namespace nfe {
namespace {

// One row of expectations. The code does not identify a type: teEncerramento and teCancSubst both
// have 110112, so the table is checked from type to code and not back.
struct TipoEsperado {
    TnfxTpEvento tipo;
    const char *codigo;
    // The name is plain ASCII in these rows, such as "Carta de Correcao", while the title may
    // carry accents. A change to one must not be copied blindly to the other.
    const char *nome;
    const char *titulo;
};

// Titles with accents and those that differ from the name are the ones a
// table slip would break.
constexpr TipoEsperado Tipos[] = {
    {teCCe, "110110", "Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA"},
    {teCancelamento, "110111", "Cancelamento", "CANCELAMENTO DE NF-e"},
    {teManifDestConfirmacao, "210200", "Confirmacao da Operacao", "CONFIRMAÇÃO DA OPERAÇÃO"},
    {teManifDestCiencia, "210210", "Ciencia da Operacao", "CIÊNCIA DA OPERAÇÃO"},
    {teManifDestDesconhecimento, "210220", "Desconhecimento da Operacao", "DESCONHECIMENTO DA OPERAÇÃO"},
    {teManifDestOperNaoRealizada, "210240", "Operacao nao Realizada", "OPERAÇÃO NÃO REALIZADA"},
    {teEncerramento, "110112", "Encerramento", "ENCERRAMENTO"},
    {teEPEC, "110113", "EPEC", "EPEC"},
    {teInclusaoCondutor, "110114", "Inclusao Condutor", "INCLUSAO CONDUTOR"},
    {teMultiModal, "110160", "Registro Multimodal", "REGISTRO MULTIMODAL"},
    {teRegistroPassagem, "310620", "Registro de Passagem", "REGISTRO DE PASSAGEM"},
    {teRegistroPassagemBRId, "510620", "Registro de Passagem BRId", "REGISTRO DE PASSAGEM BRId"},
    {teEPECNFe, "110140", "EPEC", "EPEC"},
    {teRegistroCTe, "610600", "CT-e Autorizado para NF-e", "CT-e Autorizado para NF-e"},
    {teRegistroPassagemNFeCancelado, "610501", "Registro de Passagem para NF-e Cancelado",
     "Registro de Passagem para NF-e Cancelado"},
    {teRegistroPassagemNFeRFID, "610550", "Registro de Passagem para NF-e RFID", "Registro de Passagem para NF-e RFID"},
    {teCTeCancelado, "610601", "CT-e Cancelado", "CT-e Cancelado"},
    {teMDFeCancelado, "610611", "MDF-e Cancelado", "MDF-e Cancelado"},
    {teVistoriaSuframa, "990900", "Vistoria SUFRAMA", "Vistoria SUFRAMA"},
    {tePedProrrog1, "111500", "Pedido de Prorrogacao", "Pedido de Prorrogacao"},
    {tePedProrrog2, "111501", "Pedido de Prorrogacao", "Pedido de Prorrogacao"},
    {teCanPedProrrog1, "111502", "Cancelamento de Pedido de Prorrogacao", "Cancelamento de Pedido de Prorrogacao"},
    {teCanPedProrrog2, "111503", "Cancelamento de Pedido de Prorrogacao", "Cancelamento de Pedido de Prorrogacao"},
    {teEventoFiscoPP1, "411500", "Evento Fisco", "Evento Fisco"},
    {teEventoFiscoPP2, "411501", "Evento Fisco", "Evento Fisco"},
    {teEventoFiscoCPP1, "411502", "Evento Fisco", "Evento Fisco"},
    {teEventoFiscoCPP2, "411503", "Evento Fisco", "Evento Fisco"},
    {teRegistroPassagemNFe, "610500", "Registro de Passagem NF-e", "REGISTRO DE PASSAGEM NF-e"},
    {teConfInternalizacao, "990910", "Confirmacao de Internalizacao da Mercadoria na SUFRAMA",
     "Confirmacao de Internalizacao da Mercadoria na SUFRAMA"},
    {teCTeAutorizado, "000000", "CT-e Autorizado", "CT-e Autorizado"},
    {teMDFeAutorizado, "610610", "MDF-e Autorizado", "MDF-e Autorizado"},
    {teMDFeAutorizado2, "310610", "MDF-e Autorizado", "MDF-e Autorizado"},
    {teMDFeCancelado2, "310611", "MDF-e Cancelado", "MDF-e Cancelado"},
    {teCancSubst, "110112", "Cancelamento por substituicao", "Cancelamento por substituicao"},
    {teComprEntrega, "110180", "Comprovante de Entrega do CT-e", "Comprovante de Entrega do CT-e"},
    {teComprEntregaNFe, "110130", "Comprovante de Entrega da NF-e", "Comprovante de Entrega da NF-e"},
    {teCancComprEntregaNFe, "110131", "Cancelamento Comprovante de Entrega da NF-e",
     "Cancelamento Comprovante de Entrega da NF-e"},
    {teAtorInteressadoNFe, "110150", "Ator interessado na NF-e", "Ator interessado na NF-e"},
};

TEST(EventModel, EveryNamedTypeHasItsCodeNameAndTitle) {
    for (const TipoEsperado &t : Tipos) {
        // The trace shows the code, so a failure under 110112 may belong to either of two rows;
        // the name in the message tells them apart.
        SCOPED_TRACE(t.codigo);
        TInfEvento e;
        e.tpEvento = t.tipo;
        EXPECT_EQ(e.TipoEvento(), t.codigo);
        EXPECT_EQ(e.DescEvento(), t.nome);
        // The title comes from a static method that takes the type, whereas the code and the name
        // are read from the event's own tpEvento.
        EXPECT_EQ(TInfEvento::DescricaoTipoEvento(t.tipo), t.titulo);
    }
}

// A type without a name is no error: the name is empty and the title is a fixed text, so callers
// can show either without checking the type first.
TEST(EventModel, UnnamedTypesHaveNoNameAndAnUndefinedTitle) {
    for (TnfxTpEvento tipo : {teNaoMapeado, tePrestDesacordo, teGTV, teComprEntregaCTe}) {
        TInfEvento e;
        e.tpEvento = tipo;
        EXPECT_EQ(e.DescEvento(), "");
        EXPECT_EQ(TInfEvento::DescricaoTipoEvento(tipo), "Não Definido");
    }
}

TEST(EventModel, RegisteringAuthorityFallsBackOnTheKeysState) {
    TInfEvento e;
    e.chNFe = "35230311222333000181550010000001231123456700";
    // With no authority set, the first two digits of the key are used: 3523... gives 35.
    EXPECT_EQ(e.cOrgao(), 35);
    e.SetcOrgao(91);
    // A value that was set wins over the key, which still begins with 35. Events registered by
    // authority 91 depend on this.
    EXPECT_EQ(e.cOrgao(), 91);

    TInfEvento semChave;
    EXPECT_EQ(semChave.cOrgao(), 0);
    semChave.chNFe = "NFe35";
    // The first two characters, "NF", are not a number, and the result is 0 rather than an
    // exception. An absent key gives the same.
    EXPECT_EQ(semChave.cOrgao(), 0);
}

TEST(EventModel, EmptyConditionsOfUseBecomeTheCorrectionLettersText) {
    TDetEvento d;
    // The replacement takes place when a text is set, not when it is read: an event whose
    // conditions were not set still answers with an empty text. This lets the two cases be told
    // apart.
    EXPECT_EQ(d.xCondUso(), "");
    d.SetxCondUso("");
    EXPECT_EQ(d.xCondUso(), CondicaoUsoCCe);
    d.SetxCondUso("Outro texto");
    EXPECT_EQ(d.xCondUso(), "Outro texto");
}

TEST(EventModel, CopiesOfAnEventOwnTheirLists) {
    TInfEventoCollection lista;
    // This reference points into the list and is good only until lista is cleared below; it is not
    // used after the lists are filled.
    TDetEvento &d = lista.New().InfEvento.detEvento;
    d.autXML.New().CNPJCPF = "11144477735";
    d.itemPedido.New().numItem = 3;

    TInfEventoCollection copia;
    // Assignment to an existing list is what is tested here, and it must copy through every level:
    // the events, their details and the lists inside those.
    copia = lista;
    // Changing the source shows that the entries are not shared, and clearing it shows that the
    // copy does not depend on the source's lifetime. A copy that kept pointers would fail at one
    // or the other.
    lista[0].InfEvento.detEvento.autXML[0].CNPJCPF = "changed";
    lista.Clear();
    ASSERT_EQ(copia.Count(), 1);
    EXPECT_EQ(copia[0].InfEvento.detEvento.autXML[0].CNPJCPF, "11144477735");
    EXPECT_EQ(copia[0].InfEvento.detEvento.itemPedido[0].numItem, 3);
}

} // namespace
} // namespace nfe
