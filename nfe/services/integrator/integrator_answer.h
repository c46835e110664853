// TIntegradorResposta: the header every integrator answer carries,
//   <Integrador><Identificador><Valor>N</Valor></Identificador>
//   <IntegradorResposta><Codigo>..</Codigo><Valor>..</Valor></IntegradorResposta>
//   ...</Integrador>
// with the session number it answers and the integrator's own code and
// text ("EE" marks an error of the integrator).
#pragma once

#include <string>

namespace nfe {

class TIntegradorResposta {
public:
    int Identificador = 0;
    std::string Codigo;
    std::string Valor;

    void Clear();
    // Reads the header out of a whole answer; elements that are missing
    // leave their fields as they were.
    void LerResposta(const std::string &Resposta);
};

} // namespace nfe
