// Whole text files of the purchasing desk, and the script lines it appends
// in "temp". The bytes are the desk's Windows-1252 text as they stand (no
// code-page conversion); what is written breaks lines with CR LF, and what is
// read may break them with CR LF, LF or a lone CR.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The folder "temp" under the process's current directory, ending in "/".
std::string PastaTemp();

// Replaces the file with the text, every line break written as CR LF; true.
// Raises rtl::EFCreateError or rtl::EWriteError when the file cannot be
// written (its folder missing, for one).
bool gravatexto(std::string_view texto, const std::string &arquivo);

// The file's lines, each followed by CR LF; empty when the file does not
// exist. Raises rtl::EFOpenError when it exists and cannot be read.
std::string lertexto(const std::string &arquivo);

// Appends the line and CR LF to the file `arquivo` of PastaTemp, creating
// it when missing. Raises rtl::EFCreateError when it cannot be opened and
// rtl::EWriteError when the line cannot be written.
void gravalog(std::string_view linha, const std::string &arquivo);

} // namespace app
