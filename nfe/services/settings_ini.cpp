/*
 * Reads one integer setting and accepts it from Min to Max inclusive; a Current handed back for an
 * absent key goes through the same range check.
 */
#include "nfe/services/settings_ini.h"

#include "nfe/document/dfe_exception.h"

namespace nfe {

long long ReadBounded(const rtl::TMemIniFile &Ini, const std::string &Section, const std::string &Key,
                      long long Current, long long Min, long long Max) {
    long long value = Ini.ReadInteger(Section, Key, Current);
    if (value < Min || value > Max)
        throw EDfxDFeException("Valor inválido para " + Key + " na seção " + Section + ": " + std::to_string(value));
    return value;
}

} // namespace nfe
