/*
 * Turns each print operation into calls on the form classes: it collects the documents, events or
 * voiding record to print, picks the layout from its slot and lets the form print or save. Events
 * and voidings come from the linked component through its PrintedRecordsView side, and without one
 * those operations do nothing. The PDF operations clear ArquivoPDF first and then store the names
 * of the files they saved, one per line.
 */
#include "nfe/danfe/danfe_rl.h"

#include "nfe/danfe/danfe_form.h"
#include "nfe/danfe/event_form.h"
#include "nfe/danfe/landscape_form.h"
#include "nfe/danfe/portrait_form.h"
#include "nfe/danfe/simplified_form.h"
#include "nfe/danfe/text_pieces.h"
#include "nfe/danfe/voided_range_form.h"
#include "nfe/document/dfe_exception.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

std::string NomeDaFonte(TNomeFonte Nome) {
    switch (Nome) {
    case nfCourierNew:
        return "Courier New";
    case nfArial:
        return "Arial";
    // Times New Roman is returned after the switch, so an ordinal outside the enumeration, such as
    // one from stored settings, also gets a usable family.
    case nfTimesNewRoman:
        break;
    }
    return "Times New Roman";
}

TDfxNFeDANFeRL::TDfxNFeDANFeRL() {
    // Default layouts. The slots are public, so a caller may replace one before printing; each
    // call of a slot must return a new form.
    FormRetrato = [] { return std::make_unique<TfrlDANFeRLRetrato>(); };
    FormPaisagem = [] { return std::make_unique<TfrlDANFeRLPaisagem>(); };
    FormSimplificado = [] { return std::make_unique<TfrlDANFeRLSimplificado>(); };
    FormEvento = [] { return std::make_unique<TfrlDANFeEventoRLRetrato>(); };
    FormInutilizacao = [] { return std::make_unique<TfrmNFeDAInutRLRetrato>(); };
}

TDfxNFeDANFeRL::~TDfxNFeDANFeRL() = default;

void TDfxNFeDANFeRL::SetTipoDANFE(TnfxTipoImpressao Value) {
    TDfxNFeDANFEClass::SetTipoDANFE(Value);
    // Choosing portrait switches ExibeEAN off, and choosing another kind later does not bring it
    // back. Set ExibeEAN after the kind, or the value may be lost.
    if (Value == tiRetrato)
        ExibeEAN = false;
}

const TDANFeFormClass &TDfxNFeDANFeRL::ClasseDoFormulario() const {
    const TDANFeFormClass *classe = &FormRetrato;
    if (TipoDANFE() == tiPaisagem)
        classe = &FormPaisagem;
    else if (TipoDANFE() == tiSimplificado)
        classe = &FormSimplificado;
    // Testing the slot here gives a readable error; calling an empty std::function would throw
    // std::bad_function_call instead.
    if (!*classe)
        throw EDfxNFeException("Layout de DANFE não disponível em: " + ClassName());
    return *classe;
}

std::vector<const TNFe *> TDfxNFeDANFeRL::Documentos(TNFe *NFE) const {
    // The returned pointers do not own the documents, so the component must not unload them while
    // a job runs.
    if (NFE)
        return {NFE};
    std::vector<const TNFe *> documentos;
    if (const NFeComponentView *componente = DfxNFe())
        for (int i = 0; i < componente->DocumentCount(); ++i)
            documentos.push_back(&componente->Document(i));
    return documentos;
}

const PrintedRecordsView *TDfxNFeDANFeRL::Registros() const {
    // The cast gives nullptr both when no component is linked and when the linked one does not
    // offer the view, so callers need a single test.
    return dynamic_cast<const PrintedRecordsView *>(DfxNFe());
}

const TNFe *TDfxNFeDANFeRL::DocumentoDoEvento(const TInfEventoCollectionItem &Evento) const {
    // Only digits are compared because the document's ID carries the "NFe" prefix before the
    // access key, while chNFe holds the bare key.
    const std::string chave = rtl::SomenteDigitos(Evento.InfEvento.chNFe);
    for (const TNFe *documento : Documentos(nullptr))
        if (rtl::SomenteDigitos(documento->infNFe.ID) == chave)
            return documento;
    return nullptr;
}

std::vector<std::pair<const TInfEventoCollectionItem *, const TNFe *>>
TDfxNFeDANFeRL::EventosAImprimir(TNFe *NFE) const {
    std::vector<std::pair<const TInfEventoCollectionItem *, const TNFe *>> eventos;
    const PrintedRecordsView *registros = Registros();
    if (!registros)
        return eventos;
    // Events are matched by key only when no document was passed and the component has some
    // loaded. A document passed in goes with every event unchecked; with none at all the event is
    // paired with nullptr.
    const bool parear = NFE == nullptr && DfxNFe()->DocumentCount() > 0;
    const TInfEventoCollection &lista = registros->EventoNFe().Evento;
    for (int i = 0; i < lista.Count(); ++i)
        eventos.emplace_back(&lista[i], parear ? DocumentoDoEvento(lista[i]) : NFE);
    return eventos;
}

