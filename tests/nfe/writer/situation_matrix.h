// The documents of the writer's situation matrix, for tests of other
// formats: every situation applied to the base document of every layout and
// model.
#pragma once

#include <string>
#include <vector>

#include "nfe/document/nfe_model.h"

namespace nfe::testing {

struct DocumentoDaMatriz {
    std::string Nome;
    TNFe NFe;
};
std::vector<DocumentoDaMatriz> DocumentosDaMatriz();

} // namespace nfe::testing
