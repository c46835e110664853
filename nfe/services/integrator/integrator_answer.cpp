/*
 * Resets the header of an integrator answer and fills it from the answer's text, one block after
 * another.
 */
#include "nfe/services/integrator/integrator_answer.h"

#include "nfe/document/tag_reader.h"

namespace nfe {

void TIntegradorResposta::Clear() {
    Identificador = 0;
    Codigo.clear();
    Valor.clear();
}

void TIntegradorResposta::LerResposta(const std::string &Resposta) {
    TLeitor leitor;
    leitor.SetArquivo(Resposta);
    if (leitor.rExtrai(1, "Integrador").empty())
        return;
    // Both inner blocks hold a Valor element, so each is cut out before its fields are read.
    if (!leitor.rExtrai(2, "Identificador").empty())
        Identificador = static_cast<int>(leitor.rCampo(tcInt, "valor").RawInteger());
    if (!leitor.rExtrai(2, "IntegradorResposta").empty()) {
        Codigo = leitor.rCampo(tcStr, "Codigo").RawText();
        Valor = leitor.rCampo(tcStr, "Valor").RawText();
    }
}

} // namespace nfe
