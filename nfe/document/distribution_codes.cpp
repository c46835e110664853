/*
 * Turns code texts from the distribution service into enumerators by searching constant tables.
 * Situation and modal report an unknown code through `ok`, while the schema reader first
 * normalises its text and raises when no row matches.
 */
#include "nfe/document/distribution_codes.h"

#include <string>

#include "nfe/document/conversion.h"
#include "platform/rtl/exceptions.h"

namespace nfe {

namespace {

template <class E> using Row = TCodigoEnumerado<E>;

constexpr Row<TSituacaoDFe> SituacaoDFe[] = {
    {"1", snAutorizado},
    {"2", snDenegado},
    {"3", snCancelado},
    {"4", snEncerrado},
};

constexpr Row<TpcteModal> Modal[] = {
    {"01", mdRodoviario},  {"02", mdAereo},      {"03", mdAquaviario},
    {"04", mdFerroviario}, {"05", mdDutoviario}, {"06", mdMultimodal},
};

// The names keep the "sch" prefix, so the text must have it before the search.
constexpr Row<TSchemaDFe> SchemaDFeNome[] = {
    {"schresNFe", schresNFe},
    {"schresEvento", schresEvento},
    {"schprocNFe", schprocNFe},
    {"schprocEventoNFe", schprocEventoNFe},
    {"schresCTe", schresCTe},
    {"schprocCTe", schprocCTe},
    {"schprocCTeOS", schprocCTeOS},
    {"schprocEventoCTe", schprocEventoCTe},
    {"schresMDFe", schresMDFe},
    {"schprocMDFe", schprocMDFe},
    {"schprocEventoMDFe", schprocEventoMDFe},
    {"schresBPe", schresBPe},
    {"schprocBPe", schprocBPe},
    {"schprocEventoBPe", schprocEventoBPe},
};

} // namespace

TSituacaoDFe StrToSituacaoDFe(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, SituacaoDFe);
}

TpcteModal StrToModal(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, Modal);
}

TSchemaDFe StrToSchemaDFe(std::string_view s) {
    // Without a "_" the whole text is kept. The prefix test sees exact case: "SchresNFe" becomes
    // "schSchresNFe", which matches no row and raises.
    std::string nome(s.substr(0, s.find('_')));
    if (!nome.starts_with("sch"))
        nome.insert(0, "sch");
    bool ok = false;
    const TSchemaDFe schema = CodigoParaEnumerado(ok, nome, SchemaDFeNome);
    // The message shows the normalised name, not the text as received.
    if (!ok)
        throw rtl::Exception("\"" + nome + "\" não é um valor TSchemaDFe válido.");
    return schema;
}

} // namespace nfe
