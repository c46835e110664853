// The text of a PDF file as `pdftotext -layout` reads it (UTF-8), for tests
// that print into a PDF file and check what the pages say through a reader
// of their own. A file that cannot be read gives an empty text.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

inline std::string PdfText(const std::string &Pdf) {
    const std::string command = "pdftotext -layout '" + Pdf + "' - 2>/dev/null";
    std::string text;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

} // namespace testsupport
