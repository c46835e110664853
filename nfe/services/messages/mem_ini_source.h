// The run-time layer's in-memory INI file as the INI source of the event
// input: sections and keys without regard to case, blanks around names and
// values dropped, comment lines skipped, the first of duplicate keys read.
#pragma once

#include <memory>
#include <string>

#include "nfe/services/messages/ini_source.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/string_list.h"

namespace nfe {

class MemIniSource : public IniSource {
public:
    explicit MemIniSource(const rtl::TStringList &Lines);
    std::string ReadString(const std::string &Section, const std::string &Ident,
                           const std::string &Default) const override;

private:
    rtl::TMemIniFile FIni;
};

// The INI source factory the event input uses unless told otherwise.
std::unique_ptr<IniSource> OpenMemIniSource(const rtl::TStringList &Lines);

} // namespace nfe
