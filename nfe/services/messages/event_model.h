// The event model: one event's data (infEvento with its type-specific
// detEvento), one event's answer from the authority (retEvento's
// infEvento), the lists that hold them and the event types with their codes,
// names and printed titles. Plain values: copying an event copies every
// group and list item, so two events never share one.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/event_codes.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/nfe_header.h"
#include "nfe/document/object_list.h"
#include "nfe/document/signature.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace nfe {

// The failure of the event batch's own operations (file names, INI input).
class EventoException : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// The conditions of use that the correction letter carries, written
// without accents so that accent folding leaves it as the schema lists it.
inline constexpr std::string_view CondicaoUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 e "
    "pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o erro nao "
    "esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, "
    "aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de dados "
    "cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

// The destination of an EPEC event.
class TDestinatario {
public:
    std::string UF;
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string IE;
};

// One item of a deadline-extension request.
class TitemPedidoCollectionItem {
public:
    int numItem = 0;
    rtl::Currency qtdeItem;
};
class TitemPedidoCollection : public TDfxObjectList<TitemPedidoCollectionItem> {};

// detEvento: each event type uses some of these fields.
class TDetEvento {
public:
    std::string versao;
    std::string descEvento; // as an answer states it; requests write the type's name
    std::string xCorrecao;
    // Assigning the empty text stores the correction letter's conditions.
    const std::string &xCondUso() const { return FxCondUso; }
    void SetxCondUso(std::string_view Value);
    std::string nProt;
    std::string xJust;
    int cOrgaoAutor = 0;
    TnfxTipoAutor tpAutor = taEmpresaEmitente;
    std::string verAplic;
    std::string chNFeRef;
    rtl::TDateTime dhEmi = 0;
    TnfxTipoNFe tpNF = tnEntrada;
    std::string IE;
    TDestinatario dest;
    rtl::Currency vNF;
    rtl::Currency vICMS;
    rtl::Currency vST;
    TitemPedidoCollection itemPedido; // give it a list by moving one in
    std::string idPedidoCancelado;
    rtl::TDateTime dhEntrega = 0;
    std::string nDoc;
    std::string xNome;
    double latGPS = 0;
    double longGPS = 0;
    std::string hashComprovante;
    rtl::TDateTime dhHashComprovante = 0;
    std::string nProtEvento;
    TautXMLCollection autXML; // give it a list by moving one in
    TAutorizacao tpAutorizacao = taNaoPermite;

private:
    std::string FxCondUso;
};

// infEvento of a request: one event.
class TInfEvento {
public:
    std::string id; // set when the batch is written
    // The stored code, or while it is 0 the state code at the start of the
    // key (0 when those are no digits).
    int cOrgao() const;
    void SetcOrgao(int Value) { FcOrgao = Value; }
    TnfxTipoAmbiente tpAmb = taProducao;
    std::string CNPJ; // the author's CNPJ or CPF
    std::string chNFe;
    rtl::TDateTime dhEvento = 0;
    TnfxTpEvento tpEvento = teNaoMapeado;
    int nSeqEvento = 0;
    std::string versaoEvento;
    TDetEvento detEvento;

    // The type's name, also written as descEvento; empty for unnamed types.
    std::string DescEvento() const;
    // The type's six-digit code.
    std::string TipoEvento() const;
    // The type's printed title; "Não Definido" for unnamed types.
    static std::string DescricaoTipoEvento(TnfxTpEvento tpEvento);

private:
    int FcOrgao = 0;
};

class TRetchNFePendCollectionItem {
public:
    std::string ChavePend;
};
class TRetchNFePendCollection : public TDfxObjectList<TRetchNFePendCollectionItem> {};

// infEvento of an answer: what the authority said about one event.
class TRetInfEvento {
public:
    std::string Id;
    std::string NomeArquivo;
    TnfxTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    std::string chNFe;
    TnfxTpEvento tpEvento = teNaoMapeado;
    std::string xEvento;
    int nSeqEvento = 0;
    std::string CNPJDest;
    std::string emailDest;
    int cOrgaoAutor = 0;
    rtl::TDateTime dhRegEvento = 0;
    std::string nProt;
    TRetchNFePendCollection chNFePend;
    std::string XML; // the answer's infEvento group as received
};

class TInfEventoCollectionItem {
public:
    TInfEvento InfEvento;
    TSignature signature;
    TRetInfEvento RetInfEvento;
    std::string XML;
};
class TInfEventoCollection : public TDfxObjectList<TInfEventoCollectionItem> {};

class TRetInfEventoCollectionItem {
public:
    TRetInfEvento RetInfEvento;
};
class TRetInfEventoCollection : public TDfxObjectList<TRetInfEventoCollectionItem> {};

// True for the four recipient manifestations.
bool EhManifestacaoDestinatario(TnfxTpEvento tpEvento);

} // namespace nfe
