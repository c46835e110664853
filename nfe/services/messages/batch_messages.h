// The answer to a batch of invoices sent for authorisation (retEnviNFe):
// a receipt number to query later or, in synchronous mode, the result at once.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/tag_reader.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TInfREC {
public:
    std::string nRec; // the receipt number
    rtl::TDateTime dhRecbto = 0;
    int tMed = 0; // mean processing time, in seconds
};

class TretEnvNFe {
public:
    std::string versao;
    TnfxTipoAmbiente tpAmb{};
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    TInfREC infRec;

    // The caller puts the answer into Leitor().SetArquivo first.
    TLeitor &Leitor() { return FLeitor; }

    // False when the text holds no retEnviNFe or a field cannot be read;
    // what was read before stays.
    bool LerXml();

private:
    TLeitor FLeitor;
};

} // namespace nfe
