// Word wrapping of plain text for fixed-width displays such as query plans.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// Text with BreakStr inserted so that no line is wider than MaxCol columns
// where that can be helped. A line may break only right after one of
// BreakChars (which stays at the end of its line), never inside text between
// single or double quotes (a doubled quote stays inside). Carriage returns and
// line feeds already in the text end a line and are kept. Blanks at the end
// of a line take no column. A run without a break opportunity that is wider
// than MaxCol stays whole on a line of its own.
std::string WrapText(std::string_view Text, std::string_view BreakStr, std::string_view BreakChars, int MaxCol);

// The break characters of engine plan lines: blank, comma and hyphen.
inline constexpr std::string_view PlanBreakChars = " ,-";

} // namespace rtl
