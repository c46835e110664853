// The options of the NF-e writer (apart from the tag writer's own options of
// the same name). Three of them are fixed when the options are made: the
// writer's callers read them but never change them.
#pragma once

#include <string>

#include "nfe/document/dfe_enums.h"

namespace nfe::writer {

class TGeradorOpcoes {
public:
    TGeradorOpcoes() = default;
    TGeradorOpcoes(bool GerarTagIPIparaNaoTributado, bool ValidarInscricoes, bool ValidarListaServicos)
        : FGerarTagIPIparaNaoTributado(GerarTagIPIparaNaoTributado), FValidarInscricoes(ValidarInscricoes),
          FValidarListaServicos(ValidarListaServicos) {}

    bool GerarTagIPIparaNaoTributado() const { return FGerarTagIPIparaNaoTributado; }
    bool ValidarInscricoes() const { return FValidarInscricoes; }
    bool ValidarListaServicos() const { return FValidarListaServicos; }

    bool GerarTXTSimultaneamente = false;
    bool NormatizarMunicipios = false;
    TnfxTagAssinatura GerarTagAssinatura = taSomenteSeAssinada;
    std::string PathArquivoMunicipios; // cache folder of the municipality look-up
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;

private:
    bool FGerarTagIPIparaNaoTributado = true;
    bool FValidarInscricoes = false;
    bool FValidarListaServicos = false;
};

} // namespace nfe::writer
