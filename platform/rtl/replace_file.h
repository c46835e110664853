// Writing a file whole or not at all: the bytes go to a new file beside it,
// reach the disk, and only then take the file's name. A failure at any step
// leaves the file as it was and removes the new one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// Replaces (or creates) `FileName` with `Bytes`. The new file gets exactly
// `Permissions` when they are given, else what any new file gets (0666 less
// the process's umask). The folder must exist. Raises EFCreateError when the
// new file cannot be made and EWriteError when it cannot be written or
// renamed.
void ReplaceFile(const std::string &FileName, std::string_view Bytes,
                 std::optional<unsigned> Permissions = std::nullopt);

} // namespace rtl
