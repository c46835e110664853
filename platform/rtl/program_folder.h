// The folder of the running program, where its settings, schemas and saved
// documents live by default. Tests put a folder of their own in its place,
// as they do with the clock.
#pragma once

#include <string>

namespace rtl {

// The folder of the running executable, ending in "/", or the folder a test
// has put in its place. Raises rtl::Exception when the system cannot tell
// where the executable is.
std::string ProgramFolder();

// Puts `folder` in place of the executable's folder ("/" is added when it
// does not end in one); an empty text brings the executable's back. Not
// synchronised: set it before other threads ask.
void SetProgramFolder(const std::string &folder);

} // namespace rtl
