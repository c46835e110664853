// The municipality look-up as the writer sees it: a code by name and state,
// a name by code. The writer asks only when its options turn municipality
// normalisation on; what the look-up raises reaches the writer's caller.
#pragma once

#include <string>
#include <string_view>

namespace nfe {

class MunicipalityLookup {
public:
    virtual ~MunicipalityLookup() = default;
    // 0 when no municipality of that state has the name.
    virtual int CodigoMunicipioDoNome(std::string_view Nome, std::string_view UF, std::string_view PastaCache) = 0;
    // Empty when the code is unknown.
    virtual std::string NomeMunicipioDoCodigo(std::string_view UF, int Codigo, std::string_view PastaCache) = 0;
};

// The process's shared look-up of the statistics institute, with its cache
// file in the given folder.
MunicipalityLookup &SharedMunicipalityLookup();

} // namespace nfe
