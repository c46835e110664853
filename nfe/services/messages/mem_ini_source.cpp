/*
 * Adapts the run-time layer's in-memory INI file to IniSource: the lines are parsed once on
 * construction, and look-ups are then passed straight to it.
 */
#include "nfe/services/messages/mem_ini_source.h"

namespace nfe {

MemIniSource::MemIniSource(const rtl::TStringList &Lines) {
    FIni.SetStrings(Lines);
}

std::string MemIniSource::ReadString(const std::string &Section, const std::string &Ident,
                                     const std::string &Default) const {
    return FIni.ReadString(Section, Ident, Default);
}

std::unique_ptr<IniSource> OpenMemIniSource(const rtl::TStringList &Lines) {
    return std::make_unique<MemIniSource>(Lines);
}

} // namespace nfe
