// The NF-e component's operations over its web services: sending the
// document set, querying, cancelling, events and correction letters, number
// voiding, CSC administration and distribution, and the event batch's file
// and mail. Every failure goes through GerarException; when the log handler
// handles one, the operation ends there with False and addresses nothing
// that is missing.
#include <string>

#include "nfe/services/nfe_component.h"
#include "nfe/services/web_services.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// Both limits are inclusive: 50 documents pass and 51 are refused. The refusal messages spell out
// 50 and 20 as text, so a changed limit must be changed there as well.
constexpr int MaximoNotasNoLote = 50;
constexpr int MaximoEventosNoLote = 20;

// The state code at the start of a key; 0 when those are no digits.
int OrgaoDaChave(const std::string &Chave) {
    // Comparing the two characters with their digits alone keeps std::stoi from throwing: "35..."
    // gives 35, while "3A..." or a one-character key gives 0.
    const std::string uf = Chave.substr(0, 2);
    if (uf.size() != 2 || rtl::SomenteDigitos(uf) != uf)
        return 0;
    return std::stoi(uf);
}

// Text that trims to nothing counts as missing too, so a field holding just blanks gets filled in
// like an empty one.
bool Vazio(const std::string &Texto) {
    return rtl::TrimControls(Texto).empty();
}

} // namespace

bool TDfxNFe::Enviar(int ALote, bool Imprimir, bool Sincrono, bool Zipado) {
    return Enviar(std::to_string(ALote), Imprimir, Sincrono, Zipado);
}

bool TDfxNFe::Enviar(const std::string &ALote, bool Imprimir, bool Sincrono, bool Zipado) {
    // Cleared before the checks, so that a refused batch does not leave the previous sending's
    // answers to be read as its own.
    WebServices().Enviar().Clear();
    WebServices().Retorno().Clear();
    const int quantidade = QuantidadeNotas();
    // The count is also 0 when a maker gave another document set, so past this check
    // FNotasFiscaisNFe is not null.
    if (quantidade == 0) {
        GerarException("ERRO: Nenhuma NF-e adicionada ao Lote");
        return false;
    }
    if (quantidade > MaximoNotasNoLote) {
        GerarException("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
                       std::to_string(quantidade));
        return false;
    }
    // Signing comes before validation, so that what is validated is the document as it will be
    // sent, signature included.
    FNotasFiscaisNFe->Assinar();
    FNotasFiscaisNFe->Validar();
    const bool resultado = WebServices().Envia(ALote, Sincrono, Zipado);
    // A denied invoice is confirmed too, but its goods may not travel with a DANFE.
    if (Imprimir && FDANFE) {
        // Each document's own status decides, not resultado: with statuses 100, 302 and 100, the
        // first and third are printed whatever Envia returned.
        for (int i = 0; i < FNotasFiscaisNFe->Count(); ++i) {
            NotaFiscal &nota = FNotasFiscaisNFe->GetItem(i);
            if (CstatAutorizadoUso(nota.cStat()))
                nota.Imprimir();
        }
    }
    return resultado;
}

