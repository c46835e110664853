// Reading numbers of the settings INI. A value that is no number keeps the
// current setting, as the INI's reader does; a number outside the setting's
// range is refused with a clear error rather than stored as a value the
// setting cannot hold.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/ini_file.h"

namespace nfe {

// Raises EDfxDFeException "Valor inválido para <key> na seção <section>: <n>".
long long ReadBounded(const rtl::TMemIniFile &Ini, const std::string &Section, const std::string &Key,
                      long long Current, long long Min, long long Max);

// An enumeration written as its ordinal; Last is its last value.
template <class E>
E ReadOrdinal(const rtl::TMemIniFile &Ini, const std::string &Section, const std::string &Key, E Current, E Last) {
    return static_cast<E>(ReadBounded(Ini, Section, Key, Current, 0, Last));
}

} // namespace nfe
