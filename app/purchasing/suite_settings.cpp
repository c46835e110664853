/*
 * Loads the [Suite] section into a SuiteSettings and writes a first one with the defaults. Ports
 * and the key word are checked while reading, so a bad value stops the load instead of spoiling
 * later requests. Both routines take their defaults from a freshly built SuiteSettings. The
 * time-outs are not read from the file.
 */
#include "app/purchasing/suite_settings.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/number_format.h"

namespace app {

namespace {

constexpr const char *Section = "Suite";

int Port(const rtl::TMemIniFile &Ini, const char *Key, int Default) {
    // Looking up the raw text separates a missing or empty value, which gives the default, from a
    // wrong one, which raises: "abc", "0" and "70000" all end in the exception.
    const std::string *text = Ini.FindValue(Section, Key);
    if (text == nullptr || text->empty())
        return Default;
    int32_t port = 0;
    if (!rtl::TryStrToInt(*text, port) || port < 1 || port > 65535)
        throw rtl::Exception(std::string(SuiteSettingsFile) + ": [Suite] " + Key + " is no port: \"" + *text + "\"");
    return port;
}

// The fixed length matters to gerachave, whose key has a fixed size.
bool IsKeyWord(const std::string &Word) {
    if (Word.size() != 5)
        return false;
    for (char c : Word)
        if (c < 'A' || c > 'Z')
            return false;
    return true;
}

} // namespace

SuiteSettings ReadSuiteSettings(const std::string &IniFile) {
    const rtl::TMemIniFile ini(IniFile);
    SuiteSettings settings;
    settings.WebServiceAddress = ini.ReadString(Section, "WebService", "");
    settings.WebServicePort = Port(ini, "WebServicePort", settings.WebServicePort);
    settings.FileServerPort = Port(ini, "FileServerPort", settings.FileServerPort);
    settings.UploadAddress = ini.ReadString(Section, "Upload", "");
    settings.KeyWord = ini.ReadString(Section, "KeyWord", settings.KeyWord);
    if (!IsKeyWord(settings.KeyWord))
        throw rtl::Exception(std::string(SuiteSettingsFile) + ": [Suite] KeyWord must be five capital letters: \"" +
                             settings.KeyWord + "\"");
    return settings;
}

bool WriteSuiteSection(const std::string &IniFile) {
    rtl::TMemIniFile ini(IniFile);
    // An existing section is left alone even when keys are missing; ReadSuiteSettings supplies
    // those.
    if (ini.SectionExists(Section))
        return false;
    const SuiteSettings defaults;
    ini.WriteString(Section, "WebService", "");
    ini.WriteInteger(Section, "WebServicePort", defaults.WebServicePort);
    ini.WriteInteger(Section, "FileServerPort", defaults.FileServerPort);
    ini.WriteString(Section, "Upload", "");
    ini.WriteString(Section, "KeyWord", defaults.KeyWord);
    // The writes above change only the copy in memory; this call puts them on disk.
    ini.UpdateFile();
    return true;
}

} // namespace app