bool TDfxNFe::Consultar(const std::string &AChave, bool AExtrairEventos) {
    if (QuantidadeNotas() == 0 && AChave.empty()) {
        GerarException("ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
        return false;
    }
    TNFeConsulta &consulta = WebServices().Consulta();
    if (!AChave.empty()) {
        // The pointer is null when a maker gave another set; that set is left as it is. Documents
        // loaded in the component's own set are dropped before the query, so only the key matters
        // from here on.
        if (FNotasFiscaisNFe)
            FNotasFiscaisNFe->Clear();
        consulta.SetNFeChave(AChave);
        consulta.ExtrairEventos = AExtrairEventos;
        consulta.Executar();
    } else {
        // One service object serves all documents, so the key is set anew before each run and the
        // object ends up holding the last document's answer.
        for (int i = 0; i < QuantidadeNotas(); ++i) {
            consulta.SetNFeChave(FNotasFiscaisNFe->GetItem(i).NumID());
            consulta.ExtrairEventos = AExtrairEventos;
            consulta.Executar();
        }
    }
    return true;
}

bool TDfxNFe::Cancelamento(const std::string &AJustificativa, int ALote) {
    if (QuantidadeNotas() == 0) {
        GerarException("ERRO: Nenhuma Nota Fiscal Eletrônica Informada!");
        return false;
    }
    TNFeConsulta &consulta = WebServices().Consulta();
    // Each document gets its own query and its own one-event batch. The first failure ends the
    // loop, and cancellations already sent for earlier documents stay sent.
    for (int i = 0; i < QuantidadeNotas(); ++i) {
        const NotaFiscal &nota = FNotasFiscaisNFe->GetItem(i);
        consulta.SetNFeChave(nota.NumID());
        if (!consulta.Executar()) {
            GerarException(consulta.Msg());
            return false;
        }

        // Without this the batch would still hold the previous document's cancellation and send it
        // again with this one.
        FEventoNFe.Evento.Clear();
        TInfEvento &evento = FEventoNFe.Evento.New().InfEvento;
        evento.CNPJ = nota.NFe().Emit.CNPJCPF;
        // The state code comes from the key: a key starting with 35 gives 35.
        evento.SetcOrgao(OrgaoDaChave(consulta.NFeChave()));
        evento.dhEvento = rtl::CurrentClock().NowLocal();
        evento.tpEvento = teCancelamento;
        evento.chNFe = consulta.NFeChave();
        // With the protocol filled here, EnviarEvento has no need to look it up again. Environment
        // and a zero sequence number are left for EnviarEvento to settle.
        evento.detEvento.nProt = consulta.Protocolo();
        evento.detEvento.xJust = AJustificativa;

        // The answer's reason says more than the transport's message, but
        // is empty when no answer came: then the original message stands.
        try {
            // False means the failure was already reported and handled, so it is not reported
            // twice. A raised failure goes to the catch below, which reports it again with the
            // better text.
            if (!EnviarEvento(ALote))
                return false;
        } catch (const std::exception &E) {
            const std::string motivo = WebServices().EnvEvento().EventoRetorno().xMotivo;
            GerarException(Vazio(motivo) ? std::string(E.what()) : motivo);
            return false;
        }
    }
    return true;
}

bool TDfxNFe::EnviarCartaCorrecao(int idLote) {
    // The letters are copied into the shared event batch, replacing whatever it held, and the
    // batch of CartaCorrecao itself stays unchanged. Only the fields listed below are carried
    // over, so a new field that letters need must be added here.
    FEventoNFe.Evento.Clear();
    for (const TInfEventoCollectionItem &item : FCartaCorrecao->CCe().Evento) {
        const TInfEvento &de = item.InfEvento;
        TInfEvento &para = FEventoNFe.Evento.New().InfEvento;
        para.id = de.id;
        para.SetcOrgao(de.cOrgao());
        para.tpAmb = de.tpAmb;
        para.CNPJ = de.CNPJ;
        para.chNFe = de.chNFe;
        para.dhEvento = de.dhEvento;
        // Set rather than copied, so each item goes out as a correction letter whatever type its
        // source holds.
        para.tpEvento = teCCe;
        para.nSeqEvento = de.nSeqEvento;
        para.versaoEvento = de.versaoEvento;
        para.detEvento.versao = de.detEvento.versao;
        para.detEvento.descEvento = de.detEvento.descEvento;
        para.detEvento.SetxCondUso(de.detEvento.xCondUso());
        para.detEvento.xCorrecao = de.detEvento.xCorrecao;
    }
    return EnviarEvento(idLote);
}

bool TDfxNFe::EnviarEvento(int idLote) {
    const int quantidade = FEventoNFe.Evento.Count();
    if (quantidade == 0) {
        GerarException(std::string(SemEventosNoLote));
        return false;
    }
    if (quantidade > MaximoEventosNoLote) {
        GerarException("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: " +
                       std::to_string(quantidade));
        return false;
    }

    TNFeEnvEvento &envEvento = WebServices().EnvEvento();
    envEvento.idLote = idLote;
    // Events are completed in place, and nothing of the batch is sent until the loop has passed
    // them all. An unknown key in the third event therefore stops the first two as well, though
    // these keep the values already filled in.
    for (TInfEventoCollectionItem &item : FEventoNFe.Evento) {
        TInfEvento &evento = item.InfEvento;
        if (evento.nSeqEvento == 0)
            evento.nSeqEvento = 1;
        // The configured environment replaces any value set on the event, including the one
        // EnviarCartaCorrecao copies.
        evento.tpAmb = Configuracoes().WebServices().Ambiente;
        // With no documents there is nothing to complete from: the event then needs its key, CNPJ
        // and, for a cancellation, protocol from the caller.
        if (QuantidadeNotas() == 0)
            continue;

        // Only the digits are compared, so a key written with a prefix or separators still finds
        // its document.
        const std::string chave = rtl::SomenteDigitos(evento.chNFe);
        const NotaFiscal *nota = nullptr;
        if (chave.empty()) {
            // An event without a key is taken to belong to the first document, and receives that
            // document's key below.
            nota = &FNotasFiscaisNFe->GetItem(0);
        } else {
            for (int i = 0; i < QuantidadeNotas() && !nota; ++i)
                if (FNotasFiscaisNFe->GetItem(i).NumID() == chave)
                    nota = &FNotasFiscaisNFe->GetItem(i);
            if (!nota) {
                GerarException("Não existe NFe com a chave [" + chave + "] carregada");
                return false;
            }
        }

        if (Vazio(evento.CNPJ))
            evento.CNPJ = nota->NFe().Emit.CNPJCPF;
        if (chave.empty())
            evento.chNFe = nota->NumID();

        // The protocol is sought in three places, cheapest first: the event itself, the document's
        // stored protocol, then a query to the service. Other event types skip this.
        if (evento.tpEvento == teCancelamento && Vazio(evento.detEvento.nProt)) {
            evento.detEvento.nProt = nota->NFe().procNFe.nProt;
            if (Vazio(evento.detEvento.nProt)) {
                TNFeConsulta &consulta = WebServices().Consulta();
                // The event's key is filled by now even if it came in empty, so this step must
                // stay after the one that sets chNFe.
                consulta.SetNFeChave(evento.chNFe);
                if (!consulta.Executar()) {
                    GerarException(consulta.Msg());
                    return false;
                }
                evento.detEvento.nProt = consulta.Protocolo();
            }
        }
    }

    if (!envEvento.Executar()) {
        GerarException(envEvento.Msg());
        return false;
    }
    return true;
}

bool TDfxNFe::Inutilizar(const std::string &ACNPJ, const std::string &AJustificativa, int AAno, int ASerie,
                         int ANumInicial, int ANumFinal) {
    // The model is not a parameter: it is the numeric code that SetModeloDF keeps in the settings,
    // so the model must be configured before numbers are voided.
    WebServices().Inutiliza(ACNPJ, AJustificativa, AAno, Configuracoes().Geral().ModeloDFCodigo(), ASerie, ANumInicial,
                            ANumFinal);
    return true;
}

bool TDfxNFe::AdministrarCSC(const std::string &ARaizCNPJ, TnfxIndOperacao AIndOP, int AIdCSC,
                             const std::string &ACodigoCSC) {
    TAdministrarCSCNFCe &servico = WebServices().AdministrarCSCNFCe();
    servico.RaizCNPJ = ARaizCNPJ;
    servico.indOP = AIndOP;
    servico.idCsc = AIdCSC;
    servico.codigoCsc = ACodigoCSC;
    if (!servico.Executar()) {
        GerarException(servico.Msg());
        return false;
    }
    return true;
}

bool TDfxNFe::DistribuicaoDFe(int AcUFAutor, const std::string &ACNPJCPF, const std::string &AultNSU,
                              const std::string &ANSU, const std::string &AchNFe) {
    // All five fields are overwritten on each call. The empty strings passed by the three
    // shortcuts below thus erase the filter of an earlier call, which the shared service object
    // would otherwise keep.
    TDistribuicaoDFe &servico = WebServices().DistribuicaoDFe();
    servico.cUFAutor = AcUFAutor;
    servico.CNPJCPF = ACNPJCPF;
    servico.ultNSU = AultNSU;
    servico.NSU = ANSU;
    servico.chNFe = AchNFe;
    return ExecutarDistribuicao();
}

bool TDfxNFe::DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string &ACNPJCPF, const std::string &AultNSU) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, AultNSU, "", "");
}

