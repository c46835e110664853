// Folder and file names of the NF-e layer. Folders are written with "/"; a "\"
// that a setting or a caller gives counts as "/".
#pragma once

#include <string>
#include <string_view>

namespace nfe {

// The path with every "\" turned into "/".
std::string SlashPath(std::string_view Path);

// The path with "/" separators and one trailing "/"; an empty path stays
// empty rather than becoming the root folder.
std::string CaminhoComBarra(std::string_view Path);

// The folder part of a file name, up to and including its last "/" (empty
// when there is none), and the part after it.
std::string FolderOf(std::string_view FileName);
std::string FileNameOf(std::string_view FileName);

// The file name with the extension of its last part (from its last ".")
// replaced by `Extension`, or `Extension` added when it has none.
std::string WithExtension(std::string_view FileName, std::string_view Extension);

} // namespace nfe
