/*
 * Forwards both municipality look-ups to the free functions of the nfe namespace through one
 * object that the whole process shares.
 */
#include "nfe/writer/municipality_source.h"

#include "nfe/document/dfe_utilities.h"

namespace nfe {

namespace {

class SharedLookup final : public MunicipalityLookup {
public:
    int CodigoMunicipioDoNome(std::string_view Nome, std::string_view UF, std::string_view PastaCache) override {
        return nfe::CodigoMunicipioDoNome(Nome, UF, PastaCache);
    }
    std::string NomeMunicipioDoCodigo(std::string_view, int Codigo, std::string_view PastaCache) override {
        return nfe::NomeMunicipioDoCodigo(Codigo, PastaCache);
    }
};

} // namespace

MunicipalityLookup &SharedMunicipalityLookup() {
    // Built on the first call and once only, even when threads race for it.
    static SharedLookup lookup;
    return lookup;
}

} // namespace nfe
