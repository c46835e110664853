// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <string>

namespace testsupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &Path() const { return FPath; } // with its trailing "/"
    std::string File(const std::string &Name) const { return FPath + Name; }

private:
    std::string FPath;
};

} // namespace testsupport
