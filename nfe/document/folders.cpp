/*
 * Handles paths as plain text, without touching the disk: FolderOf and FileNameOf both normalise
 * through SlashPath first, so their results joined give the normalised path back, while
 * WithExtension keeps the separators as given.
 */
#include "nfe/document/folders.h"

namespace nfe {

std::string SlashPath(std::string_view Path) {
    std::string out(Path);
    for (char &c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

std::string CaminhoComBarra(std::string_view Path) {
    std::string out = SlashPath(Path);
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::string FolderOf(std::string_view FileName) {
    std::string path = SlashPath(FileName);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(std::string_view FileName) {
    std::string path = SlashPath(FileName);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithExtension(std::string_view FileName, std::string_view Extension) {
    const size_t parte = FileName.find_last_of("/\\");
    const size_t ponto = FileName.rfind('.');
    // A dot counts only after the last separator: in "v1.2\nota" the dot at 2 lies before the "\"
    // at 4, so `Extension` is appended.
    const bool temExtensao = ponto != std::string_view::npos && (parte == std::string_view::npos || ponto > parte);
    return std::string(FileName.substr(0, temExtensao ? ponto : FileName.size())) + std::string(Extension);
}

} // namespace nfe