std::string TDfxNFeDANFeRL::NomeArquivoPDF(const std::string &Id, const std::string &Sufixo, int Indice) const {
    std::string nome = Trimmed(NomeDocumento());
    if (nome.empty())
        return PathPDF() + rtl::SomenteDigitos(Id) + Sufixo;
    if (Indice > 0) {
        // Later files of one call keep the name apart before its extension.
        const auto ponto = nome.find_last_of('.');
        // Index 0 keeps the name as given, so numbering starts at 2: "nota.pdf" with index 1
        // becomes "nota-2.pdf", and "nota" becomes "nota-2". Without this, later files of a call
        // would share the first one's name.
        const std::string numero = "-" + std::to_string(Indice + 1);
        if (ponto == std::string::npos)
            nome += numero;
        else
            nome.insert(ponto, numero);
    }
    return PathPDF() + nome;
}

void TDfxNFeDANFeRL::ImprimirDANFE(TNFe *NFE) {
    const std::vector<const TNFe *> documentos = Documentos(NFE);
    // Leaving before ClasseDoFormulario means that a call with nothing to print does not raise the
    // error for an empty slot.
    if (documentos.empty())
        return;
    TfrlDANFeRL::Imprimir(ClasseDoFormulario(), *this, documentos);
}

void TDfxNFeDANFeRL::ImprimirDANFECancelado(TNFe *NFE) {
    TDfxNFeDANFEClass::ImprimirDANFECancelado(NFE);
}

void TDfxNFeDANFeRL::ImprimirDANFEPDF(TNFe *NFE) {
    SetArquivoPDF("");
    const std::vector<const TNFe *> documentos = Documentos(NFE);
    std::string arquivos;
    for (std::size_t i = 0; i < documentos.size(); ++i) {
        const std::string nome = NomeArquivoPDF(documentos[i]->infNFe.ID, "-nfe.pdf", static_cast<int>(i));
        TfrlDANFeRL::SalvarPDF(ClasseDoFormulario(), *this, *documentos[i], nome);
        arquivos += (i == 0 ? "" : LineBreak) + nome;
        // Stored after each file, so if a later export throws, ArquivoPDF still lists those
        // already saved.
        SetArquivoPDF(arquivos);
    }
}

void TDfxNFeDANFeRL::ImprimirEVENTO(TNFe *NFE) {
    for (const auto &[evento, documento] : EventosAImprimir(NFE))
        TfrlDANFeEventoRL::Imprimir(FormEvento, *this, *evento, documento);
}

void TDfxNFeDANFeRL::ImprimirEVENTOPDF(TNFe *NFE) {
    SetArquivoPDF("");
    std::string arquivos;
    int indice = 0;
    // The index advances per event, which keeps a fixed NomeDocumento distinct for each file.
    for (const auto &[evento, documento] : EventosAImprimir(NFE)) {
        const std::string nome = NomeArquivoPDF(evento->InfEvento.id, "-procEventoNFe.pdf", indice);
        TfrlDANFeEventoRL::SalvarPDF(FormEvento, *this, *evento, nome, documento);
        arquivos += (indice == 0 ? "" : LineBreak) + nome;
        SetArquivoPDF(arquivos);
        ++indice;
    }
}

void TDfxNFeDANFeRL::ImprimirINUTILIZACAO(TNFe *NFE) {
    const PrintedRecordsView *registros = Registros();
    if (registros && HasVoiding(registros->InutNFe()))
        TfrmNFeDAInutRL::Imprimir(FormInutilizacao, *this, registros->InutNFe(), NFE);
}

void TDfxNFeDANFeRL::ImprimirINUTILIZACAOPDF(TNFe *NFE) {
    SetArquivoPDF("");
    const PrintedRecordsView *registros = Registros();
    if (!registros || !HasVoiding(registros->InutNFe()))
        return;
    const TinutNFe &inut = registros->InutNFe();
    // The request's own ID names the file; when it is empty the Id of the returned record is used.
    const std::string nome = NomeArquivoPDF(inut.ID.empty() ? inut.RetInutNFe.Id : inut.ID, "-procInutNFe.pdf", 0);
    TfrmNFeDAInutRL::SalvarPDF(FormInutilizacao, *this, inut, NFE, nome);
    // Set only after SalvarPDF returns, so an export that throws leaves ArquivoPDF empty.
    SetArquivoPDF(nome);
}

} // namespace nfe
