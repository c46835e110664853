// The one place where values become text inside an SQL statement or a table
// filter. Every literal the desk writes comes from here, so no value a user
// typed or a document carried can end a quote early or add a statement.
// Texts are Windows-1252, one byte a character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace app {

// A string literal for a column of `size` characters: CR and LF become
// blanks (a statement is one line of a script), the value is cut to `size`,
// then every "'" is doubled and the whole put between "'". D'AVILA is stored
// as D'AVILA.
std::string sqlString(std::string_view texto, std::size_t size);

// A string literal of the filter language: CR and LF become blanks and
// every "'" is doubled, between "'"; nothing is cut, so that a pattern built
// around the text ("%" + text + "%") keeps the whole of it.
std::string filterString(std::string_view texto);

// A number: rounded by the ABNT rule to five decimals, "." as the decimal
// separator, no grouping, "-" when negative, every integer digit kept
// (1234.5 gives 1234.50000). Raises rtl::EConvertError for infinities and NaN.
std::string numerosql(double valor);

// 'yyyy-mm-dd' and 'hh:mm:ss' of a date-time, quotes included.
std::string sqlDate(rtl::TDateTime valor);
std::string sqlTime(rtl::TDateTime valor);

// A code that a statement takes as a number: its decimal text when the text
// (blanks around it allowed) is a whole number of 64 bits, else nothing, and
// the caller treats the code as not found.
std::optional<std::string> sqlCode(std::string_view texto);

} // namespace app
