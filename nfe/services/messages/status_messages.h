// The service-status query: the request consStatServ (TConsStatServ) and
// its answer retConsStatServ (TRetConsStatServ) with the status, the reason
// and the service's clock and mean answer time.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/tag_writer.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TConsStatServ {
public:
    // `ANameSpace` is the whole namespace attribute; `AtagGrupoMsg` ends the
    // root's name; `AGerarcUF` writes cUF.
    TConsStatServ(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg, bool AGerarcUF);

    TnfxTipoAmbiente tpAmb = taHomologacao;
    int cUF = 0;

    TGerador &Gerador() { return FGerador; }

    // False when an alert was raised; the text is complete all the same.
    bool GerarXML();
    // The local date and time "yyyymmddhhnnss" + "-ped-sta.xml".
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
    std::string FVersao, FNameSpace, FtagGrupoMsg;
    bool FGerarcUF;
};

class TRetConsStatServ {
public:
    explicit TRetConsStatServ(std::string AtagGrupoMsg);

    std::string versao;
    TnfxTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    rtl::TDateTime dhRecbto = 0; // the clock time as the answer states it
    int tMed = 0;                // seconds
    rtl::TDateTime dhRetorno = 0;
    std::string xObs;

    // The caller puts the answer into Leitor().SetArquivo first.
    TLeitor &Leitor() { return FLeitor; }

    // False when the text holds no answer root (nothing changes) or reading
    // failed (what was read stays).
    bool LerXml();

private:
    TLeitor FLeitor;
    std::string FtagGrupoMsg;
};

} // namespace nfe
