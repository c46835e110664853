/*
 * Writes and reads event codes, author types and CSC operations. Writing an event code is a plain
 * index into an array, whereas reading one goes through a registry of reader functions, one per
 * DF-e kind, because the same code can stand for several events. A kind has to be registered
 * before its codes can be read. The registry is shared by the whole process and guarded by a lock;
 * the other tables are constant and need none.
 */
#include "nfe/document/event_codes.h"

#include <array>
#include <mutex>
#include <vector>

#include "nfe/document/conversion.h"

#include "platform/rtl/ascii_text.h"

namespace nfe {

namespace {

template <class E> using Row = TCodigoEnumerado<E>;

// The row count is deduced from the table, so rows can be added without touching any caller.
template <class E, std::size_t N> std::string Write(E valor, const Row<E> (&tabela)[N]) {
    return std::string(EnumeradoParaCodigo(valor, tabela));
}

// Indexed by ordinal. Six codes stand twice: they mean different events for
// different DF-e kinds.
constexpr std::array<std::string_view, teCancComprEntregaCTe + 1> TpEventoCodigo = {
    "-99999", "110110", "110111", "210200", "210210", "210220", "210240", "110112", "110113", "110114",
    "110160", "310620", "510620", "110140", "610600", "610501", "610550", "610601", "610611", "990900",
    "111500", "111501", "111502", "111503", "411500", "411501", "411502", "411503", "610500", "990910",
    "000000", "610610", "610110", "110170", "310610", "110115", "310611", "610614", "610510", "610514",
    "610554", "610615", "790700", "240130", "240131", "240140", "240150", "240160", "240170", "440130",
    "440140", "440150", "440160", "110112", "110116", "110180", "110181", "110115", "240140", "240150",
    "240170", "110116", "110117", "310112", "110130", "110131", "110150", "610130", "610131",
};

// Searched by enumerator, not indexed, so the order of rows is free and events may be left out, as
// teInclusaoDFe and tePagamentoOperacao are. A text need not resemble its enumerator: teCancSubst
// gives "CancelamentoPorSubstituicao".
constexpr Row<TnfxTpEvento> TpEventoNome[] = {
    {"NaoMapeado", teNaoMapeado},
    {"CCe", teCCe},
    {"Cancelamento", teCancelamento},
    {"ManifDestConfirmacao", teManifDestConfirmacao},
    {"ManifDestCiencia", teManifDestCiencia},
    {"ManifDestDesconhecimento", teManifDestDesconhecimento},
    {"ManifDestOperNaoRealizada", teManifDestOperNaoRealizada},
    {"Encerramento", teEncerramento},
    {"EPEC", teEPEC},
    {"InclusaoCondutor", teInclusaoCondutor},
    {"MultiModal", teMultiModal},
    {"RegistroPassagem", teRegistroPassagem},
    {"RegistroPassagemBRId", teRegistroPassagemBRId},
    {"EPECNFe", teEPECNFe},
    {"RegistroCTe", teRegistroCTe},
    {"RegistroPassagemNFeCancelado", teRegistroPassagemNFeCancelado},
    {"RegistroPassagemNFeRFID", teRegistroPassagemNFeRFID},
    {"CTeCancelado", teCTeCancelado},
    {"MDFeCancelado", teMDFeCancelado},
    {"VistoriaSuframa", teVistoriaSuframa},
    {"PedProrrog1", tePedProrrog1},
    {"PedProrrog2", tePedProrrog2},
    {"CanPedProrrog1", teCanPedProrrog1},
    {"CanPedProrrog2", teCanPedProrrog2},
    {"EventoFiscoPP1", teEventoFiscoPP1},
    {"EventoFiscoPP2", teEventoFiscoPP2},
    {"EventoFiscoCPP1", teEventoFiscoCPP1},
    {"EventoFiscoCPP2", teEventoFiscoCPP2},
    {"RegistroPassagemNFe", teRegistroPassagemNFe},
    {"ConfInternalizacao", teConfInternalizacao},
    {"CTeAutorizado", teCTeAutorizado},
    {"MDFeAutorizado", teMDFeAutorizado},
    {"PrestDesacordo", tePrestDesacordo},
    {"GTV", teGTV},
    {"MDFeAutorizado2", teMDFeAutorizado2},
    {"NaoEmbarque", teNaoEmbarque},
    {"MDFeCancelado2", teMDFeCancelado2},
    {"MDFeAutorizadoComCTe", teMDFeAutorizadoComCTe},
    {"RegPasNfeProMDFe", teRegPasNfeProMDFe},
    {"RegPasNfeProMDFeCte", teRegPasNfeProMDFeCte},
    {"RegPasAutMDFeComCte", teRegPasAutMDFeComCte},
    {"CancelamentoMDFeAutComCTe", teCancelamentoMDFeAutComCTe},
    {"AverbacaoExportacao", teAverbacaoExportacao},
    {"AutCteComplementar", teAutCteComplementar},
    {"CancCteComplementar", teCancCteComplementar},
    {"CTeSubstituicao", teCTeSubstituicao},
    {"CTeAnulacao", teCTeAnulacao},
    {"LiberacaoEPEC", teLiberacaoEPEC},
    {"LiberacaoPrazoCanc", teLiberacaoPrazoCanc},
    {"AutorizadoRedespacho", teAutorizadoRedespacho},
    {"AutorizadoRedespIntermed", teautorizadoRedespIntermed},
    {"AutorizadoSubcontratacao", teAutorizadoSubcontratacao},
    {"AutorizadoServMultimodal", teautorizadoServMultimodal},
    {"CancelamentoPorSubstituicao", teCancSubst},
    {"AlteracaoPoltrona", teAlteracaoPoltrona},
    {"ExcessoBagagem", teExcessoBagagem},
    {"EncerramentoFisco", teEncerramentoFisco},
    {"teComprEntregaNFe", teComprEntregaNFe},
    {"CancComprEntregaNFe", teCancComprEntregaNFe},
    {"AtorInteressadoNFe", teAtorInteressadoNFe},
    {"teComprEntregaCTe", teComprEntregaCTe},
    {"CancComprEntregaCTe", teCancComprEntregaCTe},
};

// Code and ordinal part ways after "3": taFisco is ordinal 3 but has the code "5". A cast from the
// number would therefore give the wrong author.
constexpr Row<TnfxTipoAutor> TipoAutor[] = {
    {"1", taEmpresaEmitente}, {"2", taEmpresaDestinataria}, {"3", taEmpresa}, {"5", taFisco}, {"6", taRFB},
    {"9", taOutros},
};

constexpr Row<TnfxIndOperacao> IndOperacao[] = {
    {"1", ioConsultaCSC},
    {"2", ioNovoCSC},
    {"3", ioRevogaCSC},
};

// Filled while the DF-e kinds start up and read afterwards; the lock keeps a
// late registration from racing a reader on another thread.
struct Registry {
    // Held for each search of Entries and for each addition to it.
    std::mutex Lock;
    std::vector<TStrToTpEventoDFe> Entries;
};

// The registry is built on the first call. A registration that runs during static initialisation
// in another source file therefore finds it ready, whatever the order in which the files start up.
Registry &EventRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

// The enum is one byte wide and can hold values past the last enumerator; those give an empty text
// instead of a read outside the array. The array's length is tied to teCancComprEntregaCTe, so an
// enumerator added after it needs both a new bound and a new code. The mapping cannot be reversed:
// "110112" belongs to teEncerramento and to teCancSubst.
std::string TpEventoToStr(TnfxTpEvento t) {
    return t < TpEventoCodigo.size() ? std::string(TpEventoCodigo[t]) : std::string();
}

std::string TpEventoParaNomeEvento(TnfxTpEvento t) {
    return Write(t, TpEventoNome);
}

void RegistrarConversorEventoDFe(TStrToTpEvento conversor, std::string_view nomeDFe) {
    if (conversor == nullptr)
        return;
    // Names are stored upper-cased and the reader upper-cases its argument too, so "NFe" and "NFE"
    // are one kind. Doing it here also keeps the work outside the lock.
    std::string nome = rtl::UpperAscii(nomeDFe);
    Registry &registry = EventRegistry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    // Search and insertion happen under the same lock, so two threads registering one name cannot
    // both add it.
    for (const auto &entry : registry.Entries) {
        if (entry.NomeDFe == nome)
            return;
    }
    registry.Entries.push_back({conversor, std::move(nome)});
}

TnfxTpEvento CodigoParaTpEventoDFe(bool &ok, std::string_view codigo, std::string_view nomeDFe) {
    const std::string nome = rtl::UpperAscii(nomeDFe);
    TStrToTpEvento conversor = nullptr;
    {
        // The function pointer is copied out and the lock released at the end of this block,
        // before the reader is called. A reader may thus use the registry itself without blocking
        // on a mutex that is not recursive, and a slow one does not hold up other threads.
        Registry &registry = EventRegistry();
        std::lock_guard<std::mutex> guard(registry.Lock);
        for (const auto &entry : registry.Entries) {
            if (entry.NomeDFe == nome) {
                conversor = entry.StrToTpEventoMethod;
                break;
            }
        }
    }
    if (conversor == nullptr) {
        ok = false;
        return teNaoMapeado;
    }
    // From here on the kind's own reader decides both the result and `ok`.
    return conversor(ok, codigo);
}

std::string TipoAutorToStr(TnfxTipoAutor t) {
    return Write(t, TipoAutor);
}
// An unlisted code, such as "4", is reported through `ok`; the returned enumerator alone cannot
// tell it from a real "1".
TnfxTipoAutor StrToTipoAutor(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoAutor);
}

std::string IndOperacaoToStr(TnfxIndOperacao t) {
    return Write(t, IndOperacao);
}
TnfxIndOperacao StrToIndOperacao(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, IndOperacao);
}

} // namespace nfe
