// Where the retail suite's servers are: the section [Suite] of "quorvel.ini"
// in the working folder. The file server runs on the database server's host
// (the table `path` names it), so only its port stands here; the web service
// and the upload page have an address of their own. An empty web-service
// address leaves the program without the suite: its requests and uploads fail
// at once, as a malformed address does.
#pragma once

#include <string>

namespace app {

// The settings file of the working folder.
inline constexpr const char *SuiteSettingsFile = "quorvel.ini";

struct SuiteSettings {
    // Host (name or IPv4 address) of the suite's web service.
    std::string WebServiceAddress;
    int WebServicePort = 19007;
    int FileServerPort = 12003;
    // Host, with ":port" when not 80, of the upload page "upload.php"; empty:
    // the web service's host.
    std::string UploadAddress;
    // The five capital letters in the middle of every request key.
    std::string KeyWord = "QVORV";
    long ConnectTimeoutMs = 5000;
    // The longest wait for the next byte of an answer.
    long ReadTimeoutMs = 5000;

    // "host[:port]" of the upload page, or empty when no address is set.
    std::string UploadHost() const { return UploadAddress.empty() ? WebServiceAddress : UploadAddress; }
};

// The section [Suite] of IniFile; a missing file or key keeps the default.
// Raises rtl::Exception, naming the key, for a port outside 1-65535 and for a
// key word that is not five capital letters A-Z.
SuiteSettings ReadSuiteSettings(const std::string &IniFile);

// Writes the section [Suite] with the defaults and an empty address into
// IniFile when the file lacks it (other sections stay); true when it wrote.
bool WriteSuiteSection(const std::string &IniFile);

} // namespace app
