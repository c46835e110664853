// GTIN (EAN/UPC family) check digits and the GS1 prefix table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lookups {

// One range of three-digit GS1 prefixes and the organisation (or special use)
// it belongs to.
struct TRangePrefixGTIN {
    std::int32_t fxPrefixIni;
    std::int32_t fxPrefixFim; // inclusive
    std::int32_t indEsp;      // 1: restricted circulation, coupons, ISSN, ISBN, ...
    const char *fxPaisNome;
};

// The table in its search order.
std::span<const TRangePrefixGTIN> TabelaPrefixosGTIN();

// The check digit of `codigo` (the code without its digit), as text.
std::string CalcularDigitoGTIN(std::string_view codigo);

} // namespace lookups
