// INI input given either as the text itself or as the name of a file that
// holds it. Callers that take such input (a document, a batch of events)
// share the one check between the two and its two refusals.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// True when `AIniString` holds "[", "]" and "=": it is INI text, not a name.
bool EhTextoIni(std::string_view AIniString);

// The file name `AIniString` when it can be one and the file exists. Raises
// Exception with "String INI informada não é válida." for an empty name, one
// holding both "<" and ">" (a document, not a name), a NUL, or 255 bytes or
// more; with "Arquivo: <name> não encontrado." when no such file exists.
std::string ArquivoIniExistente(std::string_view AIniString);

// The INI content in UTF-8. Text given directly is UTF-8 in which "\x"
// followed by two hexadecimal digits stands for the Windows-1252 character
// of that code; a file is decoded by the file rule (a mark decides, valid
// UTF-8 stays, else Windows-1252). Refusals as ArquivoIniExistente.
std::string LerIniArquivoOuString(std::string_view AIniString);

} // namespace rtl