bool TDfxNFe::DistribuicaoDFePorNSU(int AcUFAutor, const std::string &ACNPJCPF, const std::string &ANSU) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, "", ANSU, "");
}

bool TDfxNFe::DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string &ACNPJCPF, const std::string &AchNFe) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, "", "", AchNFe);
}

bool TDfxNFe::ExecutarDistribuicao() {
    // This is the same object DistribuicaoDFe has just filled, so the request travels through its
    // fields and not through parameters.
    TDistribuicaoDFe &servico = WebServices().DistribuicaoDFe();
    if (!servico.Executar()) {
        GerarException(servico.Msg());
        return false;
    }
    return true;
}

bool TDfxNFe::GravarStream(rtl::TStream &AStream) {
    // XML already present is reused as it stands; events are turned into XML here only when there
    // is none.
    if (FEventoNFe.Gerador().ArquivoFormatoXML.empty())
        FEventoNFe.GerarXML();
    const std::string &xml = FEventoNFe.Gerador().ArquivoFormatoXML;
    // Emptying first leaves no tail of longer old content: 600 bytes written over 900 would
    // otherwise keep the last 300.
    AStream.SetSize(0);
    AStream.SetPosition(0);
    AStream.WriteBuffer(xml.data(), static_cast<std::int64_t>(xml.size()));
    return true;
}

void TDfxNFe::EnviarEmailEvento(const std::string &sPara, const std::string &sAssunto,
                                const rtl::TStringList *sMensagem, const rtl::TStringList *sCC,
                                const rtl::TStringList *Anexos, const rtl::TStringList *sReplyTo) {
    // The attachment is named after the first event: an empty batch has none.
    if (FEventoNFe.Evento.Count() == 0) {
        GerarException(std::string(SemEventosNoLote));
        return;
    }
    rtl::TStringList arquivos;
    // The caller's list is copied, so adding the PDF below does not change it.
    if (Anexos)
        arquivos = *Anexos;
    rtl::TMemoryStream xml;
    GravarStream(xml);
    // Printing comes before ArquivoPDF is read, so that the name belongs to this batch's PDF. If
    // no DANFE is linked, the method ends without sending mail.
    ImprimirEventoPDF();
    if (!FDANFE)
        return;
    arquivos.Add(FDANFE->ArquivoPDF());
    // Only the digits of the first event's id are kept: an id "ID110111..." gives
    // "110111...-procEventoNFe.xml".
    const std::string nome = rtl::SomenteDigitos(FEventoNFe.Evento[0].InfEvento.id) + "-procEventoNFe.xml";
    EnviarEmail(sPara, sAssunto, sMensagem, sCC, &arquivos, &xml, nome, sReplyTo);
}

} // namespace nfe
