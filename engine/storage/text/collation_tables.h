// Checked-in collation and case tables of the Windows-1252 code page. Index
// order on disk depends on them: a change to a weight reorders existing
// indexes, so the tables change only together with a table upgrade.
// collation_tables.cpp is written by scripts/collation_tables.py.
#pragma once

#include <cstdint>

namespace engine {

// The weights of one byte. Primary orders base characters (0 only for the
// terminating zero byte); Accent tells accented forms of one base character
// apart; Case is 1 for an upper-case letter. Expansion, when not 0, is the
// primary of a second unit that follows the first with the same case
// (æ is "a" then "e").
struct TCollationWeights {
    uint16_t Primary;
    uint16_t Expansion;
    uint8_t Accent;
    uint8_t Case;
};

// The linguistic order shared by every locale but the phone-book one.
extern const TCollationWeights GeneralCollation[256];
// German phone-book order: the general one with ä, ö, ü as "ae", "oe", "ue".
extern const TCollationWeights PhoneBookCollation[256];

// Windows-1252 case maps (identity for bytes without a case partner).
extern const uint8_t Cp1252UpperCase[256];
extern const uint8_t Cp1252LowerCase[256];

} // namespace engine
