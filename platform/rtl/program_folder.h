// The folder of the running program, where its settings, schemas and saved
// documents live by default, and the user's data folder. Tests put a folder
// of their own in the program's place, as they do with the clock.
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

// The current user's data folder for Quorvel, ending in "/": "quorvel/" under
// $XDG_DATA_HOME when it is an absolute path, else under the home folder's
// ".local/share". Empty when the user has no home folder. Settings and stores
// of the user's own (certificates, the fiscal integrator's folders) live here.
std::string UserDataFolder();

} // namespace rtl
