// An independent reading of the TXT layout for the tests: records split at
// line breaks, fields at bars, and each record's field names taken from the
// version's templates.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace nfe::testing {

struct TxtRecord {
    std::string Line;
    std::string Name;                // the text before the first bar
    std::vector<std::string> Fields; // the texts between bars, the closing bar's empty rest left out
};

// The records of a TXT text; empty lines are none.
std::vector<TxtRecord> ReadTxtRecords(const std::string &Txt);

// For each record name as written in a TXT (C02a, not C02A), its field names
// in order, upper-cased; a fixed text is "=" + the text.
using TxtFieldNames = std::map<std::string, std::vector<std::string>>;
TxtFieldNames TemplateFieldNames(const std::string &Versao);

} // namespace nfe::testing
